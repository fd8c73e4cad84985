#include "BackupCycle.h"

#include "CycleWindow.h"
#include "ServiceComponent.h"
#include "platform/ApplicationTitle.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/FileEntries.h"
#include "platform/SystemText.h"

#include <QFileInfo>

namespace maintenance {
namespace {

const char* const kNoSelection = "Sélectionnez la base de données de Travail";
const char* const kFinished = "backup et restore terminier ............";
const char* const kNameNotUtf8 =
    "Le nom du fichier %1 n'est pas écrit en UTF-8 : le serveur ne peut pas l'ouvrir. "
    "Renommez le fichier, puis relancez.";
const char* const kBackupExists =
    "La sauvegarde %1 existe déjà : restaurez-la ou déplacez-la avant de relancer.";
// The caption that the system gives a message box without one.
const char* const kDefaultCaption = "Erreur";

constexpr int kExtensionCut = 200;

void configureAttach(ServiceComponent& service, const QString& serverName)
{
    service.setServerName(serverName);
    service.setLoginPrompt(false);
    service.clearParams();
    service.appendParam(QStringLiteral("user_name=sysdba"));
    service.appendParam(QStringLiteral("password=plovercab"));
    service.setProtocol(Protocol::TCP);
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
    const QString folder = databaseFile.left(databaseFile.lastIndexOf(u'/'));
    return {databaseFile, folder + "/" + baseName + ".FBK"};
}

BackupCycle::BackupCycle(CycleWindow& window, QString serverName)
    : window_(window), serverName_(std::move(serverName))
{
}

void BackupCycle::run()
{
    if (refusedWithoutSelection())
        return;
    const CyclePaths paths = cyclePaths(window_.focusedDisplayName(), baseName(window_.selectedText()));
    if (refusedForItsName(paths) || refusedOverExistingBackup(paths))
        return;

    window_.setButtonEnabled(false);
    backUp(paths);
    restore(paths);
    window_.showMessage({QString::fromUtf8(kFinished), QString(), CycleMessage::Icon::Question,
                         CycleMessage::Owner::ActiveWindow, false});
    platform::deleteFile(paths.backupFile);
    window_.setButtonEnabled(true);
}

bool BackupCycle::refusedWithoutSelection()
{
    if (!window_.focusedDisplayName().isEmpty() && !window_.selectedText().isEmpty())
        return false;
    window_.showMessage({QString::fromUtf8(kNoSelection), QString::fromUtf8(kDefaultCaption),
                         CycleMessage::Icon::Error, CycleMessage::Owner::None, true});
    window_.focusList();
    return true;
}

// The server's client library reads file names as UTF-8 and refuses any other
// bytes, so such a name is refused before anything is sent.
bool BackupCycle::refusedForItsName(const CyclePaths& paths)
{
    if (!platform::holdsInvalidBytes(paths.backupFile))
        return false;
    showError(QString::fromUtf8(kNameNotUtf8).arg(paths.databaseFile));
    return true;
}

void BackupCycle::showError(const QString& text)
{
    window_.showMessage({text, platform::applicationTitle(), CycleMessage::Icon::Error,
                         CycleMessage::Owner::ActiveWindow, false});
    window_.focusList();
}

// Backing up over an existing backup would destroy the only copy left by an
// earlier cycle whose restore failed, so such a press is refused.
bool BackupCycle::refusedOverExistingBackup(const CyclePaths& paths)
{
    const QString folder = paths.backupFile.left(paths.backupFile.lastIndexOf(u'/'));
    const QString leftover = platform::findCaseInsensitive(folder, QFileInfo(paths.backupFile).fileName());
    if (leftover.isEmpty())
        return false;
    showError(QString::fromUtf8(kBackupExists).arg(leftover));
    return true;
}

void BackupCycle::backUp(const CyclePaths& paths)
{
    BackupService& service = window_.backupService();
    configureAttach(service, serverName_);
    Attachment attachment(service);
    service.verbose = true;
    service.options = BackupOption::IgnoreLimbo | BackupOption::NonTransportable;
    service.databaseName = paths.databaseFile;
    service.backupFile.clear();
    service.backupFile.append(paths.backupFile);
    service.serviceStart();
    while (!service.eof())
        window_.appendBackupLine(service.getNextLine());
    window_.processMessages();
    attachment.detach();
}

void BackupCycle::restore(const CyclePaths& paths)
{
    RestoreService& service = window_.restoreService();
    configureAttach(service, serverName_);
    Attachment attachment(service);
    service.verbose = true;
    service.options = RestoreOption::Replace | RestoreOption::UseAllSpace;
    service.databaseName.clear();
    service.databaseName.append(paths.databaseFile);
    service.backupFile.clear();
    service.backupFile.append(paths.backupFile);
    service.serviceStart();
    while (!service.eof())
        window_.appendRestoreLine(service.getNextLine());
    window_.processMessages();
    attachment.detach();
}

}  // namespace maintenance
