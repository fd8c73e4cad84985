#pragma once

#include "splash/SplashScreen.h"

#include <memory>

// Name of the embedded splash picture.
inline constexpr char kSplashResourceName[] = "BACKUP";

// Shows the embedded splash picture, blocks the thread for Milliseconds without
// processing window messages, and hides the splash again. Splash receives the
// splash object and keeps it. Errors (a missing or unreadable picture) leave.
void RunSplashSequence(std::unique_ptr<TSplash>& Splash, int Milliseconds);
