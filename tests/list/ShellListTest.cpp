/*
 * Widget tests of TShellList, a list of database files in a chosen folder: filling from
 * setCustomFolder, focus and selection under mouse and key events, scrolling, the context menu
 * with its single delete action, the delete confirmation and failure boxes, and the painted
 * colours. Events are built by hand and delivered with QCoreApplication::sendEvent, so each
 * reaches the list or its viewport at once and its effect can be checked on the next line. Each
 * test makes its own files in the fixture's TempFolder; AnsweringList stands in for the message
 * boxes where a test must choose the answer itself.
 */
#include "app/ShellList.h"

#include "ListFiles.h"
#include "support/ApplicationEnvironment.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace list_test;
using test_support::touch;
using namespace app;

namespace {

// Registers the QApplication environment during static initialization; the variable is kept only
// for that side effect.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<QApplication>("list_tests");

QStringList namesOf(const TShellList& list)
{
    QStringList names;
    for (int row = 0; row < list.count(); ++row)
        names << list.entry(row).fileName;
    return names;
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // A release holds no button and every other event holds the button it reports; the position is
    // given both local and mapped to global.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

void click(TShellList& list, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Mouse events go to the viewport, which is what receives mouse input in a scroll area.
    sendMouse(list.viewport(), QEvent::MouseButtonPress, pos, Qt::LeftButton, modifiers);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, pos, Qt::LeftButton, modifiers);
}

void clickRow(TShellList& list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    click(list, list.rowRect(row).center(), modifiers);
}

void doubleClickRow(TShellList& list, int row)
{
    const QPoint pos = list.rowRect(row).center();
    // Press, release, double click, release: the sequence a real double click delivers.
    click(list, pos);
    sendMouse(list.viewport(), QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::NoModifier);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoModifier);
}

// A right button press followed by the context-menu request it brings.
void rightClick(TShellList& list, QPoint pos)
{
    sendMouse(list.viewport(), QEvent::MouseButtonPress, pos, Qt::RightButton, Qt::NoModifier);
    // The menu request comes between press and release, at the same position.
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(list.viewport(), &request);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, pos, Qt::RightButton, Qt::NoModifier);
}

void pressMenuKey(TShellList& list, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sent to the list itself rather than its viewport; a keyboard request carries no useful
    // position, so the list must place the menu itself.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), list.mapToGlobal(QPoint()), modifiers);
    QCoreApplication::sendEvent(&list, &request);
}

void pressKey(TShellList& list, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Both press and release are sent, as for a real key.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&list, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(&list, &release);
}

QMenu* menuOf(const TShellList& list)
{
    // Null when the list has no QMenu child; the tests take the first one found.
    return list.findChild<QMenu*>();
}

// While it lives, the process cannot open another file, so no folder can be opened.
class NoMoreFiles {
public:
    // dup(0) returns the lowest free descriptor; closing it again and lowering the soft limit to
    // that number leaves no free descriptor below the limit, so the next open fails. With 0 to 6
    // in use, dup gives 7 and the limit becomes 7. This relies on descriptor 0 being open.
    NoMoreFiles()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit limited = saved_;
        limited.rlim_cur = lowestFree;
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    // Restores the limits saved at construction.
    ~NoMoreFiles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

bool anyMessageBoxShown()
{
    // Only visible message boxes count.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
            return true;
    return false;
}

// Answers the delete confirmation without a message box and records what was asked.
class AnsweringList : public TShellList {
public:
    // Returned by every confirmation; true unless a test changes it.
    bool answer = true;
    // File names passed to confirmDelete, in call order.
    QStringList asked;
    // File names passed to reportDeleteFailure; empty when no delete failed.
    QStringList failures;

protected:
    bool confirmDelete(const QString& fileName) override
    {
        asked << fileName;
        return answer;
    }
    void reportDeleteFailure(const QString& fileName) override { failures << fileName; }
};

class ShellListTest : public ::testing::Test {
protected:
    // A data folder with the given files.
    QString dataFolder(const QStringList& files)
    {
        const QString folder = temp.subFolder("data");
        for (const QString& name : files)
            touch(folder + "/" + name);
        return folder;
    }

    // Numbered files.
    QString numberedFolder(int files)
    {
        QStringList names;
        // Zero-padded as r00 to r09, so name order equals number order and row i holds file i.
        for (int i = 0; i < files; ++i)
            names << QStringLiteral("r%1.QDX").arg(i, 2, 10, QChar('0'));
        return dataFolder(names);
    }

