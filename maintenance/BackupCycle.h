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

// The files of one press: the selected database file itself, exactly as the file
// system names it, and the backup file "<base>.FBK" beside it.
CyclePaths cyclePaths(const QString& databaseFile, const QString& baseName);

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
    bool refusedForItsName(const CyclePaths& paths);
    bool refusedOverExistingBackup(const CyclePaths& paths);
    void showError(const QString& text);
    void backUp(const CyclePaths& paths);
    void restore(const CyclePaths& paths);

    CycleWindow& window_;
    QString serverName_;
};

}  // namespace maintenance
