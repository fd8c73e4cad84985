/*
 * Checks, byte for byte, what the service components hand to the Services API, with
 * RecordingClient standing in for the client library. Covered are the attach block built from
 * params, the service name built from protocol and server name, and the start requests of
 * BackupService, RestoreService and AdministrationService. Also covered are the line request and
 * its answers. In every test the RecordingClient is created before the service. Settings that
 * cannot be sent make the call throw ServiceError before any API call, and the service's
 * attachment stays as it was.
 */
#include "RecordingClient.h"

#include "maintenance/ServiceComponent.h"
#include "maintenance/ServiceError.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>

using namespace maintenance;
using namespace service_test;

namespace {

// An attach block item is the code, a one-byte length, then the text; for example item(29, "a=b")
// is 29, 3, 'a', '=', 'b'.
QByteArray item(int code, const QByteArray& text)
{
    return bytesOf({code, int(text.size())}) + text;
}

// A request item uses a two-byte length, low byte first, so a 300-byte text gives the code, then
// 0x2C, 0x01.
QByteArray textItem(int code, const QByteArray& text)
{
    return bytesOf({code, int(text.size() & 0xFF), int(text.size() >> 8)}) + text;
}

// An integer item has four value bytes, low byte first: integerItem(7, 2000) is 7, 0xD0, 0x07, 0,
// 0.
QByteArray integerItem(int code, std::uint32_t value)
{
    return bytesOf({code, int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF), int(value >> 24)});
}

// --- attach parameter block -----------------------------------------------------------

struct AttachCase {
    const char* name;
    QStringList params;
    QByteArray block;
};

// Code 28 carries the user_name value and code 29 the password value, as the attach cases show.
const QByteArray kSysdbaItems = item(28, "sysdba") + item(29, "plovercab");

TEST(AttachBlock, IsBuiltFromParamsLineByLine)
{
    // Every block starts 2, 2, even with no params. Names match in any case, and lines without =
    // or with a blank name are dropped. A repeated name is sent each time, in order. Values keep
    // their blanks and are sent as UTF-8, with é taking two bytes. 255 bytes is the longest value
    // the one-byte length can hold.
    const std::vector<AttachCase> cases{
        {"cycle", kCycleParams, bytesOf({2, 2}) + kSysdbaItems},
        {"upper-case names", {"USER_NAME=sysdba", "Password=plovercab"}, bytesOf({2, 2}) + kSysdbaItems},
        {"line without =", {"sysdba", "user_name=sysdba", "password=plovercab"}, bytesOf({2, 2}) + kSysdbaItems},
        {"blank name", {" \t=x", "=y", "user_name=sysdba", "password=plovercab"}, bytesOf({2, 2}) + kSysdbaItems},
        {"name twice", {"user_name=a", "user_name=b"}, bytesOf({2, 2}) + item(28, "a") + item(28, "b")},
        {"empty value", {"password="}, bytesOf({2, 2, 29, 0})},
        {"value holding =", {"password=a=b"}, bytesOf({2, 2}) + item(29, "a=b")},
        {"value kept as it stands", {"password= x "}, bytesOf({2, 2}) + item(29, " x ")},
        {"non-ASCII value", {QString::fromUtf8("password=clé")}, bytesOf({2, 2}) + item(29, "cl\xC3\xA9")},
        {"255-byte value", {"password=" + QString(255, 'p')}, bytesOf({2, 2}) + item(29, QByteArray(255, 'p'))},
        {"no params", {}, bytesOf({2, 2})},
    };
    for (const AttachCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        BackupService service;
        attachTo(service, testCase.params);
        EXPECT_EQ(client.functions(), std::vector<std::string>{"attach"});
        EXPECT_EQ(client.last("attach").bytes, testCase.block);
        // The attach receives a zero handle to fill in.
        EXPECT_EQ(client.last("attach").handle, 0u);
    }
}

struct RefusedAttachCase {
    const char* name;
    QString serverName;
    QStringList params;
    QString message;
};

