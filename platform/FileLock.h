#pragma once

#include <QByteArray>

#include <functional>

namespace platform {

enum class LockState { Held, Busy, Failed };

// An open file and what came of taking its lock.
struct FileLock {
    int descriptor = -1;  // open and locked when Held, -1 otherwise
    LockState state = LockState::Failed;
    int error = 0;  // the system's errno when Failed
};

// Takes the exclusive lock (flock) of the file at path, waiting at most waitMs for
// another holder (0: not at all), so that a holder that is stopped or stuck stops
// nobody else. openFile opens the file at path, creating it when it is missing, and
// returns its descriptor, or -1 with errno set.
// A lock counts only on the file that the path names once the lock is taken: a
// holder may have replaced or removed the file while this process waited, which
// leaves it a lock on a file no longer there; it then opens the path again.
FileLock lockFileAt(const QByteArray& path, int waitMs, const std::function<int()>& openFile);

// Takes the lock of an open file, waiting at most waitMs; false with errno set otherwise.
bool lockExclusive(int descriptor, int waitMs);

// Whether path names the open file now: not removed, nor replaced by another.
bool pathNames(const QByteArray& path, int descriptor);

}  // namespace platform
