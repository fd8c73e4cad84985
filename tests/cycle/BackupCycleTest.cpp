/*
 * Drives one press of the Backup button at a time against the real server. Each test selects a
 * file in the fixture's data folder through window, runs BackupCycle(window).run(), and then
 * checks what the press left behind. The checks cover the database's page size and rows, the files
 * beside it, and the lines each phase logged. They also cover the requests set on the backup and
 * restore components and the messages and button states the window recorded.
 */
#include "maintenance/BackupCycle.h"
#include "maintenance/AdministratorLogin.h"
#include "maintenance/ServiceError.h"
#include "platform/ApplicationTitle.h"
#include "platform/FileEntries.h"
#include "platform/SystemText.h"

#include "CycleTestSupport.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/WorkingDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace maintenance;
using test_support::TempFolder;
using test_support::WorkingDirectory;
using test_support::writeFile;
using namespace cycle_test;

namespace {

TEST_F(BackupCycleTest, RebuildsTheSelectedDatabaseAndRemovesTheBackup)
{
    const QString data = dataFolder();
    const QString database = data + "/a.b.QDX";
    // 300 rows at 8192-byte pages. The rebuild must bring the pages to 4096 bytes and keep every
    // row; the checked sum 300*301/2 = 45150 is that of ids 1 to 300.
    test_support::createDatabase(database, 300, 8192);
    window.select(data, "a.b.QDX");

    BackupCycle(window).run();

    EXPECT_EQ(test_support::pageSize(database), 4096);
    EXPECT_EQ(test_support::countRows(database), 300);
    EXPECT_EQ(test_support::sumOfIds(database), 300 * 301 / 2);
    EXPECT_FALSE(QFileInfo::exists(data + "/a.b.FBK"));
    // Only the database is left. The backup, named from the base a.b, is gone.
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{"a.b.QDX"});
    expectOnePhaseOfLines(window.backupLines);
    expectOnePhaseOfLines(window.restoreLines);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, kCompletion);
    EXPECT_EQ(window.messages[0].caption, QString());
    EXPECT_EQ(window.messages[0].icon, CycleMessage::Icon::Question);
    EXPECT_EQ(window.messages[0].owner, CycleMessage::Owner::ActiveWindow);
    EXPECT_FALSE(window.messages[0].topmost);
    // The button is disabled for the press and enabled again at its end, in that order.
    EXPECT_EQ(window.buttonStates, (std::vector<bool>{false, true}));
    // A full press processes messages twice; other tests hook the first of these, which falls
    // between the phases.
    EXPECT_EQ(window.messagesProcessed, 2);
    EXPECT_FALSE(window.backup.active());
    EXPECT_FALSE(window.restore.active());
}

TEST_F(BackupCycleTest, ASecondPressSendsTheSameRequestsAndLogsBelowTheFirst)
{
    const QString data = dataFolder();
    test_support::createDatabase(data + "/b.QDX", 50);
    window.select(data, "b.QDX");
    BackupCycle(window).run();
    const QStringList firstBackup = window.backupLines;
    const QStringList firstRestore = window.restoreLines;

    BackupCycle(window).run();

    // The second press appends to the logs. The first press's lines stay at the head, and what
    // follows holds exactly one more phase.
    EXPECT_EQ(window.backupLines.mid(0, firstBackup.size()), firstBackup);
    EXPECT_EQ(window.restoreLines.mid(0, firstRestore.size()), firstRestore);
    expectOnePhaseOfLines(window.backupLines.mid(firstBackup.size()));
    expectOnePhaseOfLines(window.restoreLines.mid(firstRestore.size()));
    EXPECT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(test_support::countRows(data + "/b.QDX"), 50);

    const QStringList login = administratorLogin().params();
    for (const ServiceComponent* service :
         {static_cast<ServiceComponent*>(&window.backup), static_cast<ServiceComponent*>(&window.restore)}) {
        EXPECT_EQ(service->serverName(), "localhost");
        EXPECT_EQ(service->protocol(), Protocol::TCP);
        EXPECT_FALSE(service->loginPrompt());
        EXPECT_EQ(service->params(), login);
    }
    EXPECT_TRUE(window.backup.verbose);
    EXPECT_EQ(window.backup.options, BackupOption::IgnoreLimbo | BackupOption::NonTransportable);
    EXPECT_EQ(window.backup.databaseName, data + "/b.QDX");
    EXPECT_EQ(window.backup.backupFile, QStringList{data + "/b.FBK"});
    EXPECT_TRUE(window.restore.verbose);
    EXPECT_EQ(window.restore.options, RestoreOption::Replace | RestoreOption::UseAllSpace);
    EXPECT_EQ(window.restore.databaseName, QStringList{data + "/b.QDX"});
    EXPECT_EQ(window.restore.backupFile, QStringList{data + "/b.FBK"});
    // The restore asks for 4096-byte pages, which is how an 8192-byte database comes out rebuilt.
    EXPECT_EQ(window.restore.pageSize, 4096);
}

TEST_F(BackupCycleTest, FindsTheFolderAndTheFileWhateverTheirCase)
{
    const QString data = dataFolder("data");
    // The folder and the extension are both in lower case, and the press must still find them.
    test_support::createDatabase(data + "/b.qdx", 40, 8192);
    window.select(data, "b.qdx");

    BackupCycle(window).run();

    EXPECT_EQ(test_support::pageSize(data + "/b.qdx"), 4096);
    EXPECT_EQ(test_support::countRows(data + "/b.qdx"), 40);
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{"b.qdx"});
    EXPECT_EQ(window.buttonStates, (std::vector<bool>{false, true}));
}

