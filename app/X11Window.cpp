#include "X11Window.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* x11Display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

void setEmptyText(Display* display, Window window, Atom property, Atom type)
{
    static const unsigned char kNothing[] = {0};
    XChangeProperty(display, window, property, type, 8, PropModeReplace, kNothing, 0);
}

}  // namespace

void showEmptyX11Caption(WId window)
{
    Display* display = x11Display();
    if (!display)
        return;
    const auto id = static_cast<Window>(window);
    setEmptyText(display, id, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False));
    setEmptyText(display, id, XA_WM_NAME, XA_STRING);
    XFlush(display);
}
