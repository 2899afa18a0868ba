/*
 * Gathers key, touch, gamepad and tilt input and hands it to the game one frame at a time. Keys,
 * pad buttons and touches fed between frames wait in queues until BeginFrame folds them into the
 * state the getters read, so those answers hold still through a frame. Pointer position, stick
 * axes and sensor readings skip the queues and change at once. Everything lives in one shared
 * State, with no locking. BeginFrame settles the keys first, because the tilt made from steering
 * keys reads them through the bindings.
 */
#include "platform/media/Input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "platform/core/Time.h"

namespace cv {

namespace {
constexpr size_t kKeys = static_cast<size_t>(Key::Count);
constexpr size_t kAxes = static_cast<size_t>(GamepadAxis::Count);
constexpr size_t kButtons = static_cast<size_t>(GamepadButton::Count);
struct TouchEvent {
    enum Kind { Down, Move, Up } kind;
    int id;
    Vec2 pos;
};
// Rows follow the order of Action and columns are the binding slots, so a new action needs its row
// at the same place.
std::array<std::array<Key, kBindingSlots>, static_cast<size_t>(Action::Count)> defaultBindings() {
    return {{{Key::UpArrow, Key::W}, {Key::DownArrow, Key::S}, {Key::LeftArrow, Key::A}, {Key::RightArrow, Key::D},
             {Key::Space, Key::None}}};
}
// The held, down and up sets and the touches are what the game sees in this frame. The queued sets
// and touchQueue collect what arrives for the next one. tapRelease carries taps over one further
// frame, so that they come up by themselves.
struct State {
    std::bitset<kKeys> held, down, up;
    std::bitset<kKeys> pressQueued, releaseQueued, tapQueued, tapRelease;
    std::vector<Touch> touches;
    std::vector<TouchEvent> touchQueue;
    Vec2 mouse{0};
    bool padConnected = false;
    std::array<float, kAxes> axes{};
    std::bitset<kButtons> padHeld, padDown, padQueued;
    bool padLostQueued = false, padLost = false;
    std::array<std::array<Key, kBindingSlots>, static_cast<size_t>(Action::Count)> bindings = defaultBindings();
    bool capturing = false;
    Key captured = Key::None;
    bool sensor = false;
    Vec3 sensorG{0, 0, -1};
    float keyTilt = 0;
};
State& st() {
    static State s;
    return s;
}
size_t idx(Key k) { return static_cast<size_t>(k); }

// Indexed by key number, so the order must match the Key enum exactly. A name too few would leave
// a null pointer at the end, which KeyFromName would then compare with a string.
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
// Only the press is taken back; GetKey still reports the key as held.
void Input::UseKeyDown(Key k) { st().down.reset(idx(k)); }

void Input::PressKey(Key k) { st().pressQueued.set(idx(k)); }
void Input::ReleaseKey(Key k) { st().releaseQueued.set(idx(k)); }
void Input::TapKey(Key k) { st().tapQueued.set(idx(k)); }

bool Input::GetAction(Action a) {
    const size_t i = static_cast<size_t>(a);
    if (i >= static_cast<size_t>(Action::Count)) return false;
    // Empty slots are skipped, so an action with no keys is never held.
    for (Key k : st().bindings[i])
        if (k != Key::None && st().held.test(idx(k))) return true;
    return false;
}
Key Input::Binding(Action a, int slot) {
    const size_t i = static_cast<size_t>(a);
    if (i >= static_cast<size_t>(Action::Count) || slot < 0 || slot >= kBindingSlots) return Key::None;
    return st().bindings[i][static_cast<size_t>(slot)];
}
Key Input::DefaultBinding(Action a, int slot) {
    const size_t i = static_cast<size_t>(a);
    if (i >= static_cast<size_t>(Action::Count) || slot < 0 || slot >= kBindingSlots) return Key::None;
    return defaultBindings()[i][static_cast<size_t>(slot)];
}
bool Input::Bind(Action a, int slot, Key k) {
    const size_t i = static_cast<size_t>(a);
    if (i >= static_cast<size_t>(Action::Count) || slot < 0 || slot >= kBindingSlots) return false;
    // Key::None passes this test, since binding it is how a slot is emptied.
    if (k == Key::Escape || static_cast<int>(k) < 0 || k >= Key::Count) return false;
    auto& b = st().bindings;
    // The key is cleared everywhere before it is written, so binding it again to its own slot
    // works too. With the defaults, putting UpArrow in slot 1 of Throttle turns {UpArrow, W} into
    // {None, UpArrow}, and W is left unbound.
    if (k != Key::None)
        for (auto& row : b)
            for (Key& other : row)
                if (other == k) other = Key::None;
    b[i][static_cast<size_t>(slot)] = k;
    return true;
}
void Input::ResetBindings() { st().bindings = defaultBindings(); }
const char* Input::ActionName(Action a) {
    static const char* const n[] = {"Throttle", "Brake", "SteerLeft", "SteerRight", "Handbrake"};
    const size_t i = static_cast<size_t>(a);
    return i < static_cast<size_t>(Action::Count) ? n[i] : "";
}

void Input::BeginKeyCapture() { st().capturing = true; st().captured = Key::None; }
void Input::CancelKeyCapture() { st().capturing = false; st().captured = Key::None; }
bool Input::capturingKey() { return st().capturing; }
// Reading empties the slot, so a caught key is handed out once. Key::None means nothing is caught
// yet, and a running capture goes on.
Key Input::TakeCapturedKey() {
    const Key k = st().captured;
    st().captured = Key::None;
    return k;
}

bool Input::gamepadLost() { return st().padLost; }
void Input::NoteGamepadLost() { st().padLostQueued = true; }

int Input::touchCount() { return static_cast<int>(st().touches.size()); }
// A bad index gives a default Touch, whose phase is Began, so check the index against touchCount()
// and not the phase.
Touch Input::GetTouch(int i) {
    auto& t = st().touches;
    return (i >= 0 && i < static_cast<int>(t.size())) ? t[i] : Touch{};
}
const std::vector<Touch>& Input::touches() { return st().touches; }
void Input::TouchDown(int id, Vec2 p) { st().touchQueue.push_back({TouchEvent::Down, id, p}); st().mouse = p; }
void Input::TouchMove(int id, Vec2 p) { st().touchQueue.push_back({TouchEvent::Move, id, p}); st().mouse = p; }
void Input::TouchUp(int id, Vec2 p) { st().touchQueue.push_back({TouchEvent::Up, id, p}); st().mouse = p; }
Vec2 Input::mousePosition() { return st().mouse; }
void Input::SetMousePosition(Vec2 p) { st().mouse = p; }

bool Input::gamepadConnected() { return st().padConnected; }
float Input::GetGamepadAxis(GamepadAxis a) { return st().axes[static_cast<size_t>(a)]; }
bool Input::GetGamepadButton(GamepadButton b) { return st().padHeld.test(static_cast<size_t>(b)); }
bool Input::GetGamepadButtonDown(GamepadButton b) { return st().padDown.test(static_cast<size_t>(b)); }
void Input::SetGamepadConnected(bool c) {
    st().padConnected = c;
    // Buttons still held drop out at the next BeginFrame, which copies the emptied padQueued. The
    // axes go to rest at once.
    if (!c) { st().axes.fill(0); st().padQueued.reset(); }
}
void Input::SetGamepadAxis(GamepadAxis a, float v) { st().axes[static_cast<size_t>(a)] = std::clamp(v, -1.0f, 1.0f); }
// Unlike the key queues, padQueued keeps the latest state of each button and is not emptied by
// BeginFrame.
void Input::SetGamepadButton(GamepadButton b, bool d) { st().padQueued.set(static_cast<size_t>(b), d); }

bool Input::hasTiltSensor() { return st().sensor; }
void Input::SetSensorAcceleration(Vec3 g) { st().sensor = true; st().sensorG = g; }
void Input::ClearSensor() { st().sensor = false; }
// A sensor reading wins and is returned as it came. Otherwise the stick replaces the key tilt once
// it is pushed past 0.15 either way: at 0.1 the keys still decide, at 0.5 the result is 0.5.
Vec3 Input::acceleration() {
    const State& s = st();
    if (s.sensor) return s.sensorG;
    float x = s.keyTilt;
    const float stick = s.axes[static_cast<size_t>(GamepadAxis::LeftX)];
    if (std::fabs(stick) > 0.15f) x = stick;
    return {std::clamp(x, -1.0f, 1.0f), 0.0f, -1.0f};
}

namespace {
void advanceTouches(State& s) {
    // Ended fingers were reported for one frame; now they are gone.
    s.touches.erase(std::remove_if(s.touches.begin(), s.touches.end(),
                                   [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
                    s.touches.end());
    for (auto& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vec2(0);
    }
    // Holds the lifts put off to the next frame. By then the finger is Stationary, so the same
    // event ends it: Began, then Ended, then gone.
    std::vector<TouchEvent> later;
    for (const auto& e : s.touchQueue) {
        auto it = std::find_if(s.touches.begin(), s.touches.end(), [&](const Touch& t) { return t.fingerId == e.id; });
        switch (e.kind) {
            case TouchEvent::Down:
                // A second Down for a finger already listed is ignored, which keeps one entry for
                // each id.
                if (it == s.touches.end()) s.touches.push_back({e.id, e.pos, Vec2(0), TouchPhase::Began});
                break;
            case TouchEvent::Move:
                if (it == s.touches.end() || it->phase == TouchPhase::Ended) break;
                // Adds up over the frame: moves from 10 to 14 and then to 20 leave a delta of 10.
                it->deltaPosition += e.pos - it->position;
                it->position = e.pos;
                // A new finger stays Began even if it moves in its first frame, or the game would
                // miss the press.
                if (it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
                break;
            case TouchEvent::Up:
                if (it == s.touches.end()) break;
                // A tap quicker than a frame still shows its press for one frame.
                if (it->phase == TouchPhase::Began) { later.push_back(e); break; }
                it->deltaPosition += e.pos - it->position;
                it->position = e.pos;
                it->phase = TouchPhase::Ended;
                break;
        }
    }
    s.touchQueue = std::move(later);
}

// Moves keyTilt towards -1, 0 or 1 at a steady rate; both steering keys together aim for 0. It
// must run after the held keys are settled.
void advanceTilt(State& s) {
    float target = 0;
    if (Input::GetAction(Action::SteerLeft)) target -= 1;
    if (Input::GetAction(Action::SteerRight)) target += 1;
    float dt = Engine::Exists() ? Time::unscaledDeltaTime() : 0.0f;
    // Without an engine or elapsed time a sixtieth of a second is assumed, so the tilt still
    // moves, by about 0.067 a frame.
    if (dt <= 0) dt = 1.0f / 60.0f;
    float step = 4.0f * dt;  // a quarter second from level to full tilt
    // Landing on the target when it is within one step stops the tilt from swinging around it.
    if (std::fabs(target - s.keyTilt) <= step) s.keyTilt = target;
    else s.keyTilt += target > s.keyTilt ? step : -step;
}
}  // namespace

void Input::BeginFrame() {
    State& s = st();
    s.down.reset();
    s.up.reset();
    // Taps from the previous frame come up now.
    s.up |= s.tapRelease & s.held;
    s.held &= ~s.tapRelease;
    s.tapRelease.reset();
    auto press = s.pressQueued | s.tapQueued;
    if (s.capturing && press.any()) {
        // The lowest key number wins when several go down in one frame.
        for (size_t i = 1; i < kKeys; ++i)
            if (press.test(i)) {
                s.captured = static_cast<Key>(i);
                s.capturing = false;
                // The caught key never reaches the game; its release is
                // harmless (it was not held).
                press.reset(i);
                // Without this the key would also enter tapRelease and, if it was already held,
                // come up in the next frame.
                s.tapQueued.reset(i);
                break;
            }
    }
    // Must come before held is updated: a repeated press of a held key then gives no new down.
    s.down |= press & ~s.held;
    s.held |= press;
    s.tapRelease = s.tapQueued;
    // Releases come after presses, so a key pressed and released between two frames reports both
    // down and up, though GetKey is false.
    s.up |= s.releaseQueued & s.held;
    s.held &= ~s.releaseQueued;
    s.pressQueued.reset();
    s.tapQueued.reset();
    s.releaseQueued.reset();
    s.padLost = s.padLostQueued;
    s.padLostQueued = false;
    // Compares with the previous frame's buttons, so it must precede the copy into padHeld.
    s.padDown = s.padQueued & ~s.padHeld;
    s.padHeld = s.padQueued;
    advanceTouches(s);
    advanceTilt(s);
}

// Also drops the player's bindings, waiting events and any sensor reading.
void Input::ResetAll() { st() = State{}; }

// Single letters match in either case and digits gain their prefix: "g" finds G and "7" finds
// Alpha7. Longer names must match exactly, so "space" gives Key::None, as does "None" itself.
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
