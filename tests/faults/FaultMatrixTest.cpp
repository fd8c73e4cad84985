#include "FaultCheck.h"
#include "FaultTools.h"
#include "WindowPress.h"
#include "app/U_Backup_donne.h"
#include "maintenance/ServiceComponent.h"

#include "app/Application.h"
#include "support/ApplicationEnvironment.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/WorkingDirectory.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace faults;
using test_support::TempFolder;
using test_support::WorkingDirectory;

namespace {

// The program's own kind of application object, for every test of this program:
// errors leaving event handlers reach its error box.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<app::Application>("fault_tests");

class FaultTest : public ::testing::Test {
protected:
    TempFolder root;
    const QString data = root.subFolder("DATA");
    const QString scratch = root.subFolder("scratch");
    WorkingDirectory inRoot{root.path()};
    const CycleFiles files = filesIn(data, "b");
    WindowPress user;

    Content createDatabase(int rows)
    {
        test_support::createDatabase(files.database, rows, 8192);
        return Content{rows, (long long)rows * (rows + 1) / 2};
    }

    PressOutcome pressOnTheDatabase()
    {
        EXPECT_TRUE(user.showAndSelect("b.QDX"));
        return user.press();
    }

    // Checks the promise of a press and returns where the rows are; the server
    // keeps no connection of the tool either.
    Findings expectNothingLostAndReport(const PressOutcome& outcome, const Content& before)
    {
        EXPECT_EQ(serverConnectionsOfThisProcess(), 0);
        const Findings findings = findData(files, scratch);
        expectNothingLost(outcome, findings, before);
        report(::testing::UnitTest::GetInstance()->current_test_info()->name(), outcome, describe(findings, before));
        return findings;
    }
};

TEST_F(FaultTest, ServerNotListening)
{
    const Content before = createDatabase(200);
    user.useServer(QStringLiteral("127.0.0.1/%1").arg(freePort()));

    const PressOutcome outcome = pressOnTheDatabase();

    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.errorShown());
    EXPECT_FALSE(found.backupPresent);
    EXPECT_TRUE(outcome.buttonEnabled);
}

// The tool carries its login, so a refused login takes a server whose
// administrator password differs: a second server of the test's own.
TEST_F(FaultTest, AdministratorLoginRefused)
{
    if (const QString reason = PrivateServer::unavailable(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const Content before = createDatabase(200);
    PrivateServer server(root.subFolder("server"), QStringLiteral("autre-mot"));
    user.useServer(server.serverName());

    const PressOutcome outcome = pressOnTheDatabase();

    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.errorShown());
    EXPECT_FALSE(found.backupPresent);
}

// A database that another connection uses is refused before anything is written.
TEST_F(FaultTest, DatabaseInUse)
{
    const Content before = createDatabase(2000);
    test_support::OpenAttachment other(files.database);

    const PressOutcome outcome = pressOnTheDatabase();

    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.errorShown());
    EXPECT_EQ(found.inDatabase, before);
    EXPECT_FALSE(found.backupPresent);
    EXPECT_TRUE(outcome.backupLog.isEmpty());
}

