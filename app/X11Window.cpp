/*
 * Clears a window's caption by writing empty title properties, and asks the window manager what
 * frame it will put around a window before it is shown. The frame question first checks that a
 * window manager holds the root window's substructure redirect and lists
 * _NET_REQUEST_FRAME_EXTENTS in _NET_SUPPORTED. It then sends the request and polls the window's
 * _NET_FRAME_EXTENTS property until four values appear or the wait ends.
 */
#include "X11Window.h"

#include "splash/X11Layer.h"

#include <QDeadlineTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace app {

namespace {

void setEmptyText(Display* display, Window window, Atom property, Atom type)
{
    static const unsigned char kNothing[] = {0};
    // The count of 0 replaces the property with zero bytes of format 8; none of kNothing is
    // written.
    XChangeProperty(display, window, property, type, 8, PropModeReplace, kNothing, 0);
}

// The longs of a window's property of format 32, or an empty list.
std::vector<long> longsOf(Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // LONG_MAX / 4 asks for the whole property in 32-bit units; a property of another type gives a
    // count of zero, so the list comes back empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, LONG_MAX / 4, False, type,
                           &actualType, &format, &count, &remaining, &data)
            != Success
        || !data)
        return {};
    const auto* values = reinterpret_cast<const long*>(data);
    // Xlib hands format-32 items over as longs whatever the size of long; any other format gives
    // an empty list.
    std::vector<long> longs(values, values + (format == 32 ? count : 0));
    XFree(data);
    return longs;
}

// Only a window manager redirects the requests on the screen's root window.
bool windowManagerRuns(Display* display)
{
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

bool windowManagerOffers(Display* display, const char* feature)
{
    const std::vector<long> supported = longsOf(display, DefaultRootWindow(display), "_NET_SUPPORTED", XA_ATOM);
    // The atom is cast to long because longsOf returns the format-32 items as long.
    return std::count(supported.begin(), supported.end(), long(XInternAtom(display, feature, False))) > 0;
}

void requestFrameExtents(Display* display, Window window)
{
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
}

}  // namespace

void showEmptyX11Caption(WId window)
{
    Display* display = splash::x11Display();
    if (!display)
        return;
    const auto id = static_cast<Window>(window);
    setEmptyText(display, id, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False));
    setEmptyText(display, id, XA_WM_NAME, XA_STRING);
    XFlush(display);
}

std::optional<QMargins> x11FrameBeforeShowing(WId window, int waitMs)
{
    Display* display = splash::x11Display();
    if (!display)
        return std::nullopt;
    // Without a window manager nothing frames the window, so every side is zero.
    if (!windowManagerRuns(display))
        return QMargins();
    if (!windowManagerOffers(display, "_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;
    const auto id = static_cast<Window>(window);
    requestFrameExtents(display, id);
    // The answer is a property of the window; the toolkit reads the events.
    const QDeadlineTimer deadline(waitMs);
    do {
        const std::vector<long> extents = longsOf(display, id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        if (extents.size() == 4)
            return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
        // Polls about every millisecond; the do-while reads at least once, even when waitMs is 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!deadline.hasExpired());
    return std::nullopt;
}

}  // namespace app