    template <typename List = TShellList>
    void shown(List& list, const QString& folder)
    {
        // Every test uses this size; the focus cases count four fully visible rows on it and the
        // pixel positions below depend on it.
        list.resize(281, 114);
        list.show();
        // Set after showing, so the fill happens on a visible widget.
        list.setCustomFolder(folder);
    }

    test_support::TempFolder temp;
};

void expectFocusOn(const TShellList& list, const QString& folder, int row)
{
    EXPECT_EQ(list.focusedRow(), row);
    // Without focus there must be neither a selected entry nor a display name.
    if (row < 0) {
        EXPECT_EQ(list.Selected(), nullptr);
        EXPECT_EQ(list.FocusedDisplayName(), QString());
        return;
    }
    // An ASSERT leaves only this helper, so a wrong pointer skips the name check but not the rest
    // of the test.
    ASSERT_EQ(list.Selected(), &list.entry(row));
    EXPECT_EQ(list.FocusedDisplayName(), folder + "/" + list.entry(row).fileName);
}

}  // namespace

TEST_F(ShellListTest, ShowsDatabaseFilesInNameOrderWithoutFocus)
{
    // Same names as the listing test: the list must show exactly what the listing keeps, in its
    // order.
    const QString folder = dataFolder({"a.QDX", "b.qdx", "c.Qdx", "d.QDX.old", "e.QDXX", "f.txt", ".g.QDX"});
    temp.subFolder("data/h.QDX");
    TShellList list;

    shown(list, folder);

    EXPECT_EQ(namesOf(list), (QStringList{".g.QDX", "a.QDX", "b.qdx", "c.Qdx"}));
    for (int row = 0; row < list.count(); ++row)
        EXPECT_EQ(list.entry(row).Text(), list.entry(row).fileName);
    EXPECT_EQ(list.customFolder(), folder);
    expectFocusOn(list, folder, -1);
    // No override cursor may be left after filling.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ShellListTest, ClickGivesFullPathAndNameWithExtension)
{
    const QString folder = dataFolder({"b.qdx"});
    TShellList list;
    shown(list, folder);

    clickRow(list, 0);

    EXPECT_EQ(list.FocusedDisplayName(), folder + "/b.qdx");
    ASSERT_NE(list.Selected(), nullptr);
    EXPECT_EQ(list.Selected()->Text(), "b.qdx");
}

TEST_F(ShellListTest, MissingFolderGivesEmptyListWithoutMessage)
{
    const QString folder = dataFolder({"a.QDX"});
    TShellList list;
    // An absent folder yields an empty list.
    shown(list, temp.file("absent"));
    EXPECT_EQ(list.count(), 0);

    list.setCustomFolder(folder);
    clickRow(list, 0);
    // Leaving a filled, focused list for an absent folder empties it and drops focus, still
    // without a message box.
    list.setCustomFolder(temp.file("absent"));

    EXPECT_EQ(list.count(), 0);
    expectFocusOn(list, folder, -1);
    EXPECT_FALSE(anyMessageBoxShown());
}

TEST_F(ShellListTest, FolderThatCannotBeOpenedKeepsPreviousEntries)
{
    const QString folder = dataFolder({"a.QDX"});
    const QString other = temp.subFolder("other");
    touch(other + "/x.QDX");
    TShellList list;
    shown(list, folder);
    clickRow(list, 0);

    {
        // The limits come back at the end of this scope, before the checks.
        NoMoreFiles noMoreFiles;
        list.setCustomFolder(other);
    }

    // The folder that cannot be opened changes nothing: entries, focus and customFolder stay as
    // before.
    EXPECT_EQ(namesOf(list), QStringList{"a.QDX"});
    expectFocusOn(list, folder, 0);
    EXPECT_EQ(list.customFolder(), folder);
    EXPECT_FALSE(anyMessageBoxShown());
}

TEST_F(ShellListTest, SettingSameFolderAgainChangesNothing)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    TShellList list;
    shown(list, folder);
    clickRow(list, 1);
    // The new file would show up only if the folder were listed again.
    touch(folder + "/c.QDX");

    list.setCustomFolder(folder);

    EXPECT_EQ(list.count(), 2);
    expectFocusOn(list, folder, 1);
}

