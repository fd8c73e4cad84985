#include "FaultCheck.h"
#include "FaultTools.h"
#include "WindowPress.h"

#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/WorkingDirectory.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <csignal>
#include <optional>
#include <sys/stat.h>

using namespace faults;
using test_support::TempFolder;
using test_support::WorkingDirectory;

namespace {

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

    // Checks the promise of a press and returns where the rows are.
    Findings expectNothingLostAndReport(const PressOutcome& outcome, const Content& before)
    {
        const Findings findings = findData(files, scratch);
        expectNothingLost(outcome, findings, before);
        report(::testing::UnitTest::GetInstance()->current_test_info()->name(), outcome,
               describe(findings, before));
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

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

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
        EXPECT_NE(found.inDatabase, before) << "the restore ended before the stop";
        EXPECT_EQ(found.inBackup, before);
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

}  // namespace
