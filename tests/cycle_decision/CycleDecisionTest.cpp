/*
 * Checks decide, which turns what a press finds into one PressDecision. Its input is the phase
 * held in the cycle record, whether that record is flagged as another database's, the state of the
 * database file, whether a backup file is left, and how a left restore verified. The table walks
 * every phase against every database state, each with and without a backup file, and compares the
 * action and both flags. Two further tests cover the verification outcome and the flagged record.
 */
#include "maintenance/CycleDecision.h"

#include <gtest/gtest.h>

using namespace maintenance;

namespace {

using Phase = CycleRecord::Phase;
using Found = DatabaseFound;
using Action = PressAction;

const PressDecision kRebuild{Action::Rebuild};
const PressDecision kGiveBack{Action::GiveBack};
const PressDecision kRefuseUnfinished{Action::RefuseUnfinished};
const PressDecision kVerify{Action::VerifyRestore};
const PressDecision kAskRemove{Action::AskRemoveBackupAndRebuild};
// The second field is giveBackFirst and the third is incompleteBackup, as the checks below compare
// them.
const PressDecision kGiveBackAndAskRemove{Action::AskRemoveBackupAndRebuild, true};
const PressDecision kAskRestore{Action::AskRestore};
const PressDecision kAskRestoreIncomplete{Action::AskRestore, false, true};

// Names used for SCOPED_TRACE; the trailing return covers a value outside the listed enumerators,
// since the switch has no default.
const char* nameOf(Phase phase)
{
    switch (phase) {
    case Phase::None: return "no record";
    case Phase::Backup: return "backup";
    case Phase::Restore: return "restore";
    case Phase::CheckFailed: return "check failed";
    }
    return "?";
}

const char* nameOf(Found database)
{
    switch (database) {
    case Found::Missing: return "missing";
    case Found::Unreadable: return "unreadable";
    case Found::Online: return "online";
    case Found::MultiUser: return "multi-user";
    case Found::SingleUser: return "single-user";
    case Found::Full: return "full shutdown";
    }
    return "?";
}

// Every phase the record can hold, every state of the database, without and with the
// backup "<base>.FBK" beside it.
struct Case {
    Phase phase;
    Found database;
    PressDecision withoutBackup;
    PressDecision withBackup;
};

// Without a backup file the answer is always Rebuild, GiveBack or RefuseUnfinished. With one,
// every row except Restore with Online asks the user, and each GiveBack row becomes giveBackFirst
// plus the removal question.
const Case kCases[] = {
    {Phase::None, Found::Missing, kRebuild, kAskRestore},
    {Phase::None, Found::Unreadable, kRebuild, kAskRestore},
    {Phase::None, Found::Online, kRebuild, kAskRemove},
    {Phase::None, Found::MultiUser, kRebuild, kAskRemove},
    {Phase::None, Found::SingleUser, kRebuild, kAskRestore},  // a restore that did not end
    {Phase::None, Found::Full, kRebuild, kAskRemove},

    // The backup was being written: the database was not touched, the backup is cut short.
    {Phase::Backup, Found::Missing, kRebuild, kAskRestoreIncomplete},
    {Phase::Backup, Found::Unreadable, kRebuild, kAskRestoreIncomplete},
    {Phase::Backup, Found::Online, kRebuild, kAskRemove},
    {Phase::Backup, Found::MultiUser, kGiveBack, kGiveBackAndAskRemove},
    {Phase::Backup, Found::SingleUser, kGiveBack, kGiveBackAndAskRemove},
    {Phase::Backup, Found::Full, kGiveBack, kGiveBackAndAskRemove},

    // The backup was complete and its restore had started.
    {Phase::Restore, Found::Missing, kRefuseUnfinished, kAskRestore},
    {Phase::Restore, Found::Unreadable, kRefuseUnfinished, kAskRestore},
    {Phase::Restore, Found::Online, kRebuild, kVerify},
    {Phase::Restore, Found::MultiUser, kGiveBack, kGiveBackAndAskRemove},
    {Phase::Restore, Found::SingleUser, kRefuseUnfinished, kAskRestore},
    {Phase::Restore, Found::Full, kGiveBack, kGiveBackAndAskRemove},  // not replaced yet

    // The restore ended but did not bring back what the backup wrote.
    {Phase::CheckFailed, Found::Missing, kRefuseUnfinished, kAskRestore},
    {Phase::CheckFailed, Found::Unreadable, kRefuseUnfinished, kAskRestore},
    {Phase::CheckFailed, Found::Online, kRefuseUnfinished, kAskRestore},
    {Phase::CheckFailed, Found::MultiUser, kRefuseUnfinished, kAskRestore},
    {Phase::CheckFailed, Found::SingleUser, kRefuseUnfinished, kAskRestore},
    {Phase::CheckFailed, Found::Full, kRefuseUnfinished, kAskRestore},
};

TEST(CycleDecisionTest, EachPhaseAndStateOfTheDatabaseLeadsToOneAction)
{
    // Each row is checked twice, with the leftover flag picking the expected column; the second
    // input field stays false here, and set to true it gives RefuseForAnotherDatabase, as the last
    // test shows.
    for (const Case& row : kCases) {
        for (const bool leftover : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(row.phase)) + ", database " + nameOf(row.database)
                         + (leftover ? ", with backup" : ", without backup"));
            const PressDecision expected = leftover ? row.withBackup : row.withoutBackup;
            // The verification is left out, yet the Restore, Online, with-backup row expects
            // VerifyRestore, the same action NotTried gives in the next test.
            const PressDecision decided = decide({row.phase, false, row.database, leftover});
            // Actions are compared as ints, so a failure prints plain numbers.
            EXPECT_EQ(int(decided.action), int(expected.action));
            EXPECT_EQ(decided.giveBackFirst, expected.giveBackFirst);
            EXPECT_EQ(decided.incompleteBackup, expected.incompleteBackup);
        }
    }
}

TEST(CycleDecisionTest, ARestoreLeftToTheServerIsOfferedForRemovalOnlyOnceItsCountsMatch)
{
    const struct {
        RestoreVerification verification;
        Action expected;
    } cases[] = {
        {RestoreVerification::NotTried, Action::VerifyRestore},
        {RestoreVerification::Matches, Action::AskRemoveBackupAndRebuild},
        {RestoreVerification::DoesNotMatch, Action::AskRestoreAgain},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(int(row.verification));
        // Only Restore with an Online database and a backup file is varied: NotTried asks for a
        // check, a match offers removal and a rebuild, a mismatch asks for the restore again, and
        // none gives back first.
        const PressDecision decided = decide({Phase::Restore, false, Found::Online, true, row.verification});
        EXPECT_EQ(int(decided.action), int(row.expected));
        EXPECT_FALSE(decided.giveBackFirst);
    }
}

TEST(CycleDecisionTest, ARecordOfTheOtherSpellingsCycleRefusesWhateverElseIsFound)
{
    // Every phase but None, over four database states and both leftover values, makes 3 × 4 × 2 =
    // 24 inputs; each is refused once the record is flagged as another database's.
    for (const Phase phase : {Phase::Backup, Phase::Restore, Phase::CheckFailed}) {
        for (const Found database : {Found::Missing, Found::Online, Found::SingleUser, Found::Full}) {
            for (const bool leftover : {false, true}) {
                SCOPED_TRACE(std::string(nameOf(phase)) + ", " + nameOf(database) + (leftover ? ", backup" : ""));
                EXPECT_EQ(int(decide({phase, true, database, leftover}).action), int(Action::RefuseForAnotherDatabase));
            }
        }
    }
}

}  // namespace
