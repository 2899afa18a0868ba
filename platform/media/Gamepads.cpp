/*
 * Turns SDL controller events into the gamepad state that Input holds, and offers a software pad
 * whose motions travel the same route. Open pads sit in one shared list, and Handle feeds axes and
 * buttons from its last entry; when that entry changes, takeOver reloads Input from the pad now
 * driving. Start and Stop count users, so SDL's controller side runs from the first Start to the
 * matching last Stop. Events reach Handle from a caller that pumps SDL or from Poll, which
 * GamepadModule runs as a frame begins.
 */
#include "platform/media/Gamepads.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/Log.h"

namespace cv {

namespace {
struct Pad {
    // One open reference, given back with SDL_GameControllerClose when the pad leaves the list.
    SDL_GameController* controller;
    // SDL's instance ID, by which removal, axis and button events name their pad.
    SDL_JoystickID id;
};
struct PadState {
    // Starts not yet matched by a Stop; SDL's controller side is up while this is above 0.
    int starts = 0;
    std::vector<Pad> pads;  // in the order they were plugged in; the last drives
};
// Built on first use, so the static methods share one state with no set-up order to keep.
PadState& ps() {
    static PadState s;
    return s;
}

// False for SDL buttons that have no case here, the stick clicks for instance; *out is then left
// unset.
bool mapButton(Uint8 b, GamepadButton* out) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: *out = GamepadButton::A; return true;
        case SDL_CONTROLLER_BUTTON_B: *out = GamepadButton::B; return true;
        case SDL_CONTROLLER_BUTTON_X: *out = GamepadButton::X; return true;
        case SDL_CONTROLLER_BUTTON_Y: *out = GamepadButton::Y; return true;
        case SDL_CONTROLLER_BUTTON_BACK: *out = GamepadButton::Back; return true;
        case SDL_CONTROLLER_BUTTON_START: *out = GamepadButton::Start; return true;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: *out = GamepadButton::LeftShoulder; return true;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: *out = GamepadButton::RightShoulder; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: *out = GamepadButton::DPadUp; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: *out = GamepadButton::DPadDown; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: *out = GamepadButton::DPadLeft; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: *out = GamepadButton::DPadRight; return true;
        default: return false;
    }
}
// The reverse of mapButton. The enum value is the index, so the table must keep the order of
// GamepadButton; a value past its end gives INVALID.
SDL_GameControllerButton sdlButton(GamepadButton b) {
    static const SDL_GameControllerButton m[] = {
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    const size_t i = static_cast<size_t>(b);
    return i < std::size(m) ? m[i] : SDL_CONTROLLER_BUTTON_INVALID;
}
// Indexed like sdlButton's table, so it must keep the order of GamepadAxis.
SDL_GameControllerAxis sdlAxis(GamepadAxis a) {
    static const SDL_GameControllerAxis m[] = {SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
                                               SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY,
                                               SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    const size_t i = static_cast<size_t>(a);
    return i < std::size(m) ? m[i] : SDL_CONTROLLER_AXIS_INVALID;
}

// SDL's value into the game's: sticks -1..1 with y up, triggers 0..1.
void feedAxis(Uint8 axis, Sint16 raw) {
    // SDL's range is lopsided: -32768 / 32767 is about -1.00003, so the low end is cut to -1,
    // while 32767 gives exactly 1.
    const float v = std::max(raw / 32767.0f, -1.0f);
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: Input::SetGamepadAxis(GamepadAxis::LeftX, v); break;
        // SDL counts down as positive, so y changes sign: a raw -32767 arrives as 1.
        case SDL_CONTROLLER_AXIS_LEFTY: Input::SetGamepadAxis(GamepadAxis::LeftY, -v); break;
        case SDL_CONTROLLER_AXIS_RIGHTX: Input::SetGamepadAxis(GamepadAxis::RightX, v); break;
        case SDL_CONTROLLER_AXIS_RIGHTY: Input::SetGamepadAxis(GamepadAxis::RightY, -v); break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: Input::SetGamepadAxis(GamepadAxis::TriggerLeft, std::max(v, 0.0f)); break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: Input::SetGamepadAxis(GamepadAxis::TriggerRight, std::max(v, 0.0f)); break;
        default: break;
    }
}
void feedButton(Uint8 button, bool down) {
    GamepadButton b;
    if (mapButton(button, &b)) Input::SetGamepadButton(b, down);
    // The pad's Back button is the back key too.
    if (button == SDL_CONTROLLER_BUTTON_BACK) {
        if (down) Input::PressKey(Key::Escape);
        else Input::ReleaseKey(Key::Escape);
    }
}

// The newest pad drives from where its sticks and buttons are now, not from
// the last pad's.
void takeOver(SDL_GameController* c) {
    // Disconnecting and releasing come before the null test, so no gamepad button stays held when
    // the last pad goes. For a new pad the state is then read from SDL directly, since a stick or
    // button already held sends no fresh event.
    Input::SetGamepadConnected(false);
    for (int b = 0; b < static_cast<int>(GamepadButton::Count); ++b) Input::SetGamepadButton(static_cast<GamepadButton>(b), false);
    if (!c) return;
    Input::SetGamepadConnected(true);
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
        feedAxis(static_cast<Uint8>(a), SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a)));
    for (int b = 0; b < static_cast<int>(GamepadButton::Count); ++b) {
        const SDL_GameControllerButton sb = sdlButton(static_cast<GamepadButton>(b));
        Input::SetGamepadButton(static_cast<GamepadButton>(b), SDL_GameControllerGetButton(c, sb) != 0);
    }
}

