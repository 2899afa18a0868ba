#pragma once
#include <bitset>
#include <string>

#include "platform/core/Engine.h"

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

// Keyboard state as the game reads it: keys that went down in this frame and
// keys held. The device back key arrives as Escape.
class Input {
public:
    static bool GetKeyDown(Key k);
    static bool GetKeyUp(Key k);
    static bool GetKey(Key k);

    // Feeding the state (the window's event pump, the automation script).
    static void PressKey(Key k);    // goes down in the next frame and is held
    static void ReleaseKey(Key k);  // comes up in the next frame
    static void TapKey(Key k);      // down in the next frame, up in the one after
    static Key KeyFromName(const std::string& name);  // "Escape", "G", "Space", "UpArrow"/"Up", ...
    static std::string KeyName(Key k);

    // Called once at the start of every frame by the input module.
    static void BeginFrame();
    static void ResetAll();
};

// Frame hook that advances the input state; added by whoever builds the engine.
class InputModule : public EngineModule {
public:
    void BeginFrame() override { Input::BeginFrame(); }
};

}  // namespace cv
