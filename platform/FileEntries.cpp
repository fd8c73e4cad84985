/*
 * Wraps POSIX file calls to test, remove and create entries and to list folders, converting paths
 * with the system text encoding.
 */
#include "FileEntries.h"

#include "SystemText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {

bool deleteFile(const QString& path)
{
    return ::unlink(encodeSystemText(path).constData()) == 0;
}

bool entryExists(const QString& path)
{
    struct stat status {};
    return ::lstat(encodeSystemText(path).constData(), &status) == 0;
}

bool isRegularFile(const QString& path)
{
    struct stat status {};
    return ::lstat(encodeSystemText(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool createGroupFile(const QString& path)
{
    constexpr mode_t kOwnerAndGroup = 0660;
    const QByteArray name = encodeSystemText(path);
    // O_EXCL with O_NOFOLLOW fails on any existing name, links included, so only a file made by
    // this call is ever changed.
    const int file = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerAndGroup);
    if (file < 0)
        return false;
    struct stat folder {};
    // For "/x" the slash is at index 0, and the length raised to 1 keeps "/" as the folder.
    const QByteArray folderName = name.left(std::max<qsizetype>(name.lastIndexOf('/'), 1));
    // fchmod restores the bits the umask removed. fchown with uid -1 keeps the owner and gives the
    // file the folder's group.
    const bool made = ::fchmod(file, kOwnerAndGroup) == 0 && ::stat(folderName.constData(), &folder) == 0
                      && ::fchown(file, uid_t(-1), folder.st_gid) == 0;
    ::close(file);
    // A file that could not get these rights and this group is removed, so none is left half made.
    if (!made)
        ::unlink(name.constData());
    return made;
}

QStringList folderEntryNames(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(encodeSystemText(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << decodeSystemText(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace platform