TEST_F(ShellListTest, NewFillClearsFocus)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    const QString other = temp.subFolder("other");
    touch(other + "/z.QDX");
    TShellList list;
    shown(list, folder);
    clickRow(list, 1);

    list.setCustomFolder(other);

    EXPECT_EQ(namesOf(list), QStringList{"z.QDX"});
    // A new fill always starts without focus.
    expectFocusOn(list, other, -1);
}

TEST_F(ShellListTest, NeverRefreshesByItself)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    TShellList list;
    shown(list, folder);
    const QStringList before = namesOf(list);

    touch(folder + "/c.QDX");
    // The folder changes behind the list's back and events are processed; the list must keep its
    // old entries.
    ASSERT_TRUE(QFile::remove(folder + "/" + before[0]));
    QCoreApplication::processEvents();
    clickRow(list, 0);

    EXPECT_EQ(namesOf(list), before);
    // The entry of the removed file still gives that file's path.
    EXPECT_EQ(list.FocusedDisplayName(), folder + "/" + before[0]);
}

struct FocusCase {
    const char* name;
    std::function<void(TShellList&)> actions;
    int expectedRow;
};

// Ten entries, four rows fully visible.
TEST_F(ShellListTest, ClicksAndKeysMoveFocusAndSelection)
{
    // key, clickOn and then build the actions of the cases below; then runs a before b on the same
    // list.
    const auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [=](TShellList& list) { pressKey(list, k, m); };
    };
    const auto clickOn = [](int row, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [=](TShellList& list) { clickRow(list, row, m); };
    };
    const auto then = [](std::function<void(TShellList&)> a, std::function<void(TShellList&)> b) {
        return [=](TShellList& list) {
            a(list);
            b(list);
        };
    };
    // With four rows fully visible, Page Down from row 0 lands on 4 and Page Up from 9 on 5; Up or
    // Down without focus lands on row 0; keys the list takes no action on and right clicks leave
    // focus where it was.
    const FocusCase cases[] = {
        {"nothing", [](TShellList&) {}, -1},
        {"click", clickOn(2), 2},
        {"click on the left edge of a row", [](TShellList& l) { click(l, QPoint(1, l.rowRect(1).top() + 1)); }, 1},
        {"click again", then(clickOn(1), clickOn(1)), 1},
        {"ctrl+click on the selected entry", then(clickOn(1), clickOn(1, Qt::ControlModifier)), 1},
        {"ctrl+click on another entry", then(clickOn(1), clickOn(3, Qt::ControlModifier)), 3},
        {"double click", [](TShellList& l) { doubleClickRow(l, 2); }, 2},
        {"down without focus", key(Qt::Key_Down), 0},
        {"up without focus", key(Qt::Key_Up), 0},
        {"down", then(clickOn(1), key(Qt::Key_Down)), 2},
        {"up", then(clickOn(1), key(Qt::Key_Up)), 0},
        {"up at the top", then(clickOn(0), key(Qt::Key_Up)), 0},
        {"end", key(Qt::Key_End), 9},
        {"down at the end", then(key(Qt::Key_End), key(Qt::Key_Down)), 9},
        {"home", then(clickOn(3), key(Qt::Key_Home)), 0},
        {"page down", then(clickOn(0), key(Qt::Key_PageDown)), 4},
        {"page down near the end", then(key(Qt::Key_End), key(Qt::Key_PageDown)), 9},
        {"page up", then(key(Qt::Key_End), key(Qt::Key_PageUp)), 5},
        {"page up near the top", then(clickOn(2), key(Qt::Key_PageUp)), 0},
        {"enter", then(clickOn(1), key(Qt::Key_Return)), 1},
        {"backspace", then(clickOn(1), key(Qt::Key_Backspace)), 1},
        {"delete", then(clickOn(1), key(Qt::Key_Delete)), 1},
        {"F5", then(clickOn(1), key(Qt::Key_F5)), 1},
        {"ctrl+c", then(clickOn(1), key(Qt::Key_C, Qt::ControlModifier)), 1},
        {"ctrl+v", then(clickOn(1), key(Qt::Key_V, Qt::ControlModifier)), 1},
        {"ctrl+x", then(clickOn(1), key(Qt::Key_X, Qt::ControlModifier)), 1},
        {"letter", then(clickOn(1), key(Qt::Key_R)), 1},
        {"right click on another entry", then(clickOn(1), [](TShellList& l) { rightClick(l, l.textRect(2).center()); }),
         1},
        {"right click without focus", [](TShellList& l) { rightClick(l, l.textRect(2).center()); }, -1},
    };
    const QString folder = numberedFolder(10);
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list per case over the same folder, so no focus carries from one case to the
        // next.
        TShellList list;
        shown(list, folder);
        const QStringList before = namesOf(list);

        c.actions(list);

        expectFocusOn(list, folder, c.expectedRow);
        EXPECT_EQ(namesOf(list), before);
        // All ten files must still be in the folder, so no key, Delete included, removed one.
        EXPECT_EQ(readdirOrder(folder, before).size(), 10);
    }
}

