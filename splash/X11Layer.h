#pragma once

#include <QImage>
#include <QWindow>

struct _XDisplay;

namespace splash {

// The application's connection to the X server, or nullptr when it does not run
// on X11.
_XDisplay* x11Display();

// The X11 side of the splash window. Both functions do nothing, and the first
// returns false, when the application does not run on X11.

// Gives the window the premultiplied image as its background, so that the X
// server draws it by itself whenever the window is exposed. The window needs a
// 32-bit ARGB visual. Returns false when the server refuses.
bool setX11WindowContent(WId window, const QImage& premultiplied);

// Sends every pending request and waits a short while until the window is
// viewable, so that it is on screen before the caller blocks.
void flushX11Window(WId window);

}  // namespace splash