// Two spellings of one name can sit side by side here: the press rebuilds the
// selected file and leaves the other one alone.
TEST_F(BackupCycleTest, RebuildsTheSelectedSpellingAndNotAnother)
{
    const QString data = dataFolder();
    test_support::createDatabase(data + "/b.qdx", 30, 8192);
    test_support::createDatabase(data + "/b.QDX", 70, 8192);
    // Kept byte for byte, to prove that the other spelling is never written.
    const QByteArray otherBefore = readFile(data + "/b.QDX");
    window.select(data, "b.qdx");

    BackupCycle(window).run();

    EXPECT_EQ(test_support::pageSize(data + "/b.qdx"), 4096);
    EXPECT_EQ(test_support::countRows(data + "/b.qdx"), 30);
    EXPECT_EQ(readFile(data + "/b.QDX"), otherBefore);
    EXPECT_EQ(window.backup.databaseName, data + "/b.qdx");
    EXPECT_EQ(window.restore.databaseName, QStringList{data + "/b.qdx"});
    EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{"b.QDX", "b.qdx"}));
}

// The server's client library takes only UTF-8 names: any other name is refused
// with a French message before anything is sent, and the file stays as it is.
TEST_F(BackupCycleTest, RefusesAFileWhoseNameIsNotUtf8)
{
    const QString data = dataFolder();
    // The test's name says these raw bytes are not UTF-8. The displayed name comes from
    // decodeSystemText.
    const QByteArray rawName = "d\xe9j\xe0.QDX";
    const QString name = platform::decodeSystemText(rawName);
    {
        QFile file;
        // fopen takes the raw bytes as the file name, so the file on disk bears exactly them.
        // AutoCloseHandle makes the QFile close the handle.
        ASSERT_TRUE(file.open(::fopen((QFile::encodeName(data) + "/" + rawName).constData(), "w"), QIODevice::WriteOnly,
                              QFile::AutoCloseHandle));
        file.write("database");
    }
    window.select(data, name);

    BackupCycle(window).run();

    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(
        window.messages[0].text.startsWith("Le nom du fichier " + data + "/" + name + " n'est pas écrit en UTF-8"));
    EXPECT_EQ(window.messages[0].icon, CycleMessage::Icon::Error);
    // No button change at all: the refusal comes before the button is disabled.
    EXPECT_TRUE(window.buttonStates.empty());
    expectNothingWritten(window.backup);
    // The file is still the only entry, under its original name.
    EXPECT_EQ(platform::folderEntryNames(data), QStringList{name});
}

TEST_F(BackupCycleTest, RefusesAPressWithoutASelectedEntry)
{
    const QString data = dataFolder();
    writeFile(data + "/b.QDX", "not touched");
    const struct {
        QString focused;
        QString text;
    } cases[] = {{"", ""}, {"", "b.QDX"}, {data + "/b.QDX", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused.toStdString() + " | " + c.text.toStdString());
        // A fresh window per case hides the fixture's, so one case's records cannot carry into the
        // next.
        RecordingWindow window;
        window.focused = c.focused;
        window.text = c.text;

        BackupCycle(window).run();

        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].text, kNoSelection);
        EXPECT_EQ(window.messages[0].caption, "Erreur");
        EXPECT_EQ(window.messages[0].icon, CycleMessage::Icon::Error);
        // Unlike the completion message, the refusal has no owner window and stays on top.
        EXPECT_EQ(window.messages[0].owner, CycleMessage::Owner::None);
        EXPECT_TRUE(window.messages[0].topmost);
        // Focus goes back to the list once, for a new selection.
        EXPECT_EQ(window.listFocused, 1);
        EXPECT_TRUE(window.buttonStates.empty());
        EXPECT_TRUE(window.backupLines.isEmpty());
        EXPECT_TRUE(window.restoreLines.isEmpty());
        EXPECT_EQ(window.messagesProcessed, 0);
        expectNothingWritten(window.backup);
        expectNothingWritten(window.restore);
    }
    EXPECT_EQ(readFile(data + "/b.QDX"), "not touched");
}

TEST_F(BackupCycleTest, AnUnreachableServerEndsThePressWithItsError)
{
    const QString data = dataFolder();
    writeFile(data + "/b.QDX", "database");
    window.select(data, "b.QDX");

    // The second argument replaces the default server with an address where nothing answers.
    const CycleResult result = BackupCycle(window, "127.0.0.1/1").run();

    EXPECT_EQ(result.ending, CycleEnding::Failed);
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_TRUE(result.error);
    // The button was disabled once and never enabled again.
    EXPECT_EQ(window.buttonStates, std::vector<bool>{false});
    EXPECT_TRUE(window.backupLines.isEmpty());
    EXPECT_TRUE(window.restoreLines.isEmpty());
    // The error comes back in the result rather than as a shown message.
    EXPECT_TRUE(window.messages.empty());
    EXPECT_FALSE(window.backup.active());
    EXPECT_FALSE(QFileInfo::exists(data + "/b.FBK"));
}

TEST_F(BackupCycleTest, ABackupThatCannotBeDeletedStaysSilently)
{
    const QString data = dataFolder();
    test_support::createDatabase(data + "/b.QDX", 20);
    window.select(data, "b.QDX");
    // While the completion message is open, something else takes the backup's name.
    window.onMessage = [&] {
        QFile::remove(data + "/b.FBK");
        QDir(data).mkdir("b.FBK");
        writeFile(data + "/b.FBK/keep", "x");
    };

    BackupCycle(window).run();

    // A folder holding a file cannot be removed as the backup. The press still ends as usual, with
    // no second message.
    EXPECT_TRUE(QFileInfo(data + "/b.FBK").isDir());
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.buttonStates, (std::vector<bool>{false, true}));
}

}  // namespace
