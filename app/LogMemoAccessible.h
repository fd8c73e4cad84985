#pragma once

#include <QAccessibleWidget>

namespace app {

class LogMemo;

// What assistive technology reads of a log: a read-only, multi-line text box whose
// text is the log's lines joined by line feeds, with the log's caret and its one
// selection, which a screen reader may also move.
class LogMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogMemoAccessible(LogMemo* log);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    int selectionCount() const override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    LogMemo* log() const;
};

// The factory that QAccessible::installFactory takes: the interface of a LogMemo.
QAccessibleInterface* logMemoAccessible(const QString& className, QObject* object);

}  // namespace app
