#include "BackupCycle.h"

#include "CycleWindow.h"
#include "OwnShare.h"
#include "ServiceError.h"
#include "platform/ApplicationTitle.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/FileEntries.h"
#include "platform/SystemText.h"

#include <QFileInfo>

#include <exception>

namespace maintenance {
namespace {

const char* const kNoSelection = "Sélectionnez la base de données de Travail";
const char* const kFinished = "backup et restore terminier ............";
// The caption that the system gives a message box without one.
const char* const kDefaultCaption = "Erreur";

const char* const kNameNotUtf8 = "Le nom du fichier %1 n'est pas écrit en UTF-8 : le serveur ne peut pas l'ouvrir. "
                                 "Renommez le fichier, puis relancez.";
const char* const kTaken = "La base %1 est déjà en cours de reconstruction (par une autre copie de l'outil ou un autre "
                           "utilisateur) : attendez la fin de cette reconstruction, puis relancez.";
const char* const kNotTaken =
    "Impossible de réserver la base %1 pour la reconstruction (%2 : %3) : vérifiez que vous pouvez "
    "écrire dans le dossier des bases, puis relancez.";
const char* const kInUse =
    "La base %1 est ouverte par une autre connexion : fermez l'application qui l'utilise, puis relancez.";
const char* const kJoinedAfterBackup =
    "Une connexion s'est ouverte sur la base %1 juste après sa sauvegarde : la base est intacte et rendue "
    "à l'application, la sauvegarde est supprimée ; relancez quand la base sera libre.";
const char* const kRestoreUnfinished =
    "La restauration de la base %1 ne s'est pas terminée normalement : la sauvegarde %2 est conservée ; "
    "appuyez de nouveau sur Backup pour restaurer la base à partir d'elle.";
const char* const kRestoreFailedDatabaseWhole =
    "La restauration de la base %1 a échoué avant de la remplacer : la base est intacte et rendue à "
    "l'application, la sauvegarde %2 est supprimée ; relancez quand la base sera libre.";
const char* const kCountsDiffer =
    "La vérification de la base %1 a échoué : la table %2 compte %3 enregistrements restaurés au lieu de "
    "%4 sauvegardés ; la sauvegarde %5 est conservée, faites vérifier la base avant de relancer.";
const char* const kOtherDatabase =
    "La sauvegarde %1 a été laissée par une reconstruction interrompue de la base %2 : sélectionnez "
    "cette base pour la reprendre.";
const char* const kIntactWithLeftover =
    "Une sauvegarde laissée par une opération interrompue existe (%1) et la base %2 est intacte.%3 "
    "Supprimer cette sauvegarde et reconstruire la base ?";
const char* const kGivenBackNote =
    " La base était restée réservée à la reconstruction interrompue : l'application ne pouvait pas s'y "
    "connecter jusqu'ici ; elle lui est rendue.";
const char* const kGivenBack =
    "La base %1 était restée réservée à une reconstruction interrompue : l'application ne pouvait pas s'y "
    "connecter jusqu'ici. Elle lui est rendue ; appuyez de nouveau sur Backup pour la reconstruire.";
const char* const kRestoreFromLeftover =
    "La base %1 est absente, endommagée ou inachevée (restauration interrompue). Une sauvegarde existe "
    "(%2) : restaurer la base à partir de cette sauvegarde ?";
const char* const kUnfinishedWithoutBackup =
    "La base %1 est inachevée (restauration interrompue) et aucune sauvegarde ne permet de la restaurer : "
    "faites-la vérifier avant de relancer.";
const char* const kNotMeasured =
    "Le serveur n'a pas permis de vérifier que personne n'a écrit dans la base %1 pendant sa sauvegarde : la "
    "base est intacte et rendue à l'application, la sauvegarde est supprimée ; relancez.";
const char* const kRestoredFromLeftover = "La base %1 est restaurée à partir de la sauvegarde %2, qui est supprimée.";

constexpr int kExtensionCut = 200;
// The server's code for a shutdown refused because another attachment is there.
constexpr long kShutdownRefused = 335544557;
QStringList loginParams()
{
    return {"user_name=" + BackupCycle::kLoginUser, "password=" + BackupCycle::kLoginPassword};
}

void configureAttach(ServiceComponent& service, const QString& serverName)
{
    service.setServerName(serverName);
    service.setLoginPrompt(false);
    service.setParams(loginParams());
    service.setProtocol(Protocol::TCP);
}

// The cycle's backup request, for the database's own backup and for the measure of
// what such a backup adds to a database's counts.
void describeBackup(BackupService& service, const QString& databaseFile, const QString& backupFile)
{
    service.verbose = true;
    service.options = BackupOption::IgnoreLimbo | BackupOption::NonTransportable;
    service.databaseName = databaseFile;
    service.backupFile = QStringList{backupFile};
}

DatabaseCounts growth(const DatabaseCounts& from, const DatabaseCounts& to)
{
    return {to.attachments - from.attachments, to.transactions - from.transactions};
}

// Attaches a component for one phase and detaches it when the phase ends, also
// through an error; a failing detach during an error is dropped so that the
// first error is the one reported.
class Attachment {
public:
    explicit Attachment(ServiceComponent& service) : service_(service) { service_.setActive(true); }
    ~Attachment()
    {
        try {
            service_.setActive(false);
        } catch (...) {
        }
    }
    void detach() { service_.setActive(false); }

private:
    ServiceComponent& service_;
};

// The press's own attachment for administration requests, made and released as
// server work; a failing release is dropped, so that the first error is reported.
class AdministrationAttachment {
public:
    AdministrationAttachment(CycleWindow& window, AdministrationService& service) : window_(window), service_(service)
    {
        window_.runServerWork([this] { service_.setActive(true); });
    }
    ~AdministrationAttachment()
    {
        try {
            window_.runServerWork([this] { service_.setActive(false); });
        } catch (...) {
        }
    }

private:
    CycleWindow& window_;
    AdministrationService& service_;
};

// Gives the button back when a press ends without an error: after an error the
// window does it once the user has seen the error box.
class ButtonBack {
public:
    explicit ButtonBack(CycleWindow& window) : window_(window) { window_.setButtonEnabled(false); }
    ~ButtonBack()
    {
        if (std::uncaught_exceptions() == 0)
            window_.setButtonEnabled(true);
    }

private:
    CycleWindow& window_;
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString folderOf(const QString& path)
{
    return path.left(path.lastIndexOf(u'/'));
}

// Our words first, then the server's.
[[noreturn]] void refuseWith(const QString& ours, const ServiceError& server)
{
    throw CycleRefusal(ours + "\r\n" + server.message(), server.sqlCode(), server.serverCode());
}

}  // namespace

struct BackupCycle::DatabaseState {
    bool intact = false;
    ShutdownMode shutdown = ShutdownMode::Normal;
};

QString baseName(const QString& entryText)
{
    QString base = entryText;
    const qsizetype dot = base.lastIndexOf('.');
    if (dot >= 0)
        base.remove(dot, kExtensionCut);
    return base;
}

CyclePaths cyclePaths(const QString& databaseFile, const QString& baseName)
{
    return {databaseFile, folderOf(databaseFile) + "/" + baseName + ".FBK"};
}

QString leftoverBackup(const CyclePaths& paths)
{
    return platform::findCaseInsensitive(folderOf(paths.backupFile), QFileInfo(paths.backupFile).fileName());
}

BackupCycle::BackupCycle(CycleWindow& window, QString serverName) : window_(window), serverName_(std::move(serverName))
{
}

CycleOutcome BackupCycle::run()
{
    if (refusedWithoutSelection())
        return CycleOutcome::Refused;
    const CyclePaths paths = cyclePaths(window_.focusedDisplayName(), baseName(window_.selectedText()));
    if (refusedForItsName(paths))
        return CycleOutcome::Refused;
    CycleRecord record(paths);
    if (refusedWhileTaken(record, paths))
        return CycleOutcome::Refused;

    ButtonBack button(window_);
    configureAttach(administration_, serverName_);
    AdministrationAttachment administration(window_, administration_);
    if (const std::optional<CycleOutcome> ended = resumeAfterAnInterruption(record, paths))
        return *ended;
    rebuild(record, paths);
    return CycleOutcome::Rebuilt;
}

bool BackupCycle::refusedWithoutSelection()
{
    if (!window_.focusedDisplayName().isEmpty() && !window_.selectedText().isEmpty())
        return false;
    window_.showMessage(
        {text(kNoSelection), text(kDefaultCaption), CycleMessage::Icon::Error, CycleMessage::Owner::None, true});
    window_.focusList();
    return true;
}

// The server's client library reads file names as UTF-8 and refuses any other
// bytes, so such a name is refused before anything is sent.
bool BackupCycle::refusedForItsName(const CyclePaths& paths)
{
    if (!platform::holdsInvalidBytes(paths.backupFile))
        return false;
    showError(text(kNameNotUtf8).arg(paths.databaseFile));
    return true;
}

bool BackupCycle::refusedWhileTaken(const CycleRecord& record, const CyclePaths& paths)
{
    switch (record.state()) {
    case platform::LockedFile::State::Held: return false;
    case platform::LockedFile::State::Busy: showError(text(kTaken).arg(paths.databaseFile)); return true;
    case platform::LockedFile::State::Failed:
        showError(text(kNotTaken).arg(paths.databaseFile, record.path(), record.failure()));
        return true;
    }
    return true;
}

// A press after an interrupted cycle, or beside a backup left by one: leads the
// user back to a whole database. Nothing when the press goes on with the rebuild.
std::optional<CycleOutcome> BackupCycle::resumeAfterAnInterruption(CycleRecord& record, const CyclePaths& paths)
{
    const CycleRecord::Entry left = record.read();
    const QString leftover = leftoverBackup(paths);
    if (left.phase == CycleRecord::Phase::None && leftover.isEmpty())
        return std::nullopt;
    if (left.phase != CycleRecord::Phase::None && left.databaseFile != paths.databaseFile) {
        showError(text(kOtherDatabase).arg(leftover.isEmpty() ? paths.backupFile : leftover, left.databaseFile));
        return CycleOutcome::Refused;
    }

    const DatabaseState database = inspect(paths, left.phase);
    const bool takenForTheCycle =
        database.intact && database.shutdown != ShutdownMode::Normal && left.phase != CycleRecord::Phase::None;
    if (leftover.isEmpty()) {
        if (takenForTheCycle) {
            bringOnline(paths.databaseFile);
            record.clear();
            showInformation(text(kGivenBack).arg(paths.databaseFile));
            return CycleOutcome::Refused;
        }
        if (!database.intact && left.phase != CycleRecord::Phase::Backup) {
            showError(text(kUnfinishedWithoutBackup).arg(paths.databaseFile));
            return CycleOutcome::Refused;
        }
        record.clear();
        return std::nullopt;
    }

    if (database.intact) {
        const bool rebuild =
            ask(text(kIntactWithLeftover)
                    .arg(leftover, paths.databaseFile, takenForTheCycle ? text(kGivenBackNote) : QString()));
        if (takenForTheCycle && bringOnline(paths.databaseFile))
            record.clear();
        if (!rebuild)
            return CycleOutcome::Refused;
        platform::deleteFile(leftover);
        record.clear();
        return std::nullopt;
    }
    if (!ask(text(kRestoreFromLeftover).arg(paths.databaseFile, leftover)))
        return CycleOutcome::Refused;
    return restoreAlone(record, paths, leftover, left.backedUp);
}

// Intact: the database can be read and no restore left it unfinished. A restore
// creates its database in single-user maintenance and brings it online as its last
// step, whereas a cycle leaves its database in single-user maintenance only while
// the backup runs: a database in that mode is unfinished unless the record says
// the cycle was still backing up.
BackupCycle::DatabaseState BackupCycle::inspect(const CyclePaths& paths, CycleRecord::Phase phase)
{
    if (!platform::entryExists(paths.databaseFile))
        return {};
    const std::optional<DatabaseHeader> found = readableHeader(paths.databaseFile);
    if (!found || phase == CycleRecord::Phase::CheckFailed)
        return {};
    const bool unfinished = found->shutdown == ShutdownMode::Single && phase != CycleRecord::Phase::Backup;
    return {!unfinished, found->shutdown};
}

CycleOutcome BackupCycle::restoreAlone(CycleRecord& record, const CyclePaths& paths, const QString& backupFile,
                                       const TableCounts& backedUp)
{
    record.write({CycleRecord::Phase::Restore, paths.databaseFile, backedUp});
    bool reachedEnd = false;
    const TableCounts restored = restore(backupFile, paths.databaseFile, reachedEnd);
    checkRestore(record, paths, backupFile, backedUp, restored, reachedEnd);
    showInformation(text(kRestoredFromLeftover).arg(paths.databaseFile, backupFile));
    platform::deleteFile(backupFile);
    record.clear();
    return CycleOutcome::Restored;
}

void BackupCycle::rebuild(CycleRecord& record, const CyclePaths& paths)
{
    record.write({CycleRecord::Phase::Backup, paths.databaseFile, {}});
    takeDatabase(record, paths);
    TableCounts backedUp;
    try {
        const std::optional<DatabaseHeader> taken = header(paths.databaseFile);
        backedUp = backUp(paths);
        closeAfterBackup(paths, taken ? taken->counts : DatabaseCounts{});
    } catch (...) {
        giveBackAfterFailedBackup(record, paths);
        throw;
    }
    record.write({CycleRecord::Phase::Restore, paths.databaseFile, backedUp});
    bool reachedEnd = false;
    TableCounts restored;
    try {
        restored = restore(paths.backupFile, paths.databaseFile, reachedEnd);
    } catch (const ServiceError& error) {
        const char* const ours =
            keepOrGiveBackAfterFailedRestore(record, paths) ? kRestoreUnfinished : kRestoreFailedDatabaseWhole;
        throw ServiceError(text(ours).arg(paths.databaseFile, paths.backupFile) + "\r\n" + error.message(),
                           error.sqlCode(), error.serverCode());
    } catch (...) {
        keepOrGiveBackAfterFailedRestore(record, paths);
        throw;
    }
    checkRestore(record, paths, paths.backupFile, backedUp, restored, reachedEnd);
    window_.showMessage(
        {text(kFinished), QString(), CycleMessage::Icon::Question, CycleMessage::Owner::ActiveWindow, false});
    platform::deleteFile(paths.backupFile);
    record.clear();
}

// Single-user maintenance, waiting for nobody: refused at once, with the database
// unchanged, while another connection is there. From then on only one attachment,
// of the administrator or the owner, is admitted: the backup's. A refusal is the
// server's word that nothing changed, so the record goes without asking the server
// again (which, just after a refusal, it sometimes answers badly); any other
// failure gives the database back.
void BackupCycle::takeDatabase(CycleRecord& record, const CyclePaths& paths)
{
    try {
        administer(paths.databaseFile, AdministrationService::Request::ShutDown, ShutdownMode::Single);
    } catch (const ServiceError& error) {
        if (error.serverCode() != kShutdownRefused) {
            giveBackAfterFailedBackup(record, paths);
            throw;
        }
        record.clear();
        refuseWith(text(kInUse).arg(paths.databaseFile), error);
    } catch (...) {
        giveBackAfterFailedBackup(record, paths);
        throw;
    }
}

TableCounts BackupCycle::backUp(const CyclePaths& paths)
{
    BackupService& service = window_.backupService();
    RecordCountReader counts(RecordCountReader::Output::Backup);
    runPhase(service, counts, &CycleWindow::appendBackupLine,
             [&] { describeBackup(service, paths.databaseFile, paths.backupFile); });
    return counts.counts();
}

// One phase on one service component, as server work: attach, write the request's
// settings, start, every line to its log, the waiting events handled once, detach.
void BackupCycle::runPhase(ServiceComponent& service, RecordCountReader& counts,
                           void (CycleWindow::*appendLine)(const QString&), const std::function<void()>& writeRequest)
{
    window_.runServerWork([&] {
        configureAttach(service, serverName_);
        Attachment attachment(service);
        writeRequest();
        service.serviceStart();
        while (!service.eof()) {
            const QString line = service.getNextLine();
            counts.read(line);
            (window_.*appendLine)(line);
        }
        window_.processMessages();
        attachment.detach();
    });
}

// Between the phases the one attachment that single-user maintenance admits is
// free. Full shutdown, again waiting for nobody, closes the database to everyone
// (the restore alone can replace it); it is refused if someone holds that
// attachment. Who came, wrote and went before it grew both of the header's counts
// beyond what the backup and the shutdown themselves add on this server.
void BackupCycle::closeAfterBackup(const CyclePaths& paths, const DatabaseCounts& before)
{
    try {
        administer(paths.databaseFile, AdministrationService::Request::ShutDown, ShutdownMode::Full);
    } catch (const ServiceError& error) {
        if (error.serverCode() == kShutdownRefused)
            refuseWith(text(kJoinedAfterBackup).arg(paths.databaseFile), error);
        throw;
    }
    const std::optional<DatabaseHeader> closed = header(paths.databaseFile);
    if (!closed || mayHaveBeenWritten(paths, before, closed->counts))
        throw CycleRefusal(text(kJoinedAfterBackup).arg(paths.databaseFile));
}

// Judged by the share kept for this server; a share that does not explain the counts
// may be out of date (the server upgraded, or switched to another mode), so it is
// measured again before the counts are taken for a write.
bool BackupCycle::mayHaveBeenWritten(const CyclePaths& paths, const DatabaseCounts& before, const DatabaseCounts& after)
{
    const KeptShare kept(folderOf(paths.databaseFile));
    const std::optional<DatabaseCounts> known = kept.read();
    if (known && !maintenance::mayHaveBeenWritten(before, after, *known))
        return false;
    std::optional<DatabaseCounts> measured;
    try {
        measured = measureOwnShare(folderOf(paths.databaseFile));
    } catch (const ServiceError& error) {
        refuseWith(text(kNotMeasured).arg(paths.databaseFile), error);
    }
    if (!measured)
        throw CycleRefusal(text(kNotMeasured).arg(paths.databaseFile));
    kept.write(*measured);
    return maintenance::mayHaveBeenWritten(before, after, *measured);
}

// The cycle's own requests, from its single-user shutdown to its full shutdown, on a
// scratch database that nobody else knows of: what its counts grow by is the cycle's
// own share on this server. None when the server did not show the counts.
std::optional<DatabaseCounts> BackupCycle::measureOwnShare(const QString& folder)
{
    std::optional<ScratchDatabase> scratch;
    window_.runServerWork([&] { scratch.emplace(serverName_, folder, loginParams()); });
    administer(scratch->databaseFile(), AdministrationService::Request::ShutDown, ShutdownMode::Single);
    const std::optional<DatabaseHeader> taken = header(scratch->databaseFile());
    window_.runServerWork([&] {
        BackupService backup;
        configureAttach(backup, serverName_);
        Attachment attachment(backup);
        describeBackup(backup, scratch->databaseFile(), scratch->backupFile());
        backup.serviceStart();
        while (!backup.eof())
            backup.getNextLine();
        attachment.detach();
    });
    administer(scratch->databaseFile(), AdministrationService::Request::ShutDown, ShutdownMode::Full);
    const std::optional<DatabaseHeader> closed = header(scratch->databaseFile());
    if (!taken || !closed)
        return std::nullopt;
    return growth(taken->counts, closed->counts);
}

// The database was not changed: it goes back to its users, and the backup, which
// nobody can trust, goes. Should the database stay taken (the server gone), the
// record stays so that the next press gives it back.
void BackupCycle::giveBackAfterFailedBackup(CycleRecord& record, const CyclePaths& paths)
{
    platform::deleteFile(paths.backupFile);
    const std::optional<DatabaseHeader> found = readableHeader(paths.databaseFile);
    if (found && (found->shutdown == ShutdownMode::Normal || bringOnline(paths.databaseFile)))
        record.clear();
}

TableCounts BackupCycle::restore(const QString& backupFile, const QString& databaseFile, bool& reachedEnd)
{
    RestoreService& service = window_.restoreService();
    RecordCountReader counts(RecordCountReader::Output::Restore);
    runPhase(service, counts, &CycleWindow::appendRestoreLine, [&] {
        service.verbose = true;
        service.options = RestoreOption::Replace | RestoreOption::UseAllSpace;
        service.databaseName.clear();
        service.databaseName.append(databaseFile);
        service.backupFile.clear();
        service.backupFile.append(backupFile);
    });
    reachedEnd = counts.reachedNormalEnd();
    return counts.counts();
}

// A restore that failed before it dropped the database leaves it in the cycle's
// full shutdown, whole: it goes back to its users and the backup goes. Otherwise
// the database may be damaged and the backup is the data: both stay as they are,
// and the answer is true.
bool BackupCycle::keepOrGiveBackAfterFailedRestore(CycleRecord& record, const CyclePaths& paths)
{
    const std::optional<DatabaseHeader> found = readableHeader(paths.databaseFile);
    if (found && found->shutdown == ShutdownMode::Full && bringOnline(paths.databaseFile)) {
        platform::deleteFile(paths.backupFile);
        record.clear();
        return false;
    }
    return true;
}

// This server restores a backup that was cut short without any error: only its
// lines tell, by stopping early and by their counts.
void BackupCycle::checkRestore(CycleRecord& record, const CyclePaths& paths, const QString& backupFile,
                               const TableCounts& backedUp, const TableCounts& restored, bool reachedEnd)
{
    QString failure;
    const std::optional<DatabaseHeader> found = readableHeader(paths.databaseFile);
    if (!reachedEnd || !found || found->shutdown != ShutdownMode::Normal) {
        failure = text(kRestoreUnfinished).arg(paths.databaseFile, backupFile);
    } else if (const auto difference = firstDifference(backedUp, restored)) {
        failure = text(kCountsDiffer)
                      .arg(paths.databaseFile, difference->first.table)
                      .arg(difference->second.records)
                      .arg(difference->first.records)
                      .arg(backupFile);
    }
    if (failure.isEmpty())
        return;
    record.write({CycleRecord::Phase::CheckFailed, paths.databaseFile, backedUp});
    throw ServiceError(failure);
}

// Runs on the press's own attachment, attached again when a failed request has
// released it.
QStringList BackupCycle::administer(const QString& database, AdministrationService::Request request, ShutdownMode mode)
{
    QStringList output;
    window_.runServerWork([&] {
        if (!administration_.active())
            administration_.setActive(true);
        administration_.databaseName = database;
        administration_.request = request;
        administration_.shutdownMode = mode;
        output = administration_.run();
    });
    return output;
}

std::optional<DatabaseHeader> BackupCycle::header(const QString& database)
{
    return parseHeader(administer(database, AdministrationService::Request::ReadHeader));
}

// Where the answer only decides what is kept, a header the server cannot read, or
// a server gone, counts as no database.
std::optional<DatabaseHeader> BackupCycle::readableHeader(const QString& database)
{
    try {
        return header(database);
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

bool BackupCycle::bringOnline(const QString& database)
{
    try {
        administer(database, AdministrationService::Request::BringOnline);
        return true;
    } catch (const ServiceError&) {
        return false;
    }
}

void BackupCycle::showError(const QString& message)
{
    window_.showMessage(
        {message, platform::applicationTitle(), CycleMessage::Icon::Error, CycleMessage::Owner::ActiveWindow, false});
    window_.focusList();
}

void BackupCycle::showInformation(const QString& message)
{
    window_.showMessage({message, platform::applicationTitle(), CycleMessage::Icon::Information,
                         CycleMessage::Owner::ActiveWindow, false});
}

bool BackupCycle::ask(const QString& question)
{
    return window_.ask({question, platform::applicationTitle(), CycleMessage::Icon::Question,
                        CycleMessage::Owner::ActiveWindow, false});
}

}  // namespace maintenance
