#pragma once
// The settings a player expects of a desktop game, beyond the menu's own:
// the window (mode, size, vsync, a frame-rate cap), the sound mix (master,
// music, effects), the driving keys and the stick (dead zone, steering
// sensitivity). They live in the preferences store with everything else,
// are read once at start, and every change is stored and applied at once.
#include <array>

#include "platform/media/DisplaySettings.h"
#include "platform/media/Input.h"

namespace shell {

using KeyBindings = std::array<std::array<cv::Key, cv::kBindingSlots>, static_cast<size_t>(cv::Action::Count)>;

struct PlayerSettings {
    cv::DisplayMode display;
    float masterVolume = 1, musicVolume = 1, effectsVolume = 1;
    float padDeadZone = 0.12f;
    float steeringSensitivity = 1;  // the menu's sensitivity slider stores the same key
    KeyBindings bindings = DefaultBindings();

    static KeyBindings DefaultBindings();
    bool operator==(const PlayerSettings&) const = default;
};

// The limits a stored value must keep to; outside them it is the default.
inline constexpr float kMaxPadDeadZone = 0.5f;
inline constexpr float kMinSensitivity = 0.2f, kMaxSensitivity = 2.0f;

// What the store holds, each value checked on its own: one that is absent,
// of another type, out of range or unreadable is its default, and the rest
// stand.
PlayerSettings LoadSettings();
// Writes every value.
void StoreSettings(const PlayerSettings& s);
// Hands the values to the window, the mixer, the keys and the stick; the
// window is only touched when its part changed.
void ApplySettings(const PlayerSettings& s);
void ApplyStoredSettings();
// Forgets the stored values (the keys go) and applies the defaults.
PlayerSettings RestoreDefaultSettings();

// How a key reads on screen ("UP", "L SHIFT", "7", "-" for none).
std::string KeyLabel(cv::Key k);

// A binding's stored text and back ("UpArrow W"); false when a name is not a
// key, Escape is named (it stays the back key) or there are not two names.
std::string BindingText(const std::array<cv::Key, cv::kBindingSlots>& keys);
bool ParseBinding(const std::string& text, std::array<cv::Key, cv::kBindingSlots>* out);

}  // namespace shell
