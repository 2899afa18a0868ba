/*
 * Holds the current display mode in one process-wide state and passes changes to a callback that
 * the window installs. Apply stores first and then calls, so the callback already sees the new
 * mode through current(). The rest offers the choices for a settings page and converts resolutions
 * to and from text.
 */
#include "platform/media/DisplaySettings.h"

#include <charconv>

namespace cv {

namespace {
struct State {
    DisplayMode mode;
    std::function<void(const DisplayMode&)> applier;
};
// A function-local static is built on first use, so callers during static initialisation find it
// ready.
State& st() {
    static State s;
    return s;
}
}  // namespace

const DisplayMode& DisplaySettings::current() { return st().mode; }

void DisplaySettings::Apply(const DisplayMode& mode) {
    st().mode = mode;
    if (st().applier) st().applier(mode);
}

void DisplaySettings::SetApplier(std::function<void(const DisplayMode&)> applier) { st().applier = std::move(applier); }

void DisplaySettings::Reset() { st().mode = DisplayMode{}; }

const std::vector<Resolution>& DisplaySettings::Resolutions() {
    static const std::vector<Resolution> r = {{800, 600},   {1024, 768},  {1280, 720},  {1366, 768},
                                              {1600, 900},  {1920, 1080}, {2560, 1440}, {3840, 2160}};
    return r;
}

const std::vector<int>& DisplaySettings::FrameRateCaps() {
    static const std::vector<int> c = {0, 30, 60, 120, 144, 240};
    return c;
}

const char* DisplaySettings::WindowModeName(WindowMode m) {
    switch (m) {
        case WindowMode::Windowed: return "Windowed";
        case WindowMode::Borderless: return "Borderless";
        case WindowMode::Fullscreen: return "Fullscreen";
    }
    return "Windowed";
}

std::string DisplaySettings::ResolutionText(Resolution r) { return std::to_string(r.width) + "x" + std::to_string(r.height); }

bool DisplaySettings::ParseResolution(const std::string& text, Resolution* out) {
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    Resolution r;
    const char* b = text.data();
    auto w = std::from_chars(b, b + x, r.width);
    auto h = std::from_chars(b + x + 1, b + text.size(), r.height);
    // Both numbers must use up their whole part: "1280x720" passes, while "1280x720p" leaves a "p"
    // behind and fails. *out is written only on success.
    if (w.ec != std::errc() || w.ptr != b + x || h.ec != std::errc() || h.ptr != b + text.size()) return false;
    *out = r;
    return true;
}

double DisplaySettings::MinFrameSeconds() {
    const int cap = st().mode.frameRateCap;
    // A cap of 60 gives about 0.0167 s; 0 or a negative cap gives no minimum.
    return cap > 0 ? 1.0 / cap : 0.0;
}

}  // namespace cv
