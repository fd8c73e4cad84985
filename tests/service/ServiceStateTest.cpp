/*
 * Tests the service component's attach state and how it turns server failures into errors, against
 * a RecordingClient whose call names are read back through functions() and which can be told to
 * make the next call of a given name fail. Most tests attach through attachTo, drive a backup, and
 * then compare the recorded call sequence and the error text taken by messageOf. Table-driven
 * tests run each case with a fresh client and component under SCOPED_TRACE, so a failing case
 * names itself and no call history carries over.
 */
#include "RecordingClient.h"

#include "maintenance/ServiceComponent.h"
#include "maintenance/ServiceError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace maintenance;
using namespace service_test;

namespace {

// The text expected from every attach setting that is refused while the component is attached.
const QString kAttached = QString::fromUtf8("Opération impossible -- le service est attaché.");

// The caller must have attached already; in the "start" cases below, the injected failure comes
// out of this serviceStart call.
void startBackup(BackupService& service)
{
    service.verbose = true;
    service.databaseName = QStringLiteral("/data/BASE.QDX");
    service.backupFile = QStringList{QStringLiteral("/data/BASE.FBK")};
    service.serviceStart();
}

using Calls = std::vector<std::string>;

// The setActive(false) calls before the attach and after the detach must record nothing, so the
// list holds exactly one attach and one detach.
TEST(ServiceState, ActiveAttachesOnceAndDetachesOnce)
{
    RecordingClient client;
    BackupService service;
    service.setActive(false);
    EXPECT_TRUE(client.calls().empty());

    attachTo(service);
    service.setActive(true);
    EXPECT_TRUE(service.active());
    service.setActive(false);
    EXPECT_FALSE(service.active());
    service.setActive(false);
    EXPECT_EQ(client.functions(), (Calls{"attach", "detach"}));
    EXPECT_EQ(client.last("detach").handle, 4711u);
}

// A failed attach leaves nothing to release; after a failed start or line request
// the server still holds the attachment, so it is released, and a release that
// fails too does not hide the first error.
TEST(ServiceState, FailedCallsLeaveNoAttachmentBehind)
{
    // failing names the client call that is made to fail, run drives the component as far as that
    // call, and calls is the full sequence expected, including any release.
    struct Case {
        const char* failing;
        std::function<void(BackupService&)> run;
        Calls calls;
    };
    const std::vector<Case> cases{
        {"attach", [](BackupService& s) { attachTo(s); }, Calls{"attach"}},
        {"start",
         [](BackupService& s) {
             attachTo(s);
             startBackup(s);
         },
         Calls{"attach", "start", "detach"}},
        {"query",
         [](BackupService& s) {
             attachTo(s);
             startBackup(s);
             s.getNextLine();
         },
         Calls{"attach", "start", "query", "detach"}},
    };
    // Each case runs once with a working release and once with a failing one; the message and the
    // call list expected are the same both times, so a failed detach never replaces the first
    // error.
    for (const bool releaseFails : {false, true}) {
        for (const Case& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.failing) + (releaseFails ? ", release failing too" : ""));
            RecordingClient client;
            {
                BackupService service;
                client.failNext(testCase.failing, ServerFailure{-902, 335544344, {"refused"}});
                if (releaseFails)
                    client.failNext("detach", ServerFailure{-902, 335544559, {"bad handle"}});
                EXPECT_EQ(messageOf([&] { testCase.run(service); }), QStringLiteral("refused"));
                EXPECT_FALSE(service.active());
                // A detached component must make no further call here; a second "detach" in the
                // list would fail the check below.
                service.setActive(false);
            }
            // Checked after the block closes, so a detach made by the destructor would also show
            // up in the list.
            EXPECT_EQ(client.functions(), testCase.calls);
        }
    }
}

// Even when detach fails, the component counts as detached, so the next setActive(true) makes a
// new attach instead of being taken as already attached.
TEST(ServiceState, FailedDetachStillLeavesTheComponentDetached)
{
    RecordingClient client;
    BackupService service;
    attachTo(service);
    client.failNext("detach", ServerFailure{-902, 335544559, {"bad handle"}});
    EXPECT_EQ(messageOf([&] { service.setActive(false); }), QStringLiteral("bad handle"));
    EXPECT_FALSE(service.active());
    service.setActive(true);
    EXPECT_EQ(client.functions(), (Calls{"attach", "detach", "attach"}));
}

// The test passes only if no exception leaves the destructor at the end of the block, and the list
// shows that the destructor still tried the detach.
TEST(ServiceState, DestructorDetachesAndSwallowsItsError)
{
    RecordingClient client;
    {
        BackupService service;
        attachTo(service);
        client.failNext("detach");
    }
    EXPECT_EQ(client.functions(), (Calls{"attach", "detach"}));
}

