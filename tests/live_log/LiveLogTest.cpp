/*
 * Tests LiveLog, which adds lines to a read-only QPlainTextEdit, against the box's own
 * appendPlainText. After each append the text must already match, and no undo history may build
 * up. With an hour's interval, the first line is painted at once and the lines after it are
 * painted together once events run, which leaves the last line at the bottom edge. With an
 * interval of zero, each line is painted as it comes. Every test builds its box with setUpLikeALog
 * and shows it before creating the LiveLog.
 */
#include "app/LiveLog.h"
#include "support/ApplicationEnvironment.h"
#include "support/PaintCounter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace {

[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<QApplication>("live_log_tests");

// The interval in milliseconds: one hour, far longer than any test runs.
constexpr int kOneHour = 3600 * 1000;

// A box set up like the window's logs: read-only, no scroll bars, lines wrapped.
void setUpLikeALog(QPlainTextEdit& box)
{
    box.setReadOnly(true);
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A fixed size keeps wrapping and visible line counts the same on every run.
    box.resize(209, 217);
}

void showAndWait(QWidget& widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

void runWaitingEvents()
{
    // Runs pending events once; the tests treat this as the moment deferred painting may happen.
    QCoreApplication::processEvents();
}

using test_support::PaintCounter;

// The block shown at the bottom edge of the box.
int blockAtBottom(const QPlainTextEdit& box)
{
    // The point is 4 px inside the viewport's bottom-left, so it falls within the last visible
    // line rather than on its edge.
    return box.cursorForPosition(QPoint(4, box.viewport()->height() - 4)).blockNumber();
}

QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("gbak:    restoring column LABEL for table T%1").arg(i, 4, 10, QChar('0'));
    return lines;
}

class LiveLogText : public ::testing::TestWithParam<QStringList> {};

TEST_P(LiveLogText, EachLineIsInTheBoxAtOnceAsTheBoxWouldAppendIt)
{
    // The reference box receives the same lines through appendPlainText, and its text is the
    // expected value.
    QPlainTextEdit box, reference;
    setUpLikeALog(box);
    setUpLikeALog(reference);
    showAndWait(box);
    LiveLog log(&box, kOneHour);

    for (const QString& line : GetParam()) {
        log.append(line);
        reference.appendPlainText(line);
        // Checked after every append, so the text must be complete at once, before events run.
        ASSERT_EQ(box.toPlainText(), reference.toPlainText()) << "after " << line.toStdString();
    }
    EXPECT_FALSE(box.document()->isUndoAvailable());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LiveLogText,
    ::testing::Values(QStringList{"première ligne"}, QStringList{"a", "b", ""}, QStringList{"", "x"},
                      QStringList{"a", "", "", "b", ""}, QStringList{QString(500, QChar('w'))}, numberedLines(300)));

TEST(LiveLog, TheFirstLineIsPaintedAtOnceAndLinesThatFollowSoonWhenEventsRun)
{
    QPlainTextEdit box;
    setUpLikeALog(box);
    showAndWait(box);
    PaintCounter counter;
    box.viewport()->installEventFilter(&counter);
    LiveLog log(&box, kOneHour);

    log.append("première ligne");
    // The first line needs no event run to be painted.
    EXPECT_EQ(counter.paints, 1);
    for (const QString& line : numberedLines(100))
        log.append(line);
    EXPECT_EQ(counter.paints, 1);

    runWaitingEvents();
    // A single paint covers all 100 waiting lines.
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(blockAtBottom(box), box.document()->blockCount() - 1);
}

TEST(LiveLog, WithoutIntervalEveryLineIsPaintedAtOnce)
{
    QPlainTextEdit box;
    setUpLikeALog(box);
    showAndWait(box);
    PaintCounter counter;
    box.viewport()->installEventFilter(&counter);
    LiveLog log(&box, 0);

    for (const QString& line : numberedLines(30)) {
        log.append(line);
        EXPECT_EQ(blockAtBottom(box), box.document()->blockCount() - 1);
    }
    // Thirty appends give exactly thirty paints.
    EXPECT_EQ(counter.paints, 30);
}

// Lines never shown are measured only when scrolled to, as the box does for
// any text it has not shown yet.
TEST(LiveLog, AfterEventsRunTheBoxShowsItsEndAndEveryLineCanBeScrolledTo)
{
    QPlainTextEdit box;
    setUpLikeALog(box);
    showAndWait(box);
    LiveLog log(&box, kOneHour);
    QStringList lines = numberedLines(200);
    lines << QString(400, QChar('w')) << "" << "dernière ligne";
    for (const QString& line : lines)
        log.append(line);
    runWaitingEvents();
    const int last = box.document()->blockCount() - 1;
    EXPECT_EQ(blockAtBottom(box), last);

    QScrollBar* bar = box.verticalScrollBar();
    bar->setValue(0);
    EXPECT_EQ(box.cursorForPosition(QPoint(4, 4)).blockNumber(), 0);
    int seen = 0;
    // The maximum is read again on each pass because scrolling lays out lines not yet measured,
    // which can raise it.
    for (int value = 0; value <= bar->maximum(); value += 1) {
        bar->setValue(value);
        seen = std::max(seen, blockAtBottom(box));
    }
    EXPECT_EQ(seen, last);
}

TEST(LiveLog, ABoxScrolledBackStaysWhereTheUserLeftIt)
{
    QPlainTextEdit box;
    setUpLikeALog(box);
    showAndWait(box);
    LiveLog log(&box, kOneHour);
    for (const QString& line : numberedLines(100))
        log.append(line);
    runWaitingEvents();
    box.verticalScrollBar()->setValue(10);

    for (const QString& line : numberedLines(50))
        log.append(line);
    runWaitingEvents();

    // The 50 later lines were added (150 blocks) without moving the view away from 10.
    EXPECT_EQ(box.verticalScrollBar()->value(), 10);
    EXPECT_EQ(box.document()->blockCount(), 150);
}

}  // namespace
