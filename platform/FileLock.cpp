/*
 * Takes a flock with a bounded wait by polling a non-blocking attempt. Once the lock is taken, it
 * checks that the path still names the locked file, and reopens the path when it does not.
 */
#include "FileLock.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kAttempts = 10;
constexpr useconds_t kLockPollMicroseconds = 10000;

}  // namespace

bool lockExclusive(int descriptor, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    // A retry every 10 ms lets the wait end at the deadline. An interrupted call is retried as
    // well.
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return false;
        ::usleep(kLockPollMicroseconds);
    }
    return true;
}

bool pathNames(const QByteArray& path, int descriptor)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

FileLock lockFileAt(const QByteArray& path, int waitMs, const std::function<int()>& openFile)
{
    // One deadline covers every attempt, so reopening never stretches the total wait past waitMs.
    const QDeadlineTimer deadline(waitMs);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int descriptor = openFile();
        if (descriptor < 0)
            return {-1, LockState::Failed, errno};
        if (!lockExclusive(descriptor, static_cast<int>(deadline.remainingTime()))) {
            // errno is saved before close can change it.
            const int error = errno;
            ::close(descriptor);
            if (error == EWOULDBLOCK || error == EINTR)
                return {-1, LockState::Busy, 0};
            return {-1, LockState::Failed, error};
        }
        // A lock on a file that was replaced or removed meanwhile guards nothing, so the path is
        // opened again, at most ten times in all.
        if (pathNames(path, descriptor))
            return {descriptor, LockState::Held, 0};
        ::close(descriptor);
    }
    // Replaced again and again while this process looked: someone is at work on it.
    return {-1, LockState::Busy, 0};
}

}  // namespace platform
