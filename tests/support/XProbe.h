#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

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
    // A text property of the window (such as _NET_WM_NAME), or nothing when the
    // window has none.
    std::optional<QString> textProperty(unsigned long window, const char* name);
    // The window that the window manager has put around the window, with its
    // border, in screen coordinates; the window's own when it has no frame.
    QRect frameOf(unsigned long window);

private:
    _XDisplay* display_ = nullptr;
    unsigned long cover_ = 0;
    long nextStamp_ = 1000;
};
