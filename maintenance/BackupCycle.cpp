#include "BackupCycle.h"

#include "AdministratorLogin.h"

#include "CycleWindow.h"
#include "ErrorMessage.h"
#include "OwnShare.h"
#include "ServiceError.h"
#include "platform/ApplicationTitle.h"
#include "platform/FileEntries.h"
#include "platform/SystemText.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <iterator>

namespace maintenance {
namespace {

const char* const kNoSelection = "Sélectionnez la base de données de Travail";
const char* const kFinished = "backup et restore terminier ............";
// The caption that the system gives a message box without one.
const char* const kDefaultCaption = "Erreur";

const char* const kNameNotUtf8 = "Le nom du fichier %1 n'est pas écrit en UTF-8 : le serveur ne peut pas l'ouvrir. "
                                 "Renommez le fichier, puis relancez.";
const char* const kNotARegularFile =
    "Le fichier %1 n'est pas un fichier de base ordinaire (lien symbolique, tube ou fichier spécial) : l'outil ne "
    "reconstruit que les fichiers de base eux-mêmes.";
const char* const kBackupNameTaken =
    "L'emplacement de la sauvegarde %1 est occupé par autre chose qu'un fichier ordinaire (lien symbolique, dossier, "
    "tube...) : déplacez-le, puis relancez.";
const char* const kTaken = "La base %1 est déjà en cours de reconstruction (par une autre copie de l'outil ou un autre "
                           "utilisateur) : attendez la fin de cette reconstruction, puis relancez.";
const char* const kNotTaken =
    "Impossible de réserver la base %1 pour la reconstruction (%2 : %3) : vérifiez que vous pouvez "
    "écrire dans le dossier des bases, puis relancez.";
const char* const kInUse =
    "La base %1 est ouverte par une autre connexion : fermez l'application qui l'utilise, puis relancez.";
// The words for each reason to stop before the restore; the ending they give
// once the database is back online.
struct StopWords {
    StopReason reason;
    const char* cause;
    const char* advice;
    CycleEnding ending;
};
constexpr StopWords kStopWords[] = {
    {StopReason::JoinedAfterBackup, "Une connexion s'est ouverte sur la base %1 juste après sa sauvegarde",
     "relancez quand la base sera libre.", CycleEnding::Refused},
    {StopReason::NotMeasured,
     "Le serveur n'a pas permis de vérifier que personne n'a écrit dans la base %1 pendant sa sauvegarde", "relancez.",
     CycleEnding::Refused},
    {StopReason::BackupUnfinished, "La sauvegarde de la base %1 ne s'est pas terminée normalement",
     "relancez ; si cela se répète, faites vérifier la base.", CycleEnding::Failed},
    {StopReason::StopRequested, "La reconstruction de la base %1 a été arrêtée à la demande du système",
     "relancez-la plus tard.", CycleEnding::Interrupted},
};
const char* const kGivenBackAfterStop =
    " : la base est intacte et rendue à l'application, la sauvegarde est supprimée ; ";
const char* const kStillShutAfterStop =
    " : la sauvegarde est supprimée, mais le serveur n'a pas remis la base en ligne et l'application ne peut pas "
    "s'y connecter ; vérifiez que le serveur fonctionne, puis appuyez de nouveau sur Backup pour la lui rendre.";
const char* const kStillShutAfterError =
    "La reconstruction de la base %1 s'est arrêtée avant sa restauration et le serveur n'a pas remis la base en "
    "ligne : l'application ne peut pas s'y connecter ; vérifiez que le serveur fonctionne, puis appuyez de nouveau "
    "sur Backup pour la lui rendre.";
const char* const kRestoreUnfinished =
    "La restauration de la base %1 ne s'est pas terminée normalement : la sauvegarde %2 est conservée ; "
    "appuyez de nouveau sur Backup pour restaurer la base à partir d'elle.";
const char* const kRestoreFailedDatabaseWhole =
    "La restauration de la base %1 a échoué avant de la remplacer : la base est intacte et rendue à "
    "l'application, la sauvegarde %2 est supprimée ; relancez quand la base sera libre.";
const char* const kCountsDiffer =
    "La vérification de la base %1 a échoué : la table %2 compte %3 enregistrements restaurés au lieu de "
    "%4 sauvegardés ; la sauvegarde %5 est conservée, faites vérifier la base avant de relancer.";
const char* const kNoTableNamed =
    "La vérification de la base %1 a échoué : la sauvegarde ne nomme aucune table, alors que la base restaurée "
    "en contient (%2) ; la sauvegarde %3 est conservée, faites vérifier la base avant de relancer.";
const char* const kTablesNotCounted =
    "La vérification de la base %1 a échoué : la sauvegarde ne nomme aucune table et le serveur n'a pas compté "
    "celles de la base restaurée ; la sauvegarde %2 est conservée, faites vérifier la base avant de relancer.";
const char* const kOtherDatabase =
    "La sauvegarde %1 a été laissée par une reconstruction interrompue de la base %2 : sélectionnez "
    "cette base pour la reprendre.";
const char* const kIntactWithLeftover =
    "Une sauvegarde laissée par une opération interrompue existe (%1) et la base %2 est intacte.%3 "
    "Supprimer cette sauvegarde et reconstruire la base ?";
const char* const kGivenBackNote =
    " La base était restée réservée à la reconstruction interrompue : l'application ne pouvait pas s'y "
    "connecter jusqu'ici ; elle lui est rendue.";
const char* const kStillShutNote =
    " La base est restée réservée à la reconstruction interrompue et le serveur ne l'a pas remise en ligne : "
    "l'application ne peut toujours pas s'y connecter.";
const char* const kGivenBack =
    "La base %1 était restée réservée à une reconstruction interrompue : l'application ne pouvait pas s'y "
    "connecter jusqu'ici. Elle lui est rendue ; appuyez de nouveau sur Backup pour la reconstruire.";
const char* const kStillShut =
    "La base %1 est restée réservée à une reconstruction interrompue et le serveur ne l'a pas remise en ligne : "
    "l'application ne peut toujours pas s'y connecter. Vérifiez que le serveur fonctionne, puis appuyez de "
    "nouveau sur Backup pour la lui rendre.";
const char* const kRestoreFromLeftover =
    "La base %1 est absente, endommagée ou inachevée (restauration interrompue). Une sauvegarde existe "
    "(%2) : restaurer la base à partir de cette sauvegarde ?";
const char* const kRestoreFromIncomplete =
    "La base %1 est absente ou endommagée. Une sauvegarde existe (%2), mais elle est incomplète : la "
    "reconstruction a été interrompue pendant qu'elle l'écrivait, et une partie des données peut y manquer. "
    "Restaurer quand même la base à partir de cette sauvegarde incomplète ?";
const char* const kRestoreAgain =
    "La restauration de la base %1 a été interrompue, puis achevée par le serveur sans que l'outil puisse vérifier "
    "qu'elle a tout restauré. La sauvegarde %2 est complète : restaurer de nouveau la base à partir d'elle ? "
    "(Non : la base et la sauvegarde restent telles quelles.)";
const char* const kUnfinishedWithoutBackup =
    "La base %1 est inachevée (restauration interrompue) et aucune sauvegarde ne permet de la restaurer : "
    "faites-la vérifier avant de relancer.";
const char* const kRestoredFromLeftover = "La base %1 est restaurée à partir de la sauvegarde %2, qui est supprimée.";
const char* const kUnknownError = "Erreur inconnue.";

constexpr int kExtensionCut = 200;
// The server's code for a shutdown refused because another attachment is there.
constexpr long kShutdownRefused = 335544557;
QStringList loginParams()
{
    return administratorLogin().params();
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

using platform::text;

QString folderOf(const QString& path)
{
    return path.left(path.lastIndexOf(u'/'));
}

// Our words first, then the server's.
[[noreturn]] void refuseWith(const QString& ours, const ServiceError& server)
{
    throw CycleRefusal(ours + "\r\n" + server.message(), server.sqlCode(), server.serverCode());
}

const StopWords& wordsFor(StopReason reason)
{
    return *std::find_if(std::begin(kStopWords), std::end(kStopWords),
                         [reason](const StopWords& words) { return words.reason == reason; });
}

// Ends the press with the reason's words and with what became of the database.
[[noreturn]] void throwStop(StopReason reason, const QString& databaseFile, bool givenBack, const QString& serverWords)
{
    const StopWords& stop = wordsFor(reason);
    QString message = text(stop.cause).arg(databaseFile);
    message += givenBack ? text(kGivenBackAfterStop) + text(stop.advice) : text(kStillShutAfterStop);
    if (!serverWords.isEmpty())
        message += "\r\n" + serverWords;
    const CycleEnding ending = givenBack ? stop.ending : CycleEnding::Failed;
    if (ending == CycleEnding::Interrupted)
        throw CycleInterruption(message);
    if (ending == CycleEnding::Refused)
        throw CycleRefusal(message);
    throw ServiceError(message);
}

DatabaseFound foundFrom(const std::optional<DatabaseHeader>& header)
{
    if (!header)
        return DatabaseFound::Unreadable;
    switch (header->shutdown) {
    case ShutdownMode::Normal: return DatabaseFound::Online;
    case ShutdownMode::Multi: return DatabaseFound::MultiUser;
    case ShutdownMode::Single: return DatabaseFound::SingleUser;
    case ShutdownMode::Full: return DatabaseFound::Full;
    }
    return DatabaseFound::Unreadable;
}

QString messageOf(const std::exception_ptr& error)
{
    const QString message = errorMessage(error);
    return message.isEmpty() ? text(kUnknownError) : message;
}

CycleEnding endingOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CycleInterruption&) {
        return CycleEnding::Interrupted;
    } catch (const CycleRefusal&) {
        return CycleEnding::Refused;
    } catch (...) {
        return CycleEnding::Failed;
    }
}

}  // namespace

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

