#pragma once
// Game controllers through SDL. Every pad plugged in is opened; the one
// plugged in last is the one that drives (Input's gamepad), so a pad plugged
// in mid-run takes over at once. When the pad in use goes, Input says so for
// a frame (the game pauses) and the pad plugged in before it, if any, takes
// over; the keyboard drives throughout.
#include <string>

#include "platform/core/Engine.h"
#include "platform/media/Input.h"

union SDL_Event;

namespace cv {

class Gamepads {
public:
    // Starts SDL's controller side (once; later calls only count). Pads
    // already plugged in arrive as plug events. False, with SDL's reason, when
    // it can't start.
    static bool Start(std::string* error = nullptr);
    static void Stop();  // matches a Start; the last closes every pad
    static bool started();
    // A controller event from whoever pumps SDL's events (the window);
    // false for any other event.
    static bool Handle(const SDL_Event& e);
    // Pumps SDL's events for the pads when no window does (headless runs).
    static void Poll();
    static int count();               // pads open
    static std::string activeName();  // the pad in use, empty when none
};

// Frame hook for runs without a window: pumps the pads' events before Input
// takes them in. Idle until something starts the pads.
class GamepadModule : public EngineModule {
public:
    void BeginFrame() override;
};

// A pad made in software through SDL's virtual joystick: it plugs in, moves
// its sticks and presses its buttons through the same SDL path a real one
// takes (for tests and scripts; headless runs too).
class VirtualGamepad {
public:
    VirtualGamepad() = default;
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;
    ~VirtualGamepad();
    bool Plug(std::string* error = nullptr);  // starts the pads when needed
    void Unplug();
    bool plugged() const { return joystick_ != nullptr; }
    // In the game's terms: sticks -1..1 with y up, triggers 0..1 (released
    // at 0).
    void SetAxis(GamepadAxis a, float value);
    // As SDL's controller reports it: -32768..32767, triggers 0..32767.
    void SetRawAxis(GamepadAxis a, int value);
    void SetButton(GamepadButton b, bool down);

private:
    void* joystick_ = nullptr;
    int deviceIndex_ = -1;
    bool startedPads_ = false;
};

}  // namespace cv