TEST(AttachBlock, RefusedAttachSendsNothingAndStaysDetached)
{
    // A name with a leading blank counts as unknown rather than being trimmed. 128 × é is 256
    // bytes in UTF-8, one over the limit, though it is only 128 characters.
    const std::vector<RefusedAttachCase> cases{
        {"unknown name", "localhost", {"user_name=sysdba", "role=admin"}, QString::fromUtf8("Elément introuvable")},
        {"name with a blank", "localhost", {" user_name=sysdba"}, QString::fromUtf8("Elément introuvable")},
        {"value over 255 bytes",
         "localhost",
         {"password=" + QString(256, 'p')},
         QString::fromUtf8("La valeur du paramètre « password » dépasse 255 octets")},
        {"value over 255 bytes in UTF-8",
         "localhost",
         {"password=" + QString(128, QChar(0xE9))},
         QString::fromUtf8("La valeur du paramètre « password » dépasse 255 octets")},
        {"no server name", "", kCycleParams, QString::fromUtf8("Nom de serveur manquant")},
    };
    for (const RefusedAttachCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        BackupService service;
        service.setServerName(testCase.serverName);
        service.setProtocol(Protocol::TCP);
        service.setParams(testCase.params);
        EXPECT_EQ(messageOf([&] { service.setActive(true); }), testCase.message);
        // The refusal comes before attach is called: no call is recorded and the service stays
        // inactive.
        EXPECT_FALSE(service.active());
        EXPECT_TRUE(client.calls().empty());
    }
}

TEST(AttachBlock, FollowsParamsChangedBetweenAttachments)
{
    RecordingClient client;
    BackupService service;
    attachTo(service, {"user_name=a"});
    service.setActive(false);
    // The block is rebuilt from params at each attach, and appendParam adds its line after the
    // others.
    service.setParams({"user_name=b"});
    service.setActive(true);
    EXPECT_EQ(client.last("attach").bytes, bytesOf({2, 2}) + item(28, "b"));
    service.setActive(false);
    service.appendParam("password=c");
    service.setActive(true);
    EXPECT_EQ(client.last("attach").bytes, bytesOf({2, 2}) + item(28, "b") + item(29, "c"));
}

// --- service name ---------------------------------------------------------------------

TEST(ServiceName, FollowsProtocolAndServerName)
{
    struct Case {
        Protocol protocol;
        QString serverName;
        QByteArray name;
    };
    // Over TCP the name is the server name, any "/port" part included, followed by ":service_mgr".
    // The local protocol ignores the server name.
    const std::vector<Case> cases{
        {Protocol::TCP, "localhost", "localhost:service_mgr"},
        {Protocol::TCP, "localhost/3051", "localhost/3051:service_mgr"},
        {Protocol::TCP, QString::fromUtf8("hôte"), "h\xC3\xB4te:service_mgr"},
        {Protocol::Local, "localhost", "service_mgr"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name.constData());
        RecordingClient client;
        BackupService service;
        service.setServerName(testCase.serverName);
        service.setProtocol(testCase.protocol);
        service.setParams(kCycleParams);
        service.setActive(true);
        EXPECT_EQ(client.last("attach").name, testCase.name);
    }
}

// --- start requests -------------------------------------------------------------------

struct StartCase {
    const char* name;
    std::function<void(BackupService&)> configure;
    QByteArray request;
};

const QString kDb = QStringLiteral("/data/BASE.QDX");
const QString kFbk = QStringLiteral("/data/BASE.FBK");

// These are the settings the backup cycle uses; its two options give the option value 0x22 in the
// expected request.
void cycleBackup(BackupService& service)
{
    service.verbose = true;
    service.options = BackupOption::IgnoreLimbo | BackupOption::NonTransportable;
    service.databaseName = kDb;
    service.backupFile = QStringList{kFbk};
}

