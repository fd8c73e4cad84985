#include "maintenance/BackupCycle.h"
#include "maintenance/CycleRecord.h"
#include "maintenance/OwnShare.h"
#include "maintenance/ServiceError.h"
#include "platform/LockedFile.h"

#include "CycleTestSupport.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

using namespace maintenance;
using namespace cycle_test;
using test_support::writeFile;

namespace {

// The cycle takes its database from the press to the end, refuses what it cannot
// do safely, and leads back from an interrupted cycle; against the real server.
class CycleOwnershipTest : public BackupCycleTest {
protected:
    const QString data = dataFolder();
    const QString database = data + "/b.QDX";
    const QString backup = data + "/b.FBK";

    void SetUp() override
    {
        test_support::createDatabase(database, 300, 8192);
        window.select(data, "b.QDX");
    }

    // Runs a press; the message of the error it ends with, empty when none.
    QString press()
    {
        result = BackupCycle(window).run();
        return result.error ? result.message : QString();
    }

    // The text of the last message shown, so that a press that showed none fails its
    // check instead of reading past the end.
    QString lastMessage() const
    {
        return window.messages.empty() ? QStringLiteral("(no message)") : window.messages.back().text;
    }

    CycleResult result;  // of the last press

    void expectWholeAndOnline()
    {
        EXPECT_EQ(test_support::countRows(database), 300);
        EXPECT_EQ(test_support::sumOfIds(database), 300 * 301 / 2);
        EXPECT_EQ(test_support::shutdownModeOf(database), ShutdownMode::Normal);
    }

    // Nothing beside the database: no backup, no record of a cycle, no scratch
    // database; at most the share of this server that a cycle measured.
    void expectNothingLeftBeside()
    {
        QStringList entries = QDir(data).entryList(QDir::Files | QDir::Hidden);
        entries.removeOne(maintenance::KeptShare::kFileName);
        EXPECT_EQ(entries, QStringList{"b.QDX"});
    }
};

TEST_F(CycleOwnershipTest, APressBesideAnotherConnectionIsRefusedBeforeAnythingIsWritten)
{
    test_support::OpenAttachment other(database);

    const QString error = press();

    EXPECT_TRUE(error.startsWith("La base " + database + " est ouverte par une autre connexion"))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith("database shutdown unsuccessful")) << error.toStdString();
    EXPECT_EQ(result.ending, CycleEnding::Refused);
    EXPECT_TRUE(window.backupLines.isEmpty());
    expectNothingWritten(window.backup);
    expectNothingLeftBeside();
    expectWholeAndOnline();
}

// While the cycle holds the database, a writer that is not the administrator is
// refused with the server's error; the database comes back online at the end. Where
// the server counts a refused attempt as an attachment and a transaction (Classic,
// where each attempt opens the database in a process of its own), the attempt
// cannot be told from a write by the header, and the cycle stops with the database
// whole rather than risk it.
TEST_F(CycleOwnershipTest, AWriterIsRefusedWhileTheCycleHoldsTheDatabase)
{
    test_support::createLogin(test_support::kWriter, database);
    QString writerOutput;
    window.onProcessMessages = [&] {
        if (window.messagesProcessed == 1)
            writerOutput = test_support::runIsqlAs("insert into ITEMS values (1000, 'x', 1); commit;", database,
                                                   test_support::kWriter);
    };

    const QString error = press();

    EXPECT_TRUE(writerOutput.contains("database " + database + " shutdown")) << writerOutput.toStdString();
    if (error.isEmpty()) {
        EXPECT_EQ(lastMessage(), kCompletion);
    } else {
        EXPECT_TRUE(error.startsWith("Une connexion s'est ouverte sur la base " + database)) << error.toStdString();
        EXPECT_TRUE(window.restoreLines.isEmpty());
    }
    expectWholeAndOnline();
    expectNothingLeftBeside();
}

