#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace app {

// Hands the server's lines from the thread of the server work to the thread of
// the object, in their order. A line after a quiet moment wakes that thread and is
// taken in at once. Waking the thread for every line costs more than the line
// request itself, so after taking lines in the thread is left asleep for a short
// hold: the lines that come meanwhile wait and are taken in, one by one, when the
// hold ends, and `caughtUp` then runs (the window paints them). With the hold as
// long as the logs' paint interval, every line is painted as soon as it would be
// if each woke the thread.
class LineHandOver : public QObject {
public:
    using Deliver = std::function<void(int log, const QString& line)>;

    LineHandOver(Deliver deliver, std::function<void()> caughtUp, int holdMs, QObject* parent);

    // From any thread.
    void handOver(int log, const QString& line);
    // On the object's thread: takes in every waiting line now; false when none waited.
    bool deliverWaiting();

private:
    bool deliverNext();
    void deliverAndHold();
    void endHold();

    Deliver deliver_;
    std::function<void()> caughtUp_;
    QTimer hold_;
    std::mutex mutex_;
    std::deque<std::pair<int, QString>> waiting_;
    bool wakeQueued_ = false;
    bool holding_ = false;
};

}  // namespace app