TEST(BackupRequest, CarriesTheItemsOfItsSettings)
{
    // Every backup request opens with the action byte 1, then the database path under code 106.
    const QByteArray head = bytesOf({1}) + textItem(106, kDb.toUtf8());
    // The options item under code 108 is always sent, with 0 when no option is set. The lone byte
    // 107 appears only when verbose is set. Each backup file goes under code 5, and an "=n" suffix
    // becomes a separate length item under code 7.
    const std::vector<StartCase> cases{
        {"cycle", cycleBackup, head + integerItem(108, 0x22) + bytesOf({107}) + textItem(5, kFbk.toUtf8())},
        {"all options off",
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {kFbk};
         },
         head + integerItem(108, 0) + textItem(5, kFbk.toUtf8())},
        {"every option",
         [](BackupService& s) {
             s.databaseName = kDb;
             s.options = BackupOption::IgnoreChecksums | BackupOption::IgnoreLimbo | BackupOption::MetadataOnly
                         | BackupOption::NoGarbageCollection | BackupOption::OldMetadataDesc
                         | BackupOption::NonTransportable | BackupOption::ConvertExtTables;
         },
         head + integerItem(108, 0x7F)},
        {"file with length",
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {"x.fbk=2000"};
         },
         head + integerItem(108, 0) + textItem(5, "x.fbk") + integerItem(7, 2000)},
        {"blank entries skipped",
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {"   ", "", "\t\r\n", "a.fbk"};
         },
         head + integerItem(108, 0) + textItem(5, "a.fbk")},
        {"entries sent untrimmed, in order",
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {" a.fbk ", "b.fbk"};
         },
         head + integerItem(108, 0) + textItem(5, " a.fbk ") + textItem(5, "b.fbk")},
        {"pre-allocation and blocking factor",
         [](BackupService& s) {
             s.databaseName = kDb;
             // A preAllocate of -1 is sent as the four bytes of 0xFFFFFFFF under code 13; the
             // blocking factor goes under code 6.
             s.preAllocate = -1;
             s.blockingFactor = 70000;
         },
         head + integerItem(108, 0) + integerItem(13, 0xFFFFFFFF) + integerItem(6, 70000)},
        {"negative blocking factor not sent",
         [](BackupService& s) {
             s.databaseName = kDb;
             // A negative blocking factor is left out of the request, not refused.
             s.blockingFactor = -5;
         },
         head + integerItem(108, 0)},
        {"non-ASCII path", [](BackupService& s) { s.databaseName = QString::fromUtf8("/日本/é.QDX"); },
         bytesOf({1}) + textItem(106, "/\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA9.QDX") + integerItem(108, 0)},
        {"300-byte path", [](BackupService& s) { s.databaseName = QString(300, 'd'); },
         bytesOf({1}) + textItem(106, QByteArray(300, 'd')) + integerItem(108, 0)},
        {"path over 32767 bytes yields no item",
         [](BackupService& s) {
             // The longest entry kept is 32767 bytes. The 32768-byte entry is dropped without an
             // error, and the entry after it is still sent.
             s.databaseName = kDb;
             s.backupFile = {QString(32768, 'f'), QString(32767, 'g')};
         },
         head + integerItem(108, 0) + textItem(5, QByteArray(32767, 'g'))},
    };
    for (const StartCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        BackupService service;
        attachTo(service);
        testCase.configure(service);
        service.serviceStart();
        // serviceStart makes no query; start is the only call after attach.
        EXPECT_EQ(client.functions(), (std::vector<std::string>{"attach", "start"}));
        EXPECT_EQ(client.last("start").bytes, testCase.request);
        // start carries the handle the fake's attach gave back, and a null reserved pointer.
        EXPECT_EQ(client.last("start").handle, 4711u);
        EXPECT_TRUE(client.last("start").reservedIsNull);
    }
}

struct RestoreCase {
    const char* name;
    std::function<void(RestoreService&)> configure;
    QByteArray request;
};

