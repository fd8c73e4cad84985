#pragma once

#include <QString>
#include <QStringList>

namespace list_test {

// The names of the folder in the order readdir gives them, kept when wanted.
QStringList readdirOrder(const QString& folder, const QStringList& wanted);

// A folder on the disk that holds the build: /tmp may be a tmpfs (Debian 13 makes it
// one), which keeps no "compressed" flag.
inline QString diskFolder()
{
    return QStringLiteral(LIST_TESTS_DISK_FOLDER);
}

// Sets the file system's "compressed" flag; false where the file system refuses it.
bool markCompressed(const QString& path);

// Sets or clears the file system's "immutable" flag; false where that fails.
bool setImmutable(const QString& path, bool on);

}  // namespace list_test