// Between the phases the one attachment that single-user maintenance admits is
// free: an administrator who comes, writes and goes then must not lose the write.
TEST_F(CycleOwnershipTest, AWriteBetweenThePhasesStopsTheCycleWithTheDatabaseWhole)
{
    window.onProcessMessages = [&] {
        if (window.messagesProcessed == 1)
            test_support::runIsql("insert into ITEMS values (1000, 'between', 1); commit;", "localhost:" + database);
    };

    const QString error = press();

    // The server may still be closing the writer's attachment when the cycle asks
    // for the full shutdown: the refusal then carries the server's words as well.
    EXPECT_TRUE(error.startsWith("Une connexion s'est ouverte sur la base " + database
                                 + " juste après sa sauvegarde : la base est intacte et rendue à l'application, la "
                                   "sauvegarde est supprimée ; relancez quand la base sera libre."))
        << error.toStdString();
    EXPECT_EQ(result.ending, CycleEnding::Refused);
    EXPECT_EQ(test_support::countRows(database), 301);
    EXPECT_EQ(test_support::shutdownModeOf(database), ShutdownMode::Normal);
    EXPECT_TRUE(window.restoreLines.isEmpty());
    expectNothingLeftBeside();
}

TEST_F(CycleOwnershipTest, AnotherCycleOnTheSameDatabaseRefusesThePress)
{
    platform::LockedFile otherCopy(data + "/.B.FBK.cycle");
    ASSERT_EQ(otherCopy.state(), platform::LockedFile::State::Held);

    EXPECT_EQ(press(), QString());

    EXPECT_EQ(result.ending, CycleEnding::Refused);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "La base " + database
                                           + " est déjà en cours de reconstruction (par une autre "
                                             "copie de l'outil ou un autre utilisateur) : attendez la fin de cette "
                                             "reconstruction, puis relancez.");
    EXPECT_EQ(window.messages[0].icon, CycleMessage::Icon::Error);
    EXPECT_TRUE(window.buttonStates.empty());
    expectNothingWritten(window.backup);
    expectWholeAndOnline();
}

// The record holds the database from the press to the end: a cycle with nothing
// left to tell may go on (a rebuild follows the answer Oui), and only its end lets
// another copy of the tool, or --rebuild, take the database.
TEST(CycleOwnershipRecord, IsHeldFromThePressToTheEndOfTheCycle)
{
    using State = platform::LockedFile::State;
    const test_support::TempFolder folder;
    const CyclePaths paths{folder.file("b.QDX"), folder.file("b.FBK")};
    auto cycle = std::make_unique<CycleRecord>(paths);
    ASSERT_EQ(cycle->state(), State::Held);
    cycle->write({CycleRecord::Phase::Backup, paths.databaseFile, {}});

    cycle->clear();
    EXPECT_EQ(cycle->read().phase, CycleRecord::Phase::None);
    EXPECT_EQ(CycleRecord(paths).state(), State::Busy);
    cycle->write({CycleRecord::Phase::Restore, paths.databaseFile, {}});
    EXPECT_EQ(CycleRecord(paths).state(), State::Busy);
    EXPECT_EQ(cycle->read().phase, CycleRecord::Phase::Restore);
    cycle->clear();

    const QString path = cycle->path();
    cycle.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(CycleRecord(paths).state(), State::Held);
}

// This server restores a backup cut short either without any error, where the
// counts of the restore's lines against the backup's catch it, or with an error
// once the database is dropped; either way the backup stays.
TEST_F(CycleOwnershipTest, ABackupCutShortBetweenThePhasesIsCaughtAndKept)
{
    window.onProcessMessages = [&] {
        if (window.messagesProcessed == 1)
            QFile::resize(backup, QFileInfo(backup).size() / 2);
    };

    const QString error = press();

    EXPECT_TRUE(error.startsWith("La restauration de la base " + database) || error.startsWith("La vérification"))
        << error.toStdString();
    EXPECT_TRUE(error.contains(backup)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(backup));
    EXPECT_TRUE(window.messages.empty());
    CycleRecord record({database, backup});
    EXPECT_THAT(record.read().phase, testing::AnyOf(CycleRecord::Phase::CheckFailed, CycleRecord::Phase::Restore));
}