// These are the restore cycle's settings; Replace with UseAllSpace gives the option value 0x5000.
void cycleRestore(RestoreService& service)
{
    service.verbose = true;
    service.options = RestoreOption::Replace | RestoreOption::UseAllSpace;
    service.databaseName = QStringList{kDb};
    service.backupFile = QStringList{kFbk};
}

TEST(RestoreRequest, CarriesTheItemsOfItsSettings)
{
    // Backup files under code 5 come before database files under code 106, after all other items.
    const QByteArray files = textItem(5, kFbk.toUtf8()) + textItem(106, kDb.toUtf8());
    // A restore request opens with the action byte 2. The options under 108 are 0x2000 before any
    // change, and the page size 4096 under code 10 is sent unless it is set to 0. readOnly adds
    // the two bytes 12, 39. Page buffers go under 9, preallocation under 13, and a database "=n"
    // length under 11. Blank database entries are skipped, and with no files at all the request is
    // still sent.
    const std::vector<RestoreCase> cases{
        {"cycle", cycleRestore,
         bytesOf({2}) + integerItem(108, 0x5000) + bytesOf({107}) + integerItem(10, 4096) + files},
        {"initial settings",
         [](RestoreService& s) {
             s.databaseName = {kDb};
             s.backupFile = {kFbk};
         },
         bytesOf({2}) + integerItem(108, 0x2000) + integerItem(10, 4096) + files},
        {"all options off, no page size",
         [](RestoreService& s) {
             s.options = {};
             s.pageSize = 0;
             s.databaseName = {kDb};
             s.backupFile = {kFbk};
         },
         bytesOf({2}) + integerItem(108, 0) + files},
        {"every setting",
         [](RestoreService& s) {
             s.options = RestoreOption::DeactivateIndexes | RestoreOption::NoShadow | RestoreOption::NoValidityCheck
                         | RestoreOption::OneRelationAtATime | RestoreOption::Replace | RestoreOption::CreateNewDB
                         | RestoreOption::UseAllSpace | RestoreOption::ValidationCheck;
             s.verbose = true;
             s.pageSize = 8192;
             s.pageBuffers = 300;
             s.readOnly = true;
             s.preAllocate = 5;
             s.databaseName = {kDb};
             s.backupFile = {kFbk};
         },
         bytesOf({2}) + integerItem(108, 0xFF00) + bytesOf({107}) + integerItem(10, 8192) + integerItem(9, 300)
             + bytesOf({12, 39}) + integerItem(13, 5) + files},
        {"files with lengths",
         [](RestoreService& s) {
             s.options = {};
             s.pageSize = 0;
             s.backupFile = {"a.fbk", "b.fbk=100"};
             s.databaseName = {"one.fdb=5000", " ", "two.fdb"};
         },
         bytesOf({2}) + integerItem(108, 0) + textItem(5, "a.fbk") + textItem(5, "b.fbk") + integerItem(7, 100)
             + textItem(106, "one.fdb") + integerItem(11, 5000) + textItem(106, "two.fdb")},
        {"empty lists still sent",
         [](RestoreService& s) {
             s.options = {};
             s.pageSize = 0;
         },
         bytesOf({2}) + integerItem(108, 0)},
    };
    for (const RestoreCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        RestoreService service;
        attachTo(service);
        testCase.configure(service);
        service.serviceStart();
        EXPECT_EQ(client.functions(), (std::vector<std::string>{"attach", "start"}));
        EXPECT_EQ(client.last("start").bytes, testCase.request);
    }
}

