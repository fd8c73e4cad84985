#include "LiveLog.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

LiveLog::LiveLog(QPlainTextEdit* box, int paintIntervalMs) : box_(box), paintIntervalMs_(paintIntervalMs)
{
    // Nobody edits a log, and a history of its appends would grow with every line.
    box_->setUndoRedoEnabled(false);
}

void LiveLog::append(const QString& line)
{
    if (!unpainted_) {
        followEnd_ = showsEnd();
        // Between paintings the box learns nothing of the new lines: each of its
        // notices would lay out and measure the last line and move the view.
        layout()->blockSignals(true);
        unpainted_ = true;
    }
    if (!paintQueued_) {
        paintQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                paintQueued_ = false;
                paint();
            },
            Qt::QueuedConnection);
    }

    // The same text as the box's own appendPlainText; starting the edit block
    // before moving keeps the cursor from laying out the last line.
    QTextDocument* document = box_->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.endEditBlock();

    if (!sincePainted_.isValid() || sincePainted_.elapsed() >= paintIntervalMs_)
        paint();
}

void LiveLog::paint()
{
    if (!unpainted_)
        return;
    unpainted_ = false;
    QAbstractTextDocumentLayout* documentLayout = layout();
    documentLayout->blockSignals(false);
    emit documentLayout->documentSizeChanged(documentLayout->documentSize());
    if (followEnd_)
        box_->verticalScrollBar()->setValue(box_->verticalScrollBar()->maximum());
    box_->viewport()->repaint();
    sincePainted_.start();
}

bool LiveLog::showsEnd() const
{
    const QScrollBar* bar = box_->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

QAbstractTextDocumentLayout* LiveLog::layout() const
{
    return box_->document()->documentLayout();
}
