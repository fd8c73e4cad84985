#include "CycleDecision.h"

namespace maintenance {
namespace {

using Phase = CycleRecord::Phase;

bool isWhole(const PressFindings& found)
{
    switch (found.database) {
    case DatabaseFound::Missing:
    case DatabaseFound::Unreadable: return false;
    case DatabaseFound::SingleUser: return found.phase == Phase::Backup;
    case DatabaseFound::Online:
    case DatabaseFound::MultiUser:
    case DatabaseFound::Full: return found.phase != Phase::CheckFailed;
    }
    return false;
}

// Still shut by the interrupted cycle, although nothing in it is unfinished.
bool isTakenByTheCycle(const PressFindings& found)
{
    return isWhole(found) && found.database != DatabaseFound::Online && found.phase != Phase::None;
}

PressDecision withoutBackup(const PressFindings& found)
{
    if (isTakenByTheCycle(found))
        return {PressAction::GiveBack};
    if (!isWhole(found) && (found.phase == Phase::Restore || found.phase == Phase::CheckFailed))
        return {PressAction::RefuseUnfinished};
    return {PressAction::Rebuild};
}

// The server went on with the restore after the tool stopped: the database reads,
// but only the server's count of each table tells whether it holds the backup's data.
PressDecision afterAnUncheckedRestore(const PressFindings& found)
{
    switch (found.verification) {
    case RestoreVerification::NotTried: return {PressAction::VerifyRestore};
    case RestoreVerification::Matches: return {PressAction::AskRemoveBackupAndRebuild};
    case RestoreVerification::DoesNotMatch: return {PressAction::AskRestoreAgain};
    }
    return {PressAction::AskRestoreAgain};
}

PressDecision besideABackup(const PressFindings& found)
{
    if (found.phase == Phase::Restore && found.database == DatabaseFound::Online)
        return afterAnUncheckedRestore(found);
    if (isWhole(found))
        return {PressAction::AskRemoveBackupAndRebuild, isTakenByTheCycle(found)};
    return {PressAction::AskRestore, false, found.phase == Phase::Backup};
}

}  // namespace

PressDecision decide(const PressFindings& found)
{
    if (found.phase != Phase::None && found.recordOfAnotherDatabase)
        return {PressAction::RefuseForAnotherDatabase};
    if (found.phase == Phase::None && !found.leftoverBackup)
        return {PressAction::Rebuild};
    return found.leftoverBackup ? besideABackup(found) : withoutBackup(found);
}

}  // namespace maintenance
