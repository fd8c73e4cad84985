#include "maintenance/ServiceComponent.h"
#include "maintenance/ServiceError.h"
#include "maintenance/ServiceOutput.h"

#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

using namespace maintenance;
using test_support::TempFolder;

namespace {

// The cycle's attach settings, against the local server.
void configure(ServiceComponent& service, const QString& serverName = QStringLiteral("localhost"),
               const QString& password = test_support::kAdminPassword)
{
    service.setServerName(serverName);
    service.setLoginPrompt(false);
    service.clearParams();
    service.appendParam("user_name=" + test_support::kAdminUser);
    service.appendParam("password=" + password);
    service.setProtocol(Protocol::TCP);
}

// Reads the output to its end; every line before the end must hold text.
QStringList readToEnd(ServiceComponent& service)
{
    QStringList lines;
    while (!service.eof()) {
        const QString line = service.getNextLine();
        if (!service.eof()) {
            EXPECT_FALSE(line.isEmpty()) << "after " << lines.size() << " lines";
        }
        lines << line;
    }
    EXPECT_TRUE(lines.last().isEmpty());
    return lines;
}

// Attaches, runs the service with verbose output, reads that to its end and detaches.
template <typename Service>
QStringList runVerbose(Service& service)
{
    configure(service);
    service.setActive(true);
    service.verbose = true;
    service.serviceStart();
    const QStringList lines = readToEnd(service);
    service.setActive(false);
    return lines;
}

QStringList backUp(const QString& database, const QString& backupFile)
{
    BackupService service;
    service.options = BackupOption::IgnoreLimbo | BackupOption::NonTransportable;
    service.databaseName = database;
    service.backupFile = QStringList{backupFile};
    return runVerbose(service);
}

QStringList restore(const QString& backupFile, const QString& database)
{
    RestoreService service;
    service.options = RestoreOption::Replace | RestoreOption::UseAllSpace;
    service.databaseName = QStringList{database};
    service.backupFile = QStringList{backupFile};
    return runVerbose(service);
}

void runCycle(const QString& database, const QString& backupFile)
{
    test_support::createDatabase(database, 2000, 8192);
    const long long sum = test_support::sumOfIds(database);

    const QStringList backupLines = backUp(database, backupFile);
    EXPECT_GT(backupLines.size(), 10);
    EXPECT_TRUE(QFileInfo(backupFile).size() > 0);

    const QStringList restoreLines = restore(backupFile, database);
    EXPECT_GT(restoreLines.size(), 10);

    EXPECT_EQ(test_support::countRows(database), 2000);
    EXPECT_EQ(test_support::sumOfIds(database), sum);
    EXPECT_EQ(test_support::countRows(database, "NOTES"), 1);
    EXPECT_EQ(test_support::pageSize(database), 4096);
}

// The program's QApplication takes the process locale from the environment
// (LC_ALL=C.UTF-8 here); the client library converts file names from it.
class ServiceOnServer : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, ""); }
};

TEST_F(ServiceOnServer, BackupAndRestoreCycleKeepsTheRows)
{
    TempFolder folder;
    runCycle(folder.file("BASE.QDX"), folder.file("BASE.FBK"));
}

TEST_F(ServiceOnServer, NonAsciiPathsBackUpAndRestore)
{
    TempFolder folder;
    const QString data = folder.subFolder(QString::fromUtf8("日本"));
    runCycle(data + QString::fromUtf8("/données é.QDX"), data + QString::fromUtf8("/données é.FBK"));
}

ServiceError errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ServiceError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return ServiceError("<no error>");
}

// SIGTERM and SIGINT end the program as they end any other, whatever the client
// library would install for them.
TEST_F(ServiceOnServer, TheTerminationSignalsKeepTheirHandling)
{
    struct sigaction before[2] = {};
    ::sigaction(SIGINT, nullptr, &before[0]);
    ::sigaction(SIGTERM, nullptr, &before[1]);
    TempFolder folder;
    test_support::createDatabase(folder.file("BASE.QDX"), 10);

    backUp(folder.file("BASE.QDX"), folder.file("BASE.FBK"));

    struct sigaction after[2] = {};
    ::sigaction(SIGINT, nullptr, &after[0]);
    ::sigaction(SIGTERM, nullptr, &after[1]);
    EXPECT_EQ(after[0].sa_handler, before[0].sa_handler);
    EXPECT_EQ(after[1].sa_handler, before[1].sa_handler);
}

