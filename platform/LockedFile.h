#pragma once

#include "FileLock.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// A small file that one process at a time holds, whoever runs it and under any
// program name: an exclusive lock of the system (flock) taken without waiting, and
// released by the system when the holder ends in any way. The content outlives the
// holder, so that the next holder reads what the last one was doing.
class LockedFile {
public:
    using State = LockState;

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
    // Replaces the content as one change, so that whoever reads the file, even after
    // a crash, finds the old content or the new one: the new content is written to a
    // file beside it, locked by this holder, that then takes the name. Waits until it
    // is on the disk. False, with errno set, when the file is not held or a step fails;
    // the old content then stays, still held, unless only the last wait for the disk
    // failed.
    bool replaceContent(const QByteArray& content);
    // Removes the file while still holding it, for a holder that leaves nothing to tell.
    void remove();

    // The points between the steps of replaceContent, where the tests stop the process.
    enum class WriteStep { Created, Written, Synced, Renamed, FolderSynced };
    // Called at each of those points when set; for the tests only.
    static inline std::function<void(WriteStep)> afterWriteStep;

private:
    int createReplacement(const QByteArray& content) const;

    QByteArray path_;
    QByteArray temporaryPath_;
    int descriptor_ = -1;
    State state_ = State::Failed;
    QString failure_;
};

}  // namespace platform
