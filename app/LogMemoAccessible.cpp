/*
 * Exposes a LogMemo to assistive technology through Qt's accessible text interface. Each offset a
 * screen reader passes is turned into a LogMemo::Position with positionAtOffset, and each position
 * the log reports is turned back with offsetOf. The log keeps its line-based positions while the
 * reader sees one flat string. Caret and selection both map onto the log's anchor and caret, where
 * an empty selection means anchor equals caret. The free factory builds an interface only for
 * LogMemo widgets.
 */
#include "LogMemoAccessible.h"

#include "LogMemo.h"

#include <algorithm>
#include <tuple>

namespace app {

LogMemoAccessible::LogMemoAccessible(LogMemo* log) : QAccessibleWidget(log, QAccessible::EditableText) {}

LogMemo* LogMemoAccessible::log() const
{
    // The cast holds because the constructor takes only a LogMemo and hands it to
    // QAccessibleWidget as the widget.
    return static_cast<LogMemo*>(widget());
}

void* LogMemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Inheriting QAccessibleTextInterface is not enough: Qt asks for it through interface_cast, so
    // without this branch no reader would see the text interface.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogMemoAccessible::state() const
{
    // The base state (focus, visibility and so on) is kept, and only the text flags are added to
    // it.
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString LogMemoAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return log()->toPlainText();
    return QAccessibleWidget::text(kind);
}

QString LogMemoAccessible::text(int startOffset, int endOffset) const
{
    return log()->textBetween(log()->positionAtOffset(startOffset), log()->positionAtOffset(endOffset));
}

int LogMemoAccessible::characterCount() const
{
    return log()->characterCount();
}

int LogMemoAccessible::cursorPosition() const
{
    return log()->offsetOf(log()->caret());
}

void LogMemoAccessible::setCursorPosition(int position)
{
    // Anchor and caret at one position move the caret and drop any selection.
    const LogMemo::Position at = log()->positionAtOffset(position);
    log()->select(at, at);
}

int LogMemoAccessible::selectionCount() const
{
    // There is at most one selection, and it exists only while anchor and caret differ.
    return log()->anchor() != log()->caret() ? 1 : 0;
}

void LogMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // An index other than 0, or no selection, reports the empty range 0..0 set just above.
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    // The anchor may lie after the caret after a backward selection, so the pair is ordered:
    // anchor at offset 10 and caret at 4 give 4..10.
    std::tie(*startOffset, *endOffset) = std::minmax(log()->offsetOf(log()->anchor()), log()->offsetOf(log()->caret()));
}

void LogMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        log()->select(log()->positionAtOffset(startOffset), log()->positionAtOffset(endOffset));
}

// The log has one selection: a new one takes its place.
void LogMemoAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LogMemoAccessible::removeSelection(int selectionIndex)
{
    // Collapsing onto the caret removes the selection and leaves the caret where it was.
    if (selectionIndex == 0)
        log()->select(log()->caret(), log()->caret());
}

QRect LogMemoAccessible::characterRect(int offset) const
{
    const QRect rect = log()->characterRect(log()->positionAtOffset(offset));
    // Log rectangles are in widget coordinates and the interface reports screen coordinates, so
    // the top-left is mapped. An empty rectangle becomes a null QRect.
    return rect.isEmpty() ? QRect() : QRect(log()->mapToGlobal(rect.topLeft()), rect.size());
}

int LogMemoAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint inLog = log()->mapFromGlobal(point);
    // The point arrives in screen coordinates, and a point outside the widget gives -1.
    return log()->rect().contains(inLog) ? log()->offsetOf(log()->positionAt(inLog)) : -1;
}

void LogMemoAccessible::scrollToSubstring(int startIndex, int)
{
    // Only the line of the start offset is brought into view, and the end index is not used.
    log()->showLine(log()->positionAtOffset(startIndex).line);
}

// One run of plain text, without attributes.
QString LogMemoAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

QAccessibleInterface* logMemoAccessible(const QString& className, QObject* object)
{
    // The class name is matched against LogMemo's meta-object, and isWidgetType is checked before
    // the cast because the factory may be asked about any object.
    if (className == QLatin1String(LogMemo::staticMetaObject.className()) && object && object->isWidgetType())
        return new LogMemoAccessible(static_cast<LogMemo*>(object));
    return nullptr;
}

}  // namespace app
