#pragma once

namespace cv {

// The size of the picture in pixels: the window's drawable size, or
// 1280 x 720 in a headless run (tests may set another). The density is that
// of the screen the window is on as SDL reports it (diagonal dots per
// inch), or kBaseDpi when there is no window or SDL cannot tell.
class Display {
public:
    static constexpr float kBaseDpi = 96;
    static int width();
    static int height();
    static void SetSize(int w, int h);
    static float dpi();
    static void SetDpi(float dpi);  // values that are not a positive number give kBaseDpi
};

}  // namespace cv
