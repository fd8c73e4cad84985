#pragma once

#include "CycleDecision.h"
#include "CycleRecord.h"
#include "ServiceComponent.h"
#include "ServiceError.h"
#include "ServiceOutput.h"

#include <QString>

#include <exception>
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

// How a press ended.
enum class CycleEnding {
    Rebuilt,      // backed up, restored, checked; the backup is gone
    Restored,     // restored from a backup left by an interrupted cycle, at the user's word
    Refused,      // nothing was rebuilt and the database is as it was (no selection, the
                  // database taken or in use, ...)
    Declined,     // a question answered Non left everything as it was
    Failed,       // an error ended the press
    Interrupted,  // stopped at the request of whoever ran it, the database given back
};

// What comes out of a press, for the window and the command line alike.
struct CycleResult {
    CycleEnding ending = CycleEnding::Refused;
    // Why nothing was rebuilt, in the user's words (the question, when one was
    // declined); empty after a rebuild.
    QString message;
    // The backup left beside the database, where the user needs it; empty when none.
    QString keptBackup;
    // The error that ended the press, not yet shown to the user; null when the cycle
    // told the user itself.
    std::exception_ptr error;
};

// Why a cycle stops between taking its database and restoring it.
enum class StopReason {
    JoinedAfterBackup,  // someone may have written between the backup and the full shutdown
    NotMeasured,        // the server did not let the cycle measure its own share of the counts
    BackupUnfinished,   // the backup's output did not reach its normal end
    StopRequested,      // whoever runs the cycle asked it to stop
};

// A press refused by the server's answer before the database was changed: another
// connection uses the database. The database is as it was and open to its users.
class CycleRefusal : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// A press stopped at the request of whoever ran it, its database given back.
class CycleInterruption : public ServiceError {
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
// A failing request ends the press after the database has been given back to its
// users wherever it is whole.
class BackupCycle {
public:
    inline static const QString kLocalServer = QStringLiteral("localhost");

    explicit BackupCycle(CycleWindow& window, QString serverName = kLocalServer);
    CycleResult run();

private:
    CycleEnding press();
    bool refusedWithoutSelection();
    bool refusedForItsName();
    bool refusedForWhatIsThere();
    bool refusedWhileTaken(const CycleRecord& record);
    // Nothing when the press goes on with the rebuild; otherwise how it ended.
    std::optional<CycleEnding> resumeAfterAnInterruption(CycleRecord& record);
    DatabaseFound findDatabase();
    RestoreVerification verifyRestore(const TableCounts& backedUp);
    std::optional<CycleEnding> carryOut(const PressDecision& decision, CycleRecord& record,
                                        const CycleRecord::Entry& left);
    CycleEnding restoreAlone(CycleRecord& record, const std::optional<TableCounts>& backedUp);

    void rebuild(CycleRecord& record);
    TableCounts backUpWhileTaken(CycleRecord& record);
    void takeDatabase(CycleRecord& record);
    void backUp(RecordCountReader& counts);
    void runPhase(ServiceComponent& service, RecordCountReader& counts, void (CycleWindow::*appendLine)(const QString&),
                  const std::function<void()>& writeRequest);
    std::optional<StopReason> closeAfterBackup(const DatabaseCounts& before, QString& serverWords);
    std::optional<StopReason> mayHaveBeenWritten(const DatabaseCounts& before, const DatabaseCounts& after,
                                                 QString& serverWords);
    std::optional<DatabaseCounts> measureOwnShare(const QString& folder);
    bool giveBackAfterFailedBackup(CycleRecord& record);
    TableCounts restore(const QString& backupFile, bool& reachedEnd);
    bool keepOrGiveBackAfterFailedRestore(CycleRecord& record);
    void checkRestore(CycleRecord& record, const QString& backupFile, const std::optional<TableCounts>& backedUp,
                      const TableCounts& restored, bool reachedEnd);
    QString tablesLeftOut(const QString& backupFile);
    std::optional<TableCounts> countTables();

    QStringList administer(const QString& database, AdministrationService::Request request,
                           ShutdownMode mode = ShutdownMode::Single);
    std::optional<DatabaseHeader> header(const QString& database);
    std::optional<DatabaseHeader> readableHeader(const QString& database);
    bool giveBack(const QString& database);

    void showError(const QString& text);
    void showInformation(const QString& text);
    bool ask(const QString& text);

    CycleWindow& window_;
    QString serverName_;
    AdministrationService administration_;
    CyclePaths paths_;
    QString told_;  // what the press last told or asked the user
};

}  // namespace maintenance
