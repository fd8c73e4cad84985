#include "LineHandOver.h"

#include <QThread>

namespace app {

LineHandOver::LineHandOver(Deliver deliver, std::function<void()> caughtUp, int holdMs, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), caughtUp_(std::move(caughtUp))
{
    hold_.setSingleShot(true);
    hold_.setTimerType(Qt::PreciseTimer);
    hold_.setInterval(holdMs);
    connect(&hold_, &QTimer::timeout, this, &LineHandOver::endHold);
}

void LineHandOver::handOver(int log, const QString& line)
{
    const bool ownThread = QThread::currentThread() == thread();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.emplace_back(log, line);
        if (!ownThread && (wakeQueued_ || holding_))
            return;
        wakeQueued_ = true;
    }
    if (ownThread)
        deliverWaiting();
    else
        QMetaObject::invokeMethod(this, &LineHandOver::deliverAndHold, Qt::QueuedConnection);
}

bool LineHandOver::deliverWaiting()
{
    bool delivered = false;
    while (deliverNext())
        delivered = true;
    return delivered;
}

// One line, taken out under the lock and delivered outside it; false when none waits.
bool LineHandOver::deliverNext()
{
    std::pair<int, QString> next;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.empty()) {
            wakeQueued_ = false;
            return false;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    deliver_(next.first, next.second);
    return true;
}

void LineHandOver::deliverAndHold()
{
    deliverWaiting();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    hold_.start();
}

// Lines came during the hold: they are taken in and painted, and the thread is
// held once more. Otherwise the next line wakes it at once.
void LineHandOver::endHold()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
    }
    if (!deliverWaiting())
        return;
    caughtUp_();
    deliverAndHold();
}

}  // namespace app