TEST_F(FaultTest, DiskFullDuringTheBackup)
{
    if (const QString reason = rootMissing(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TmpfsMount disk(data, 64);
    if (!disk.failure().isEmpty())
        GTEST_SKIP() << disk.failure().toStdString();
    const Content before = createDatabase(20000);
    fillLeaving(data, 128 * 1024);

    const PressOutcome outcome = pressOnTheDatabase();

    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.errorShown());
    EXPECT_EQ(found.inDatabase, before);
    EXPECT_TRUE(user.restoreLog().lines().isEmpty());
}

// The restore first drops the database; from its first line on, whatever space
// is free is taken away.
TEST_F(FaultTest, DiskFullDuringTheRestore)
{
    if (const QString reason = rootMissing(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TmpfsMount disk(data, 64);
    if (!disk.failure().isEmpty())
        GTEST_SKIP() << disk.failure().toStdString();
    const Content before = createDatabase(20000);
    std::optional<DiskFiller> filler;
    user.onRestoreLine = [&](const QString&, int count) {
        if (count == 1)
            filler.emplace(data);
    };

    const PressOutcome outcome = pressOnTheDatabase();
    filler.reset();

    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.errorShown());
    EXPECT_EQ(found.inBackup, before);
}

// A server of the test's own is stopped while a phase runs: the shared server
// keeps serving the other tests.
struct StopCase {
    const char* name;
    bool duringRestore;
    int signal;
};

void PrintTo(const StopCase& stop, std::ostream* out)
{
    *out << stop.name;
}

class ServerStoppedTest : public FaultTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ServerStoppedTest, InTheMiddleOfAPhase)
{
    if (const QString reason = PrivateServer::unavailable(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const StopCase& stop = GetParam();
    const Content before = createDatabase(200000);
    PrivateServer server(root.subFolder("server"), test_support::kAdminPassword);
    user.useServer(server.serverName());
    // Stops once the rows are on their way: the server's output can run only a
    // short way ahead of the lines read.
    auto stopOnRows = [&](const QString& line, int) {
        if (server.running() && line.contains("10000 records"))
            server.stop(stop.signal);
    };
    (stop.duringRestore ? user.onRestoreLine : user.onBackupLine) = stopOnRows;

    const PressOutcome outcome = pressOnTheDatabase();

    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(outcome.errorShown());
    if (stop.duringRestore) {
        // A server asked to stop may finish the restore first; a killed one cannot.
        if (stop.signal == SIGKILL) {
            EXPECT_NE(found.inDatabase, before) << "the restore ended before the stop";
        }
        EXPECT_EQ(found.inBackup, before);
        // The next press, once a server runs again, offers to restore from the backup.
        user.useServer(QStringLiteral("localhost"));
        user.answerQuestionsWith({QMessageBox::Yes});
        const PressOutcome again = pressOnTheDatabase();
        const Findings after = findData(files, scratch);
        EXPECT_EQ(after.inDatabase, before) << again.boxSummary().toStdString();
        EXPECT_FALSE(after.backupPresent);
        report(QString(stop.name) + "ThenPressedAgain", again, describe(after, before));
    } else {
        EXPECT_TRUE(user.restoreLog().lines().isEmpty());
        EXPECT_EQ(found.inDatabase, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerStoppedTest,
                         ::testing::Values(StopCase{"StoppedDuringTheBackup", false, SIGTERM},
                                           StopCase{"KilledDuringTheBackup", false, SIGKILL},
                                           StopCase{"StoppedDuringTheRestore", true, SIGTERM},
                                           StopCase{"KilledDuringTheRestore", true, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, AFileThatIsNoDatabaseComesOutByteIdentical)
{
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator generator(20260612);
    for (char& byte : noise)
        byte = char(generator.bounded(256));
    {
        QFile file(files.database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(noise);
    }

    const PressOutcome outcome = pressOnTheDatabase();

    QFile file(files.database);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), noise);
    EXPECT_TRUE(outcome.errorShown());
    EXPECT_FALSE(outcome.completionShown());
    report("NotADatabase", outcome,
           QFileInfo::exists(files.backup) ? "file byte-identical, backup file left"
                                           : "file byte-identical, no backup file");
}

// The server runs as its own user: it may read the folder but not create the
// backup file in it.
TEST_F(FaultTest, DataFolderTheServerCannotWrite)
{
    const Content before = createDatabase(500);
    ::chmod(QFile::encodeName(data).constData(), 0555);

    const PressOutcome outcome = pressOnTheDatabase();

    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.errorShown());
    EXPECT_EQ(found.inDatabase, before);
    EXPECT_FALSE(found.backupPresent);
}

TEST_F(FaultTest, BackupFileThatCannotBeDeleted)
{
    if (const QString reason = rootMissing(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const Content before = createDatabase(500);
    std::optional<ImmutableFile> locked;
    user.betweenPhases = [&] { locked.emplace(files.backup); };

    const PressOutcome outcome = pressOnTheDatabase();

    ASSERT_TRUE(locked.has_value());
    if (!locked->failure().isEmpty())
        GTEST_SKIP() << "chattr +i: " << locked->failure().toStdString();
    const Findings found = expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.completionShown());
    EXPECT_EQ(outcome.boxes.size(), 1u);
    EXPECT_TRUE(outcome.buttonEnabled);
    EXPECT_EQ(test_support::pageSize(files.database), 4096);
    EXPECT_TRUE(found.backupPresent);
}

// A client writes while the cycle runs: what it committed before the cycle took
// the database is there afterwards, and while the cycle holds the database the
// server refuses it.
TEST_F(FaultTest, AClientWritesWhileTheBackupRuns)
{
    const Content before = createDatabase(100000);
    test_support::createLogin(test_support::kWriter, files.database);
    test_support::runIsql("grant all on ITEMS to " + test_support::kWriter.user + "; commit;",
                          "localhost:" + files.database);
    std::atomic<bool> stop{false};
    std::vector<int> committed;
    QStringList refusals;
    std::thread writer([&] {
        for (int id = 200001; !stop; ++id) {
            const QString output =
                test_support::runIsqlAs(QString("insert into ITEMS values (%1, 'pendant', 1); commit;").arg(id),
                                        files.database, test_support::kWriter);
            if (output.trimmed().isEmpty())
                committed.push_back(id);
            else
                refusals << output.trimmed();
        }
    });
    user.onBackupLine = [&](const QString&, int count) {
        if (count == 1)
            QThread::msleep(300);  // the writer meets the database taken
    };

    const PressOutcome outcome = pressOnTheDatabase();
    stop = true;
    writer.join();

    // While it checks one of the writer's attempts, the server may also refuse the
    // backup's or the restore's own attachment: the press then ends with its error.
    // A restore cut that way keeps the backup, and the next press restores from it.
    EXPECT_TRUE(outcome.completionShown() || outcome.errorShown()) << outcome.boxSummary().toStdString();
    if (QFileInfo::exists(files.backup)) {
        EXPECT_TRUE(outcome.boxSummary().contains("est conservée")) << outcome.boxSummary().toStdString();
        user.answerQuestionsWith({QMessageBox::Yes});
        const PressOutcome again = pressOnTheDatabase();
        EXPECT_FALSE(QFileInfo::exists(files.backup)) << again.boxSummary().toStdString();
    }
    EXPECT_FALSE(refusals.isEmpty());
    for (const QString& refusal : refusals)
        EXPECT_TRUE(refusal.contains("database " + files.database + " shutdown")) << refusal.toStdString();
    const std::optional<Content> after = contentOf(files.database);
    ASSERT_TRUE(after.has_value());
    long long committedSum = before.sumOfIds;
    for (int id : committed)
        committedSum += id;
    EXPECT_EQ(*after, (Content{before.rows + (long long)committed.size(), committedSum}));
    report("AClientWritesWhileTheBackupRuns", outcome,
           QString("database whole with the %1 rows committed around the cycle, %2 writes refused")
               .arg(committed.size())
               .arg(refusals.size()));
}

// Two spellings of one name side by side: the selected one is rebuilt, the other
// one stays byte for byte as it was.
TEST_F(FaultTest, TwoSpellingsOfOneName)
{
    const Content before = createDatabase(300);
    const QString other = data + "/b.qdx";
    test_support::createDatabase(other, 20, 8192);
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    const QByteArray otherBytes = otherFile.readAll();
    otherFile.close();

    const PressOutcome outcome = pressOnTheDatabase();

    expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.completionShown());
    EXPECT_EQ(test_support::pageSize(files.database), 4096);
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(otherFile.readAll(), otherBytes);
}

// The check of the fault cases above sees a connection that the tool keeps.
TEST(FaultCheck, SeesAServerConnectionOfThisProcess)
{
    maintenance::BackupService service;
    service.setServerName(QStringLiteral("localhost"));
    service.setLoginPrompt(false);
    service.setParams({"user_name=" + test_support::kAdminUser, "password=" + test_support::kAdminPassword});
    service.setProtocol(maintenance::Protocol::TCP);
    service.setActive(true);
    EXPECT_EQ(serverConnectionsOfThisProcess(), 1);
    service.setActive(false);
    EXPECT_EQ(serverConnectionsOfThisProcess(), 0);
}

class CloseDuringAPhaseTest : public FaultTest, public ::testing::WithParamInterface<bool> {};

// A close request while a phase runs waits for the end of the press: the cycle
// finishes, its box is seen, then the window closes.
TEST_P(CloseDuringAPhaseTest, TheCycleEndsAndItsBoxIsSeenFirst)
{
    const Content before = createDatabase(20000);
    bool closedEarly = false;
    auto closeOnFifthLine = [&](const QString&, int count) {
        if (count == 5) {
            user.window().close();
            closedEarly = !user.window().isVisible();
        }
    };
    (GetParam() ? user.onRestoreLine : user.onBackupLine) = closeOnFifthLine;

    const PressOutcome outcome = pressOnTheDatabase();

    expectNothingLostAndReport(outcome, before);
    EXPECT_FALSE(closedEarly);
    EXPECT_TRUE(outcome.completionShown());
    EXPECT_FALSE(user.window().isVisible());
}

INSTANTIATE_TEST_SUITE_P(Faults, CloseDuringAPhaseTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DuringTheRestore" : "DuringTheBackup"; });

// Two copies press on one database at the same moment: one rebuilds it, the
// other is refused before it sends anything.
TEST_F(FaultTest, TwoPressesOnOneDatabaseFromTwoProcesses)
{
    const Content before = createDatabase(100000);

    PressProcess first("b.QDX");
    PressProcess second("b.QDX");
    const int firstEnd = first.finish();
    const int secondEnd = second.finish();
    const QString messages = first.messages() + second.messages();

    EXPECT_EQ(std::min(firstEnd, secondEnd), 0) << messages.toStdString();
    EXPECT_EQ(firstEnd + secondEnd, 3) << messages.toStdString();
    EXPECT_TRUE(messages.contains("est déjà en cours de reconstruction")) << messages.toStdString();
    EXPECT_EQ(contentOf(files.database), before);
    EXPECT_FALSE(QFileInfo::exists(files.backup));
    report("TwoPressesOnOneDatabaseFromTwoProcesses", PressOutcome{},
           "one press rebuilt the database, the other was refused; database whole, no backup file");
}

class ToolKilledTest : public FaultTest, public ::testing::WithParamInterface<bool> {};

// The tool is killed while a phase runs; a new copy's press then leads back to a
// whole database with no backup file left. Where the server goes on with the phase
// (SuperServer), that press finds the complete backup or the restored database.
// Where the phase ends with its client's connection (Classic, a process per
// connection), a dropped backup leaves the database given back at that press and
// rebuilt at the next, and a cut restore leaves it to be restored from its complete
// backup, at the user's word.
TEST_P(ToolKilledTest, ANewCopyLeadsBackToAWholeDatabase)
{
    const bool duringRestore = GetParam();
    const Content before = createDatabase(200000);
    {
        PressProcess killed("b.QDX");
        ASSERT_TRUE(killed.waitForLine(duringRestore ? "b.QDX: gbak:   10000 records restored"
                                                     : "b.QDX: gbak:10000 records written"));
        killed.kill();
    }
    ASSERT_TRUE(waitUntilNotInUse(files.database, 120));

    user.answerQuestionsWith({QMessageBox::Yes});
    PressOutcome outcome = pressOnTheDatabase();
    if (outcome.boxSummary().contains("Elle lui est rendue"))
        outcome = pressOnTheDatabase();

    const bool restoredFromBackup = outcome.boxSummary().contains("est restaurée à partir de la sauvegarde");
    const Findings found = restoredFromBackup ? findData(files, scratch) : expectNothingLostAndReport(outcome, before);
    EXPECT_TRUE(outcome.completionShown() || restoredFromBackup) << outcome.boxSummary().toStdString();
    EXPECT_EQ(found.inDatabase, before);
    EXPECT_FALSE(found.backupPresent);
    EXPECT_EQ(test_support::pageSize(files.database), 4096);
}

INSTANTIATE_TEST_SUITE_P(Faults, ToolKilledTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DuringTheRestore" : "DuringTheBackup"; });

}  // namespace
