/*
 * Stores the log as a list of lines and lays out only the lines in view, at the present width.
 * rowCounts_ caches how many rows each line wraps into and is cleared when the width or the font
 * changes. The scroll place is a stored top row plus followEnd_, from which topRow() derives the
 * shown top. The selection is an anchor and a caret, reported to assistive technology as offsets
 * into the lines joined by line feeds.
 */
#include "LogMemo.h"

#include "LogMemoAccessible.h"
#include "platform/SystemText.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace app {

namespace {

using platform::text;

const char* const kCopy = "Copier";
const char* const kSelectAll = "Sélectionner tout";

// Room between the frame and the text, as a text box leaves it.
constexpr int kMargin = 4;
constexpr int kRowsPerWheelStep = 3;
// One wheel notch reports an angle of 120 and scrolls three rows.
constexpr int kWheelStep = 120;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == '_';
}

void tellAssistiveTechnology(QAccessibleEvent&& event)
{
    QAccessible::updateAccessibility(&event);
}

}  // namespace

LogMemo::LogMemo(QWidget* parent) : QFrame(parent), paintLater_(new QTimer(this))
{
    paintLater_->setSingleShot(true);
    paintLater_->setTimerType(Qt::PreciseTimer);
    // The timer calls repaint rather than update, so the waiting lines are drawn as soon as it
    // fires.
    connect(paintLater_, &QTimer::timeout, this, qOverload<>(&QWidget::repaint));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    // Once per program, by the first log: every log is then read by assistive technology.
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(logMemoAccessible), true);
}

LogMemo::~LogMemo() = default;

void LogMemo::appendLine(const QString& line)
{
    const bool first = lines_.isEmpty();
    // The new text starts where the old text ended: at the line feed put before it, or at 0 for
    // the first line.
    const int insertedAt = characterCount_;
    lines_.append(line);
    rowCounts_.push_back(0);
    // Every line after the first also adds its line feed: "ab" then "cde" give 2, then 2 + 1 + 3 =
    // 6.
    characterCount_ += int(line.size()) + (first ? 0 : 1);
    if (QAccessible::isActive())
        tellAssistiveTechnology(QAccessibleTextInsertEvent(this, insertedAt, first ? line : '\n' + line));
    emit lineAppended(line);
    // A hidden log only records the line; painting waits until it is shown.
    if (!isVisible())
        return;
    // With a 30 ms interval and a painting 12 ms ago, the timer is set for 18 ms; a running timer
    // is left alone, so later lines never push the painting back.
    if (!sincePainted_.isValid() || sincePainted_.elapsed() >= paintIntervalMs_)
        repaint();
    else if (!paintLater_->isActive())
        paintLater_->start(int(paintIntervalMs_ - sincePainted_.elapsed()));
}

void LogMemo::paintWaitingLines()
{
    if (paintLater_->isActive())
        repaint();  // which stops the timer
}

void LogMemo::clear()
{
    if (QAccessible::isActive() && !lines_.isEmpty())
        tellAssistiveTechnology(QAccessibleTextRemoveEvent(this, 0, toPlainText()));
    characterCount_ = 0;
    lines_.clear();
    rowCounts_.clear();
    anchor_ = cursor_ = {};
    top_ = {};
    // Following the end is switched on, so the lines appended next stay in view.
    followEnd_ = true;
    update();
}

QString LogMemo::toPlainText() const
{
    return lines_.join('\n');
}

QString LogMemo::selectedText() const
{
    const auto [start, end] = std::minmax(anchor_, cursor_);
    return textBetween(start, end);
}

QString LogMemo::textBetween(Position start, Position end) const
{
    if (lines_.isEmpty())
        return {};
    if (start.line == end.line)
        return lines_.value(start.line).mid(start.column, end.column - start.column);
    QStringList parts{lines_[start.line].mid(start.column)};
    for (int line = start.line + 1; line < end.line; ++line)
        parts << lines_[line];
    parts << lines_[end.line].left(end.column);
    return parts.join('\n');
}

void LogMemo::selectAll()
{
    // The selection runs from the very start to the end of the last line, with the caret at the
    // end.
    if (!lines_.isEmpty())
        select({}, {int(lines_.size()) - 1, int(lines_.back().size())});
}

void LogMemo::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

int LogMemo::offsetOf(Position at) const
{
    // Each line above adds its length plus one for its line feed: with lines "ab" and "cde", {1,
    // 2} gives 2 + 1 + 2 = 5.
    int offset = at.column;
    for (int line = 0; line < at.line && line < lines_.size(); ++line)
        offset += int(lines_[line].size()) + 1;
    return offset;
}

