#pragma once

#include "maintenance/CycleWindow.h"

class QMessageBox;

namespace app {

// Shows a message box as described and returns when the user has closed it.
// An owned box belongs to the active window and is application-modal; a box
// without owner disables no window while it waits.
void showMessageBox(const maintenance::CycleMessage& message);

// Asks a question with the buttons Oui and Non (Non by default) in an owned,
// application-modal box; true when the user answered Oui.
bool askMessageBox(const maintenance::CycleMessage& question);

// Readies a box to be shown, as every box of the program is: its text shown as
// given, never read as markup (a file name may hold "<"), and an empty caption left
// empty in the title bar. Call it just before the box is shown: a change of its
// window flags afterwards would make its window anew.
void prepareMessageBox(QMessageBox& box);

}  // namespace app
