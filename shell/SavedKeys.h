#pragma once
// The names of everything the game keeps between runs, in one place. Every
// part of the game reads these keys when it needs them and writes them at
// once; the preferences store is the only save there is.
#include <string>

#include "platform/core/MathUtil.h"

namespace shell {
namespace keys {
inline constexpr const char* kGameScore = "GameScore";                 // int, coin balance
inline constexpr const char* kCurrentVehicle = "CurrentVehicle";       // int, selected vehicle index
inline constexpr const char* kControlMode = "ControlMode";             // string, "Buttons" or "Accel"
inline constexpr const char* kSteeringControl = "SteeringControl";     // int, 0 buttons, 1 tilt, 2 wheel
inline constexpr const char* kQualitySettings = "QualitySettings";     // int, 1-based quality; 0 unset
inline constexpr const char* kSensitivity = "Sensitivity";             // float; 0 unset
inline constexpr const char* kAudioActive = "AudioActive";             // int, 1 = sound OFF
inline constexpr const char* kMusicActive = "MusicActive";             // int, 1 = music OFF
inline constexpr const char* kVibrationActive = "VibrationActive";     // int, 1 = vibration OFF
inline constexpr const char* kMiniMapActive = "MiniMapActive";         // int, 1 = mini-map OFF
inline constexpr const char* kCurrentLevelNumber = "CurrentLevelNumber";
inline constexpr const char* kCurrentLevelUnlocked = "CurrentLevelUnlocked";
inline constexpr const char* kRateUsCar = "RateUS_CAR";
inline constexpr const char* kKeyHintsShown = "KeyHintsShown";         // int, 1 once the first drive showed the keys
// The settings screen's (see shell/PlayerSettings.h); a value that is absent,
// of another type or out of range reads as its default.
inline constexpr const char* kWindowMode = "WindowMode";               // int, 0 windowed, 1 borderless, 2 fullscreen
inline constexpr const char* kResolution = "Resolution";               // string, "1280x720", one of the offered sizes
inline constexpr const char* kVsync = "VSync";                         // int, 1 on, 0 off
inline constexpr const char* kFrameRateCap = "FrameRateCap";           // int, frames per second, 0 none
inline constexpr const char* kMasterVolume = "MasterVolume";           // float 0..1
inline constexpr const char* kMusicVolume = "MusicVolume";             // float 0..1
inline constexpr const char* kEffectsVolume = "EffectsVolume";         // float 0..1
inline constexpr const char* kPadDeadZone = "PadDeadZone";             // float 0..0.5, the stick's dead zone
// Families: prefix and a decimal index without leading zeros.
inline constexpr const char* kBoughtVehicle = "BoughtVehicle";
inline constexpr const char* kVehicleWheelsColor = "VehicleWheelsColor";
inline constexpr const char* kVehicleSmokeColor = "VehicleSmokeColor";
inline constexpr const char* kBestTime = "BestTime";            // float seconds; 0 = no best time
inline constexpr const char* kLevelStars = "LevelStars";          // int, the most stars a level's runs earned
// Prefix and an action's name ("KeyBindingThrottle"): its two keys' names
// with a blank between, "None" for an empty slot ("UpArrow W").
inline constexpr const char* kKeyBinding = "KeyBinding";
// The consent answer: "Bool" 1 once it is given; "npa" 1 after Accept, 0
// after Cancel, absent before (the ad requests send it as their "npa").
inline constexpr const char* kNpa = "npa";
inline constexpr const char* kBool = "Bool";
// Saved rotation position of promotion screens 1 to 5 (key number = screen - 1).
inline constexpr const char* kIasAdSlot = "IAS_ADSlot_";

inline constexpr const char* kControlButtons = "Buttons";
inline constexpr const char* kControlAccel = "Accel";
}  // namespace keys

std::string BoughtVehicleKey(int vehicle);
std::string VehicleWheelsColorKey(int vehicle);
std::string VehicleSmokeColorKey(int vehicle);
std::string BestTimeKey(int sceneIndex);
std::string LevelStarsKey(int sceneIndex);
std::string KeyBindingKey(const std::string& actionName);

// Opens the menu's levels up to `level`; an unlock is never taken back.
void UnlockLevel(int level);

// Inline: the promotion side reads it without linking the menus.
inline std::string IasAdSlotKey(int keyNumber) { return keys::kIasAdSlot + std::to_string(keyNumber); }

// What a vehicle shows when it never had a colour stored.
inline constexpr cv::Color kDefaultWheelColor{1, 1, 1, 1};
inline constexpr cv::Color kDefaultSmokeColor{0.8f, 0.8f, 0.8f, 0.2f};

// The stored colours with the defaults above in place of "never stored"
// (a value that reads as (0, 0, 0, 0)).
cv::Color StoredWheelColor(int vehicle);
cv::Color StoredSmokeColor(int vehicle);

bool IsVehicleBought(int vehicle);  // the key reads exactly 1

}  // namespace shell
