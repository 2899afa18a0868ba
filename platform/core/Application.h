#pragma once
#include <string>

namespace cv {

class Application {
public:
    static void Quit();
    static bool isQuitting();
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static std::string persistentDataPath();
    static bool isHeadless();
};

// Screen sleep: kNeverSleep keeps the display on while the game runs.
class Screen {
public:
    static constexpr int kNeverSleep = -1;
    static constexpr int kSystemSetting = -2;
    static int sleepTimeout();
    static void SetSleepTimeout(int v);
};

}  // namespace cv
