#pragma once
// The settings screen, as the menu and the pause card both carry it: the
// window, the sound mix, the gamepad and the driving keys in three columns
// on one card, restore and close at the bottom. Every widget calls the
// screen's own component.
#include "tools/levelgen/LevelJson.h"

namespace levelgen {

namespace settings_screen {
inline constexpr const char* kId = "settingsScreen";  // the screen's object, whose Open shows it
}  // namespace settings_screen

// The screen, hidden until its Open is called.
Obj SettingsScreen();

}  // namespace levelgen
