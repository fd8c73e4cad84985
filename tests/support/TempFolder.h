#pragma once

#include "QStringPrinter.h"

#include <QByteArray>
#include <QString>

namespace test_support {

// A fresh folder under /tmp (or under `parent`), removed with everything in it when the object dies.
// It is open to the database server's group, as the README recommends for a data
// folder: the server runs as its own user and must be able to create, read and
// replace files in it, while no other local user may put anything there.
class TempFolder {
public:
    explicit TempFolder(const QString& parent = QStringLiteral("/tmp"));
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const QString& path() const { return path_; }
    // Creates (when missing) and returns a sub-folder, also open to the server's group.
    QString subFolder(const QString& name) const;
    // Path of a file inside the folder.
    QString file(const QString& name) const { return path_ + "/" + name; }

private:
    QString path_;
};

// Gives a folder to the group "firebird" with mode 2775 (set-group-id, so that what
// is made in it belongs to that group too). A user who may not do so gets mode 1777.
void openToServer(const QString& folder);

// Creates a file, or empties an existing one, and writes `content` into it.
void writeFile(const QString& path, const QByteArray& content);
// Creates an empty file.
inline void touch(const QString& path)
{
    writeFile(path, {});
}

}  // namespace test_support