bool isActive(SDL_JoystickID id) { return !ps().pads.empty() && ps().pads.back().id == id; }
}  // namespace

bool Gamepads::Start(std::string* error) {
    PadState& s = ps();
    if (s.starts > 0) {
        ++s.starts;
        return true;
    }
    // A window out of focus (or none at all) still hears its pads.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        if (error) *error = std::string("cannot start the gamepads: ") + SDL_GetError();
        return false;
    }
    // Counted once SDL is up, so a failed Start needs no Stop and the next call tries again.
    s.starts = 1;
    return true;
}

void Gamepads::Stop() {
    PadState& s = ps();
    // An unmatched Stop ends here, and so does one with users left: from 2 the count drops to 1
    // and returns, from 1 it drops to 0 and the shutdown goes on.
    if (s.starts == 0 || --s.starts > 0) return;
    // The handles are closed while the subsystem that owns them is still running.
    for (const Pad& p : s.pads) SDL_GameControllerClose(p.controller);
    if (!s.pads.empty()) Input::NoteGamepadLost();
    s.pads.clear();
    Input::SetGamepadConnected(false);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
}

bool Gamepads::started() { return ps().starts > 0; }
int Gamepads::count() { return static_cast<int>(ps().pads.size()); }
std::string Gamepads::activeName() {
    if (ps().pads.empty()) return "";
    const char* n = SDL_GameControllerName(ps().pads.back().controller);
    return n ? n : "Gamepad";
}

bool Gamepads::Handle(const SDL_Event& e) {
    PadState& s = ps();
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // In a plug event "which" is a device index, not the instance ID the later events
            // carry, so the ID is asked of the opened pad.
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) {
                Log::Warning(std::string("a gamepad was plugged in but can't be opened: ") + SDL_GetError());
                return true;
            }
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            // Pads already open arrive again at start-up; opening counts twice.
            for (const Pad& p : s.pads)
                if (p.id == id) {
                    // Gives back just the extra reference; the one in the list keeps the pad open.
                    SDL_GameControllerClose(c);
                    return true;
                }
            // The end of the list is the driving place, so adding there goes together with
            // takeOver.
            s.pads.push_back({c, id});
            takeOver(c);
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = std::find_if(s.pads.begin(), s.pads.end(), [&](const Pad& p) { return p.id == e.cdevice.which; });
            if (it == s.pads.end()) return true;
            // Asked before the erase, which invalidates the iterator. With pads 1 and 2 in the
            // list, losing 2 hands over to 1, while losing 1 leaves 2 driving and Input untouched.
            const bool wasActive = std::next(it) == s.pads.end();
            SDL_GameControllerClose(it->controller);
            s.pads.erase(it);
            if (wasActive) {
                Input::NoteGamepadLost();
                takeOver(s.pads.empty() ? nullptr : s.pads.back().controller);
            }
            return true;
        }
        case SDL_CONTROLLERAXISMOTION:
            // Motion from the other pads is dropped yet reported as handled; takeOver reads their
            // state if they come to drive.
            if (isActive(e.caxis.which)) feedAxis(e.caxis.axis, e.caxis.value);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (isActive(e.cbutton.which)) feedButton(e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        default:
            // Raw joystick events and the remaining controller ones are claimed without being
            // used, over the same range that Poll takes from the queue.
            return e.type >= SDL_JOYAXISMOTION && e.type < SDL_FINGERDOWN;
    }
}