namespace {

// Parent widget that records each key press reaching it.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

}  // namespace

TEST_F(ShellListTest, SwallowsKeysItTakesNoActionOn)
{
    const QString folder = dataFolder({"a.QDX"});
    KeyRecorder window;
    // Owned by window through its parent.
    TShellList* list = new TShellList(&window);
    list->resize(281, 114);
    window.show();
    list->setCustomFolder(folder);
    clickRow(*list, 0);

    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_F5})
        pressKey(*list, key);
    for (int key : {Qt::Key_C, Qt::Key_V, Qt::Key_X})
        pressKey(*list, key, Qt::ControlModifier);

    // The list consumed every key; none reached the parent.
    EXPECT_TRUE(window.keys.isEmpty());
    expectFocusOn(*list, folder, 0);
    EXPECT_TRUE(QFile::exists(folder + "/a.QDX"));
}

TEST_F(ShellListTest, FocusedRowIsScrolledIntoView)
{
    const QString folder = numberedFolder(10);
    TShellList list;
    shown(list, folder);

    pressKey(list, Qt::Key_End);
    // End scrolls until row 9 lies fully inside the viewport.
    EXPECT_TRUE(list.viewport()->rect().contains(list.rowRect(9)));

    pressKey(list, Qt::Key_Home);
    // Home scrolls back so that row 0 starts at the top.
    EXPECT_EQ(list.rowRect(0).top(), 0);
}

TEST_F(ShellListTest, ClickBelowEntriesChangesNothing)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    TShellList list;
    shown(list, folder);
    clickRow(list, 1);

    // A point below the second row, inside the viewport but on no entry.
    click(list, QPoint(100, 2 * TShellList::kRowHeight + 10));

    expectFocusOn(list, folder, 1);
}

TEST_F(ShellListTest, WheelScrollsThoughNoScrollBarIsShown)
{
    const QString folder = numberedFolder(10);
    TShellList list;
    shown(list, folder);

    const QPoint pos(100, 50);
    // An angle delta of -120 is one wheel notch towards the bottom.
    QWheelEvent wheel(QPointF(pos), QPointF(list.viewport()->mapToGlobal(pos)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list.viewport(), &wheel);

    // The value moves although both scroll bars stay hidden.
    EXPECT_GT(list.verticalScrollBar()->value(), 0);
    EXPECT_FALSE(list.verticalScrollBar()->isVisible());
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
}

TEST_F(ShellListTest, MenuOpensOnlyOnEntryText)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    TShellList list;
    shown(list, folder);
    QMenu* menu = menuOf(list);
    ASSERT_NE(menu, nullptr);

    // x 5 lies in the row but left of the right-aligned text, so the menu must stay closed.
    rightClick(list, QPoint(5, list.rowRect(0).center().y()));
    EXPECT_FALSE(menu->isVisible()) << "beside the text";
    rightClick(list, QPoint(100, 3 * TShellList::kRowHeight));
    EXPECT_FALSE(menu->isVisible()) << "below the entries";

    const QPoint onText = list.textRect(1).center();
    rightClick(list, onText);
    EXPECT_TRUE(menu->isVisible());
    // The menu opens at the click point in global coordinates, with its one action.
    EXPECT_EQ(menu->pos(), list.viewport()->mapToGlobal(onText));
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Supprimer");
    menu->hide();
}

