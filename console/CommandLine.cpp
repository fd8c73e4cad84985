/*
 * Turns the program's arguments into a CommandRequest, then prints the usage or the version, or
 * plans and runs a rebuild of the database files in a data folder. readArguments only sorts the
 * arguments into a request. planRebuild then checks the folder, and the names against the folder's
 * listing. Only a plan with no error reaches rebuildFiles, so every argument or folder problem
 * ends with status 2 before the server is reached. runCommandLine decodes argv, ignores SIGPIPE,
 * calls platform::catchStopRequests and creates the core application, then hands the arguments to
 * runCommand with the default console.
 */
#include "CommandLine.h"

#include "RebuildCommand.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/CurrentDirectory.h"
#include "platform/FolderListing.h"
#include "platform/StopRequest.h"
#include "platform/SystemText.h"

#include <QCoreApplication>

#include <csignal>
#include <optional>
#include <stdexcept>

const char* const kProgramName = "backup_donne";
const char* const kProgramVersion = BACKUP_DONNE_VERSION;

namespace {

// runCommand replaces %1 with the program's name; the exit codes listed here are the values of
// ExitStatus.
const char* const kUsage = R"(Usage : %1 --rebuild [--in DOSSIER] [NOM.QDX ...]
  ou :  %1 --help | --version
Sans argument, ouvre la fenêtre de l'outil.

Reconstruit sans fenêtre les bases de données du dossier DOSSIER/data, l'une
après l'autre, par le cycle du bouton Backup de la fenêtre : sauvegarde par le
serveur Firebird local dans <base>.FBK, restauration par-dessus la base,
vérification, suppression de la sauvegarde. Sans NOM, toutes les bases (*.QDX)
que la fenêtre afficherait. Une question du cycle reçoit la réponse Non : rien
n'est supprimé ni restauré sans l'utilisateur.

  --rebuild       reconstruit les bases au lieu d'ouvrir la fenêtre
  --in DOSSIER    dossier qui contient le dossier data (par défaut, le dossier
                  courant)
  --help          affiche cette aide et termine
  --version       affiche la version et termine

Les lignes du serveur vont sur la sortie standard, chacune précédée du nom de
sa base ; les messages, puis un bilan d'une ligne par base, sur la sortie
d'erreur.

Code de sortie :
  0  toutes les bases ont été reconstruites
  1  au moins une reconstruction a échoué (le bilan dit si une sauvegarde est
     conservée)
  2  arguments incorrects : rien n'a été envoyé au serveur
  3  aucune n'a échoué, mais au moins une a été refusée et laissée telle quelle
     (base ouverte par une autre connexion ou déjà en reconstruction,
     sauvegarde laissée par une reconstruction interrompue...)
  4  arrêt demandé (SIGTERM, SIGINT) : la reconstruction en cours s'est
     terminée sans laisser sa base fermée, les suivantes n'ont pas commencé)";

// Serves both as the pattern given to the folder listing and as the wording of messages, so the
// files rebuilt and the files named in errors agree.
const char* const kDatabaseMask = "*.QDX";

const char* const kUnknownOption = "option inconnue « %1 »";
const char* const kFolderMissingValue = "l'option « --in » demande un dossier";
const char* const kFolderTwice = "l'option « --in » est donnée deux fois";
const char* const kRebuildMissing = "il manque --rebuild (sans argument, l'outil ouvre sa fenêtre)";
const char* const kNoFolder = "le dossier « %1 » n'existe pas";
const char* const kNoDataFolder = "le dossier « %1 » ne contient pas de dossier data";
const char* const kUnreadable = "le dossier « %1 » ne peut pas être lu";
const char* const kNotListed = "« %1 » n'est pas une base de données du dossier %2 (fichiers %3)";
const char* const kArgumentsRefused = "%1 : %2\nSaisissez « %1 --help » pour plus d'informations.";
const char* const kNothingToRebuild = "Aucune base de données (%1) dans le dossier %2 : rien à reconstruire.";

using platform::text;

// An Invalid request carries only its message: its folder and names stay empty.
CommandRequest invalid(const QString& error)
{
    return {CommandRequest::Action::Invalid, {}, {}, error};
}

// The value of --in, given as "--in FOLDER" or "--in=FOLDER"; `next` moves past it.
std::optional<QString> folderValue(const QStringList& arguments, qsizetype& next)
{
    // The `--in=` form holds its value in the same argument, so `next` does not move; for example
    // `--in=/srv` gives "/srv".
    const QString& option = arguments[next];
    if (option.startsWith(QStringLiteral("--in=")))
        return option.mid(5);
    // A trailing `--in` with nothing after it has no value, and the caller reports the missing
    // folder.
    if (next + 1 >= arguments.size())
        return std::nullopt;
    // The following argument is taken as the folder whatever it looks like, so `--in --rebuild`
    // makes "--rebuild" the folder; moving `next` keeps the loop from reading it again as a name
    // or an option.
    return arguments[++next];
}

// The data folder and the files to rebuild, once the arguments are known good.
struct RebuildPlan {
    QString dataFolder;
    QStringList fileNames;
    QString error;
};

// The entry named `name`: its exact spelling when listed, otherwise the first
// listed name (in code-point order) equal to it without regard to case, as the
// platform finds names; empty when none is.
QString listedName(const std::vector<platform::FolderFile>& files, const QString& name)
{
    // Holds the best case-insensitive match so far; an exact match returns at once, whatever was
    // found before it.
    QString found;
    for (const platform::FolderFile& file : files) {
        if (file.name == name)
            return file.name;
        // Example: with "a.qdx" and "A.QDX" listed and "a.QDX" asked for, neither is exact, and
        // "A.QDX" wins because 'A' sorts before 'a'.
        if (file.name.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || file.name < found))
            found = file.name;
    }
    return found;
}