LogMemo::Position LogMemo::positionAtOffset(int offset) const
{
    for (int line = 0; line < lines_.size(); ++line) {
        const int length = int(lines_[line].size());
        if (offset <= length)
            return {line, std::max(0, offset)};
        offset -= length + 1;
    }
    return lines_.isEmpty() ? Position{} : Position{int(lines_.size()) - 1, int(lines_.back().size())};
}

int LogMemo::firstVisibleLine() const
{
    return topRow().line;
}

int LogMemo::lastVisibleLine() const
{
    // The last full row lies rowsInView() - 1 rows below the top, stopping at the last row of the
    // text.
    return moved(topRow(), rowsInView() - 1).line;
}

bool LogMemo::showsEnd() const
{
    return topRow() >= topOfEnd();
}

void LogMemo::scrollByRows(int rows)
{
    setTopRow(moved(topRow(), rows));
}

void LogMemo::scrollToStart()
{
    setTopRow({});
}

void LogMemo::scrollToEnd()
{
    // No top row is stored: while followEnd_ holds, topRow() gives the top of the end however many
    // lines come.
    followEnd_ = true;
    update();
}

LogMemo::Position LogMemo::positionAt(const QPoint& point) const
{
    if (lines_.isEmpty())
        return {};
    // Points above the text area count as its first row; moved() then walks that many rows down
    // from the top.
    const int index = std::max(0, (point.y() - textArea().top()) / rowHeight());
    const Row row = moved(topRow(), index);
    // moved() stops at the last row, so when this index and the one before both land on it, the
    // point lies below the text.
    if (row == lastRow() && moved(topRow(), index - 1) == lastRow())
        return {row.line, int(lines_[row.line].size())};  // below the text
    QTextLayout layout;
    layOut(layout, row.line);
    const QTextLine textLine = layout.lineAt(row.subRow);
    return {row.line, textLine.xToCursor(point.x() - textArea().left())};
}

QRect LogMemo::characterRect(Position at) const
{
    const Row top = topRow();
    if (lines_.isEmpty() || at.line < top.line || at.line > lastVisibleLine())
        return {};
    QTextLayout layout;
    layOut(layout, at.line);
    const QTextLine textLine = layout.lineForTextPosition(at.column);
    if (!textLine.isValid())
        return {};
    int rowsAbove = textLine.lineNumber() - top.subRow;
    for (int line = top.line; line < at.line; ++line)
        rowsAbove += rowCount(line);
    const qreal left = textLine.cursorToX(at.column);
    // At the end of a line there is no next character, so the rectangle is one pixel wide.
    const qreal right = at.column < lines_[at.line].size() ? textLine.cursorToX(at.column + 1) : left + 1;
    return QRect(textArea().left() + qRound(left), textArea().top() + rowsAbove * rowHeight(),
                 std::max(1, qRound(right - left)), rowHeight());
}

void LogMemo::showLine(int line)
{
    if (line < firstVisibleLine() || line > lastVisibleLine())
        setTopRow({std::clamp(line, 0, std::max(0, int(lines_.size()) - 1)), 0});
}

void LogMemo::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Stopping the timer lets paintWaitingLines tell from it whether lines still wait, and every
    // painting restarts the interval.
    paintLater_->stop();
    sincePainted_.start();

    const QRect area = textArea();
    const QRect inside = contentsRect();
    QPainter painter(this);
    // The clip runs from the top of the text area down, so the rows of the top line above its
    // shown row, drawn above that edge, stay hidden.
    painter.setClipRect(QRect(QPoint(inside.left(), area.top()), inside.bottomRight()));
    painter.setPen(palette().color(QPalette::Text));
    int y = area.top();
    // Each pass draws the rest of one line and starts the next line at its first row, until the
    // box is full or the lines run out.
    for (Row row = topRow(); y <= inside.bottom() && row.line < lines_.size(); row = {row.line + 1, 0}) {
        paintLine(painter, row.line, row.subRow, y);
        y += (rowCount(row.line) - row.subRow) * rowHeight();
    }
}

void LogMemo::resizeEvent(QResizeEvent* event)
{
    // A new width can change how every line wraps, so every count is measured again when next
    // needed.
    forgetRowCounts();
    QFrame::resizeEvent(event);
}

void LogMemo::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        forgetRowCounts();
    QFrame::changeEvent(event);
}

void LogMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Up: scrollByRows(-1); break;
    case Qt::Key_Down: scrollByRows(1); break;
    case Qt::Key_PageUp: scrollByRows(-rowsInView()); break;
    case Qt::Key_PageDown: scrollByRows(rowsInView()); break;
    // Home and End scroll only with Control held; without it the key goes to the frame.
    case Qt::Key_Home:
        if (!control)
            return QFrame::keyPressEvent(event);
        scrollToStart();
        break;
    case Qt::Key_End:
        if (!control)
            return QFrame::keyPressEvent(event);
        scrollToEnd();
        break;
    default: return QFrame::keyPressEvent(event);
    }
}

void LogMemo::wheelEvent(QWheelEvent* event)
{
    // A delta of 120 gives 3 rows; a fine delta of 15 gives 15 * 3 / 120 = 0, which is raised to 1
    // row. A positive delta scrolls up.
    const int steps = event->angleDelta().y();
    if (steps != 0)
        scrollByRows(steps > 0 ? -std::max(1, steps * kRowsPerWheelStep / kWheelStep)
                               : std::max(1, -steps * kRowsPerWheelStep / kWheelStep));
    event->accept();
}

void LogMemo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    const Position at = positionAt(event->position().toPoint());
    // Shift keeps the anchor and moves only the caret, which extends the selection.
    select(event->modifiers().testFlag(Qt::ShiftModifier) ? anchor_ : at, at);
}

void LogMemo::mouseMoveEvent(QMouseEvent* event)
{
    if (!event->buttons().testFlag(Qt::LeftButton))
        return QFrame::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    // Dragging beyond the box scrolls it, as no scroll bar can.
    if (point.y() < textArea().top())
        scrollByRows(-1);
    else if (point.y() > textArea().bottom())
        scrollByRows(1);
    select(anchor_, positionAt(point));
}

void LogMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QFrame::mouseDoubleClickEvent(event);
    const Position at = positionAt(event->position().toPoint());
    // A double-click selects the word under the pointer, or one character when that character is
    // not part of a word.
    select(wordStart(at), wordEnd(at));
}

void LogMemo::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(text(kCopy), this, &LogMemo::copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    menu.addAction(text(kSelectAll), this, &LogMemo::selectAll);
    menu.exec(event->globalPos());
}

void LogMemo::focusInEvent(QFocusEvent* event)
{
    restartCaret();
    QFrame::focusInEvent(event);
}

void LogMemo::focusOutEvent(QFocusEvent* event)
{
    caretTimer_.stop();
    caretOn_ = false;
    update();
    QFrame::focusOutEvent(event);
}

void LogMemo::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != caretTimer_.timerId())
        return QFrame::timerEvent(event);
    caretOn_ = !caretOn_;
    update();
}

QRect LogMemo::textArea() const
{
    return contentsRect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

int LogMemo::rowHeight() const
{
    // The height is at least 1, so the divisions by the row height never divide by zero.
    return std::max(1, fontMetrics().height());
}

int LogMemo::rowsInView() const
{
    // A box shorter than a row still counts one row, so paging always moves.
    return std::max(1, textArea().height() / rowHeight());
}

void LogMemo::layOut(QTextLayout& layout, int line) const
{
    QTextOption option;
    // A word longer than the width is broken anywhere, so no row is wider than the box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(lines_[line]);
    layout.setFont(font());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const int width = std::max(1, textArea().width());
    layout.beginLayout();
    // Rows are stacked one row height apart at the width of the text area until the text is used
    // up.
    for (int y = 0;; y += rowHeight()) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, y));
    }
    layout.endLayout();
}

int LogMemo::rowCount(int line) const
{
    int& count = rowCounts_[std::size_t(line)];
    // 0 marks an unmeasured line; a measured line counts at least 1, so an empty line takes a row
    // and is not measured again.
    if (count == 0) {
        QTextLayout layout;
        layOut(layout, line);
        count = std::max(1, layout.lineCount());
    }
    return count;
}

void LogMemo::forgetRowCounts()
{
    std::fill(rowCounts_.begin(), rowCounts_.end(), 0);
}

LogMemo::Row LogMemo::lastRow() const
{
    if (lines_.isEmpty())
        return {};
    const int last = int(lines_.size()) - 1;
    return {last, rowCount(last) - 1};
}

// The top row of the view that ends with the last row of the text.
LogMemo::Row LogMemo::topOfEnd() const
{
    // With 10 rows in view, this is 9 rows above the last row, or the first row when the text is
    // shorter.
    return moved(lastRow(), -(rowsInView() - 1));
}

