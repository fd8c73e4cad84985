#pragma once

#include <QString>

#include <functional>

namespace maintenance {

class BackupService;
class RestoreService;

// A message box as the cycle asks for it. An owned box belongs to the active
// window and is modal; a box without owner leaves every window usable while it
// is open. Either way the call returns when the user has closed it.
struct CycleMessage {
    enum class Icon { Error, Question, Information };
    enum class Owner { None, ActiveWindow };

    QString text;
    QString caption;
    Icon icon = Icon::Error;
    Owner owner = Owner::ActiveWindow;
    bool topmost = false;
};

// What the backup-and-restore cycle uses of the main window.
class CycleWindow {
public:
    virtual ~CycleWindow() = default;

    // Full path of the list's focused entry; empty when none.
    virtual QString focusedDisplayName() const = 0;
    // Text of the list's selected entry; empty when none.
    virtual QString selectedText() const = 0;
    virtual void focusList() = 0;
    virtual void setButtonEnabled(bool enabled) = 0;
    virtual void appendBackupLine(const QString& line) = 0;
    virtual void appendRestoreLine(const QString& line) = 0;
    // Handles every window event that is waiting, then returns.
    virtual void processMessages() = 0;
    // Runs `work`, which waits on the server, and returns when it has ended,
    // throwing what it threw. The window stays alive meanwhile: it may run the work
    // away from its own thread and keep painting and answering, but lets no user
    // input act until the work ends. The work may call the line and
    // processMessages operations above; it shows no message.
    virtual void runServerWork(const std::function<void()>& work) = 0;
    virtual void showMessage(const CycleMessage& message) = 0;
    // A question with the buttons Oui and Non, owned by the active window; true
    // when the user answered Oui. Non is the default answer.
    virtual bool ask(const CycleMessage& question) = 0;

    // True once whoever runs the cycle asked it to stop (the system stopping the
    // command line). The cycle never leaves a database shut for it: a backup under way
    // ends, then the database is given back; a restore under way ends and is checked.
    virtual bool stopRequested() const { return false; }

    virtual BackupService& backupService() = 0;
    virtual RestoreService& restoreService() = 0;
};

}  // namespace maintenance