BackupCycle::BackupCycle(CycleWindow& window, QString serverName) : window_(window), serverName_(std::move(serverName))
{
}

CycleResult BackupCycle::run()
{
    CycleResult result;
    try {
        result.ending = press();
        if (result.ending != CycleEnding::Rebuilt && result.ending != CycleEnding::Restored)
            result.message = told_;
    } catch (...) {
        result.error = std::current_exception();
        result.ending = endingOf(result.error);
        result.message = messageOf(result.error);
    }
    if (!paths_.backupFile.isEmpty() && platform::entryExists(paths_.backupFile))
        result.keptBackup = paths_.backupFile;
    return result;
}

CycleEnding BackupCycle::press()
{
    if (refusedWithoutSelection())
        return CycleEnding::Refused;
    paths_ = cyclePaths(window_.focusedDisplayName(), baseName(window_.selectedText()));
    if (refusedForItsName() || refusedForWhatIsThere())
        return CycleEnding::Refused;
    CycleRecord record(paths_);
    if (refusedWhileTaken(record))
        return CycleEnding::Refused;

    ButtonBack button(window_);
    configureAttach(administration_, serverName_);
    AdministrationAttachment administration(window_, administration_);
    if (const std::optional<CycleEnding> ended = resumeAfterAnInterruption(record))
        return *ended;
    rebuild(record);
    return CycleEnding::Rebuilt;
}

