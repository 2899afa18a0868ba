#pragma once
// How the game's picture is shown: the window mode and size, vsync and a
// cap on the frame rate. The window follows a change at once; a run without
// a window keeps the values (and paces nothing).
#include <functional>
#include <string>
#include <vector>

namespace cv {

enum class WindowMode { Windowed = 0, Borderless = 1, Fullscreen = 2 };

struct Resolution {
    int width = 1280, height = 720;
    bool operator==(const Resolution&) const = default;
};

struct DisplayMode {
    WindowMode windowMode = WindowMode::Windowed;
    Resolution resolution;  // the window's size, or the screen mode in fullscreen
    bool vsync = true;
    int frameRateCap = 0;  // frames per second; 0 runs free
    bool operator==(const DisplayMode&) const = default;
};

class DisplaySettings {
public:
    static const DisplayMode& current();
    // Keeps the mode and hands it to the window, when there is one.
    static void Apply(const DisplayMode& mode);
    // The window's side; nullptr when it closes.
    static void SetApplier(std::function<void(const DisplayMode&)> applier);
    static void Reset();  // the defaults, without telling the window

    // What the settings offer.
    static const std::vector<Resolution>& Resolutions();
    static const std::vector<int>& FrameRateCaps();  // 0 first: no cap
    static const char* WindowModeName(WindowMode m);  // "Windowed", "Borderless", "Fullscreen"
    static std::string ResolutionText(Resolution r);   // "1280x720"
    // "1280x720" back; false for anything else (a stored value from outside).
    static bool ParseResolution(const std::string& text, Resolution* out);

    // The shortest time a frame may take under the cap; 0 without one.
    static double MinFrameSeconds();
};

}  // namespace cv
