/*
 * Tests a read-only log widget that is fed one line at a time through appendLine. The tests check
 * its text and the lineAppended signal, when it paints under a paint interval, scrolling by rows,
 * keys and wheel, mouse selection and copying, word wrap, clearing, and the text interface it
 * gives to assistive technology. Each test starts with a shown LogMemo of fixed size and font, set
 * to a one-hour interval. The paint tests shorten that interval and then count paint events with a
 * PaintCounter, which is installed as an event filter only after earlier paints have happened, so
 * those are not counted.
 */
#include "app/LogMemo.h"
#include "support/ApplicationEnvironment.h"
#include "support/PaintCounter.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace app;

namespace {

// Widgets need a QApplication, and this one is created once, before the first test.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<QApplication>("log_memo_tests");

using test_support::PaintCounter;

// One hour in milliseconds: as a paint interval it never runs out during a test.
constexpr int kOneHour = 3600 * 1000;

// Each line is numbered with four digits and zero padding, so i = 7 gives "T0007". The index of
// line i in the log is i - 1.
QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("gbak:    restoring column LABEL for table T%1").arg(i, 4, 10, QChar('0'));
    return lines;
}

// Lines that fit in one row each.
QStringList shortLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("ligne %1").arg(i);
    return lines;
}

// A log the size of the window's, shown, with the window's font.
class LogMemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Row height, and with it wrapping and the row arithmetic in the tests below, depend on
        // this font and size.
        log.setStyleSheet(QStringLiteral("font: 9px \"MS Sans Serif\";"));
        log.resize(209, 217);
        log.setPaintInterval(kOneHour);
        log.show();
        // A log that is never exposed would paint nothing, so the paint counts below would be
        // meaningless.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    }

    void appendAll(const QStringList& lines)
    {
        for (const QString& line : lines)
            log.appendLine(line);
    }

    // Runs the events that are already queued, once and without waiting. With the one-hour
    // interval this lets layout and scrolling catch up but never ends an interval.
    static void runWaitingEvents() { QCoreApplication::processEvents(); }

    LogMemo log;
};

class LogMemoText : public LogMemoTest, public ::testing::WithParamInterface<QStringList> {};

// Every line is in the log as soon as it is appended, also empty ones (the
// last line of each phase is empty) and the first one.
TEST_P(LogMemoText, EachLineIsInTheLogAtOnce)
{
    // Argument 0 of each recorded emission is the appended line.
    QSignalSpy appended(&log, &LogMemo::lineAppended);
    QStringList expected;
    for (const QString& line : GetParam()) {
        log.appendLine(line);
        expected << line;
        // Checked after every single append, so a line whose arrival was put off until later would
        // fail here.
        ASSERT_EQ(log.lines(), expected);
        ASSERT_EQ(appended.back().at(0).toString(), line);
    }
    // The lines are joined without a trailing feed: {"a", "b", ""} gives "a\nb\n", with the empty
    // last line adding only the final separator.
    EXPECT_EQ(log.toPlainText(), expected.join('\n'));
    EXPECT_EQ(appended.size(), expected.size());
}

// The cases cover one line, a trailing empty line, a leading empty line, consecutive empty lines,
// one 500-character line, and 300 numbered lines.
INSTANTIATE_TEST_SUITE_P(Lines, LogMemoText,
                         ::testing::Values(QStringList{"première ligne"}, QStringList{"a", "b", ""},
                                           QStringList{"", "x"}, QStringList{"a", "", "", "b", ""},
                                           QStringList{QString(500, QChar('w'))}, numberedLines(300)));