TEST(StartRequest, RefusedStartSendsNothingAndChangesNothing)
{
    struct Case {
        const char* name;
        bool attach;
        std::function<void(BackupService&)> configure;
        QString message;
    };
    // An '=' in a path is read as the start of a length, so the text after the first '=' must be
    // an integer; "/data/a=b/BASE.FBK" fails on "b/BASE.FBK". Three 30000-byte entries push the
    // request over 65535 bytes. Unlike restore, a backup with no database name is refused.
    const std::vector<Case> cases{
        {"not attached", false, cycleBackup,
         QString::fromUtf8("Opération impossible -- le service n'est pas attaché.")},
        {"no database name", true, [](BackupService& s) { s.backupFile = {kFbk}; },
         QString::fromUtf8("Paramètres start manquants ou incorrects")},
        {"= in a folder name", true,
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {"/data/a=b/BASE.FBK"};
         },
         QString::fromUtf8("'b/BASE.FBK' n'est pas une valeur entière correcte pour le type Integer")},
        {"length out of range", true,
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {"x.fbk=99999999999"};
         },
         QString::fromUtf8("'99999999999' n'est pas une valeur entière correcte pour le type Integer")},
        {"request over 65535 bytes", true,
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {QString(30000, 'a'), QString(30000, 'b'), QString(30000, 'c')};
         },
         QString::fromUtf8("La requête dépasse 65535 octets")},
        {"empty length", true,
         [](BackupService& s) {
             s.databaseName = kDb;
             s.backupFile = {"x.fbk="};
         },
         QString::fromUtf8("'' n'est pas une valeur entière correcte pour le type Integer")},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        BackupService service;
        if (testCase.attach)
            attachTo(service);
        // The attach is cleared from the record, so only calls made by serviceStart would show.
        client.clearCalls();
        testCase.configure(service);
        EXPECT_EQ(messageOf([&] { service.serviceStart(); }), testCase.message);
        EXPECT_TRUE(client.calls().empty());
        // The attachment stays as it was: the service is active only where attachTo ran.
        EXPECT_EQ(service.active(), testCase.attach);
        // No action was started: a line request is still refused.
        EXPECT_EQ(messageOf([&] { service.getNextLine(); }),
                  QString::fromUtf8("Paramètres de requête manquants ou incorrects"));
    }
}

TEST(StartRequest, RestoreRefusesAnEqualsSignBeforeSending)
{
    RecordingClient client;
    RestoreService service;
    attachTo(service);
    client.clearCalls();
    service.backupFile = {kFbk};
    // Restore parses database entries the same way, so "x=y/BASE.QDX" leaves "y/BASE.QDX" to be
    // read as the length.
    service.databaseName = {"/data/x=y/BASE.QDX"};
    EXPECT_EQ(messageOf([&] { service.serviceStart(); }),
              QString::fromUtf8("'y/BASE.QDX' n'est pas une valeur entière correcte pour le type Integer"));
    EXPECT_TRUE(client.calls().empty());
    EXPECT_TRUE(service.active());
}

// --- line requests --------------------------------------------------------------------

TEST(LineRequest, ReturnsEachLineThenTheEnd)
{
    RecordingClient client;
    BackupService service;
    attachTo(service);
    cycleBackup(service);
    service.serviceStart();
    // The trailing space is kept, and the second line's UTF-8 bytes are decoded to "données".
    client.queueLine("gbak:readied database for backup ");
    client.queueLine(QByteArray("donn\xC3\xA9"
                                "es"));
    client.queueAnswer(bytesOf({62, 0, 0, 1}));

    EXPECT_EQ(service.getNextLine(), QStringLiteral("gbak:readied database for backup "));
    EXPECT_FALSE(service.eof());
    EXPECT_EQ(service.getNextLine(), QString::fromUtf8("données"));
    EXPECT_FALSE(service.eof());
    // The end answer yields an empty string and sets eof.
    EXPECT_EQ(service.getNextLine(), QString());
    EXPECT_TRUE(service.eof());

    const ApiCall& query = client.last("query");
    // Each line request sends the single byte 62, a null send block and a 32000-byte buffer, all
    // on the attached handle.
    EXPECT_EQ(query.bytes, bytesOf({62}));
    EXPECT_TRUE(query.sendIsNull);
    EXPECT_TRUE(query.send.isEmpty());
    EXPECT_TRUE(query.reservedIsNull);
    EXPECT_EQ(query.bufferLength, 32000u);
    EXPECT_EQ(query.handle, 4711u);

    client.clearCalls();
    // Once eof is set, no further query is sent and an empty string comes back.
    EXPECT_EQ(service.getNextLine(), QString());
    EXPECT_TRUE(client.calls().empty());
}