TEST_F(ShellListTest, MenuKeyOpensMenuForFocusedEntryAtTopLeft)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    TShellList list;
    shown(list, folder);
    // Moved so that the expected top-left corner differs from the origin.
    list.move(100, 100);
    QMenu* menu = menuOf(list);

    pressMenuKey(list);
    EXPECT_FALSE(menu->isVisible()) << "no focused entry";

    clickRow(list, 1);
    // A modifier on the menu key keeps the menu closed.
    pressMenuKey(list, Qt::ShiftModifier);
    EXPECT_FALSE(menu->isVisible()) << "with a modifier";

    pressMenuKey(list);
    ASSERT_TRUE(menu->isVisible());
    // A menu opened from the keyboard appears at the list's top-left corner in global coordinates.
    EXPECT_EQ(menu->pos(), list.mapToGlobal(QPoint(0, 0)));
    menu->hide();
}

struct DeleteCase {
    const char* name;
    int focusedRow;  // -1: none
    int menuRow;     // entry the menu is opened on
    // Answer given to the confirmation.
    bool confirmed;
    bool fileGone;  // the file of the menu's entry no longer exists
    // Entries left after the action.
    int rowsLeft;
    int focusAfter;  // focused row afterwards
};

TEST_F(ShellListTest, DeleteFromMenuRemovesFileAndItsEntry)
{
    // Deleting the focused entry drops focus; deleting an entry above the focused one moves focus
    // up one row but keeps it on the same file; declining changes nothing.
    const DeleteCase cases[] = {
        {"focused entry", 1, 1, true, true, 2, -1},
        {"declined", 1, 1, false, false, 3, 1},
        {"entry before the focused one", 2, 0, true, true, 2, 1},
        {"entry after the focused one", 0, 2, true, true, 2, 0},
        {"no focused entry", -1, 1, true, true, 2, -1},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so one case's deletion does not affect the next.
        test_support::TempFolder own;
        const QString folder = own.subFolder("data");
        for (const char* name : {"a.QDX", "b.QDX", "c.QDX"})
            touch(folder + "/" + name);
        AnsweringList list;
        list.answer = c.confirmed;
        shown(list, folder);
        if (c.focusedRow >= 0)
            clickRow(list, c.focusedRow);
        // Taken before the delete, to check that focus stays on the same file afterwards.
        const QString focusedPath = list.FocusedDisplayName();
        const QString target = list.entry(c.menuRow).fileName;

        rightClick(list, list.textRect(c.menuRow).center());
        // The action is triggered directly, without clicking on the popup.
        menuOf(list)->actions().front()->trigger();

        // The confirmation is asked once, about the entry the menu was opened on, whichever entry
        // has focus.
        EXPECT_EQ(list.asked, QStringList{target});
        EXPECT_EQ(!QFile::exists(folder + "/" + target), c.fileGone);
        EXPECT_EQ(list.count(), c.rowsLeft);
        EXPECT_EQ(namesOf(list).contains(target), !c.fileGone);
        EXPECT_EQ(list.focusedRow(), c.focusAfter);
        if (c.focusAfter >= 0) {
            EXPECT_EQ(list.FocusedDisplayName(), focusedPath);
        }
        EXPECT_TRUE(list.failures.isEmpty());
    }
}

TEST_F(ShellListTest, DeleteByMenuKeyTakesFocusedEntry)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    AnsweringList list;
    shown(list, folder);
    clickRow(list, 0);
    const QString target = list.entry(0).fileName;

    pressMenuKey(list);
    menuOf(list)->actions().front()->trigger();

    EXPECT_FALSE(QFile::exists(folder + "/" + target));
    EXPECT_FALSE(namesOf(list).contains(target));
    // Deleting the focused entry from the menu key leaves no focus.
    expectFocusOn(list, folder, -1);
}

TEST_F(ShellListTest, FileAlreadyGoneLosesItsEntry)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    AnsweringList list;
    shown(list, folder);
    const QString target = list.entry(0).fileName;
    // Removed outside the list after the fill.
    ASSERT_TRUE(QFile::remove(folder + "/" + target));

    rightClick(list, list.textRect(0).center());
    menuOf(list)->actions().front()->trigger();

    // A file already gone loses its entry and is not reported as a failure.
    EXPECT_FALSE(namesOf(list).contains(target));
    EXPECT_TRUE(list.failures.isEmpty());
}

