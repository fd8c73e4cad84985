/*
 * Runs whole presses of the main window against a test database created in a DATA folder below a
 * temporary working directory. Each test selects a .QDX entry, clicks the button and then checks
 * the database, the two logs, the backup file beside the database and the boxes that a
 * MessageBoxAnswerer recorded. betweenThePhases hooks into the backup log to act at the moment the
 * backup phase ends, which lets tests damage the backup, close the window or count paints in
 * between.
 */
#include "app/LogMemo.h"
#include "app/ShellList.h"
#include "app/U_Backup_donne.h"
#include "platform/ApplicationTitle.h"

#include "app/Application.h"
#include "support/ApplicationEnvironment.h"
#include "support/PaintCounter.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/WindowTestSupport.h"
#include "support/WorkingDirectory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using test_support::TempFolder;
using test_support::WorkingDirectory;
using namespace app;

namespace {

// The program's own kind of application object, for every test of this program:
// errors leaving event handlers reach its error box.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<Application>("window_cycle_tests");

// This is the completion box's text, compared exactly.
const QString kCompletion = QStringLiteral("backup et restore terminier ............");

// Server lines, then the one empty line that ends a phase.
void expectOnePhaseOfLines(const QStringList& lines)
{
    // A phase needs at least one server line plus the empty line that ends it, and only that last
    // line may be empty.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.last().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_FALSE(lines[i].isEmpty()) << "line " << i;
}

class WindowCycleTest : public ::testing::Test {
protected:
    // Runs `action` once, between the phases: when the empty line that ends the
    // backup's output reaches its log, the server has finished the backup.
    void betweenThePhases(std::function<void()> action)
    {
        // The connection lasts as long as the fixture, so every empty line runs action again. Each
        // test that uses it presses only once.
        QObject::connect(backupLog, &LogMemo::lineAppended, backupLog,
                         [action = std::move(action)](const QString& line) {
                             if (line.isEmpty())
                                 action();
                         });
    }

    // Shows the window, which lists the data folder as it is now.
    void start() { showAndActivate(window); }

    void press() { QTest::mouseClick(button, Qt::LeftButton); }
    // ASSERT_TRUE in a helper ends only the helper, not the test that called it.
    void select(const QString& fileName) { ASSERT_TRUE(clickEntry(*list, fileName)) << fileName.toStdString(); }