// The process's first attach, which makes the client library read its configuration,
// with an EINTR left in errno by an earlier call of the thread that was interrupted
// and retried (as an event loop's poll leaves it): the attach completes.
TEST_F(ServiceOnServer, TheFirstAttachCompletesAfterAnInterruptedCall)
{
    AdministrationService service;
    configure(service);
    std::promise<void> attached;
    std::thread attach([&] {
        try {
            errno = EINTR;
            service.setActive(true);
            attached.set_value();
        } catch (...) {
            attached.set_exception(std::current_exception());
        }
    });
    if (attached.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
        // The thread spins inside the client library and cannot be joined.
        std::fprintf(stderr, "FAIL: the first attach had not ended after 60 s\n");
        std::_Exit(1);
    }
    attach.join();
    EXPECT_TRUE(service.active());
    service.setActive(false);
}

TEST_F(ServiceOnServer, WrongPasswordFailsTheAttach)
{
    BackupService service;
    configure(service, "localhost", "wrong-password");
    const ServiceError error = errorOf([&] { service.setActive(true); });
    EXPECT_EQ(error.message(), QStringLiteral("Your user name and password are not defined. "
                                              "Ask your database administrator to set up a Firebird login"));
    EXPECT_EQ(error.sqlCode(), -902);
    EXPECT_EQ(error.serverCode(), 335544472);
    EXPECT_FALSE(service.active());
}

TEST_F(ServiceOnServer, MissingDatabaseFailsTheStartOrFirstLine)
{
    TempFolder folder;
    BackupService service;
    configure(service);
    service.setActive(true);
    service.verbose = true;
    service.databaseName = folder.file("ABSENT.QDX");
    service.backupFile = QStringList{folder.file("ABSENT.FBK")};
    // Depending on how fast the service fails, the start or the first line request reports it.
    const ServiceError error = errorOf([&] {
        service.serviceStart();
        service.getNextLine();
    });
    EXPECT_EQ(error.message(), "I/O error during \"open\" operation for file \"" + folder.file("ABSENT.QDX")
                                   + "\"\r\nError while trying to open file\r\nNo such file or directory");
    EXPECT_EQ(error.sqlCode(), -902);
    EXPECT_EQ(error.serverCode(), 335544344);
    EXPECT_FALSE(service.active());
}

TEST_F(ServiceOnServer, NoServerListeningFailsTheAttach)
{
    BackupService service;
    configure(service, "localhost/3059");
    const ServiceError error = errorOf([&] { service.setActive(true); });
    EXPECT_EQ(error.message(), QStringLiteral("Unable to complete network request to host \"localhost\".\r\n"
                                              "Failed to establish a connection"));
    EXPECT_EQ(error.sqlCode(), -902);
    EXPECT_EQ(error.serverCode(), 335544721);
    EXPECT_FALSE(service.active());
}

}  // namespace

namespace {

// Runs one administration request on the database, on an attachment of its own.
QStringList administer(const QString& database, AdministrationService::Request request,
                       ShutdownMode mode = ShutdownMode::Single)
{
    AdministrationService service;
    configure(service);
    service.setActive(true);
    service.databaseName = database;
    service.request = request;
    service.shutdownMode = mode;
    return service.run();
}

ShutdownMode shutdownOf(const QString& database)
{
    const auto header = parseHeader(administer(database, AdministrationService::Request::ReadHeader));
    EXPECT_TRUE(header.has_value());
    return header ? header->shutdown : ShutdownMode::Normal;
}

// What the cycle relies on: a shutdown that waits for nobody is refused while
// another connection is there and changes nothing; the database can go from
// single-user to full shutdown and back online.
TEST_F(ServiceOnServer, ShutdownIsRefusedBesideAnotherConnectionAndOtherwiseTakesTheDatabase)
{
    using Request = AdministrationService::Request;
    TempFolder folder;
    const QString database = folder.file("BASE.QDX");
    test_support::createDatabase(database, 10);
    {
        test_support::OpenAttachment other(database);
        const ServiceError refusal = errorOf([&] { administer(database, Request::ShutDown, ShutdownMode::Single); });
        EXPECT_EQ(refusal.message(), "database shutdown unsuccessful");
        EXPECT_EQ(shutdownOf(database), ShutdownMode::Normal);
    }

    administer(database, Request::ShutDown, ShutdownMode::Single);
    EXPECT_EQ(shutdownOf(database), ShutdownMode::Single);
    administer(database, Request::ShutDown, ShutdownMode::Full);
    EXPECT_EQ(shutdownOf(database), ShutdownMode::Full);
    administer(database, Request::BringOnline);
    EXPECT_EQ(shutdownOf(database), ShutdownMode::Normal);
    EXPECT_EQ(test_support::countRows(database), 10);
}

}  // namespace