LogMemo::Row LogMemo::topRow() const
{
    if (lines_.isEmpty())
        return {};
    const Row end = topOfEnd();
    if (followEnd_)
        return end;
    // The stored top is clamped into the text and never lies past the top of the end, as a resize
    // can leave it on a row its line no longer has.
    Row row = top_;
    row.line = std::min(row.line, int(lines_.size()) - 1);
    row.subRow = std::min(row.subRow, rowCount(row.line) - 1);
    return std::min(row, end);
}

// The row the given number of rows below (or above, when negative) a row,
// stopping at the first and the last row of the text.
LogMemo::Row LogMemo::moved(Row row, int rows) const
{
    if (lines_.isEmpty())
        return {};
    const int lastLine = int(lines_.size()) - 1;
    while (rows > 0) {
        // below counts the rows of this line under the row: moving 4 from row 0 of a 3-row line
        // leaves 4 - 3 = 1 to go from row 0 of the next line.
        const int below = rowCount(row.line) - 1 - row.subRow;
        if (rows <= below) {
            row.subRow += rows;
            break;
        }
        // On the last line the walk stops at its last row, whatever distance is left.
        if (row.line == lastLine) {
            row.subRow += below;
            break;
        }
        rows -= below + 1;
        row = {row.line + 1, 0};
    }
    while (rows < 0) {
        if (-rows <= row.subRow) {
            row.subRow += rows;
            break;
        }
        if (row.line == 0) {
            row.subRow = 0;
            break;
        }
        // Moving up uses the rows of this line above the row, plus one, to reach the last row of
        // the line above.
        rows += row.subRow + 1;
        row.line -= 1;
        row.subRow = rowCount(row.line) - 1;
    }
    return row;
}

void LogMemo::setTopRow(Row row)
{
    // A top at or past the top of the end turns following on, so scrolling down to the end keeps
    // new lines in view.
    followEnd_ = row >= topOfEnd();
    top_ = row;
    update();
}

void LogMemo::select(Position anchor, Position caret)
{
    anchor_ = anchor;
    cursor_ = caret;
    if (hasFocus())
        restartCaret();
    update();
    if (!QAccessible::isActive())
        return;
    // The offsets are sorted because the anchor may lie after the caret.
    const auto [start, end] = std::minmax({offsetOf(anchor_), offsetOf(cursor_)});
    tellAssistiveTechnology(QAccessibleTextSelectionEvent(this, start, end));
    tellAssistiveTechnology(QAccessibleTextCursorEvent(this, offsetOf(cursor_)));
}

// Shows the caret at once, then blinks it as the system does.
void LogMemo::restartCaret()
{
    caretOn_ = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // A flash time of 0 or less means no blinking, and the caret stays shown; otherwise a 1000 ms
    // flash time toggles it every 500 ms.
    if (flashTime > 0)
        caretTimer_.start(flashTime / 2, this);
    update();
}

LogMemo::Position LogMemo::wordStart(Position at) const
{
    const QString& text = lines_.value(at.line);
    // On a character that is not part of a word, the word is that character alone; at the end of a
    // line the walk looks back from there.
    if (at.column < text.size() && !isWordCharacter(text[at.column]))
        return at;
    while (at.column > 0 && isWordCharacter(text[at.column - 1]))
        --at.column;
    return at;
}

LogMemo::Position LogMemo::wordEnd(Position at) const
{
    const QString& text = lines_.value(at.line);
    if (at.column < text.size() && !isWordCharacter(text[at.column]))
        return {at.line, at.column + 1};
    while (at.column < text.size() && isWordCharacter(text[at.column]))
        ++at.column;
    return at;
}

void LogMemo::paintLine(QPainter& painter, int line, int firstSubRow, int y) const
{
    QTextLayout layout;
    layOut(layout, line);
    QList<QTextLayout::FormatRange> selection;
    const auto [start, end] = std::minmax(anchor_, cursor_);
    if (hasSelection() && start.line <= line && line <= end.line) {
        // Inner lines are selected whole; the first and last lines only from and to the
        // selection's ends.
        const int from = line == start.line ? start.column : 0;
        const int to = line == end.line ? end.column : int(lines_[line].size());
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selection << range;
    }
    // The layout is moved up by the rows above firstSubRow, so that row lands at y.
    const QPointF origin(textArea().left(), y - firstSubRow * rowHeight());
    layout.draw(&painter, origin, selection);
    // The caret shows only on its own line, while the box has the focus and the blink is on.
    if (caretOn_ && hasFocus() && line == cursor_.line)
        layout.drawCursor(&painter, origin, cursor_.column);
}

}  // namespace app
