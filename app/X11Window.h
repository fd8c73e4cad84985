#pragma once

#include <QMargins>
#include <QWindow>

#include <optional>

namespace app {

// What the program tells the X11 window manager about its windows, and asks it.
// Nothing happens when the application does not run on X11.

// Makes the window manager show an empty caption in the window's title bar,
// where the toolkit puts the application's name when the caption is empty. Call
// it once the window exists and before it is shown; a new caption undoes it.
void showEmptyX11Caption(WId window);

// The widths of the frame that the window manager will put around the window
// (left, top, right, bottom), asked before the window is shown: none without a
// window manager; nothing when the window manager does not offer to tell
// (_NET_REQUEST_FRAME_EXTENTS) or has not told within waitMs, or off X11.
std::optional<QMargins> x11FrameBeforeShowing(WId window, int waitMs);

}  // namespace app
