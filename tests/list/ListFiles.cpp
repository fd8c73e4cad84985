/*
 * Linux helpers for the listing tests: reading a folder's names in readdir order, and setting the
 * compressed or immutable inode flags through the FS_IOC_GETFLAGS and FS_IOC_SETFLAGS ioctls, each
 * reporting whether the flag really reads as asked afterwards.
 */
#include "ListFiles.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace list_test {

namespace {

// Sets or clears one of the file system's flags; true when it then reads as asked.
bool setFileFlag(const QString& path, int flag, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    // Read back after setting, since a file system may accept the call yet not keep the flag.
    done = done && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && ((flags & flag) != 0) == on;
    ::close(fd);
    return done;
}

}  // namespace

QStringList readdirOrder(const QString& folder, const QStringList& wanted)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (wanted.contains(name))
            names << name;
    }
    ::closedir(dir);
    return names;
}

bool markCompressed(const QString& path)
{
    return setFileFlag(path, FS_COMPR_FL, true);
}

bool setImmutable(const QString& path, bool on)
{
    return setFileFlag(path, FS_IMMUTABLE_FL, on);
}

}  // namespace list_test