bool BackupCycle::refusedWithoutSelection()
{
    if (!window_.focusedDisplayName().isEmpty() && !window_.selectedText().isEmpty())
        return false;
    told_ = text(kNoSelection);
    window_.showMessage({told_, text(kDefaultCaption), CycleMessage::Icon::Error, CycleMessage::Owner::None, true});
    window_.focusList();
    return true;
}

// The server's client library reads file names as UTF-8 and refuses any other
// bytes, so such a name is refused before anything is sent.
bool BackupCycle::refusedForItsName()
{
    if (!platform::holdsInvalidBytes(paths_.backupFile))
        return false;
    showError(text(kNameNotUtf8).arg(paths_.databaseFile));
    return true;
}

// Only the database file itself is rebuilt, and nothing is written through a link: a
// link, a FIFO or another special file at either name is refused.
bool BackupCycle::refusedForWhatIsThere()
{
    if (platform::entryExists(paths_.databaseFile) && !platform::isRegularFile(paths_.databaseFile)) {
        showError(text(kNotARegularFile).arg(paths_.databaseFile));
        return true;
    }
    if (platform::entryExists(paths_.backupFile) && !platform::isRegularFile(paths_.backupFile)) {
        showError(text(kBackupNameTaken).arg(paths_.backupFile));
        return true;
    }
    return false;
}

