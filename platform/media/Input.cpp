#include "platform/media/Input.h"

#include <array>
#include <cctype>

namespace cv {

namespace {
constexpr size_t kKeys = static_cast<size_t>(Key::Count);
struct State {
    std::bitset<kKeys> held, down, up;
    std::bitset<kKeys> pressQueued, releaseQueued, tapQueued, tapRelease;
};
State& st() {
    static State s;
    return s;
}
size_t idx(Key k) { return static_cast<size_t>(k); }

const std::array<const char*, kKeys>& names() {
    static const std::array<const char*, kKeys> n = {
        "None", "Escape", "Space", "Return", "Backspace", "Tab", "LeftShift", "RightShift", "LeftControl",
        "RightControl", "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
        "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
        "V", "W", "X", "Y", "Z",
        "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    return n;
}
}  // namespace

bool Input::GetKeyDown(Key k) { return st().down.test(idx(k)); }
bool Input::GetKeyUp(Key k) { return st().up.test(idx(k)); }
bool Input::GetKey(Key k) { return st().held.test(idx(k)); }

void Input::PressKey(Key k) { st().pressQueued.set(idx(k)); }
void Input::ReleaseKey(Key k) { st().releaseQueued.set(idx(k)); }
void Input::TapKey(Key k) { st().tapQueued.set(idx(k)); }

void Input::BeginFrame() {
    State& s = st();
    s.down.reset();
    s.up.reset();
    // Taps from the previous frame come up now.
    s.up |= s.tapRelease & s.held;
    s.held &= ~s.tapRelease;
    s.tapRelease.reset();
    const auto press = s.pressQueued | s.tapQueued;
    s.down |= press & ~s.held;
    s.held |= press;
    s.tapRelease = s.tapQueued;
    s.up |= s.releaseQueued & s.held;
    s.held &= ~s.releaseQueued;
    s.pressQueued.reset();
    s.tapQueued.reset();
    s.releaseQueued.reset();
}

void Input::ResetAll() { st() = State{}; }

Key Input::KeyFromName(const std::string& nameIn) {
    std::string name = nameIn;
    if (name == "Up") name = "UpArrow";
    else if (name == "Down") name = "DownArrow";
    else if (name == "Left") name = "LeftArrow";
    else if (name == "Right") name = "RightArrow";
    else if (name == "Enter") name = "Return";
    else if (name == "Back") name = "Escape";
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0]))) name = "Alpha" + name;
    auto& n = names();
    for (size_t i = 1; i < kKeys; ++i)
        if (name == n[i]) return static_cast<Key>(i);
    return Key::None;
}

std::string Input::KeyName(Key k) { return names()[idx(k)]; }

}  // namespace cv
