#include "LockedFile.h"

#include "SystemText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t kGroupShared = 0660;
constexpr int kAttempts = 10;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Makes a newly created name survive a sudden stop of the machine.
void syncFolder(const QByteArray& path)
{
    const int folder = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool sameFile(int descriptor, const QByteArray& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

}  // namespace

LockedFile::LockedFile(const QString& path) : path_(path)
{
    // A holder that removes the file leaves a waiting process with a lock on a
    // file that no longer has this name: such a lock is dropped and taken again.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!open())
            return;
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            state_ = errno == EWOULDBLOCK ? State::Busy : State::Failed;
            failure_ = state_ == State::Failed ? systemError() : QString();
            ::close(descriptor_);
            descriptor_ = -1;
            return;
        }
        if (sameFile(descriptor_, encodeSystemText(path_))) {
            state_ = State::Held;
            return;
        }
        ::close(descriptor_);
        descriptor_ = -1;
    }
    state_ = State::Busy;
}

LockedFile::~LockedFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool LockedFile::open()
{
    const QByteArray path = encodeSystemText(path_);
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    descriptor_ = ::open(path.constData(), flags | O_CREAT | O_EXCL, kGroupShared);
    if (descriptor_ >= 0) {
        ::fchmod(descriptor_, kGroupShared);  // whatever the umask took away
        syncFolder(path);
        return true;
    }
    if (errno == EEXIST)
        descriptor_ = ::open(path.constData(), flags);
    if (descriptor_ >= 0)
        return true;
    state_ = State::Failed;
    failure_ = systemError();
    return false;
}

QByteArray LockedFile::content() const
{
    QByteArray content;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(descriptor_, buffer, sizeof buffer, offset);
        if (count <= 0)
            return content;
        content.append(buffer, count);
        offset += count;
    }
}

bool LockedFile::replaceContent(const QByteArray& content)
{
    if (::ftruncate(descriptor_, 0) != 0)
        return false;
    for (qsizetype written = 0; written < content.size();) {
        const ssize_t count = ::pwrite(descriptor_, content.constData() + written, content.size() - written, written);
        if (count <= 0)
            return false;
        written += count;
    }
    return ::fsync(descriptor_) == 0;
}

void LockedFile::remove()
{
    ::unlink(encodeSystemText(path_).constData());
}

}  // namespace platform
