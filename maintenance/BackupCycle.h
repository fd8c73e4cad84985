#pragma once

#include "CycleRecord.h"
#include "ServiceComponent.h"
#include "ServiceError.h"
#include "ServiceOutput.h"

#include <QString>

#include <functional>
#include <optional>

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

// The backup beside the database, in any spelling of its name; empty when there is none.
QString leftoverBackup(const CyclePaths& paths);

// How a press ended, when no error ended it.
enum class CycleOutcome {
    Rebuilt,   // backed up, restored, checked; the backup is gone
    Restored,  // restored from a backup left by an interrupted cycle, at the user's word
    Refused,   // the user was told why nothing was rebuilt (no selection, database taken,
               // a question answered Non, ...)
};

// A press refused by the server's answer before the database was changed: another
// connection uses the database. The database is as it was and open to its users.
class CycleRefusal : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// The backup-and-restore cycle behind the window's action button: backs the
// selected database file up beside itself, restores it over the database file,
// tells the user and deletes the backup.
//
// The cycle owns its database from the press to the end: nobody else can write
// between the backup's snapshot and the restore, two cycles never work on one
// database, the restore is checked against the backup before the backup goes,
// and a press after an interrupted cycle leads the user back to a whole database.
// A failing request throws ServiceError, after the database has been given back
// to its users wherever it is whole.
class BackupCycle {
public:
    inline static const QString kLocalServer = QStringLiteral("localhost");
    // The administrator login that the tool carries.
    inline static const QString kLoginUser = QStringLiteral("sysdba");
    inline static const QString kLoginPassword = QStringLiteral("plovercab");

    explicit BackupCycle(CycleWindow& window, QString serverName = kLocalServer);
    CycleOutcome run();

private:
    struct DatabaseState;

    bool refusedWithoutSelection();
    bool refusedForItsName(const CyclePaths& paths);
    bool refusedWhileTaken(const CycleRecord& record, const CyclePaths& paths);
    // True when the press goes on with the rebuild; otherwise how it ended.
    std::optional<CycleOutcome> resumeAfterAnInterruption(CycleRecord& record, const CyclePaths& paths);
    DatabaseState inspect(const CyclePaths& paths, CycleRecord::Phase phase);
    CycleOutcome restoreAlone(CycleRecord& record, const CyclePaths& paths, const QString& backupFile,
                              const TableCounts& backedUp);

    void rebuild(CycleRecord& record, const CyclePaths& paths);
    void takeDatabase(CycleRecord& record, const CyclePaths& paths);
    TableCounts backUp(const CyclePaths& paths);
    void runPhase(ServiceComponent& service, RecordCountReader& counts, void (CycleWindow::*appendLine)(const QString&),
                  const std::function<void()>& writeRequest);
    void closeAfterBackup(const CyclePaths& paths, const DatabaseCounts& before);
    bool mayHaveBeenWritten(const CyclePaths& paths, const DatabaseCounts& before, const DatabaseCounts& after);
    std::optional<DatabaseCounts> measureOwnShare(const QString& folder);
    void giveBackAfterFailedBackup(CycleRecord& record, const CyclePaths& paths);
    TableCounts restore(const QString& backupFile, const QString& databaseFile, bool& reachedEnd);
    bool keepOrGiveBackAfterFailedRestore(CycleRecord& record, const CyclePaths& paths);
    void checkRestore(CycleRecord& record, const CyclePaths& paths, const QString& backupFile,
                      const TableCounts& backedUp, const TableCounts& restored, bool reachedEnd);

    QStringList administer(const QString& database, AdministrationService::Request request,
                           ShutdownMode mode = ShutdownMode::Single);
    std::optional<DatabaseHeader> header(const QString& database);
    std::optional<DatabaseHeader> readableHeader(const QString& database);
    bool bringOnline(const QString& database);

    void showError(const QString& text);
    void showInformation(const QString& text);
    bool ask(const QString& text);

    CycleWindow& window_;
    QString serverName_;
    AdministrationService administration_;
};

}  // namespace maintenance
