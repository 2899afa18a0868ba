/*
 * Keeps one process-wide list of messages and picks the newest whose time has not run out. Show
 * refuses an id already in the list, so only Clear lets it appear again.
 */
#include "platform/core/Notices.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace cv {

namespace {
std::vector<Notices::Notice>& shown() {
    static std::vector<Notices::Notice> list;
    return list;
}
// Without an engine, time stands at 0.
double now() { return Engine::Exists() ? Engine::Get().clock.unscaledTime : 0.0; }
}  // namespace

bool Notices::Show(const std::string& id, const std::string& text, double seconds) {
    for (auto& n : shown())
        if (n.id == id) return false;
    shown().push_back({id, text, now(), seconds});
    Log::Warning("Notice: " + text);
    return true;
}

// The pointer goes into the list: don't keep it past the next Show or Clear.
const Notices::Notice* Notices::Current() {
    const double t = now();
    for (auto it = shown().rbegin(); it != shown().rend(); ++it)
        if (t < it->shownAt + it->seconds) return &*it;
    return nullptr;
}

const std::vector<Notices::Notice>& Notices::Shown() { return shown(); }
void Notices::Clear() { shown().clear(); }

}  // namespace cv
