/*
 * Rebuilds data files from the console, one backup cycle per file, then writes a summary and
 * derives an exit status. Each file gets its own ConsoleWindow. runCycle turns the cycle's outcome
 * or exception into a RebuildResult. rebuildOne adds the file name and any leftover backup, and it
 * prints the reason unless the window already gave it. summaryLine and exitStatus read only the
 * collected results.
 */
#include "RebuildCommand.h"

#include "ErrorMessage.h"
#include "maintenance/BackupCycle.h"

#include <algorithm>
#include <exception>

namespace {

const char* const kSummaryTitle = "Bilan :";
const char* const kRebuilt = "%1 : reconstruite.";
const char* const kRefused = "%1 : refusée. %2";
const char* const kFailed = "%1 : échec. %2";
const char* const kBackupKept = " La sauvegarde %1 est conservée.";
const char* const kUnknownError = "Erreur inconnue.";

using Kind = RebuildResult::Kind;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A cycle that returns was not stopped by an error. Only a rebuild counts as one:
// a cycle that restored from a leftover backup would have needed a Oui, which the
// console never gives.
RebuildResult endedWith(maintenance::CycleOutcome outcome, const QString& lastWord)
{
    if (outcome == maintenance::CycleOutcome::Rebuilt)
        return {{}, Kind::Rebuilt, {}, {}};
    return {{}, Kind::Refused, lastWord, {}};
}

RebuildResult runCycle(ConsoleWindow& window)
{
    try {
        // A cycle that returns without throwing gives Rebuilt, or Refused with the window's last
        // word as its reason.
        return endedWith(maintenance::BackupCycle(window).run(), window.lastWord());
    } catch (const maintenance::CycleRefusal& refusal) {
        // The refusal's message is flattened to one line so that it fits the one-line summary.
        return {{}, Kind::Refused, oneLine(refusal.message()), {}};
    } catch (...) {
        // Any other exception becomes Failed, and an empty message is replaced by the
        // unknown-error text.
        const QString message = oneLine(errorMessage(std::current_exception()));
        return {{}, Kind::Failed, message.isEmpty() ? text(kUnknownError) : message, {}};
    }
}

// An error ends the cycle without a message of its own; the window would show it
// in a box, the console tells it at once.
RebuildResult rebuildOne(const QString& dataFolder, const QString& fileName, const Console& console)
{
    ConsoleWindow window(console, dataFolder, fileName);
    RebuildResult result = runCycle(window);
    result.fileName = fileName;
    // A reason equal to the window's last word has already been said there, so it is not written a
    // second time.
    if (result.kind != Kind::Rebuilt && result.reason != window.lastWord())
        writeLine(console.messages, fileName + " : " + result.reason);
    const QString databaseFile = window.focusedDisplayName();
    // The leftover backup is looked up after the cycle, from the focused file's path and the
    // file's base name; an empty result adds nothing to the summary.
    result.leftBackup =
        maintenance::leftoverBackup(maintenance::cyclePaths(databaseFile, maintenance::baseName(fileName)));
    return result;
}

}  // namespace

std::vector<RebuildResult> rebuildFiles(const QString& dataFolder, const QStringList& fileNames, const Console& console)
{
    std::vector<RebuildResult> results;
    // Files run in the given order, and since runCycle catches every exception, a failure in one
    // file does not stop the rest.
    for (const QString& fileName : fileNames)
        results.push_back(rebuildOne(dataFolder, fileName, console));
    writeLine(console.messages, text(kSummaryTitle));
    for (const RebuildResult& result : results)
        writeLine(console.messages, summaryLine(result));
    return results;
}

QString summaryLine(const RebuildResult& result)
{
    QString line;
    switch (result.kind) {
    case Kind::Rebuilt: line = text(kRebuilt).arg(result.fileName); break;
    // The reason is passed through withFullStop before it is placed in the line.
    case Kind::Refused: line = text(kRefused).arg(result.fileName, withFullStop(result.reason)); break;
    case Kind::Failed: line = text(kFailed).arg(result.fileName, withFullStop(result.reason)); break;
    }
    if (!result.leftBackup.isEmpty())
        line += text(kBackupKept).arg(result.leftBackup);
    return line;
}

ExitStatus exitStatus(const std::vector<RebuildResult>& results)
{
    auto any = [&](Kind kind) {
        return std::any_of(results.begin(), results.end(), [kind](const RebuildResult& r) { return r.kind == kind; });
    };
    // Failed outranks Refused: one Refused and one Failed file give kSomeFailed, and an empty list
    // gives kAllRebuilt.
    if (any(Kind::Failed))
        return kSomeFailed;
    if (any(Kind::Refused))
        return kSomeRefused;
    return kAllRebuilt;
}