TEST(LineRequest, RefusesAnAnswerOfAnotherForm)
{
    struct Case {
        const char* name;
        QByteArray answer;
    };
    // A 2 after the line, a different first byte, or a length past the line's bytes are all
    // refused with the same message.
    const std::vector<Case> cases{
        {"truncation mark after the line", bytesOf({62, 2, 0, 'o', 'k', 2})},
        {"wrong first byte", bytesOf({61, 0, 0, 1})},
        {"length past the line", bytesOf({62, 3, 0, 'o', 'k', 1})},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingClient client;
        BackupService service;
        attachTo(service);
        cycleBackup(service);
        service.serviceStart();
        client.queueAnswer(testCase.answer);
        EXPECT_EQ(messageOf([&] { service.getNextLine(); }),
                  QString::fromUtf8("Valeur de tampon de sortie inattendue"));
        // A refused answer does not count as the end of output.
        EXPECT_FALSE(service.eof());
    }
}

TEST(LineRequest, BeforeAnyStartIsRefused)
{
    RecordingClient client;
    BackupService service;
    attachTo(service);
    client.clearCalls();
    // No start has been made, so the line request is refused without sending a query.
    EXPECT_EQ(messageOf([&] { service.getNextLine(); }),
              QString::fromUtf8("Paramètres de requête manquants ou incorrects"));
    EXPECT_TRUE(client.calls().empty());
}

TEST(LineRequest, ServiceStartClearsEofOnTheSameAttachment)
{
    RecordingClient client;
    BackupService service;
    attachTo(service);
    cycleBackup(service);
    service.serviceStart();
    service.getNextLine();
    ASSERT_TRUE(service.eof());
    // A new start on the same attachment clears eof, so lines can be read again.
    service.serviceStart();
    EXPECT_FALSE(service.eof());
    client.queueLine("again");
    EXPECT_EQ(service.getNextLine(), QStringLiteral("again"));
}

}  // namespace

namespace {

TEST(AdministrationRequest, CarriesTheDatabaseAndItsRequest)
{
    const QByteArray database = textItem(106, kDb.toUtf8());
    // Shutdown is action 8 with the database, then the mode under 44 (2 for single, 3 for full)
    // and a wait of 0 under 42. Bringing online is 45, 0 and ignores the mode. Reading the header
    // is action 11 with the value 4 under code 108.
    const struct {
        const char* name;
        AdministrationService::Request request;
        ShutdownMode mode;
        QByteArray bytes;
    } cases[] = {
        {"single-user shutdown, no wait", AdministrationService::Request::ShutDown, ShutdownMode::Single,
         bytesOf({8}) + database + bytesOf({44, 2}) + integerItem(42, 0)},
        {"full shutdown, no wait", AdministrationService::Request::ShutDown, ShutdownMode::Full,
         bytesOf({8}) + database + bytesOf({44, 3}) + integerItem(42, 0)},
        {"online", AdministrationService::Request::BringOnline, ShutdownMode::Full,
         bytesOf({8}) + database + bytesOf({45, 0})},
        {"header page", AdministrationService::Request::ReadHeader, ShutdownMode::Full,
         bytesOf({11}) + database + integerItem(108, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient client;
        // One line is queued; after it the fake's default end answer stops run.
        client.queueLine("first");
        AdministrationService service;
        attachTo(service);
        service.databaseName = kDb;
        service.request = c.request;
        service.shutdownMode = c.mode;

        EXPECT_EQ(service.run(), QStringList{"first"});

        EXPECT_EQ(client.last("start").bytes, c.bytes);
        // run sends one start, then queries until the end: one query for "first" and one for the
        // end answer.
        EXPECT_EQ(client.functions(), (std::vector<std::string>{"attach", "start", "query", "query"}));
    }
}

}  // namespace
