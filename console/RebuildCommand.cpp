/*
 * Runs the backup cycle on each named database file in turn through a ConsoleWindow, maps each
 * cycle's ending to a RebuildResult, prints a summary, and derives the exit status from all the
 * results. A stop request is checked between files, so a file not yet begun is recorded as
 * interrupted without the server being reached.
 */
#include "RebuildCommand.h"

#include "maintenance/BackupCycle.h"
#include "maintenance/ErrorMessage.h"
#include "platform/StopRequest.h"
#include "platform/SystemText.h"

#include <algorithm>

namespace {

const char* const kSummaryTitle = "Bilan :";
const char* const kRebuilt = "%1 : reconstruite.";
const char* const kRefused = "%1 : refusée. %2";
const char* const kFailed = "%1 : échec. %2";
const char* const kInterruptedLine = "%1 : interrompue. %2";
const char* const kBackupKept = " La sauvegarde %1 est conservée.";
const char* const kQuestionLeft = "Réponse Non donnée d'office à la question : « %1 »";
const char* const kNotStarted = "Arrêt demandé avant sa reconstruction : la base n'a pas été touchée";

using Kind = RebuildResult::Kind;
using maintenance::CycleEnding;
using platform::text;

// A restore from a leftover backup would have needed a Oui, which the console never
// gives; it counts as a rebuild all the same.
Kind kindOf(CycleEnding ending)
{
    switch (ending) {
    case CycleEnding::Rebuilt:
    case CycleEnding::Restored: return Kind::Rebuilt;
    case CycleEnding::Refused:
    case CycleEnding::Declined: return Kind::Refused;
    case CycleEnding::Failed: return Kind::Failed;
    case CycleEnding::Interrupted: return Kind::Interrupted;
    }
    // Reached only for a value outside the enum, which is counted as a failure.
    return Kind::Failed;
}

QString reasonOf(const maintenance::CycleResult& cycle)
{
    const QString message = oneLine(cycle.message);
    // A declined question's text is wrapped so the summary shows that it got the automatic No.
    return cycle.ending == CycleEnding::Declined ? text(kQuestionLeft).arg(message) : message;
}

// An error ends the cycle without a message of its own; the window would show it
// in a box, the console tells it at once.
RebuildResult rebuildOne(const QString& dataFolder, const QString& fileName, const Console& console)
{
    ConsoleWindow window(console, dataFolder, fileName);
    const maintenance::CycleResult cycle = maintenance::BackupCycle(window).run();
    // leftBackup comes from the cycle's keptBackup, so a backup still on disk after any ending
    // appears in the summary.
    const RebuildResult result{fileName, kindOf(cycle.ending), reasonOf(cycle), cycle.keptBackup};
    // Only an exception sets `error`; refusals told through showMessage were already written by
    // the window.
    if (cycle.error)
        writeLine(console.messages, withControlsShown(fileName + " : " + result.reason));
    return result;
}

}  // namespace

std::vector<RebuildResult> rebuildFiles(const QString& dataFolder, const QStringList& fileNames, const Console& console)
{
    std::vector<RebuildResult> results;
    for (const QString& fileName : fileNames) {
        // Checked before each file: once a stop is requested, every remaining file gets an
        // Interrupted result and no cycle.
        if (platform::stopRequested())
            results.push_back({fileName, Kind::Interrupted, text(kNotStarted), {}});
        else
            results.push_back(rebuildOne(dataFolder, fileName, console));
    }
    // The summary follows all the cycles, even when every file was interrupted.
    writeLine(console.messages, text(kSummaryTitle));
    for (const RebuildResult& result : results)
        writeLine(console.messages, withControlsShown(summaryLine(result)));
    return results;
}

QString summaryLine(const RebuildResult& result)
{
    using maintenance::withFullStop;
    QString line;
    switch (result.kind) {
    case Kind::Rebuilt: line = text(kRebuilt).arg(result.fileName); break;
    case Kind::Refused: line = text(kRefused).arg(result.fileName, withFullStop(result.reason)); break;
    case Kind::Failed: line = text(kFailed).arg(result.fileName, withFullStop(result.reason)); break;
    case Kind::Interrupted: line = text(kInterruptedLine).arg(result.fileName, withFullStop(result.reason)); break;
    }
    // The kept backup's path follows the reason on the same line, whatever the kind of ending.
    if (!result.leftBackup.isEmpty())
        line += text(kBackupKept).arg(result.leftBackup);
    return line;
}

ExitStatus exitStatus(const std::vector<RebuildResult>& results)
{
    auto any = [&](Kind kind) {
        return std::any_of(results.begin(), results.end(), [kind](const RebuildResult& r) { return r.kind == kind; });
    };
    // Checked in order of priority: {Rebuilt, Refused, Interrupted} gives 4, and adding one Failed
    // makes it 1.
    if (any(Kind::Failed))
        return kSomeFailed;
    // A stop requested while the last file ran still gives 4, even when every result is Rebuilt.
    if (any(Kind::Interrupted) || platform::stopRequested())
        return kInterrupted;
    if (any(Kind::Refused))
        return kSomeRefused;
    return kAllRebuilt;
}