bool BackupCycle::refusedWhileTaken(const CycleRecord& record)
{
    switch (record.state()) {
    case platform::LockedFile::State::Held: return false;
    case platform::LockedFile::State::Busy: showError(text(kTaken).arg(paths_.databaseFile)); return true;
    case platform::LockedFile::State::Failed:
        showError(text(kNotTaken).arg(paths_.databaseFile, record.path(), record.failure()));
        return true;
    }
    return true;
}

// A press after an interrupted cycle, or beside a backup left by one: what it finds
// decides (see decide()), and the press carries the decision out. Without a record
// and without a backup there is nothing to look at.
std::optional<CycleEnding> BackupCycle::resumeAfterAnInterruption(CycleRecord& record)
{
    const CycleRecord::Entry left = record.read();
    PressFindings found;
    found.phase = left.phase;
    found.recordOfAnotherDatabase = left.databaseFile != paths_.databaseFile;
    found.leftoverBackup = platform::entryExists(paths_.backupFile);
    if (found.phase == CycleRecord::Phase::None && !found.leftoverBackup)
        return std::nullopt;
    found.database = findDatabase();
    PressDecision decision = decide(found);
    if (decision.action == PressAction::VerifyRestore) {
        found.verification = verifyRestore(left.backedUp);
        decision = decide(found);
    }
    return carryOut(decision, record, left);
}

DatabaseFound BackupCycle::findDatabase()
{
    if (!platform::entryExists(paths_.databaseFile))
        return DatabaseFound::Missing;
    return foundFrom(readableHeader(paths_.databaseFile));
}

// The server's own count of each table's records, against what the backup wrote.
RestoreVerification BackupCycle::verifyRestore(const TableCounts& backedUp)
{
    const std::optional<TableCounts> counted = countTables();
    if (!counted || (backedUp.empty() && counted->empty()) || firstDifference(backedUp, *counted))
        return RestoreVerification::DoesNotMatch;
    return RestoreVerification::Matches;
}

std::optional<CycleEnding> BackupCycle::carryOut(const PressDecision& decision, CycleRecord& record,
                                                 const CycleRecord::Entry& left)
{
    const QString& database = paths_.databaseFile;
    const QString& backup = paths_.backupFile;
    switch (decision.action) {
    case PressAction::Rebuild: record.clear(); return std::nullopt;
    case PressAction::GiveBack:
        if (giveBack(database)) {
            record.clear();
            showInformation(text(kGivenBack).arg(database));
        } else {
            showError(text(kStillShut).arg(database));
        }
        return CycleEnding::Refused;
    case PressAction::RefuseForAnotherDatabase:
        showError(text(kOtherDatabase).arg(backup, left.databaseFile));
        return CycleEnding::Refused;
    case PressAction::RefuseUnfinished:
        showError(text(kUnfinishedWithoutBackup).arg(database));
        return CycleEnding::Refused;
    case PressAction::AskRemoveBackupAndRebuild: {
        QString note;
        if (decision.giveBackFirst) {
            const bool givenBack = giveBack(database);
            if (givenBack)
                record.clear();
            note = text(givenBack ? kGivenBackNote : kStillShutNote);
        }
        if (!ask(text(kIntactWithLeftover).arg(backup, database, note)))
            return CycleEnding::Declined;
        platform::deleteFile(backup);
        record.clear();
        return std::nullopt;
    }
    case PressAction::AskRestore:
        if (!ask(text(decision.incompleteBackup ? kRestoreFromIncomplete : kRestoreFromLeftover).arg(database, backup)))
            return CycleEnding::Declined;
        break;
    case PressAction::VerifyRestore:
    case PressAction::AskRestoreAgain:
        if (!ask(text(kRestoreAgain).arg(database, backup)))
            return CycleEnding::Declined;
        break;
    }
    // Only a record written after a complete backup knows what the backup holds.
    const bool countsKnown = left.phase == CycleRecord::Phase::Restore || left.phase == CycleRecord::Phase::CheckFailed;
    return restoreAlone(record, countsKnown ? std::optional(left.backedUp) : std::nullopt);
}

