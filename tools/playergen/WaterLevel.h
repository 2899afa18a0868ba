#pragma once
// The player's side of the city's water: the splash effects and sound, the
// black screen with its loading text and skip button, and the water
// component put on the city's trigger volume (id "water").
#include <nlohmann/json.hpp>

namespace playergen {

// Level ids tests and scripts use.
inline constexpr const char* kWaterBlackScreenId = "waterBlackScreen";
inline constexpr const char* kWaterLoadingTextId = "waterLoadingText";
inline constexpr const char* kWaterSkipId = "waterSkip";

// Adds its assets, templates, objects and the addition to the city's water
// to a level under construction.
void AddWater(nlohmann::json& level);

}  // namespace playergen
