/*
 * Keeps toasts in one shared deque whose last entry is the only one that can be on screen. Show
 * cancels the previous entry and appends the new one, Current tests that entry's flag and time,
 * and Opacity builds on Current. Expired and cancelled entries stay behind as the record.
 */
#include "platform/media/Toast.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"

namespace cv {

namespace {
std::deque<Toasts::Toast>& shown() {
    static std::deque<Toasts::Toast> list;
    return list;
}
// Without an engine the time stays 0, so a toast does not expire by itself.
double now() { return Engine::Exists() ? Engine::Get().clock.unscaledTime : 0.0; }
constexpr double kFade = 0.3;

std::string oneLine(std::string_view in) {
    std::string out;
    out.reserve(std::min(in.size(), Toasts::kMaxTextBytes));
    for (unsigned char c : in) out.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    if (out.size() > Toasts::kMaxTextBytes) {
        // Leaves room for the three-byte ellipsis: 197 + 3 = 200.
        size_t cut = Toasts::kMaxTextBytes - 3;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        out.resize(cut);
        out += "\xE2\x80\xA6";  // an ellipsis
    }
    return out;
}
}  // namespace

void Toasts::Show(std::string_view text, double seconds) {
    // Infinity gets the default as well, not the maximum.
    if (!std::isfinite(seconds)) seconds = kDefaultSeconds;
    seconds = std::clamp(seconds, kMinSeconds, kMaxSeconds);
    auto& list = shown();
    if (!list.empty()) list.back().cancelled = true;  // replaced
    list.push_back({oneLine(text), now(), seconds, false});
    while (list.size() > kKept) list.pop_front();
}

void Toasts::Cancel() {
    if (!shown().empty()) shown().back().cancelled = true;
}

const Toasts::Toast* Toasts::Current() {
    if (shown().empty()) return nullptr;
    const Toast& t = shown().back();
    return !t.cancelled && now() < t.shownAt + t.seconds ? &t : nullptr;
}

float Toasts::Opacity() {
    const Toast* t = Current();
    if (!t) return 0;
    const double left = t->shownAt + t->seconds - now();
    // Full until the last 0.3 seconds, then linear: 0.15 seconds left gives 0.5.
    return static_cast<float>(std::clamp(left / kFade, 0.0, 1.0));
}

const std::deque<Toasts::Toast>& Toasts::Shown() { return shown(); }
void Toasts::Clear() { shown().clear(); }

}  // namespace cv
