#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

struct _XDisplay;

// A connection of its own to the X server, for a thread that watches the
// program's window from outside while the program's own thread is busy.
class XProbe {
public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Sends the window manager's ping to the window; milliseconds until the window
    // answered, or -1 when it did not answer within `timeoutMs`.
    double ping(unsigned long window, int timeoutMs);
    // Puts a red window over `area` (on top of everything) and takes it away again.
    void cover(const QRect& area);
    void uncover();
    // The colour on the screen at that point.
    QColor pixel(const QPoint& point);

private:
    _XDisplay* display_ = nullptr;
    unsigned long cover_ = 0;
    long nextStamp_ = 1000;
};
