#pragma once

#include <QString>

namespace maintenance {

class CycleWindow;

// The database file and the backup file of one press.
struct CyclePaths {
    QString databaseFile;
    QString backupFile;
};

// An entry's text without its extension: the last "." and at most the 199
// characters after it are cut off; a text without "." is kept whole.
QString baseName(const QString& entryText);

// The two files of a base name in the data folder below a current directory,
// whose names are matched without regard to case.
CyclePaths cyclePaths(const QString& currentDirectory, const QString& baseName);

// The backup-and-restore cycle behind the window's action button: backs the
// selected database file up beside itself, restores it over the database file,
// tells the user and deletes the backup. A failing request throws
// ServiceError and leaves the button disabled.
class BackupCycle {
public:
    inline static const QString kLocalServer = QStringLiteral("localhost");

    explicit BackupCycle(CycleWindow& window, QString serverName = kLocalServer);
    void run();

private:
    bool refusedWithoutSelection();
    bool refusedOverExistingBackup(const CyclePaths& paths);
    void backUp(const CyclePaths& paths);
    void restore(const CyclePaths& paths);

    CycleWindow& window_;
    QString serverName_;
};

}  // namespace maintenance
