#pragma once

#include "FaultTools.h"
#include "WindowPress.h"

#include "support/TempFolder.h"

#include <QString>
#include <optional>

namespace faults {

// The database file and its backup file as one press of the cycle names them.
struct CycleFiles {
    QString database;
    QString backup;
};

CycleFiles filesIn(const QString& dataFolder, const QString& baseName);

// Where the rows are after a press: in the database file, in the backup file
// (restored elsewhere by the shared server to be read), or nowhere.
struct Findings {
    std::optional<Content> inDatabase;
    bool backupPresent = false;
    std::optional<Content> inBackup;
};

Findings findData(const CycleFiles& files, const QString& scratchFolder);

// Where the rows are, in words, for the fault table.
QString describe(const Findings& findings, const Content& before);

// The promise of a press, whatever went wrong: the database holds every row it
// held before, or a backup file is there from which a restore elsewhere gives
// every row; the completion message only with the database whole; and the user
// is told one way or the other.
void expectNothingLost(const PressOutcome& outcome, const Findings& findings, const Content& before);

// One line per case for the fault table: what the user saw, where the data is.
void report(const QString& caseName, const PressOutcome& outcome, const QString& whereTheData);

}  // namespace faults
