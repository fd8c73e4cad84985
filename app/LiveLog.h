#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QAbstractTextDocumentLayout;
class QPlainTextEdit;

// Appends lines to a read-only text box, each one at once and at the end, and
// keeps the end in view when it was in view. Painting the box after every line
// costs far more than the work that produces the lines when they come fast, so
// the box is painted at once only when its last painting is at least
// paintIntervalMs old; a line that comes sooner shows with the next painting,
// at the latest when waiting events are handled.
class LiveLog : public QObject {
public:
    static constexpr int DefaultPaintIntervalMs = 30;

    explicit LiveLog(QPlainTextEdit* box, int paintIntervalMs = DefaultPaintIntervalMs);

    void append(const QString& line);
    // Shows every line appended so far.
    void paint();

private:
    bool showsEnd() const;
    QAbstractTextDocumentLayout* layout() const;

    QPlainTextEdit* box_;
    int paintIntervalMs_;
    QElapsedTimer sincePainted_;
    bool unpainted_ = false;    // lines appended since the last painting
    bool paintQueued_ = false;  // a painting waits for the next handling of events
    bool followEnd_ = false;    // the end was in view before the unpainted lines came
};
