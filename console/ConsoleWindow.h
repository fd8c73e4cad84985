#pragma once

#include "maintenance/CycleWindow.h"
#include "maintenance/ServiceComponent.h"

#include <QString>

#include <cstdio>

// Where the program writes when it runs without its window: the server's lines,
// and the messages for people.
struct Console {
    std::FILE* lines = stdout;
    std::FILE* messages = stderr;
};

// A line with its control characters shown as escapes ("\n", "\x1b"...): a file's
// name can neither forge a line of the journal nor drive a terminal.
QString withControlsShown(const QString& line);

// Writes one line of text, in the system's encoding, and flushes it at once: a
// reader (a terminal, the journal, a test) sees each line as it comes.
void writeLine(std::FILE* stream, const QString& line);

// A message on a single line: its own lines joined by blanks.
QString oneLine(const QString& text);

// What the backup-and-restore cycle sees of the window when it runs from the
// command line, on one database file of the data folder. The server's lines go to
// the console's lines and the cycle's messages to its messages, each after the
// file's name. Nobody is there to answer a question: each gets the safe answer
// Non, so that nothing is removed or restored without the user.
class ConsoleWindow : public maintenance::CycleWindow {
public:
    ConsoleWindow(const Console& console, QString dataFolder, QString fileName);

    QString focusedDisplayName() const override;
    QString selectedText() const override;
    void focusList() override {}
    void setButtonEnabled(bool) override {}
    void appendBackupLine(const QString& line) override;
    void appendRestoreLine(const QString& line) override;
    void processMessages() override {}
    // Nothing to keep alive meanwhile: the work runs here.
    void runServerWork(const std::function<void()>& work) override { work(); }
    void showMessage(const maintenance::CycleMessage& message) override;
    bool ask(const maintenance::CycleMessage& question) override;
    bool stopRequested() const override;
    maintenance::BackupService& backupService() override { return backup_; }
    maintenance::RestoreService& restoreService() override { return restore_; }

private:
    void tell(const QString& text);

    Console console_;
    QString dataFolder_;
    QString fileName_;
    maintenance::BackupService backup_;
    maintenance::RestoreService restore_;
};