// The folder of the data folder: the one given, or the current directory; empty
// when the folder given does not exist. Throws std::runtime_error when the current
// directory is gone.
QString workFolder(const QString& given)
{
    return given.isEmpty() ? platform::currentDirectory() : platform::existingFolder(given);
}

// The files named, each as listed, once each; every listed file when none is named.
RebuildPlan chooseFiles(const platform::FolderListing& listing, const QStringList& names, RebuildPlan plan)
{
    // With no names given, every file the listing holds is used, in the listing's order.
    if (names.isEmpty()) {
        for (const platform::FolderFile& file : listing.files)
            plan.fileNames << file.name;
        return plan;
    }
    for (const QString& name : names) {
        const QString listed = listedName(listing.files, name);
        // The first name not found ends the whole plan; the returned plan has no folder and no
        // files, so nothing is rebuilt, not even the names found before it.
        if (listed.isEmpty())
            return {{}, {}, text(kNotListed).arg(name, plan.dataFolder, text(kDatabaseMask))};
        // A name given twice, or in two spellings that resolve to the same entry, is rebuilt once,
        // at its first position.
        if (!plan.fileNames.contains(listed))
            plan.fileNames << listed;
    }
    return plan;
}

RebuildPlan planRebuild(const CommandRequest& request)
{
    QString work;
    // A lost current directory is reported like a bad argument, with status 2, instead of escaping
    // as an exception.
    try {
        work = workFolder(request.folder);
    } catch (const std::runtime_error& error) {
        return {{}, {}, QString::fromUtf8(error.what())};
    }
    // An empty work folder here means that the --in folder does not exist.
    if (work.isEmpty())
        return {{}, {}, text(kNoFolder).arg(request.folder)};
    const QString dataFolder = platform::dataFolder(work);
    const platform::FolderListing listing = platform::listFolderFiles(dataFolder, text(kDatabaseMask));
    // The listing's state separates a missing data folder, reported against the work folder, from
    // one that exists but cannot be read, reported against the data folder itself.
    if (listing.state == platform::FolderState::Missing)
        return {{}, {}, text(kNoDataFolder).arg(work)};
    if (listing.state == platform::FolderState::Unreadable)
        return {{}, {}, text(kUnreadable).arg(dataFolder)};
    return chooseFiles(listing, request.names, {dataFolder, {}, {}});
}

