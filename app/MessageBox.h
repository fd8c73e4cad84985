#pragma once

#include "maintenance/CycleWindow.h"

// Shows a message box as described and returns when the user has closed it.
// An owned box belongs to the active window and is application-modal; a box
// without owner disables no window while it waits.
void showMessageBox(const maintenance::CycleMessage& message);

// Asks a question with the buttons Oui and Non (Non by default) in an owned,
// application-modal box; true when the user answered Oui.
bool askMessageBox(const maintenance::CycleMessage& question);