// A restore that fails before it touches the database leaves it whole: it goes
// back to its users and the backup, which nobody needs, goes.
TEST_F(CycleOwnershipTest, ARestoreRefusedAtItsStartGivesTheDatabaseBack)
{
    window.onProcessMessages = [&] {
        if (window.messagesProcessed == 1)
            writeFile(backup, "no backup at all");
    };

    const QString error = press();

    EXPECT_TRUE(error.startsWith("La restauration de la base " + database
                                 + " a échoué avant de la remplacer : la base est intacte et rendue à l'application, "
                                   "la sauvegarde "
                                 + backup + " est supprimée ; relancez quand la base sera libre.\r\n"))
        << error.toStdString();
    expectWholeAndOnline();
    expectNothingLeftBeside();
}

struct Leftover {
    const char* name;
    std::function<void(const QString& database, const QString& backup)> prepare;
};

TEST_F(CycleOwnershipTest, ABackupBesideAnIntactDatabaseGoesOnlyWhenTheUserSaysSo)
{
    writeFile(backup, "left by an interrupted operation");

    EXPECT_EQ(press(), QString());
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(window.questions[0].text, "Une sauvegarde laissée par une opération interrompue existe (" + backup
                                            + ") et la base " + database
                                            + " est intacte. Supprimer cette sauvegarde et reconstruire la base ?");
    EXPECT_EQ(readFile(backup), "left by an interrupted operation");
    EXPECT_TRUE(window.backupLines.isEmpty());
    EXPECT_EQ(result.ending, CycleEnding::Declined);
    EXPECT_EQ(result.message, window.questions[0].text);
    EXPECT_EQ(result.keptBackup, backup);

    window.answers = {true};
    EXPECT_EQ(press(), QString());
    EXPECT_EQ(result.ending, CycleEnding::Rebuilt);
    EXPECT_EQ(lastMessage(), kCompletion);
    EXPECT_EQ(test_support::pageSize(database), 4096);
    expectWholeAndOnline();
    expectNothingLeftBeside();
}

// An interrupted cycle may leave the database missing, damaged or half restored
// beside its complete backup: the press offers to restore it from that backup.
TEST_F(CycleOwnershipTest, ADatabaseLeftUnfinishedIsRestoredFromItsBackupWhenTheUserSaysSo)
{
    const Leftover cases[] = {
        {"missing", [](const QString& db, const QString&) { QFile::remove(db); }},
        {"damaged", [](const QString& db, const QString&) { writeFile(db, "no database"); }},
        {"left by a restore in single-user maintenance",
         [](const QString& db, const QString& fbk) {
             test_support::setShutdownMode(db, ShutdownMode::Single);
             CycleRecord record({db, fbk});
             record.write({CycleRecord::Phase::Restore, db, {{"NOTES", 1}, {"ITEMS", 300}}});
         }},
    };
    for (const Leftover& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::backUpDatabase(database, backup);
        c.prepare(database, backup);
        window.questions.clear();

        EXPECT_EQ(press(), QString());
        ASSERT_EQ(window.questions.size(), 1u);
        EXPECT_EQ(window.questions[0].text, "La base " + database
                                                + " est absente, endommagée ou inachevée "
                                                  "(restauration interrompue). Une sauvegarde existe ("
                                                + backup + ") : restaurer la base à partir de cette sauvegarde ?");
        EXPECT_TRUE(QFileInfo::exists(backup));

        window.answers = {true};
        EXPECT_EQ(press(), QString());
        EXPECT_EQ(result.ending, CycleEnding::Restored);
        EXPECT_EQ(lastMessage(), "La base " + database + " est restaurée à partir de la sauvegarde " + backup
                                     + ", qui est supprimée.");
        expectWholeAndOnline();
        expectNothingLeftBeside();
    }
}