int refuseArguments(const QString& error, const Console& console)
{
    // The error may quote a name or path typed by the user, so its control characters are escaped
    // before they reach the terminal.
    writeLine(console.messages, text(kArgumentsRefused).arg(text(kProgramName), withControlsShown(error)));
    return kBadArguments;
}

int rebuild(const CommandRequest& request, const Console& console)
{
    const RebuildPlan plan = planRebuild(request);
    if (!plan.error.isEmpty())
        return refuseArguments(plan.error, console);
    // A data folder that exists but holds no database is not an error: a message is printed and
    // the status is 0.
    if (plan.fileNames.isEmpty()) {
        writeLine(console.messages,
                  text(kNothingToRebuild).arg(text(kDatabaseMask), withControlsShown(plan.dataFolder)));
        return kAllRebuilt;
    }
    return exitStatus(rebuildFiles(plan.dataFolder, plan.fileNames, console));
}

}  // namespace

CommandRequest readArguments(const QStringList& arguments)
{
    CommandRequest request;
    // Kept apart from request.action so that --rebuild may come anywhere, before or after --in and
    // the names.
    bool rebuild = false;
    bool optionsEnded = false;
    std::optional<QString> folder;
    for (qsizetype next = 0; next < arguments.size(); ++next) {
        const QString& argument = arguments[next];
        // Everything after `--`, any argument not starting with '-', and a lone `-` are all
        // database names, kept in the order given.
        if (optionsEnded || !argument.startsWith(u'-') || argument == QStringLiteral("-")) {
            request.names << argument;
        } else if (argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (argument == QStringLiteral("--help")) {
            // Later arguments are never read, so `--help --bogus` prints the usage with status 0.
            return {CommandRequest::Action::Help, {}, {}, {}};
        } else if (argument == QStringLiteral("--version")) {
            return {CommandRequest::Action::Version, {}, {}, {}};
        } else if (argument == QStringLiteral("--rebuild")) {
            rebuild = true;
        } else if (argument == QStringLiteral("--in") || argument.startsWith(QStringLiteral("--in="))) {
            // A second --in is refused even when both give the same folder.
            if (folder)
                return invalid(text(kFolderTwice));
            folder = folderValue(arguments, next);
            // An empty `--in=` is refused like a missing value, so only leaving --in out selects
            // the current directory.
            if (!folder || folder->isEmpty())
                return invalid(text(kFolderMissingValue));
        } else {
            return invalid(text(kUnknownOption).arg(argument));
        }
    }
    // Names or --in without --rebuild are refused, so an argument list without --rebuild never
    // starts a rebuild.
    if (!rebuild)
        return invalid(text(kRebuildMissing));
    request.action = CommandRequest::Action::Rebuild;
    // Without --in the folder stays empty, which workFolder reads as the current directory.
    request.folder = folder.value_or(QString());
    return request;
}

int runCommand(const QStringList& arguments, const Console& console)
{
    const CommandRequest request = readArguments(arguments);
    // Help and version go to the lines stream, stdout by default, and count as success.
    switch (request.action) {
    case CommandRequest::Action::Help:
        writeLine(console.lines, text(kUsage).arg(text(kProgramName)));
        return kAllRebuilt;
    case CommandRequest::Action::Version:
        writeLine(console.lines, text(kProgramName) + " " + text(kProgramVersion));
        return kAllRebuilt;
    case CommandRequest::Action::Rebuild: return rebuild(request, console);
    // Invalid falls out of the switch and is reported with status 2.
    case CommandRequest::Action::Invalid: break;
    }
    return refuseArguments(request.error, console);
}

int runCommandLine(int argc, char** argv)
{
    QStringList arguments;
    // argv[0] holds the program's name and is left out, as readArguments expects.
    for (int i = 1; i < argc; ++i)
        arguments << platform::decodeSystemText(argv[i]);
    // A reader that goes away (a closed pipe) must not end a cycle half-way:
    // writing to it then only fails.
    std::signal(SIGPIPE, SIG_IGN);
    platform::catchStopRequests();
    // The core application object stays on this frame until runCommand returns, so it lives for
    // the whole rebuild.
    QCoreApplication application(argc, argv);
    return runCommand(arguments);
}
