#include "splash/X11Layer.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

Display* X11Display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

namespace {

bool errorSeen = false;

int RememberError(Display*, XErrorEvent*)
{
    errorSeen = true;
    return 0;
}

// Runs requests with X errors caught instead of reported; true when none came.
template <typename Requests>
bool WithoutErrorReports(Display* display, Requests requests)
{
    XSync(display, False);
    errorSeen = false;
    auto previous = XSetErrorHandler(RememberError);
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !errorSeen;
}

bool IsArgb(const XWindowAttributes& attributes)
{
    const Visual* visual = attributes.visual;
    return attributes.depth == 32 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00
           && visual->blue_mask == 0xff;
}

}  // namespace

bool SetX11WindowContent(WId Window, const QImage& Premultiplied)
{
    Display* display = X11Display();
    if (!display || Premultiplied.isNull() || Premultiplied.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const ::Window window = static_cast<::Window>(Window);

    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || !IsArgb(attributes))
        return false;

    const unsigned width = static_cast<unsigned>(Premultiplied.width());
    const unsigned height = static_cast<unsigned>(Premultiplied.height());
    return WithoutErrorReports(display, [&] {
        XImage* image = XCreateImage(display, attributes.visual, 32, ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<uchar*>(Premultiplied.constBits())), width,
                                     height, 32, static_cast<int>(Premultiplied.bytesPerLine()));
        if (!image) {
            errorSeen = true;
            return;
        }
        image->byte_order = LSBFirst;  // the bytes are blue, green, red, alpha
        const Pixmap pixmap = XCreatePixmap(display, window, width, height, 32);
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
        XFreeGC(display, gc);
        image->data = nullptr;  // owned by the QImage
        XDestroyImage(image);
        // The window keeps the pixmap as long as it needs it.
        XSetWindowBackgroundPixmap(display, window, pixmap);
        XFreePixmap(display, pixmap);
        XClearWindow(display, window);
    });
}

void FlushX11Window(WId Window)
{
    Display* display = X11Display();
    if (!display)
        return;
    XSync(display, False);
    // The window manager maps the window on its own; give it a moment.
    for (int attempt = 0; attempt < 100; ++attempt) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, static_cast<::Window>(Window), &attributes)
            || attributes.map_state == IsViewable)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