    // Members are built in declaration order: the folder and DATA first, then the working
    // directory change, then the answerer, then the window. The window is therefore constructed in
    // the right directory with its boxes already recorded, and it is destroyed before the
    // answerer.
    TempFolder root;
    // The folder name is uppercase, which MainWindowTest's lowercase "data" complements.
    const QString data = root.subFolder("DATA");
    WorkingDirectory inRoot{root.path()};
    MessageBoxAnswerer answerer;
    TFBackup_donne window;
    // These pointers are looked up once, when the fixture is built, and are null if an object name
    // changes.
    TShellList* list = window.findChild<TShellList*>("ElShellList1");
    QAbstractButton* button = window.findChild<QAbstractButton*>("cxButton28");
    LogMemo* backupLog = window.findChild<LogMemo*>("cxMemo1");
    LogMemo* restoreLog = window.findChild<LogMemo*>("cxMemo2");
};

class WindowCycleWithDatabaseTest : public WindowCycleTest {
protected:
    void SetUp() override
    {
        // Before any press the database holds 250 rows and has a page size of 8192, as the refusal
        // test later confirms.
        test_support::createDatabase(data + "/b.QDX", 250, 8192);
        start();
    }
};

TEST_F(WindowCycleWithDatabaseTest, APressRebuildsTheSelectedDatabaseAndASecondLogsBelow)
{
    select("b.QDX");
    press();

    // After the rebuild the page size is 4096, while the row count and the id sum, 250 * 251 / 2 =
    // 31375, are unchanged. The b.FBK backup is gone.
    EXPECT_EQ(test_support::pageSize(data + "/b.QDX"), 4096);
    EXPECT_EQ(test_support::countRows(data + "/b.QDX"), 250);
    EXPECT_EQ(test_support::sumOfIds(data + "/b.QDX"), 250 * 251 / 2);
    EXPECT_FALSE(QFileInfo::exists(data + "/b.FBK"));
    expectOnePhaseOfLines(backupLog->lines());
    expectOnePhaseOfLines(restoreLog->lines());
    EXPECT_TRUE(button->isEnabled());
    // A successful press shows only the completion box, with an empty caption and the question
    // icon.
    ASSERT_EQ(answerer.boxes.size(), 1u);
    const RecordedBox& done = answerer.boxes[0];
    EXPECT_EQ(done.text, kCompletion);
    EXPECT_EQ(done.caption, QString());
    EXPECT_EQ(done.icon, QMessageBox::Question);
    EXPECT_EQ(done.owner, &window);
    EXPECT_TRUE(done.modal);

    const QStringList firstBackup = backupLog->lines();
    const QStringList firstRestore = restoreLog->lines();
    press();

    EXPECT_EQ(answerer.boxes.size(), 2u);
    // The second press appends below the first: the earlier lines stay as a prefix and a complete
    // new phase follows them in each log.
    EXPECT_EQ(backupLog->lines().mid(0, firstBackup.size()), firstBackup);
    EXPECT_EQ(restoreLog->lines().mid(0, firstRestore.size()), firstRestore);
    expectOnePhaseOfLines(backupLog->lines().mid(firstBackup.size()));
    expectOnePhaseOfLines(restoreLog->lines().mid(firstRestore.size()));
    EXPECT_FALSE(QFileInfo::exists(data + "/b.FBK"));
    EXPECT_EQ(test_support::countRows(data + "/b.QDX"), 250);
}

TEST_F(WindowCycleWithDatabaseTest, APressWithoutSelectionIsRefusedWithoutBlockingTheWindow)
{
    // No entry is selected, so the press is refused.
    press();

    ASSERT_EQ(answerer.boxes.size(), 1u);
    const RecordedBox& refusal = answerer.boxes[0];
    EXPECT_EQ(refusal.text, "Sélectionnez la base de données de Travail");
    EXPECT_EQ(refusal.caption, "Erreur");
    EXPECT_EQ(refusal.icon, QMessageBox::Critical);
    // The refusal has no owner, stays on top, is not modal and blocks no window. Focus is sent to
    // the list and the database is untouched, still at page size 8192.
    EXPECT_EQ(refusal.owner, nullptr);
    EXPECT_TRUE(refusal.topmost);
    EXPECT_FALSE(refusal.modal);
    EXPECT_FALSE(refusal.otherWindowsBlocked);
    EXPECT_EQ(window.focusWidget(), list);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(backupLog->lines().isEmpty());
    EXPECT_TRUE(restoreLog->lines().isEmpty());
    EXPECT_EQ(test_support::pageSize(data + "/b.QDX"), 8192);
}

TEST_F(WindowCycleWithDatabaseTest, WhileTheRefusalIsOpenTheButtonStillWorks)
{
    bool pressedAgain = false;
    // whileOpen runs while a box is open. The flag lets only the first refusal press again,
    // because the second refusal calls whileOpen too and would otherwise press without end.
    answerer.whileOpen = [&](QMessageBox&) {
        if (!pressedAgain) {
            pressedAgain = true;
            press();
        }
    };

    press();

    EXPECT_EQ(answerer.boxes.size(), 2u);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(WindowCycleWithDatabaseTest, AnUnreachableServerShowsItsErrorAndGivesTheButtonBack)
{
    // The test expects this server name to be unreachable.
    window.serverName = "127.0.0.1/1";
    select("b.QDX");
    press();

    ASSERT_EQ(answerer.boxes.size(), 1u);
    const RecordedBox& error = answerer.boxes[0];
    EXPECT_GT(error.text.size(), 1);
    // By the full-stop rule, the text ends in a character at or before "." in code-point order,
    // such as the added full stop.
    EXPECT_TRUE(error.text.back() <= QChar(u'.')) << error.text.toStdString();
    EXPECT_EQ(error.caption, platform::applicationTitle());
    EXPECT_EQ(error.caption, "window_cycle_tests");
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.owner, &window);
    EXPECT_TRUE(error.modal);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(backupLog->lines().isEmpty());
    EXPECT_TRUE(restoreLog->lines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(data + "/b.FBK"));
}

// A check that fails after the restore keeps the backup and says so; the button
// comes back once the user has seen the error.
TEST_F(WindowCycleWithDatabaseTest, AFailedCheckKeepsTheBackupFileAndTheBackupLog)
{
    select("b.QDX");
    // Halving the backup between the phases damages it, so the check after the restore fails. The
    // error names the backup's path, and the file is kept.
    betweenThePhases([&] { QFile::resize(data + "/b.FBK", QFileInfo(data + "/b.FBK").size() / 2); });
    press();

    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes[0].caption, "window_cycle_tests");
    EXPECT_TRUE(answerer.boxes[0].text.contains(data + "/b.FBK")) << answerer.boxes[0].text.toStdString();
    expectOnePhaseOfLines(backupLog->lines());
    EXPECT_GT(QFileInfo(data + "/b.FBK").size(), 0);
    EXPECT_TRUE(button->isEnabled());
}