// A different server name, protocol or parameter list is refused with kAttached, setting the same
// value is accepted, and the login prompt may change freely; in every case the settings stay as
// attached and no detach or re-attach is recorded.
TEST(ServiceState, AttachSettingsRefuseAChangeWhileAttached)
{
    struct Case {
        const char* name;
        std::function<void(ServiceComponent&)> change;
        bool refused;
    };
    const std::vector<Case> cases{
        {"other server name", [](ServiceComponent& s) { s.setServerName("elsewhere"); }, true},
        {"same server name", [](ServiceComponent& s) { s.setServerName("localhost"); }, false},
        {"other protocol", [](ServiceComponent& s) { s.setProtocol(Protocol::Local); }, true},
        {"same protocol", [](ServiceComponent& s) { s.setProtocol(Protocol::TCP); }, false},
        {"other params", [](ServiceComponent& s) { s.setParams({"user_name=other"}); }, true},
        {"same params", [](ServiceComponent& s) { s.setParams(kCycleParams); }, false},
        {"params emptied", [](ServiceComponent& s) { s.clearParams(); }, true},
        {"param appended", [](ServiceComponent& s) { s.appendParam("password=x"); }, true},
        {"login prompt", [](ServiceComponent& s) { s.setLoginPrompt(true); }, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        BackupService service;
        attachTo(service);
        EXPECT_EQ(messageOf([&] { testCase.change(service); }),
                  testCase.refused ? kAttached : QStringLiteral("<no error>"));
        EXPECT_EQ(service.serverName(), QStringLiteral("localhost"));
        EXPECT_EQ(service.protocol(), Protocol::TCP);
        EXPECT_EQ(service.params(), kCycleParams);
        EXPECT_TRUE(service.active());
        EXPECT_EQ(client.functions(), Calls{"attach"});
    }
}

// No client and no attach here: these are the values a component has when it is built.
TEST(ServiceState, InitialSettings)
{
    BackupService backup;
    RestoreService restore;
    EXPECT_EQ(backup.serverType(), QStringLiteral("IBServer"));
    EXPECT_EQ(backup.protocol(), Protocol::Local);
    EXPECT_TRUE(backup.loginPrompt());
    EXPECT_FALSE(backup.active());
    EXPECT_EQ(backup.bufferSize(), 32000);
    EXPECT_FALSE(backup.eof());
    EXPECT_EQ(restore.options, RestoreOptions(RestoreOption::CreateNewDB));
    EXPECT_EQ(restore.pageSize, 4096);
}

// --- server errors --------------------------------------------------------------------

TEST(ServerError, MessageJoinsTheInterpretedTexts)
{
    struct Case {
        const char* name;
        QStringList texts;
        QString message;
    };
    // The texts are joined with "\r\n" unless a text already ends in a line feed, and only the
    // final full stop is dropped: {"first", "second."} gives "first\r\nsecond", and "end.." gives
    // "end.".
    const std::vector<Case> cases{
        {"one text with full stop", {"Unable to complete network request."}, "Unable to complete network request"},
        {"two texts", {"first", "second."}, "first\r\nsecond"},
        {"text ending in a line feed", {"first\n", "second"}, "first\nsecond"},
        {"full stop inside kept", {"a. b.", "c"}, "a. b.\r\nc"},
        {"only the last full stop removed", {"end.."}, "end."},
        {"non-ASCII text", {QString::fromUtf8("fichier « données »")}, QString::fromUtf8("fichier « données »")},
        {"no text", {}, ""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        BackupService service;
        // The failure is injected at the attach itself, so setActive(true) must throw, and no
        // attachTo is needed.
        client.failNext("attach", ServerFailure{-902, 335544721, testCase.texts});
        service.setServerName("localhost");
        try {
            service.setActive(true);
            ADD_FAILURE() << "no error";
        } catch (const PermissionDeniedError&) {
            ADD_FAILURE() << "wrong kind";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.message(), testCase.message);
            EXPECT_EQ(QString::fromStdString(error.what()), testCase.message);
            EXPECT_EQ(error.sqlCode(), -902);
            EXPECT_EQ(error.serverCode(), 335544721);
        }
    }
}

// Only sql code -551 is checked here; it must come out as PermissionDeniedError, keeping the
// server's text and both codes.
TEST(ServerError, SqlCodeMinus551IsAPermissionError)
{
    RecordingClient client;
    BackupService service;
    attachTo(service);
    client.failNext("start", ServerFailure{-551, 335544352, {"no permission for read/select access"}});
    try {
        startBackup(service);
        ADD_FAILURE() << "no error";
    } catch (const PermissionDeniedError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("no permission for read/select access"));
        EXPECT_EQ(error.sqlCode(), -551);
        EXPECT_EQ(error.serverCode(), 335544352);
    }
}

}  // namespace
