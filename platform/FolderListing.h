#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace platform {

// True when the whole name matches the mask: "*" stands for any run of characters
// (none included), the letters A to Z match in either case, every other character
// only itself.
bool matchesNameMask(QStringView name, QStringView mask);

struct FolderFile {
    QString name;             // as stored on disk
    bool compressed = false;  // the file system stores the file compressed
};

enum class FolderState {
    Listed,      // the folder was read
    Missing,     // no folder at that path
    Unreadable,  // the folder exists but could not be opened
};

struct FolderListing {
    FolderState state = FolderState::Missing;
    std::vector<FolderFile> files;
};

// The files (not directories) of one folder whose names match the mask, hidden
// ones included, in the order in which the file system the tool was designed for
// enumerates a folder: by name after upper-casing, code unit by code unit (UTF-16);
// names equal that way (they differ only in case) by their bytes on disk.
FolderListing listFolderFiles(const QString& folder, QStringView mask);

}  // namespace platform
