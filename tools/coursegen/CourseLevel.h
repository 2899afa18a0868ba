#pragma once
// The drift course's two level files: the venue (ground, road, barriers,
// kerbs, gates, start point, stands and trees) and the run on it (the
// garage's cars, the chase camera, the vehicle manager, the slide detector,
// the course that judges the lap and the level HUD).
#include <string>

#include <nlohmann/json.hpp>

#include "tools/coursegen/CoursePlan.h"

namespace coursegen {

inline constexpr const char* kVenueFile = "drift_course.json";
inline constexpr const char* kRunFile = "drift_course_player.json";
// The course's place in the menu's level list.
inline constexpr int kMenuLevel = 1;

std::string GateId(int gate);       // "gate<k>"
std::string GateLightId(int gate);  // "gate<k>light"

nlohmann::json VenueLevel(const CoursePlan& plan);
nlohmann::json RunLevel(const CoursePlan& plan);

}  // namespace coursegen