void Gamepads::Poll() {
    if (!started()) return;
    // SDL_PeepEvents just reads the queue, so the devices have to be pumped into it first.
    SDL_PumpEvents();
    SDL_Event e;
    // Only the joystick and controller range: nothing else is this side's to take.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1) == 1) Handle(e);
}

void GamepadModule::BeginFrame() { Gamepads::Poll(); }

// ------------------------------------------------------------ virtual pad

VirtualGamepad::~VirtualGamepad() { Unplug(); }

bool VirtualGamepad::Plug(std::string* error) {
    if (joystick_) return true;
    if (!Gamepads::Start(error)) return false;
    startedPads_ = true;
    // One axis and one button for each SDL controller value, so what sdlAxis and sdlButton return
    // serves directly as the joystick's index.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!j) {
        // The reason is read before the detach and Stop, whose own SDL calls could replace it.
        if (error) *error = std::string("cannot make a virtual gamepad: ") + SDL_GetError();
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        Gamepads::Stop();
        startedPads_ = false;
        return false;
    }
    joystick_ = j;
    return true;
}

void VirtualGamepad::Unplug() {
    if (!joystick_) return;
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) {
        // SDL went first (the window closed it); nothing is left to free.
        joystick_ = nullptr;
        startedPads_ = false;
        return;
    }
    SDL_Joystick* j = static_cast<SDL_Joystick*>(joystick_);
    // Taken while the joystick is open; the handle is no use after the close.
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    joystick_ = nullptr;
    // Device indexes shift as pads come and go, so the pad is found again by its ID. The loop ends
    // at the detach, which changes the list being walked.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    // The pad leaves as a real one would, before the last user of the pads
    // lets SDL's side go.
    Gamepads::Poll();
    if (startedPads_) {
        startedPads_ = false;
        Gamepads::Stop();
    }
}

void VirtualGamepad::SetRawAxis(GamepadAxis a, int value) {
    if (!joystick_) return;
    const SDL_GameControllerAxis sa = sdlAxis(a);
    if (sa == SDL_CONTROLLER_AXIS_INVALID) return;
    // A trigger's 0..32767 is stretched over the full range: 0 becomes -32768, 16384 becomes 1 and
    // 32767 stays 32767. Negative values count as released.
    int raw = std::clamp(value, -32768, 32767);
    // A virtual controller's triggers span the joystick's whole range.
    if (sa == SDL_CONTROLLER_AXIS_TRIGGERLEFT || sa == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
        raw = std::clamp(static_cast<int>(std::lround(std::max(value, 0) / 32767.0 * 65535.0)) - 32768, -32768, 32767);
    // This sets the joystick alone; Input hears of it once SDL's events are pumped and reach
    // Handle.
    SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), sa, static_cast<Sint16>(raw));
}

void VirtualGamepad::SetAxis(GamepadAxis a, float value) {
    const bool trigger = a == GamepadAxis::TriggerLeft || a == GamepadAxis::TriggerRight;
    const bool y = a == GamepadAxis::LeftY || a == GamepadAxis::RightY;
    const float v = trigger ? std::clamp(value, 0.0f, 1.0f) : std::clamp(value, -1.0f, 1.0f);
    // The y flip cancels the one in feedAxis: LeftY at 1 goes out as -32767 and comes back as 1. A
    // trigger at 0.5 is 16383.5, rounded to 16384.
    SetRawAxis(a, static_cast<int>(std::lround((y ? -v : v) * 32767.0f)));
}

void VirtualGamepad::SetButton(GamepadButton b, bool down) {
    if (!joystick_) return;
    const SDL_GameControllerButton sb = sdlButton(b);
    if (sb != SDL_CONTROLLER_BUTTON_INVALID) SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), sb, down ? 1 : 0);
}

}  // namespace cv
