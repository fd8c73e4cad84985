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
// Non-blocking: a FIFO or a device planted at the name must not hold the program.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
const char* const kUntrusted = "ce n'est pas un fichier ordinaire, à un seul nom, qui appartienne à l'utilisateur ou "
                               "au groupe de son dossier";

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Makes a new name in the folder survive a sudden stop of the machine.
bool syncFolder(const QByteArray& path)
{
    const int folder = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = ::fsync(folder) == 0;
    const int error = errno;
    ::close(folder);
    errno = error;
    return synced;
}

int createOrOpen(const QByteArray& path)
{
    const int created = ::open(path.constData(), kOpenFlags | O_CREAT | O_EXCL, kGroupShared);
    if (created >= 0) {
        ::fchmod(created, kGroupShared);  // whatever the umask took away
        syncFolder(path);
        return created;
    }
    return errno == EEXIST ? ::open(path.constData(), kOpenFlags) : -1;
}

// A file that another user could have planted or linked elsewhere is not used: it
// must be a regular file with one name, owned by this user or by the folder's group
// (the users of a data folder share it through that group).
bool isTrusted(int descriptor, const QByteArray& path)
{
    struct stat file {};
    struct stat folder {};
    if (::fstat(descriptor, &file) != 0 || ::stat(folderOf(path).constData(), &folder) != 0)
        return false;
    return S_ISREG(file.st_mode) && file.st_nlink == 1 && (file.st_uid == ::geteuid() || file.st_gid == folder.st_gid);
}

void reached(LockedFile::WriteStep step)
{
    if (LockedFile::afterWriteStep)
        LockedFile::afterWriteStep(step);
}

bool writeAll(int descriptor, const QByteArray& content)
{
    for (qsizetype written = 0; written < content.size();) {
        const ssize_t count = ::pwrite(descriptor, content.constData() + written, content.size() - written, written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// The lock is taken at once: nobody else knows the new file yet.
bool fillAndLock(int descriptor, const QByteArray& content)
{
    if (::fchmod(descriptor, kGroupShared) != 0 || !writeAll(descriptor, content))
        return false;
    reached(LockedFile::WriteStep::Written);
    if (::fsync(descriptor) != 0)
        return false;
    reached(LockedFile::WriteStep::Synced);
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

void discard(int descriptor, const QByteArray& path)
{
    const int error = errno;
    ::close(descriptor);
    ::unlink(path.constData());
    errno = error;
}

}  // namespace

LockedFile::LockedFile(const QString& path) : path_(encodeSystemText(path)), temporaryPath_(path_ + ".new")
{
    const FileLock lock = lockFileAt(path_, 0, [this] { return createOrOpen(path_); });
    descriptor_ = lock.descriptor;
    state_ = lock.state;
    if (state_ == State::Failed)
        failure_ = QString::fromLocal8Bit(std::strerror(lock.error));
    if (state_ == State::Held && !isTrusted(descriptor_, path_)) {
        ::close(descriptor_);
        descriptor_ = -1;
        state_ = State::Failed;
        failure_ = QString::fromUtf8(kUntrusted);
    }
}

LockedFile::~LockedFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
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

// The file beside the record, with the new content on the disk and locked; -1 when
// a step fails, and then nothing is left of it. Only the holder writes it, so one
// found there was left by a holder that stopped while writing.
int LockedFile::createReplacement(const QByteArray& content) const
{
    if (::unlink(temporaryPath_.constData()) != 0 && errno != ENOENT)
        return -1;
    const int replacement = ::open(temporaryPath_.constData(), kOpenFlags | O_CREAT | O_EXCL, kGroupShared);
    if (replacement < 0)
        return -1;
    reached(WriteStep::Created);
    if (fillAndLock(replacement, content))
        return replacement;
    discard(replacement, temporaryPath_);
    return -1;
}

bool LockedFile::replaceContent(const QByteArray& content)
{
    if (state_ != State::Held) {
        errno = EBADF;
        return false;
    }
    const int replacement = createReplacement(content);
    if (replacement < 0)
        return false;
    if (::rename(temporaryPath_.constData(), path_.constData()) != 0) {
        discard(replacement, temporaryPath_);
        return false;
    }
    reached(WriteStep::Renamed);
    const bool synced = syncFolder(path_);
    reached(WriteStep::FolderSynced);
    // The old file is let go only now: until the rename it was the one at the path.
    const int error = errno;
    ::close(descriptor_);
    descriptor_ = replacement;
    errno = error;
    return synced;
}

void LockedFile::remove()
{
    if (state_ != State::Held)
        return;
    ::unlink(temporaryPath_.constData());
    ::unlink(path_.constData());
}

}  // namespace platform
