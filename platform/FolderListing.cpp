#include "FolderListing.h"

#include "SystemText.h"

#include <QChar>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <tuple>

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

// A file with what orders it among the others.
struct SortedFile {
    std::u16string upperName;
    std::string bytes;
    FolderFile file;
};

// The upper case of each UTF-16 code unit on its own, as the file system the tool
// was designed for maps names: no character grows ("ß" stays), surrogates stay.
std::u16string upperCodeUnits(const QString& name)
{
    std::u16string upper(name.size(), u'\0');
    std::transform(name.cbegin(), name.cend(), upper.begin(), [](QChar c) {
        const char32_t mapped = QChar::toUpper(char32_t(c.unicode()));
        return mapped <= 0xFFFF ? char16_t(mapped) : c.unicode();
    });
    return upper;
}

// The folders of the file system the tool was designed for are indexes ordered by
// upper-cased name, code unit by code unit, and enumerate in that order. Names
// equal that way cannot both exist there; here they go in the order of their bytes.
void sortInIndexOrder(std::vector<SortedFile>& files)
{
    std::sort(files.begin(), files.end(), [](const SortedFile& a, const SortedFile& b) {
        return std::tie(a.upperName, a.bytes) < std::tie(b.upperName, b.bytes);
    });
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
    std::vector<SortedFile> files;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR)
            continue;
        FolderFile file;
        file.name = decodeSystemText(entry->d_name);
        if (!matchesNameMask(file.name, mask) || !readFile(folderFd, entry->d_name, file))
            continue;
        files.push_back({upperCodeUnits(file.name), entry->d_name, std::move(file)});
    }
    ::closedir(dir);
    sortInIndexOrder(files);
    listing.files.reserve(files.size());
    for (SortedFile& sorted : files)
        listing.files.push_back(std::move(sorted.file));
    return listing;
}

}  // namespace platform
