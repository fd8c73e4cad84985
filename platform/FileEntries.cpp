#include "FileEntries.h"

#include "SystemText.h"

#include <dirent.h>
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