// While a press runs, closing the window waits for the press to end and its box
// to be seen, and the list's delete command does nothing.
TEST_F(WindowCycleWithDatabaseTest, ClosingAndDeletingWaitForTheEndOfThePress)
{
    select("b.QDX");
    bool hiddenDuringThePress = true;
    betweenThePhases([&] {
        window.close();
        // A keyboard context menu event opens the list's menu, and its first action is then
        // triggered while the press is still running.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), list->mapToGlobal(QPoint()));
        QCoreApplication::sendEvent(list, &menuKey);
        list->findChild<QMenu*>()->actions().value(0)->trigger();
        QCoreApplication::processEvents();
        hiddenDuringThePress = !window.isVisible();
    });

    press();

    // The window was still visible inside the callback, and it is hidden only after the press and
    // its box have finished.
    EXPECT_FALSE(hiddenDuringThePress);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, kCompletion);
    expectOnePhaseOfLines(restoreLog->lines());
    EXPECT_TRUE(QFileInfo::exists(data + "/b.QDX"));
    EXPECT_FALSE(window.isVisible());
}

// A backup left beside an intact database: the window asks, with Oui and Non,
// whether to remove it and rebuild; Non changes nothing.
TEST_F(WindowCycleWithDatabaseTest, ALeftoverBackupIsRemovedOnlyAfterTheQuestion)
{
    {
        // The inner scope closes the file, so its content is written before the press.
        QFile file(data + "/b.FBK");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left over");
    }
    select("b.QDX");
    QString buttons;
    // Collects every button text and the default button of the question while it is open.
    answerer.whileOpen = [&](QMessageBox& box) {
        for (QAbstractButton* choice : box.buttons())
            buttons += choice->text() + " ";
        if (box.defaultButton())
            buttons += "default " + box.defaultButton()->text();
    };

    press();

    ASSERT_EQ(answerer.boxes.size(), 1u);
    const RecordedBox& question = answerer.boxes[0];
    EXPECT_TRUE(question.text.endsWith("Supprimer cette sauvegarde et reconstruire la base ?"));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.owner, &window);
    EXPECT_TRUE(question.modal);
    EXPECT_TRUE(buttons.contains("Oui")) << buttons.toStdString();
    EXPECT_TRUE(buttons.contains("default Non")) << buttons.toStdString();
    EXPECT_TRUE(button->isEnabled());
    // With no answers queued, the question was answered so that the backup stayed in place and
    // nothing ran.
    EXPECT_TRUE(backupLog->lines().isEmpty());
    QFile backup(data + "/b.FBK");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), "left over");

    // Yes is queued for the next press's question, so the backup is removed and the cycle runs to
    // completion.
    answerer.answers = {QMessageBox::Yes};
    press();
    EXPECT_EQ(answerer.boxes.back().text, kCompletion);
    EXPECT_FALSE(QFileInfo::exists(data + "/b.FBK"));
}

using test_support::PaintCounter;

// The first line is painted at once; later ones at most every few tens of
// milliseconds, the last ones at the latest when events run again.
TEST_F(WindowCycleWithDatabaseTest, TheBackupLogIsPaintedWhileItRunsAndShowsItsLastLineAfterwards)
{
    select("b.QDX");
    PaintCounter counter;
    backupLog->installEventFilter(&counter);
    int paintsDuringBackup = -1;
    qsizetype linesDuringBackup = -1;
    // Samples the paint count and the line count at the end of the backup phase, before the
    // restore starts.
    betweenThePhases([&] {
        paintsDuringBackup = counter.paints;
        linesDuringBackup = backupLog->lines().size();
    });

    press();

    EXPECT_GT(linesDuringBackup, 2);
    EXPECT_GE(paintsDuringBackup, 1);
    // After the press the log shows its last line, whose index is the line count minus one.
    EXPECT_EQ(backupLog->lastVisibleLine(), backupLog->lines().size() - 1);
}

}  // namespace
