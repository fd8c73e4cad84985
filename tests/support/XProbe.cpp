/*
 * Gives a test a second connection to the X server so it can watch a window from outside. ping
 * sends the window manager's _NET_WM_PING message and polls the connection until the matching
 * answer arrives or the time runs out. cover maps an unmanaged red window over an area and uncover
 * destroys it; pixel reads one screen pixel from the root window. textProperty reads a window
 * property as UTF-8, and frameOf climbs the window tree to the child of the root. All of them
 * share display_, which every method but the destructor uses as it is, so they need a connection;
 * cover_ and nextStamp_ carry state from one call to the next.
 */
#include "XProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <climits>
#include <poll.h>

XProbe::XProbe() : display_(XOpenDisplay(nullptr))
{
    if (display_)
        // The answer to a ping goes to the root window for its structure events.
        XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
}

XProbe::~XProbe()
{
    // Without a connection there is nothing to undo. uncover runs before XCloseDisplay because it
    // needs the still-open connection.
    if (!display_)
        return;
    uncover();
    XCloseDisplay(display_);
}

double XProbe::ping(unsigned long window, int timeoutMs)
{
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom pingAtom = XInternAtom(display_, "_NET_WM_PING", False);
    // Stamps start at 1001 and rise by one per ping, so a late answer to an earlier ping cannot be
    // taken for this one.
    const long stamp = ++nextStamp_;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    // The three words follow the _NET_WM_PING layout: the ping atom, the stamp that the answer
    // must carry back, and the window pinged.
    request.xclient.data.l[0] = long(pingAtom);
    request.xclient.data.l[1] = stamp;
    request.xclient.data.l[2] = long(window);
    // The clock starts before the send, so the result covers the whole round trip.
    const auto sent = std::chrono::steady_clock::now();
    // With an empty event mask, X delivers the event to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &request);
    // The request must leave the output buffer before waiting, or the window would never receive
    // it.
    XFlush(display_);

    const auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    };
    while (elapsedMs() < timeoutMs) {
        // Every queued event is drained, and events that are not the answer are dropped.
        while (XPending(display_) > 0) {
            XEvent answer;
            XNextEvent(display_, &answer);
            // An answer must match the protocol, the ping atom and this call's stamp; any other
            // client message is ignored.
            if (answer.type == ClientMessage && answer.xclient.message_type == protocols
                && Atom(answer.xclient.data.l[0]) == pingAtom && answer.xclient.data.l[1] == stamp)
                return elapsedMs();
        }
        // Waiting up to 5 ms for data on the socket avoids a busy loop. The timeout is still
        // checked at least every 5 ms, so a 100 ms timeout takes at most about 20 polls.
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, 5);
    }
    // Reached on timeout. A timeoutMs of zero or less returns here at once, without reading any
    // event.
    return -1;
}

void XProbe::cover(const QRect& area)
{
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    // override_redirect keeps the window manager from framing or moving the window. The pixel
    // value 0xFF0000 is pure red on a 24-bit TrueColor visual.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF0000;
    cover_ = XCreateWindow(display_, RootWindow(display_, screen), area.x(), area.y(), unsigned(area.width()),
                           unsigned(area.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, cover_);
    // The sync returns only after the server has created and mapped the window, so a pixel read
    // that follows sees it.
    XSync(display_, False);
}

void XProbe::uncover()
{
    if (cover_ == 0)
        return;
    XDestroyWindow(display_, cover_);
    XSync(display_, False);
    // Resetting to 0 makes a second uncover, and the destructor's call, do nothing.
    cover_ = 0;
}

QColor XProbe::pixel(const QPoint& point)
{
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), point.x(), point.y(), 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // The value is split as 8-bit red, green and blue at bits 16, 8 and 0; for example, 0xFF0000
    // gives (255, 0, 0).
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

std::optional<QString> XProbe::textProperty(unsigned long window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long length = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // With False, the atom is created if it does not exist yet, so an unknown name gives a
    // property that is absent rather than an error.
    const Atom property = XInternAtom(display_, name, False);
    // A length of LONG_MAX / 4 in 32-bit units asks for the whole property. A type of None means
    // the window has no such property.
    if (XGetWindowProperty(display_, window, property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format, &length,
                           &remaining, &data)
            != Success
        || type == None) {
        return std::nullopt;
    }
    // length counts items, and for 8-bit text each item is one byte.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(length));
    XFree(data);
    return text;
}

QRect XProbe::frameOf(unsigned long window)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // The loop climbs until the parent is the root, which stops at the frame of a reparenting
    // window manager, or at the window itself when it has none. A failing XQueryTree also stops
    // the loop.
    while (XQueryTree(display_, window, &root, &parent, &children, &count) && parent != root) {
        XFree(children);
        window = parent;
    }
    XFree(children);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    const int border = attributes.border_width;
    // Since the window's parent is the root, x and y are screen coordinates. The border is added
    // on both sides: a 442x436 window with a 1-pixel border gives 444x438.
    return QRect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border);
}
