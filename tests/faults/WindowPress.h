#pragma once

#include "app/LogMemo.h"
#include "support/WindowTestSupport.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
namespace app {
class TFBackup_donne;
}

namespace faults {

inline const QString kCompletion = QStringLiteral("backup et restore terminier ............");

// What the user saw of one press and what the window holds afterwards.
struct PressOutcome {
    std::vector<RecordedBox> boxes;
    QStringList backupLog;
    QStringList restoreLog;
    bool buttonEnabled = false;

    bool completionShown() const;
    bool errorShown() const;
    // The boxes in the order they were shown, "icon: text" each.
    QString boxSummary() const;
};

// The main window in its current directory, driven like a user: select an entry,
// press the button, answer every message box with OK.
class WindowPress {
public:
    WindowPress();
    ~WindowPress();

    // Where the cycle's service components connect.
    void useServer(const QString& serverName);
    // Shows the window, which lists the data folder, and clicks the entry.
    bool showAndSelect(const QString& fileName);

    // Run as each line reaches the backup or the restore log, before the next
    // line is asked for: the line and how many lines that log got in this press.
    std::function<void(const QString& line, int count)> onBackupLine = [](const QString&, int) {};
    std::function<void(const QString& line, int count)> onRestoreLine = [](const QString&, int) {};
    // Run between the phases: when the empty line that ends the backup's output
    // reaches its log, the server has finished the backup.
    std::function<void()> betweenPhases = [] {};

    PressOutcome press();
    // The answers to the coming questions (Non once they run out).
    void answerQuestionsWith(const std::vector<QMessageBox::StandardButton>& answers) { answerer_.answers = answers; }

    app::TFBackup_donne& window() { return *window_; }
    app::LogMemo& backupLog() { return *backupLog_; }
    app::LogMemo& restoreLog() { return *restoreLog_; }
    QAbstractButton& button() { return *button_; }

private:
    MessageBoxAnswerer answerer_;
    std::unique_ptr<app::TFBackup_donne> window_;
    app::LogMemo* backupLog_;
    app::LogMemo* restoreLog_;
    QAbstractButton* button_;
    int backupCount_ = 0;
    int restoreCount_ = 0;
};

}  // namespace faults
