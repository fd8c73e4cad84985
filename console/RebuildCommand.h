#pragma once

#include "ConsoleWindow.h"

#include <QString>
#include <QStringList>

#include <vector>

// The exit statuses of the program without its window, as --help tells them.
enum ExitStatus : int {
    kAllRebuilt = 0,    // every database file was rebuilt (or there was none)
    kSomeFailed = 1,    // at least one cycle ended with an error
    kBadArguments = 2,  // nothing was sent to the server
    kSomeRefused = 3,   // none failed, but at least one was not rebuilt and left as it was
    kInterrupted = 4,   // the system asked the command to stop; no database was left shut
};

// How the cycle on one database file ended.
struct RebuildResult {
    enum class Kind { Rebuilt, Refused, Failed, Interrupted };

    QString fileName;
    Kind kind = Kind::Failed;
    QString reason;      // why it was refused or failed, in the user's words
    QString leftBackup;  // a backup beside the database after the cycle; empty when none
};

// Runs the window's backup-and-restore cycle on each file of the data folder, one
// after the other, then writes one summary line per file to the console's messages.
// A request to stop (SIGTERM, SIGINT) ends the cycle under way safely and starts no
// other.
std::vector<RebuildResult> rebuildFiles(const QString& dataFolder, const QStringList& fileNames,
                                        const Console& console);

// The line that sums up how a file's cycle ended.
QString summaryLine(const RebuildResult& result);

// kAllRebuilt when every file was rebuilt; otherwise kSomeFailed when one failed,
// else kInterrupted when the command was asked to stop, else kSomeRefused.
ExitStatus exitStatus(const std::vector<RebuildResult>& results);