TEST_F(ShellListTest, FailedDeleteKeepsEntryAndTellsUser)
{
    const QString folder = dataFolder({"a.QDX"});
    const QString path = folder + "/a.QDX";
    // Needs a file system and rights that allow the immutable flag; skipped otherwise.
    if (!setImmutable(path, true))
        GTEST_SKIP() << "cannot make a file undeletable here";
    AnsweringList list;
    shown(list, folder);
    clickRow(list, 0);

    rightClick(list, list.textRect(0).center());
    menuOf(list)->actions().front()->trigger();
    // Cleared right after the attempt so the temporary folder can be removed afterwards.
    setImmutable(path, false);

    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(list.failures, QStringList{"a.QDX"});
    // The entry and the focus stay after a failed delete.
    expectFocusOn(list, folder, 0);
}

TEST_F(ShellListTest, ConfirmationAsksInFrenchAndNonKeepsFile)
{
    const QString folder = dataFolder({"a.QDX"});
    TShellList list;
    shown(list, folder);
    QString shownText;
    QStringList buttons;
    // A zero-delay timer fires inside the modal box's event loop, reads its text and buttons and
    // answers No; an ASSERT there leaves only the lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        box->button(QMessageBox::No)->click();
    });

    rightClick(list, list.textRect(0).center());
    menuOf(list)->actions().front()->trigger();

    // The name sits between guillemets with no-break spaces.
    EXPECT_EQ(shownText, QStringLiteral("Supprimer le fichier «\u00A0a.QDX\u00A0» ?"));
    // Sorted, since the order of the buttons depends on the platform style.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Non", "Oui"}));
    EXPECT_TRUE(QFile::exists(folder + "/a.QDX"));
    EXPECT_EQ(list.count(), 1);
}

// The list's own delete boxes, shown for real.
class ListWithItsOwnBoxes : public TShellList {
public:
    using TShellList::confirmDelete;
    using TShellList::reportDeleteFailure;
};

// A file may be named with "<" in it: the boxes show the name, not markup.
TEST_F(ShellListTest, DeleteBoxesShowTheFileNameAsPlainText)
{
    const QString name = QStringLiteral("<b>gras</b>.QDX");
    ListWithItsOwnBoxes list;
    const struct {
        const char* what;
        std::function<void()> show;
        QString text;
    } cases[] = {
        {"confirmation", [&] { list.confirmDelete(name); },
         QStringLiteral("Supprimer le fichier «\u00A0<b>gras</b>.QDX\u00A0» ?")},
        {"failure", [&] { list.reportDeleteFailure(name); },
         QStringLiteral("Impossible de supprimer le fichier «\u00A0<b>gras</b>.QDX\u00A0».")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            format = box->textFormat();
            // done(0) closes the box without a button, so the loop inside c.show() returns.
            box->done(0);
        });

        c.show();

        EXPECT_EQ(text, c.text);
        // Plain text keeps the "<b>" of the name from being rendered as markup.
        EXPECT_EQ(format, Qt::PlainText);
    }
}

namespace {

QImage picture(TShellList& list)
{
    // Renders the viewport into an image, whatever is on screen.
    return list.viewport()->grab().toImage();
}

QColor colourAt(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).toRgb();
}

// Pixels of the row that are neither its background nor close to it.
QList<QPoint> inkOfRow(const QImage& image, const TShellList& list, int row, QColor background)
{
    QList<QPoint> ink;
    const QRect rect = list.rowRect(row);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (colourAt(image, x, y) != background)
                ink << QPoint(x, y);
    return ink;
}

// Row backgrounds: even rows, odd rows, and the selected row while the list has focus.
const QColor kEven(0xFD, 0xFF, 0xF9);
const QColor kOdd(0xF8, 0xFF, 0xE6);
const QColor kHighlight(0x80, 0x80, 0xFF);

}  // namespace

TEST_F(ShellListTest, LooksAsDesigned)
{
    TShellList list;
    // Checked on a list with no folder set.
    EXPECT_EQ(list.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(list.font().family(), "Tahoma");
    EXPECT_EQ(list.font().pixelSize(), 16);
    EXPECT_EQ(list.fileFilters(), "*.QDX");
}

TEST_F(ShellListTest, RowsAreStripedFromTheListTop)
{
    const QString folder = numberedFolder(10);
    TShellList list;
    shown(list, folder);

    const QImage before = picture(list);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // x 1 lies in the row, clear of the right-aligned text.
        EXPECT_EQ(colourAt(before, 1, list.rowRect(row).center().y()), row % 2 == 0 ? kEven : kOdd);
    }

    // Scrolling by one row must move the stripes with the rows: what was row 1, odd, now lies at
    // the top.
    list.verticalScrollBar()->setValue(TShellList::kRowHeight);
    const QImage after = picture(list);
    // Points in the first and second rows on screen.
    EXPECT_EQ(colourAt(after, 1, 12), kOdd) << "row 1 now at the top";
    EXPECT_EQ(colourAt(after, 1, 37), kEven);
}