// Lines that follow soon are painted together once the interval has passed,
// also when no line comes after them: events that run meanwhile paint nothing.
TEST_F(LogMemoTest, TheFirstLineIsPaintedAtOnceAndLinesThatFollowSoonWhenTheIntervalHasPassed)
{
    log.setPaintInterval(300);
    // Waiting longer than the 300 ms interval means the last paint is older than the interval, so
    // the next line may paint at once.
    QTest::qWait(400);  // nothing painted lately
    PaintCounter counter;
    log.installEventFilter(&counter);

    log.appendLine("première ligne");
    // The count is already 1 with no event processing, so the first line paints synchronously
    // inside appendLine.
    EXPECT_EQ(counter.paints, 1);
    appendAll(numberedLines(100));
    runWaitingEvents();
    // The next 100 lines arrive within the interval, and running the pending events adds no paint.
    EXPECT_EQ(counter.paints, 1);

    QTest::qWait(400);
    // One paint, with no further append, shows all 100 waiting lines once the interval has passed.
    EXPECT_EQ(counter.paints, 2);
    // 101 lines were appended, so index 100 is the last one and it is in view.
    EXPECT_EQ(log.lastVisibleLine(), 100);
    EXPECT_TRUE(log.showsEnd());
}

// Before a box is shown over the log, the lines that wait are painted at once;
// a request with nothing waiting paints nothing.
TEST_F(LogMemoTest, WaitingLinesArePaintedOnRequest)
{
    log.setPaintInterval(300);
    QTest::qWait(400);
    PaintCounter counter;
    log.installEventFilter(&counter);
    log.paintWaitingLines();
    EXPECT_EQ(counter.paints, 0);

    appendAll(numberedLines(10));
    // Of ten appends, only the first paints and the other nine wait.
    ASSERT_EQ(counter.paints, 1) << "the first line is painted at once, the others wait";
    log.paintWaitingLines();
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(log.lastVisibleLine(), 9);
    // The second request finds nothing waiting and adds no paint.
    log.paintWaitingLines();
    EXPECT_EQ(counter.paints, 2);
}

TEST_F(LogMemoTest, WithoutIntervalEveryLineIsPaintedAtOnceWithTheEndInView)
{
    log.setPaintInterval(0);
    PaintCounter counter;
    log.installEventFilter(&counter);

    const QStringList lines = numberedLines(30);
    for (int i = 0; i < lines.size(); ++i) {
        log.appendLine(lines[i]);
        EXPECT_EQ(log.lastVisibleLine(), i);
    }
    // One paint per append when the interval is zero.
    EXPECT_EQ(counter.paints, 30);
}

TEST_F(LogMemoTest, EveryLineCanBeScrolledToAndALongLineTakesSeveralRows)
{
    QStringList lines = numberedLines(100);
    // 100 lines, then the long line at index 100, an empty line, 100 more lines and the last one:
    // 203 lines, the last at index 202.
    lines << QString(400, QChar('w')) << "" << numberedLines(100) << "dernière ligne";
    appendAll(lines);
    runWaitingEvents();
    EXPECT_EQ(log.lastVisibleLine(), 202);

    log.scrollToStart();
    EXPECT_EQ(log.firstVisibleLine(), 0);
    EXPECT_FALSE(log.showsEnd());
    int seen = 0;
    int rowsOfLongLine = 0;
    while (!log.showsEnd()) {
        log.scrollByRows(1);
        seen = std::max(seen, log.lastVisibleLine());
        rowsOfLongLine += log.firstVisibleLine() == 100 ? 1 : 0;
    }
    EXPECT_EQ(seen, 202);
    EXPECT_GT(rowsOfLongLine, 3);  // 400 characters do not fit in 4 rows of 200 pixels
}

