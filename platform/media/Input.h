#pragma once
#include <bitset>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Registry.h"

namespace cv {

enum class Key : int {
    None = 0,
    Escape, Space, Return, Backspace, Tab, LeftShift, RightShift, LeftControl, RightControl,
    UpArrow, DownArrow, LeftArrow, RightArrow,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Count
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// One finger on the screen. Positions are window pixels with the origin at
// the bottom left (y up), like the canvas.
struct Touch {
    int fingerId = 0;
    Vec2 position{0};
    Vec2 deltaPosition{0};  // movement since the previous frame
    TouchPhase phase = TouchPhase::Began;
};

enum class GamepadAxis { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, Count };
enum class GamepadButton { A, B, X, Y, Back, Start, LeftShoulder, RightShoulder, DPadUp, DPadDown, DPadLeft, DPadRight, Count };

// What the driving keys do; each has two keys the player can change.
enum class Action { Throttle, Brake, SteerLeft, SteerRight, Handbrake, Count };
inline constexpr int kBindingSlots = 2;

// Keyboard, touch, gamepad and tilt state as the game reads it: keys that
// went down in this frame and keys held. The device back key arrives as
// Escape. Everything fed between frames takes effect at the next frame.
class Input {
public:
    static bool GetKeyDown(Key k);
    static bool GetKeyUp(Key k);
    static bool GetKey(Key k);
    // A key press something has answered already (an advert the back key
    // closed) is not seen again in this frame.
    static void UseKeyDown(Key k);

    // Feeding the state (the window's event pump, the automation script).
    static void PressKey(Key k);    // goes down in the next frame and is held
    static void ReleaseKey(Key k);  // comes up in the next frame
    static void TapKey(Key k);      // down in the next frame, up in the one after
    static Key KeyFromName(const std::string& name);  // "Escape", "G", "Space", "UpArrow"/"Up", ...
    static std::string KeyName(Key k);

    // Key bindings: an action is held while either of its keys is.
    static bool GetAction(Action a);
    static Key Binding(Action a, int slot);  // Key::None for an empty slot
    // Puts the key in the slot; the key leaves any other slot it was in, so
    // one key never does two things. Key::None empties the slot. Escape
    // stays the back key and is refused (false), as is a bad slot.
    static bool Bind(Action a, int slot, Key k);
    static void ResetBindings();
    static Key DefaultBinding(Action a, int slot);
    static const char* ActionName(Action a);  // "Throttle", "SteerLeft", ...

    // Listening for the player's new key: the next key to go down is kept
    // for CapturedKey() instead of reaching the game (so Escape, which
    // cancels, pauses nothing). One capture at a time.
    static void BeginKeyCapture();
    static void CancelKeyCapture();
    static bool capturingKey();
    // The key caught since BeginKeyCapture (once; Key::None while waiting).
    static Key TakeCapturedKey();

    // Touches of this frame; on desktop the left mouse button is finger 0.
    static int touchCount();
    static Touch GetTouch(int index);  // index 0..touchCount()-1
    static const std::vector<Touch>& touches();
    static void TouchDown(int fingerId, Vec2 position);
    static void TouchMove(int fingerId, Vec2 position);
    static void TouchUp(int fingerId, Vec2 position);
    static Vec2 mousePosition();  // last pointer position, also without a press
    static void SetMousePosition(Vec2 position);

    // Gamepad (the first connected controller). Sticks -1..1 with y up,
    // triggers 0..1.
    static bool gamepadConnected();
    static float GetGamepadAxis(GamepadAxis a);
    static bool GetGamepadButton(GamepadButton b);
    static bool GetGamepadButtonDown(GamepadButton b);
    static void SetGamepadConnected(bool connected);
    static void SetGamepadAxis(GamepadAxis a, float value);
    static void SetGamepadButton(GamepadButton b, bool down);
    // True for the one frame after the pad in use was unplugged (the game
    // pauses then).
    static bool gamepadLost();
    static void NoteGamepadLost();

    // Device tilt in g, as a phone held in landscape reports it: x is the
    // sideways tilt (-1 left .. 1 right). Without a sensor it comes from the
    // gamepad's left stick, else from the arrow keys or A/D, eased so the
    // keys feel like tilting.
    static Vec3 acceleration();
    static bool hasTiltSensor();
    static void SetSensorAcceleration(Vec3 g);  // the window's sensor events
    static void ClearSensor();

    // Called once at the start of every frame by the input module.
    static void BeginFrame();
    static void ResetAll();
};

// Keys in level files read as their names ("R", "Escape", "F1"), which is how
// a scene author writes them; a key number is taken as well.
template <>
struct FieldCodec<Key> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "key"; }
    static Json get(const Key& k) { return Input::KeyName(k); }
    static bool set(Key& k, const Json& j, FieldContext& ctx) {
        if (j.is_number_integer()) {
            const long long n = j.get<long long>();
            if (n >= 0 && n < static_cast<long long>(Key::Count)) {
                k = static_cast<Key>(n);
                return true;
            }
        } else if (j.is_string()) {
            const Key named = Input::KeyFromName(j.get<std::string>());
            if (named != Key::None || j.get<std::string>() == "None") {
                k = named;
                return true;
            }
        }
        ctx.error("expected a key name such as \"R\" or \"Escape\"");
        return false;
    }
};

// Frame hook that advances the input state; added by whoever builds the engine.
class InputModule : public EngineModule {
public:
    void BeginFrame() override { Input::BeginFrame(); }
};

}  // namespace cv
