#include "splash/SplashSequence.h"

#include <chrono>
#include <thread>

void RunSplashSequence(std::unique_ptr<TSplash>& Splash, int Milliseconds)
{
    auto picture = std::make_unique<PngPicture>();
    picture->loadFromResource(kSplashResourceName);
    Splash = std::make_unique<TSplash>(*picture);
    Splash->Show(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
    Splash->Close();
    picture.reset();
}