TEST_F(LogMemoTest, ALogScrolledBackStaysWhereTheUserLeftItUntilScrolledToTheEnd)
{
    appendAll(shortLines(100));
    runWaitingEvents();
    QTest::keyClick(&log, Qt::Key_PageUp);
    QTest::keyClick(&log, Qt::Key_Up);
    const int first = log.firstVisibleLine();
    // PageUp and then Up leave the top of the view more than ten lines before the end.
    EXPECT_LT(first, 100 - 10);

    appendAll(shortLines(50));
    runWaitingEvents();
    // New lines do not pull a view that was scrolled back toward the end.
    EXPECT_EQ(log.firstVisibleLine(), first);
    EXPECT_FALSE(log.showsEnd());

    // Ctrl+End brings the view back, and from then on it follows appends: index 149 is the 150th
    // line and index 154 the 155th.
    QTest::keyClick(&log, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(log.lastVisibleLine(), 149);
    appendAll(shortLines(5));
    EXPECT_EQ(log.lastVisibleLine(), 154);
}

TEST_F(LogMemoTest, TheWheelAndTheKeysScrollWithinTheText)
{
    appendAll(shortLines(100));
    runWaitingEvents();
    const int atEnd = log.firstVisibleLine();

    // An angle delta of 120 is one wheel notch upward, and the test expects it to move the view up
    // three lines.
    QWheelEvent up(QPointF(50, 50), log.mapToGlobal(QPointF(50, 50)), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&log, &up);
    EXPECT_EQ(log.firstVisibleLine(), atEnd - 3);

    QTest::keyClick(&log, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(log.firstVisibleLine(), 0);
    QTest::keyClick(&log, Qt::Key_Up);
    EXPECT_EQ(log.firstVisibleLine(), 0);
    QTest::keyClick(&log, Qt::Key_Down);
    EXPECT_EQ(log.firstVisibleLine(), 1);
    // Twenty pages are more than 100 short lines need, and the view stops at the same top line it
    // had at the end.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(&log, Qt::Key_PageDown);
    EXPECT_EQ(log.firstVisibleLine(), atEnd);
    EXPECT_EQ(log.lastVisibleLine(), 99);
}

TEST_F(LogMemoTest, KeysNeverChangeTheText)
{
    appendAll({"gbak: une ligne", ""});
    log.setFocus();
    // Typing "abc" and the editing and paste shortcuts below must all be ignored.
    QTest::keyClicks(&log, "abc");
    for (const auto& [key, modifiers] :
         std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{{Qt::Key_Backspace, {}},
                                                                          {Qt::Key_Delete, {}},
                                                                          {Qt::Key_Return, {}},
                                                                          {Qt::Key_V, Qt::ControlModifier},
                                                                          {Qt::Key_X, Qt::ControlModifier},
                                                                          {Qt::Key_Z, Qt::ControlModifier}}) {
        QTest::keyClick(&log, key, modifiers);
    }
    EXPECT_EQ(log.lines(), (QStringList{"gbak: une ligne", ""}));
}

TEST_F(LogMemoTest, TextSelectedWithTheMouseIsCopied)
{
    appendAll({"gbak: première", "gbak: deuxième", "gbak: troisième"});
    runWaitingEvents();
    const LogMemo::Position start = log.positionAt(QPoint(6, 6));
    EXPECT_EQ(start, (LogMemo::Position{0, 0}));
    // Lines this short take one row each, so the third line lies two row heights below the first.
    const int rowHeight = log.fontMetrics().height();
    const QPoint inThirdLine(40, 6 + 2 * rowHeight);
    const LogMemo::Position end = log.positionAt(inThirdLine);
    ASSERT_EQ(end.line, 2);
    ASSERT_GT(end.column, 0);

    QTest::mousePress(&log, Qt::LeftButton, {}, QPoint(2, 6));
    QTest::mouseMove(&log, inThirdLine);
    // This move carries LeftButton as a held button, and that is what makes it a drag that extends
    // the selection.
    QMouseEvent drag(QEvent::MouseMove, QPointF(inThirdLine), log.mapToGlobal(QPointF(inThirdLine)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(&log, &drag);
    QTest::mouseRelease(&log, Qt::LeftButton, {}, inThirdLine);

    const QString expected = "gbak: première\ngbak: deuxième\n" + QString("gbak: troisième").left(end.column);
    EXPECT_EQ(log.selectedText(), expected);
    QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(log.selectedText(), log.toPlainText());
}

TEST_F(LogMemoTest, ADoubleClickSelectsAWord)
{
    appendAll({"gbak:    restoring column LABEL"});
    runWaitingEvents();
    const QPoint onLabel(log.width() / 2, 6);
    const LogMemo::Position at = log.positionAt(onLabel);
    ASSERT_EQ(at.line, 0);

    QTest::mouseDClick(&log, Qt::LeftButton, {}, onLabel);
    const QString word = log.selectedText();
    EXPECT_FALSE(word.isEmpty());
    EXPECT_TRUE(QString("gbak:    restoring column LABEL").contains(word));
    // The selection holds no space, so a double-click takes one word and not a run of words.
    EXPECT_FALSE(word.contains(' '));
}

TEST_F(LogMemoTest, AWrappedLineContinuesOnTheNextRow)
{
    const QString words = QStringLiteral("gbak: writing data for table with a rather long name that wraps");
    appendAll({words, "suite"});
    runWaitingEvents();
    const int rowHeight = log.fontMetrics().height();

    const LogMemo::Position secondRow = log.positionAt(QPoint(6, 6 + rowHeight));
    EXPECT_EQ(secondRow.line, 0);
    EXPECT_GT(secondRow.column, 0);
    EXPECT_LT(secondRow.column, words.size());
    EXPECT_EQ(words.at(secondRow.column - 1), ' ');  // wrapped at a word boundary

    const LogMemo::Position belowText = log.positionAt(QPoint(6, log.height() - 6));
    // A point below the text maps to the end of the last line, and "suite" has 5 characters.
    EXPECT_EQ(belowText, (LogMemo::Position{1, 5}));
}

TEST_F(LogMemoTest, ClearingEmptiesTheLogAndItsSelection)
{
    appendAll(numberedLines(50));
    log.selectAll();
    log.clear();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(log.selectedText().isEmpty());
    log.appendLine("x");
    EXPECT_EQ(log.lastVisibleLine(), 0);
}

// A screen reader finds the log as it found the text box the log replaced: a
// read-only text whose lines are joined by line feeds, with the caret and the
// selection the user made, and which it may move itself.
TEST_F(LogMemoTest, AssistiveTechnologyReadsTheTextTheCaretAndTheSelection)
{
    appendAll({"gbak: première", "", "gbak: deuxième"});
    runWaitingEvents();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&log);
    ASSERT_NE(accessible, nullptr);
    // The log reports the role of an editable text, and the read-only state flag tells the reader
    // it cannot be edited.
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_TRUE(accessible->state().multiLine);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);

    const QString all = QStringLiteral("gbak: première\n\ngbak: deuxième");
    EXPECT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    EXPECT_EQ(accessible->text(QAccessible::Value), all);
    // "gbak: " takes offsets 0 to 5, so "première" runs from 6 to 13. Each line feed takes one
    // offset: 14 and 15, so the third line starts at 16.
    EXPECT_EQ(text->text(6, 14), "première");
    EXPECT_EQ(text->text(10, 22), "ière\n\ngbak: ");
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(20, QAccessible::LineBoundary, &start, &end), "gbak: deuxième");
    EXPECT_EQ(start, 16);

    // A click puts the caret, a drag selects, as the user does it.
    const QPoint onFirstLine = log.characterRect({0, 6}).center();
    ASSERT_FALSE(onFirstLine.isNull());
    QTest::mouseClick(&log, Qt::LeftButton, {}, onFirstLine);
    EXPECT_EQ(text->cursorPosition(), 6);
    EXPECT_EQ(text->selectionCount(), 0);
    // offsetAtPoint takes global screen coordinates.
    EXPECT_EQ(text->offsetAtPoint(log.mapToGlobal(onFirstLine)), 6);
    QTest::mouseClick(&log, Qt::LeftButton, Qt::ShiftModifier, log.characterRect({2, 4}).center());
    EXPECT_EQ(text->cursorPosition(), 20);
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), log.selectedText());
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 20);

    // The screen reader moves them.
    text->setSelection(0, 16, 20);
    EXPECT_EQ(log.selectedText(), "gbak");
    text->setCursorPosition(3);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(log.caret(), (LogMemo::Position{0, 3}));
    EXPECT_EQ(text->characterRect(3).topLeft(), log.mapToGlobal(log.characterRect({0, 3}).topLeft()));
}

}  // namespace
