#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Removes a file; false when it could not be removed (missing, no permission...).
bool deleteFile(const QString& path);

// True when something (a file, a folder, a link, even a dangling one) has that path.
bool entryExists(const QString& path);

// True when path names a regular file itself, not a link to one.
bool isRegularFile(const QString& path);

// Creates an empty file, readable and writable by its owner and the folder's group
// only, for a writer of that group (the server) to fill: false when the name is
// taken (a link included, which is never followed) or the file cannot be made so.
bool createGroupFile(const QString& path);

// The names of the entries of a folder, "." and ".." left out, in code-point order;
// empty when the folder cannot be read.
QStringList folderEntryNames(const QString& folder);

}  // namespace platform