CycleEnding BackupCycle::restoreAlone(CycleRecord& record, const std::optional<TableCounts>& backedUp)
{
    record.write({CycleRecord::Phase::Restore, paths_.databaseFile, backedUp.value_or(TableCounts{})});
    bool reachedEnd = false;
    const TableCounts restored = restore(paths_.backupFile, reachedEnd);
    checkRestore(record, paths_.backupFile, backedUp, restored, reachedEnd);
    showInformation(text(kRestoredFromLeftover).arg(paths_.databaseFile, paths_.backupFile));
    platform::deleteFile(paths_.backupFile);
    record.clear();
    return CycleEnding::Restored;
}

void BackupCycle::rebuild(CycleRecord& record)
{
    record.write({CycleRecord::Phase::Backup, paths_.databaseFile, {}});
    takeDatabase(record);
    const TableCounts backedUp = backUpWhileTaken(record);
    record.write({CycleRecord::Phase::Restore, paths_.databaseFile, backedUp});
    bool reachedEnd = false;
    TableCounts restored;
    try {
        restored = restore(paths_.backupFile, reachedEnd);
    } catch (const ServiceError& error) {
        const char* const ours =
            keepOrGiveBackAfterFailedRestore(record) ? kRestoreUnfinished : kRestoreFailedDatabaseWhole;
        throw ServiceError(text(ours).arg(paths_.databaseFile, paths_.backupFile) + "\r\n" + error.message(),
                           error.sqlCode(), error.serverCode());
    } catch (...) {
        keepOrGiveBackAfterFailedRestore(record);
        throw;
    }
    checkRestore(record, paths_.backupFile, backedUp, restored, reachedEnd);
    told_ = text(kFinished);
    window_.showMessage({told_, QString(), CycleMessage::Icon::Question, CycleMessage::Owner::ActiveWindow, false});
    platform::deleteFile(paths_.backupFile);
    record.clear();
}

// From the single-user shutdown to the full shutdown. Whatever stops the cycle in
// between gives the database back and removes the backup, and the message says
// whether the database came back online.
TableCounts BackupCycle::backUpWhileTaken(CycleRecord& record)
{
    std::optional<StopReason> stop;
    QString serverWords;
    try {
        const std::optional<DatabaseHeader> taken = header(paths_.databaseFile);
        RecordCountReader counts(RecordCountReader::Output::Backup);
        backUp(counts);
        if (window_.stopRequested())
            stop = StopReason::StopRequested;
        else if (!counts.reachedNormalEnd())
            stop = StopReason::BackupUnfinished;
        else
            stop = closeAfterBackup(taken ? taken->counts : DatabaseCounts{}, serverWords);
        if (!stop)
            return counts.counts();
    } catch (...) {
        if (!giveBackAfterFailedBackup(record))
            throw ServiceError(text(kStillShutAfterError).arg(paths_.databaseFile) + "\r\n"
                               + messageOf(std::current_exception()));
        throw;
    }
    throwStop(*stop, paths_.databaseFile, giveBackAfterFailedBackup(record), serverWords);
}

