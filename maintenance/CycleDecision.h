#pragma once

#include "CycleRecord.h"

namespace maintenance {

// The database file as a press finds it, before it changes anything.
enum class DatabaseFound {
    Missing,
    Unreadable,  // the server cannot read its header
    Online,
    MultiUser,   // multi-user maintenance: nobody but the administrator and the owner
    SingleUser,  // single-user maintenance: a cycle's backup, or a restore not yet ended
    Full,        // full shutdown: a cycle between its backup and its restore
};

// Whether a restore that an interruption left to the server brought back what the
// record's backup wrote, as the server's own count of each table's records tells.
enum class RestoreVerification { NotTried, Matches, DoesNotMatch };

// What a press finds before it changes anything.
struct PressFindings {
    CycleRecord::Phase phase = CycleRecord::Phase::None;
    bool recordOfAnotherDatabase = false;  // the record names another spelling's database
    DatabaseFound database = DatabaseFound::Online;
    bool leftoverBackup = false;  // "<base>.FBK", spelt exactly so, beside the database
    RestoreVerification verification = RestoreVerification::NotTried;
};

enum class PressAction {
    Rebuild,                    // back up and restore; an old record goes
    GiveBack,                   // bring the database online, tell whether it came, end
    RefuseForAnotherDatabase,   // the record belongs to the other spelling's cycle
    RefuseUnfinished,           // an unfinished database and no backup to restore it from
    VerifyRestore,              // count the restored tables, then decide again
    AskRemoveBackupAndRebuild,  // the database is whole: the backup is not needed
    AskRestore,                 // the database is missing, damaged or unfinished
    AskRestoreAgain,            // a restore nobody checked: the backup is still the data
};

struct PressDecision {
    PressAction action = PressAction::Rebuild;
    // The database is whole but still shut by the interrupted cycle: it goes back to
    // its users before anything is asked.
    bool giveBackFirst = false;
    // The backup on offer was being written when the cycle stopped: it is incomplete.
    bool incompleteBackup = false;
    bool operator==(const PressDecision&) const = default;
};

// What a press does, from what it finds. Whole: the database reads and no restore
// left it unfinished. A restore creates its database in single-user maintenance and
// brings it online as its last step, whereas a cycle leaves its database in that mode
// only while its backup runs: single-user maintenance is unfinished unless the record
// says the cycle was backing up. A database whose check failed is never whole.
PressDecision decide(const PressFindings& found);

}  // namespace maintenance
