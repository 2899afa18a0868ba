#pragma once
// The short message a phone shows near the bottom of the screen for a few
// seconds. One at a time: a new one takes the place of the one showing. The
// widget layer draws it above every canvas (it takes no presses); headless
// runs keep the record. Times are the engine's unscaled time, so a paused
// game does not hold a toast up.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace cv {

class Toasts {
public:
    struct Toast {
        std::string text;
        double shownAt = 0;
        double seconds = 0;
        bool cancelled = false;
    };
    // Texts are cut to this many bytes (at a character boundary) and their
    // control characters shown as blanks: it is one line on screen.
    static constexpr size_t kMaxTextBytes = 200;
    // Showing time is held to this range; anything else (NaN) gets the short one.
    static constexpr double kMinSeconds = 0.5, kMaxSeconds = 10, kDefaultSeconds = 2;
    // The record keeps the latest this many.
    static constexpr size_t kKept = 32;

    static void Show(std::string_view text, double seconds);
    // The toast on screen goes at once.
    static void Cancel();
    // The toast on screen now, or nullptr.
    static const Toast* Current();
    // How far into its fade-out the current toast is: 1 fully shown, 0 gone.
    static float Opacity();
    static const std::deque<Toast>& Shown();
    static void Clear();
};

}  // namespace cv
