#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A small file that one process at a time holds, whoever runs it and under any
// program name: an exclusive lock of the system (flock) taken without waiting, and
// released by the system when the holder ends in any way. The content outlives the
// holder, so that the next holder reads what the last one was doing.
class LockedFile {
public:
    enum class State { Held, Busy, Failed };

    // Creates the file when it is missing (readable and writable by the folder's
    // group, so that the other users of the data folder can take it too) and takes
    // the lock. Never follows a symbolic link there.
    explicit LockedFile(const QString& path);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    State state() const { return state_; }
    // Why the file could not be taken, in the system's words; empty otherwise.
    const QString& failure() const { return failure_; }

    QByteArray content() const;
    // Replaces the content and waits until it is on the disk; false when that fails.
    bool replaceContent(const QByteArray& content);
    // Removes the file while still holding it, for a holder that leaves nothing to tell.
    void remove();

private:
    bool open();

    QString path_;
    int descriptor_ = -1;
    State state_ = State::Failed;
    QString failure_;
};

}  // namespace platform