TEST_F(ShellListTest, SpaceBelowEntriesIsWhite)
{
    const QString folder = dataFolder({"a.QDX"});
    TShellList list;
    shown(list, folder);

    // Below the only row the viewport is white, not a stripe colour.
    EXPECT_EQ(colourAt(picture(list), 1, 60), QColor(Qt::white));
}

TEST_F(ShellListTest, TextIsRightAligned)
{
    const QString folder = dataFolder({"a.QDX"});
    TShellList list;
    shown(list, folder);

    const QList<QPoint> ink = inkOfRow(picture(list), list, 0, kEven);

    ASSERT_FALSE(ink.isEmpty());
    const int width = list.viewport()->width();
    // All ink lies in the right half, and the rightmost pixel is within 12 pixels of the right
    // edge.
    for (const QPoint& p : ink)
        EXPECT_GT(p.x(), width / 2) << p.x();
    EXPECT_GT(std::max_element(ink.begin(), ink.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); })->x(),
              width - 12);
}

TEST_F(ShellListTest, SelectedRowIsHighlightedOnlyWithKeyboardFocus)
{
    const QString folder = dataFolder({"a.QDX", "b.QDX"});
    QWidget window;
    window.resize(400, 200);
    TShellList* list = new TShellList(&window);
    QPushButton* other = new QPushButton("x", &window);
    other->move(300, 150);
    list->resize(281, 114);
    list->setCustomFolder(folder);
    window.show();
    // The window must be active for the list to hold keyboard focus.
    window.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(window.isActiveWindow());
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());

    clickRow(*list, 1);
    const QImage focused = picture(*list);
    // With focus, the clicked row is highlighted and its text uses HighlightedText.
    EXPECT_EQ(colourAt(focused, 1, list->rowRect(1).center().y()), kHighlight);
    EXPECT_EQ(colourAt(focused, 1, list->rowRect(0).center().y()), kEven);
    const QColor highlightedText = list->palette().color(QPalette::HighlightedText);
    const QList<QPoint> ink = inkOfRow(focused, *list, 1, kHighlight);
    EXPECT_TRUE(std::any_of(ink.begin(), ink.end(),
                            [&](QPoint p) { return colourAt(focused, p.x(), p.y()) == highlightedText; }));

    // Moving focus to the button removes the highlight but keeps the focused row.
    other->setFocus();
    ASSERT_FALSE(list->hasFocus());
    const QImage unfocused = picture(*list);
    EXPECT_EQ(colourAt(unfocused, 1, list->rowRect(1).center().y()), kOdd);
    EXPECT_EQ(list->focusedRow(), 1);
}

TEST_F(ShellListTest, CompressedFilesHaveBlueText)
{
    test_support::TempFolder onDisk(diskFolder());
    const QString folder = onDisk.subFolder("data");
    touch(folder + "/packed.QDX");
    touch(folder + "/plain.QDX");
    if (!markCompressed(folder + "/packed.QDX"))
        GTEST_SKIP() << "the file system of " << diskFolder().toStdString() << " keeps no compressed flag";
    TShellList list;
    shown(list, folder);
    const QImage image = picture(list);

    for (int row = 0; row < list.count(); ++row) {
        SCOPED_TRACE(list.entry(row).fileName.toStdString());
        // Each row is read against its own stripe; compressed entries must draw pure blue text,
        // the others ButtonText.
        const QList<QPoint> ink = inkOfRow(image, list, row, row % 2 == 0 ? kEven : kOdd);
        ASSERT_FALSE(ink.isEmpty());
        const bool blue = std::any_of(ink.begin(), ink.end(),
                                      [&](QPoint p) { return colourAt(image, p.x(), p.y()) == QColor(0, 0, 0xFF); });
        const bool buttonText = std::any_of(ink.begin(), ink.end(), [&](QPoint p) {
            return colourAt(image, p.x(), p.y()) == list.palette().color(QPalette::ButtonText);
        });
        EXPECT_EQ(blue, list.entry(row).compressed);
        EXPECT_EQ(buttonText, !list.entry(row).compressed);
    }
}