// The tool or the machine stopped while the cycle held the database: the next
// press gives it back to the application, which could not connect until then.
TEST_F(CycleOwnershipTest, ADatabaseLeftTakenIsGivenBackAtTheNextPress)
{
    test_support::setShutdownMode(database, ShutdownMode::Single);
    {
        CycleRecord record({database, backup});
        record.write({CycleRecord::Phase::Backup, database, {}});
    }

    EXPECT_EQ(press(), QString());

    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text,
              "La base " + database
                  + " était restée réservée à une reconstruction "
                    "interrompue : l'application ne pouvait pas s'y connecter jusqu'ici. Elle lui "
                    "est rendue ; appuyez de nouveau sur Backup pour la reconstruire.");
    EXPECT_EQ(window.messages[0].icon, CycleMessage::Icon::Information);
    expectWholeAndOnline();
    expectNothingLeftBeside();
}

// A backup is offered only to the database whose exact name it bears: another
// spelling's backup beside a damaged database is not restored over it.
TEST_F(CycleOwnershipTest, AnotherSpellingsBackupIsNeverOffered)
{
    test_support::backUpDatabase(database, data + "/B.FBK");
    writeFile(database, "no database");

    EXPECT_FALSE(press().isEmpty());

    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(result.ending, CycleEnding::Failed);
    EXPECT_EQ(readFile(database), "no database");
    EXPECT_TRUE(QFileInfo::exists(data + "/B.FBK"));
}

// The tool stopped during a restore that the server then finished: the database
// reads, but it is offered to remove the backup only once the server's own count of
// each table's records matches what the record kept of the backup. Otherwise the
// question offers to restore again, and its default keeps everything.
TEST_F(CycleOwnershipTest, ARestoreLeftToTheServerIsCountedBeforeItsBackupIsOffered)
{
    const struct {
        const char* name;
        TableCounts kept;
        QString questionStart;
    } cases[] = {
        {"counts match", {{"NOTES", 1}, {"ITEMS", 300}}, "Une sauvegarde laissée par une opération interrompue"},
        {"a count differs", {{"NOTES", 1}, {"ITEMS", 301}}, "La restauration de la base " + database},
        {"a table is missing", {{"ITEMS", 300}}, "La restauration de la base " + database},
    };
    test_support::backUpDatabase(database, backup);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CycleRecord({database, backup}).write({CycleRecord::Phase::Restore, database, c.kept});
        window.questions.clear();

        EXPECT_EQ(press(), QString());

        ASSERT_EQ(window.questions.size(), 1u);
        EXPECT_TRUE(window.questions[0].text.startsWith(c.questionStart)) << window.questions[0].text.toStdString();
        EXPECT_EQ(result.ending, CycleEnding::Declined);
        EXPECT_EQ(result.keptBackup, backup);
        expectWholeAndOnline();
    }
}

// A record of a cycle stopped during its backup says the backup is incomplete: it
// is offered as a way back only with a question that says so.
TEST_F(CycleOwnershipTest, AnIncompleteBackupIsOfferedOnlyAsSuch)
{
    test_support::backUpDatabase(database, backup);
    QFile::resize(backup, QFileInfo(backup).size() / 2);
    CycleRecord({database, backup}).write({CycleRecord::Phase::Backup, database, {}});
    writeFile(database, "no database");

    EXPECT_EQ(press(), QString());

    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_TRUE(window.questions[0].text.contains("elle est incomplète")) << window.questions[0].text.toStdString();
    EXPECT_EQ(readFile(database), "no database");
    EXPECT_TRUE(QFileInfo::exists(backup));
}

