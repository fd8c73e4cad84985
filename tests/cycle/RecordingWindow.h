#pragma once

#include "maintenance/CycleWindow.h"
#include "maintenance/ServiceComponent.h"

#include <QStringList>
#include <functional>
#include <vector>

// A stand-in for the main window that records what the cycle does to it. Its
// service components are real ones.
class RecordingWindow : public maintenance::CycleWindow {
public:
    QString focused;  // what the list reports as its focused entry
    QString text;     // the selected entry's text

    QStringList backupLines;
    QStringList restoreLines;
    std::vector<bool> buttonStates;
    std::vector<maintenance::CycleMessage> messages;
    int listFocused = 0;
    int messagesProcessed = 0;

    // Run where the window would handle waiting events or show a message box.
    std::function<void()> onProcessMessages = [] {};
    std::function<void()> onMessage = [] {};
    // The answers to the coming questions, Non once they run out.
    std::vector<bool> answers;
    std::vector<maintenance::CycleMessage> questions;

    maintenance::BackupService backup;
    maintenance::RestoreService restore;

    void select(const QString& folder, const QString& fileName)
    {
        focused = folder + "/" + fileName;
        text = fileName;
    }

    QString focusedDisplayName() const override { return focused; }
    QString selectedText() const override { return text; }
    void focusList() override { ++listFocused; }
    void setButtonEnabled(bool enabled) override { buttonStates.push_back(enabled); }
    void appendBackupLine(const QString& line) override { backupLines << line; }
    void appendRestoreLine(const QString& line) override { restoreLines << line; }
    void processMessages() override
    {
        ++messagesProcessed;
        onProcessMessages();
    }
    void runServerWork(const std::function<void()>& work) override { work(); }
    void showMessage(const maintenance::CycleMessage& message) override
    {
        messages.push_back(message);
        onMessage();
    }
    bool ask(const maintenance::CycleMessage& question) override
    {
        questions.push_back(question);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    maintenance::BackupService& backupService() override { return backup; }
    maintenance::RestoreService& restoreService() override { return restore; }
};
