#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

// Hands the server's lines from the thread of the server work to the thread of
// the object, in their order. That thread is woken once for the lines that wait and
// takes them one by one, each at once, so a line reaches its log as soon as the
// thread is free, without a wake-up and an event of its own for every line (which
// cost more than the line request itself).
class LineHandOver : public QObject {
public:
    using Deliver = std::function<void(int log, const QString& line)>;

    LineHandOver(Deliver deliver, QObject* parent);

    // From any thread.
    void handOver(int log, const QString& line);

private:
    void deliverWaiting();

    Deliver deliver_;
    std::mutex mutex_;
    std::deque<std::pair<int, QString>> waiting_;
    bool wakeQueued_ = false;
};
