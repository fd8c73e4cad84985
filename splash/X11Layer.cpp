/*
 * Draws a premultiplied image as an X11 window's background and waits for that window to be
 * viewable, under a Qt application. Both public functions first ask x11Display, which gives a
 * connection only on Qt's xcb platform, so elsewhere they do nothing. Requests that the server may
 * refuse run inside withoutErrorReports, which puts in a handler that only sets the shared
 * errorSeen flag. A refusal therefore comes back as false instead of going to the previous
 * handler.
 */
#include "splash/X11Layer.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace splash {

Display* x11Display()
{
    // Other platforms have no X connection, even when one could be opened.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

namespace {

// One flag serves every withoutErrorReports call and the image step, so two such calls must not
// overlap.
bool errorSeen = false;

int rememberError(Display*, XErrorEvent*)
{
    errorSeen = true;
    return 0;
}

// Runs requests with X errors caught instead of reported; true when none came.
template <typename Requests>
bool withoutErrorReports(Display* display, Requests requests)
{
    // The first sync makes errors from earlier requests arrive before the flag is cleared, so they
    // are not blamed on these requests. The second sync makes the server answer these requests
    // before the old handler returns.
    XSync(display, False);
    errorSeen = false;
    auto previous = XSetErrorHandler(rememberError);
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !errorSeen;
}

bool isArgb(const XWindowAttributes& attributes)
{
    const Visual* visual = attributes.visual;
    // Depth 32 leaves the top byte for alpha. These masks put red, green and blue below it,
    // matching ARGB32_Premultiplied read as one 32-bit value.
    return attributes.depth == 32 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00
           && visual->blue_mask == 0xff;
}

}  // namespace

bool setX11WindowContent(WId window, const QImage& premultiplied)
{
    Display* display = x11Display();
    if (!display || premultiplied.isNull() || premultiplied.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const ::Window x11Window = static_cast<::Window>(window);

    XWindowAttributes attributes{};
    // XGetWindowAttributes returns zero on failure. Any other visual would read these bytes in a
    // different layout, so the window is refused before a pixmap is made.
    if (!XGetWindowAttributes(display, x11Window, &attributes) || !isArgb(attributes))
        return false;

    const unsigned width = static_cast<unsigned>(premultiplied.width());
    const unsigned height = static_cast<unsigned>(premultiplied.height());
    return withoutErrorReports(display, [&] {
        // Wraps the QImage's bits without copying, with the image's own bytesPerLine as the row
        // stride, so padded rows stay aligned.
        XImage* image = XCreateImage(display, attributes.visual, 32, ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<uchar*>(premultiplied.constBits())), width,
                                     height, 32, static_cast<int>(premultiplied.bytesPerLine()));
        if (!image) {
            errorSeen = true;
            return;
        }
        image->byte_order = LSBFirst;  // the bytes are blue, green, red, alpha
        const Pixmap pixmap = XCreatePixmap(display, x11Window, width, height, 32);
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
        XFreeGC(display, gc);
        // XDestroyImage frees the data pointer it holds, so the pointer is cleared first.
        image->data = nullptr;  // owned by the QImage
        XDestroyImage(image);
        // The window keeps the pixmap as long as it needs it.
        XSetWindowBackgroundPixmap(display, x11Window, pixmap);
        XFreePixmap(display, pixmap);
        // Repaints the window with the new background now rather than at the next expose.
        XClearWindow(display, x11Window);
    });
}

void flushX11Window(WId window)
{
    Display* display = x11Display();
    if (!display)
        return;
    XSync(display, False);
    // The window manager maps the window on its own; give it a moment.
    for (int attempt = 0; attempt < 100; ++attempt) {
        XWindowAttributes attributes{};
        // At most 100 checks 5 ms apart, about half a second in all. A failed query ends the wait
        // as well, since the window is then gone.
        if (!XGetWindowAttributes(display, static_cast<::Window>(window), &attributes)
            || attributes.map_state == IsViewable)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace splash
