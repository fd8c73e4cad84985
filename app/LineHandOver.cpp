#include "LineHandOver.h"

#include <QThread>

LineHandOver::LineHandOver(Deliver deliver, QObject* parent) : QObject(parent), deliver_(std::move(deliver)) {}

void LineHandOver::handOver(int log, const QString& line)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.emplace_back(log, line);
        if (wakeQueued_)
            return;
        wakeQueued_ = true;
    }
    if (QThread::currentThread() == thread())
        deliverWaiting();
    else
        QMetaObject::invokeMethod(this, &LineHandOver::deliverWaiting, Qt::QueuedConnection);
}

void LineHandOver::deliverWaiting()
{
    for (;;) {
        std::pair<int, QString> next;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty()) {
                wakeQueued_ = false;
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        deliver_(next.first, next.second);
    }
}
