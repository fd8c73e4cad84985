#include "FolderListing.h"

#include "SystemText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool isAsciiLetter(char16_t c)
{
    const char16_t lower = c | 0x20;
    return lower >= u'a' && lower <= u'z';
}

bool sameMaskCharacter(QChar nameChar, QChar maskChar)
{
    const char16_t a = nameChar.unicode();
    const char16_t b = maskChar.unicode();
    if (a == b)
        return true;
    return isAsciiLetter(a) && isAsciiLetter(b) && (a | 0x20) == (b | 0x20);
}

bool isFolder(const QByteArray& path)
{
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// One statx call per entry gives both the file type (links followed) and the
// file system's "compressed" inode flag, the one FS_IOC_GETFLAGS reports as
// FS_COMPR_FL, without opening the file. False when the entry has vanished, is
// a dangling link or is a directory.
bool readFile(int folderFd, const char* name, FolderFile& file)
{
    struct statx status {};
    if (::statx(folderFd, name, AT_STATX_DONT_SYNC, STATX_TYPE, &status) != 0)
        return false;
    if (S_ISDIR(status.stx_mode))
        return false;
    file.compressed = (status.stx_attributes & STATX_ATTR_COMPRESSED) != 0;
    return true;
}

}  // namespace

bool matchesNameMask(QStringView name, QStringView mask)
{
    qsizetype n = 0;
    qsizetype m = 0;
    qsizetype lastStar = -1;
    qsizetype resumeAt = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            lastStar = m++;
            resumeAt = n;
        } else if (m < mask.size() && sameMaskCharacter(name[n], mask[m])) {
            ++n;
            ++m;
        } else if (lastStar >= 0) {
            // Let the last "*" swallow one more character and try again.
            m = lastStar + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

FolderListing listFolderFiles(const QString& folder, QStringView mask)
{
    FolderListing listing;
    const QByteArray path = encodeSystemText(folder);
    if (folder.isEmpty() || !isFolder(path))
        return listing;

    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        listing.state = FolderState::Unreadable;
        return listing;
    }
    listing.state = FolderState::Listed;
    const int folderFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR)
            continue;
        FolderFile file;
        file.name = decodeSystemText(entry->d_name);
        if (!matchesNameMask(file.name, mask))
            continue;
        if (readFile(folderFd, entry->d_name, file))
            listing.files.push_back(std::move(file));
    }
    ::closedir(dir);
    return listing;
}

}  // namespace platform