// The lock holds through a rebuild that follows the answer Oui: another cycle,
// started at each phase, finds the database taken.
TEST_F(CycleOwnershipTest, AResumedRebuildKeepsTheDatabaseTakenToItsEnd)
{
    writeFile(backup, "left by an interrupted operation");
    window.answers = {true};
    std::vector<CycleResult> others;
    window.onProcessMessages = [&] {
        RecordingWindow other;
        other.select(data, "b.QDX");
        others.push_back(BackupCycle(other).run());
    };

    EXPECT_EQ(press(), QString());

    EXPECT_EQ(result.ending, CycleEnding::Rebuilt);
    ASSERT_EQ(others.size(), 2u);
    for (const CycleResult& other : others) {
        EXPECT_EQ(other.ending, CycleEnding::Refused);
        EXPECT_TRUE(other.message.contains("est déjà en cours de reconstruction")) << other.message.toStdString();
    }
    expectWholeAndOnline();
    expectNothingLeftBeside();
}

// A database without any table: a backup that names no table is right, and the
// check lets the rebuild through once the server counts no table either.
TEST(CycleOfAnEmptyDatabase, IsRebuiltThoughItsBackupNamesNoTable)
{
    const test_support::TempFolder folder;
    const QString data = folder.subFolder("data");
    test_support::createDatabaseWithoutTables(data + "/e.QDX");
    RecordingWindow window;
    window.select(data, "e.QDX");

    const CycleResult result = BackupCycle(window).run();

    EXPECT_EQ(result.ending, CycleEnding::Rebuilt) << result.message.toStdString();
    EXPECT_EQ(test_support::pageSize(data + "/e.QDX"), 4096);
}

// Only the database file itself is rebuilt and nothing is written through a link:
// what is planted at the database's or the backup's name is refused, untouched.
TEST(CycleOfWhatIsNoDatabase, IsRefusedBeforeAnythingIsSent)
{
    const struct {
        const char* name;
        const char* plantedAt;  // the database's name, or the backup's
        std::function<void(const QString& path, const QString& elsewhere)> plant;
        QString messageStart;
    } cases[] = {
        {"the database is a link", "b.QDX",
         [](const QString& path, const QString& elsewhere) { QFile::link(elsewhere, path); }, "Le fichier "},
        {"the database is a FIFO", "b.QDX",
         [](const QString& path, const QString&) { ::mkfifo(QFile::encodeName(path).constData(), 0660); },
         "Le fichier "},
        {"the backup's name is a link", "b.FBK",
         [](const QString& path, const QString& elsewhere) { QFile::link(elsewhere, path); },
         "L'emplacement de la sauvegarde "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempFolder folder;
        const QString data = folder.subFolder("data");
        const QString elsewhere = folder.file("elsewhere.QDX");
        test_support::createDatabase(elsewhere, 10);
        if (QString(c.plantedAt) == "b.FBK")
            test_support::createDatabase(data + "/b.QDX", 10);
        c.plant(data + "/" + c.plantedAt, elsewhere);
        RecordingWindow window;
        window.select(data, "b.QDX");

        const CycleResult result = BackupCycle(window).run();

        EXPECT_EQ(result.ending, CycleEnding::Refused);
        EXPECT_TRUE(result.message.startsWith(c.messageStart)) << result.message.toStdString();
        EXPECT_TRUE(window.backupLines.isEmpty());
        EXPECT_EQ(test_support::pageSize(elsewhere), 8192);
        EXPECT_EQ(test_support::shutdownModeOf(elsewhere), ShutdownMode::Normal);
    }
}

// The backup is the whole database: while it exists, and after the cycle, nothing
// the cycle made beside the database can be read by users outside the folder's group,
// whatever the server's umask.
TEST_F(CycleOwnershipTest, NothingTheCycleMakesCanBeReadByOthers)
{
    QStringList readable;
    auto lookForReadable = [&] {
        for (const QFileInfo& entry : QDir(data).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (entry.permissions() & (QFile::ReadOther | QFile::WriteOther))
                readable << entry.fileName();
        }
    };
    window.onProcessMessages = lookForReadable;

    EXPECT_EQ(press(), QString());
    lookForReadable();

    EXPECT_EQ(result.ending, CycleEnding::Rebuilt);
    EXPECT_EQ(window.messagesProcessed, 2);
    EXPECT_TRUE(readable.isEmpty()) << readable.join(", ").toStdString();
}

}  // namespace
