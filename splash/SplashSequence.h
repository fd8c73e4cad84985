#pragma once

#include "splash/SplashScreen.h"

#include <memory>

namespace splash {

// Name of the embedded splash picture.
inline constexpr char kSplashResourceName[] = "BACKUP";

// Shows the embedded splash picture, blocks the thread for `milliseconds` without
// processing window messages, and hides the splash again. `splash` receives the
// splash object and keeps it. Errors (a missing or unreadable picture) leave.
void runSplashSequence(std::unique_ptr<TSplash>& splash, int milliseconds);

}  // namespace splash
