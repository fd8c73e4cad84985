#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QStringList>

#include <vector>

class QTextLayout;
class QTimer;

namespace app {

// A read-only log of whole lines: lines are appended at the end, long lines wrap
// at the width of the box, and there are no scroll bars (the keys, the wheel and
// a drag scroll it). The user can select and copy text, never change it.
//
// A line is in the log as soon as it is appended. Painting the box after every
// line costs far more than the work that produces the lines when they come fast,
// so the box is painted at once only when its last painting is at least the
// paint interval old; a line that comes sooner is painted when the interval has
// passed (or with an earlier painting), whatever comes next. Only the rows in view
// are laid out, so a line costs the same however long the log has grown.
//
// Assistive technology reads it as a read-only text box (see LogMemoAccessible.h).
class LogMemo : public QFrame {
    Q_OBJECT

public:
    static constexpr int kDefaultPaintIntervalMs = 30;

    // A place in the text: a line and a character within it.
    struct Position {
        int line = 0;
        int column = 0;
        auto operator<=>(const Position&) const = default;
    };

    explicit LogMemo(QWidget* parent = nullptr);
    ~LogMemo() override;

    void appendLine(const QString& line);
    void clear();
    // Paints now the lines that wait for the interval to pass, if any: before a box
    // that the user reads over the log.
    void paintWaitingLines();
    const QStringList& lines() const { return lines_; }
    // The lines joined by line feeds.
    QString toPlainText() const;

    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The selection runs from the anchor to the caret; they are equal without one.
    Position anchor() const { return anchor_; }
    Position caret() const { return cursor_; }
    void select(Position anchor, Position caret);
    // The text between two places, lines joined by line feeds.
    QString textBetween(Position start, Position end) const;

    // The text as one string, lines joined by line feeds: its length and the
    // offset of a place in it, and back (an offset beyond the end gives the end).
    int characterCount() const { return characterCount_; }
    int offsetOf(Position at) const;
    Position positionAtOffset(int offset) const;

    void setPaintInterval(int milliseconds) { paintIntervalMs_ = milliseconds; }

    // The line shown in the top row and the one shown in the last full row.
    int firstVisibleLine() const;
    int lastVisibleLine() const;
    // Whether the last row of the text is in view; while it is, appended lines
    // keep the view at the end.
    bool showsEnd() const;
    void scrollByRows(int rows);
    void scrollToStart();
    void scrollToEnd();

    // The place in the text under a point of the box.
    Position positionAt(const QPoint& point) const;
    // Where the character at that place is drawn; empty when its line is not in view.
    QRect characterRect(Position at) const;
    // Scrolls the line into view unless it is in view.
    void showLine(int line);

signals:
    void lineAppended(const QString& line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // A row of the wrapped text: a line and one of the rows it wraps into.
    struct Row {
        int line = 0;
        int subRow = 0;
        auto operator<=>(const Row&) const = default;
    };

    QRect textArea() const;
    int rowHeight() const;
    int rowsInView() const;
    void layOut(QTextLayout& layout, int line) const;
    int rowCount(int line) const;
    void forgetRowCounts();

    Row lastRow() const;
    Row topOfEnd() const;
    Row topRow() const;
    Row moved(Row row, int rows) const;
    void setTopRow(Row row);
    Row rowAt(int y) const;

    bool hasSelection() const { return anchor_ != cursor_; }
    void restartCaret();
    Position wordStart(Position at) const;
    Position wordEnd(Position at) const;
    void paintLine(QPainter& painter, int line, int firstSubRow, int y) const;

    QStringList lines_;
    int characterCount_ = 0;
    mutable std::vector<int> rowCounts_;  // per line; 0 while not measured at the present width
    bool followEnd_ = true;
    Row top_;
    Position anchor_;
    Position cursor_;
    int paintIntervalMs_ = kDefaultPaintIntervalMs;
    QElapsedTimer sincePainted_;
    QTimer* paintLater_;
    QBasicTimer caretTimer_;  // blinks the caret while the log has the focus
    bool caretOn_ = false;
};

}  // namespace app