// Single-user maintenance, waiting for nobody: refused at once, with the database
// unchanged, while another connection is there. From then on only one attachment,
// of the administrator or the owner, is admitted: the backup's. A refusal is the
// server's word that nothing changed, so the record goes without asking the server
// again (which, just after a refusal, it sometimes answers badly); any other
// failure gives the database back.
void BackupCycle::takeDatabase(CycleRecord& record)
{
    try {
        administer(paths_.databaseFile, AdministrationService::Request::ShutDown, ShutdownMode::Single);
    } catch (const ServiceError& error) {
        if (error.serverCode() != kShutdownRefused) {
            giveBackAfterFailedBackup(record);
            throw;
        }
        record.clear();
        refuseWith(text(kInUse).arg(paths_.databaseFile), error);
    } catch (...) {
        giveBackAfterFailedBackup(record);
        throw;
    }
}

// The backup is the whole database: it is made before the server fills it, readable
// by the data folder's group alone whatever the server's umask, and it is never
// written through what someone put at its name since the press.
void BackupCycle::backUp(RecordCountReader& counts)
{
    if (!platform::createGroupFile(paths_.backupFile) && platform::entryExists(paths_.backupFile)
        && !platform::isRegularFile(paths_.backupFile))
        throw ServiceError(text(kBackupNameTaken).arg(paths_.backupFile));
    BackupService& service = window_.backupService();
    runPhase(service, counts, &CycleWindow::appendBackupLine,
             [&] { describeBackup(service, paths_.databaseFile, paths_.backupFile); });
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
// beyond what the backup and the shutdown themselves add on this server. Why the
// cycle cannot go on, if it cannot; the server's words, if any, in `serverWords`.
std::optional<StopReason> BackupCycle::closeAfterBackup(const DatabaseCounts& before, QString& serverWords)
{
    try {
        administer(paths_.databaseFile, AdministrationService::Request::ShutDown, ShutdownMode::Full);
    } catch (const ServiceError& error) {
        if (error.serverCode() != kShutdownRefused)
            throw;
        serverWords = error.message();
        return StopReason::JoinedAfterBackup;
    }
    const std::optional<DatabaseHeader> closed = header(paths_.databaseFile);
    if (!closed)
        return StopReason::JoinedAfterBackup;
    return mayHaveBeenWritten(before, closed->counts, serverWords);
}

// Judged by the share kept for this server; a share that does not explain the counts
// may be out of date (the server upgraded, or switched to another mode), so it is
// measured again before the counts are taken for a write.
std::optional<StopReason> BackupCycle::mayHaveBeenWritten(const DatabaseCounts& before, const DatabaseCounts& after,
                                                          QString& serverWords)
{
    const QString folder = folderOf(paths_.databaseFile);
    const KeptShare kept(folder);
    const std::optional<DatabaseCounts> known = kept.read();
    if (known && !maintenance::mayHaveBeenWritten(before, after, *known))
        return std::nullopt;
    std::optional<DatabaseCounts> measured;
    try {
        measured = measureOwnShare(folder);
    } catch (const ServiceError& error) {
        serverWords = error.message();
        return StopReason::NotMeasured;
    }
    if (!measured)
        return StopReason::NotMeasured;
    kept.write(*measured);
    if (maintenance::mayHaveBeenWritten(before, after, *measured))
        return StopReason::JoinedAfterBackup;
    return std::nullopt;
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
    platform::createGroupFile(scratch->backupFile());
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
// record stays so that the next press gives it back; the answer is then false.
bool BackupCycle::giveBackAfterFailedBackup(CycleRecord& record)
{
    platform::deleteFile(paths_.backupFile);
    if (!giveBack(paths_.databaseFile))
        return false;
    record.clear();
    return true;
}

TableCounts BackupCycle::restore(const QString& backupFile, bool& reachedEnd)
{
    RestoreService& service = window_.restoreService();
    RecordCountReader counts(RecordCountReader::Output::Restore);
    runPhase(service, counts, &CycleWindow::appendRestoreLine, [&] {
        service.verbose = true;
        service.options = RestoreOption::Replace | RestoreOption::UseAllSpace;
        service.databaseName.clear();
        service.databaseName.append(paths_.databaseFile);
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
bool BackupCycle::keepOrGiveBackAfterFailedRestore(CycleRecord& record)
{
    const std::optional<DatabaseHeader> found = readableHeader(paths_.databaseFile);
    if (found && found->shutdown == ShutdownMode::Full && giveBack(paths_.databaseFile)) {
        platform::deleteFile(paths_.backupFile);
        record.clear();
        return false;
    }
    return true;
}

// This server restores a backup that was cut short without any error: only its
// lines tell, by stopping early and by their counts. The check passes on nothing
// unread: a restore whose end was not read fails, and a backup that named no table
// passes only when the server counts no table in the restored database. Without
// the backup's counts (a leftover of unknown origin), the restore's end decides.
void BackupCycle::checkRestore(CycleRecord& record, const QString& backupFile,
                               const std::optional<TableCounts>& backedUp, const TableCounts& restored, bool reachedEnd)
{
    QString failure;
    const std::optional<DatabaseHeader> found = readableHeader(paths_.databaseFile);
    if (!reachedEnd || !found || found->shutdown != ShutdownMode::Normal) {
        failure = text(kRestoreUnfinished).arg(paths_.databaseFile, backupFile);
    } else if (!backedUp) {
    } else if (const auto difference = firstDifference(*backedUp, restored)) {
        failure = text(kCountsDiffer)
                      .arg(paths_.databaseFile, difference->first.table)
                      .arg(difference->second.records)
                      .arg(difference->first.records)
                      .arg(backupFile);
    } else if (backedUp->empty()) {
        failure = tablesLeftOut(backupFile);
    }
    if (failure.isEmpty())
        return;
    record.write({CycleRecord::Phase::CheckFailed, paths_.databaseFile, backedUp.value_or(TableCounts{})});
    throw ServiceError(failure);
}

// Why a backup that named no table cannot be trusted; empty when the restored
// database has no table indeed.
QString BackupCycle::tablesLeftOut(const QString& backupFile)
{
    const std::optional<TableCounts> counted = countTables();
    if (!counted)
        return text(kTablesNotCounted).arg(paths_.databaseFile, backupFile);
    if (counted->empty())
        return {};
    return text(kNoTableNamed).arg(paths_.databaseFile, counted->front().table, backupFile);
}

// The server's own count of each table's records in the database; nothing when the
// server refused or answered in words the parser does not know, which every caller
// takes as "not verified".
std::optional<TableCounts> BackupCycle::countTables()
{
    try {
        return parseTableRecords(administer(paths_.databaseFile, AdministrationService::Request::CountRecords));
    } catch (const ServiceError&) {
        return std::nullopt;
    }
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

// True only when the header shows the database online afterwards.
bool BackupCycle::giveBack(const QString& database)
{
    try {
        administer(database, AdministrationService::Request::BringOnline);
    } catch (const ServiceError&) {
    }
    const std::optional<DatabaseHeader> found = readableHeader(database);
    return found && found->shutdown == ShutdownMode::Normal;
}

void BackupCycle::showError(const QString& message)
{
    told_ = message;
    window_.showMessage(
        {message, platform::applicationTitle(), CycleMessage::Icon::Error, CycleMessage::Owner::ActiveWindow, false});
    window_.focusList();
}

void BackupCycle::showInformation(const QString& message)
{
    told_ = message;
    window_.showMessage({message, platform::applicationTitle(), CycleMessage::Icon::Information,
                         CycleMessage::Owner::ActiveWindow, false});
}

bool BackupCycle::ask(const QString& question)
{
    told_ = question;
    return window_.ask({question, platform::applicationTitle(), CycleMessage::Icon::Question,
                        CycleMessage::Owner::ActiveWindow, false});
}

}  // namespace maintenance
