/*
 * Loads the embedded picture, shows it as a splash while the thread sleeps for the given time,
 * then closes it; the picture outlives the close.
 */
#include "splash/SplashSequence.h"

#include <chrono>
#include <thread>

namespace splash {

void runSplashSequence(std::unique_ptr<TSplash>& splash, int milliseconds)
{
    auto picture = std::make_unique<PngPicture>();
    picture->loadFromResource(kSplashResourceName);
    splash = std::make_unique<TSplash>(*picture);
    splash->Show(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    splash->Close();
    picture.reset();
}

}  // namespace splash
