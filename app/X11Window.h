#pragma once

#include <QWindow>

// What the program tells the X11 window manager about its windows. Nothing
// happens when the application does not run on X11.

// Makes the window manager show an empty caption in the window's title bar,
// where the toolkit puts the application's name when the caption is empty. Call
// it once the window exists and before it is shown; a new caption undoes it.
void showEmptyX11Caption(WId window);
