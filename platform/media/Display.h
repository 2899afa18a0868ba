#pragma once

namespace cv {

// The size of the picture in pixels: the window's drawable size, or
// 1280 x 720 in a headless run (tests may set another).
class Display {
public:
    static int width();
    static int height();
    static void SetSize(int w, int h);
};

}  // namespace cv
