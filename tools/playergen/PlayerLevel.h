#pragma once
// The player's part of the driving scene as a level file, built after the
// city (it names the city's start point, terrain and placeholder camera):
// one drivable kit car per vehicle of the garage, the vehicle manager, the
// chase camera, and the in-game canvas with the dashboard, the on-screen
// controls, the fuel gauge, pause and refuel panels and the mission offers.
#include <string>

#include <nlohmann/json.hpp>

namespace playergen {

// Level ids other files and tests use.
std::string PlayerCarId(int vehicle);     // "playerCar<i>"
std::string MissionPanelId(int mission);  // "missionPanel<i>", mission index 0..4
inline constexpr int kMissionCount = 5;

nlohmann::json PlayerLevel();

// Pieces other driving scenes are made of too: the garage's vehicle made
// drivable (inactive, id PlayerCarId), the kit's dashboard (id "dashboard",
// its texts and gauge inside) and the on-screen controls (id
// "mobileControls", with its pedals and steering panels).
nlohmann::json DrivableCar(int vehicle);
// The clips a drivable car's sounds name ("car/..."), for its level's assets.
nlohmann::json CarSoundAssets();
nlohmann::json DashboardWidget();
nlohmann::json OnScreenControls();

}  // namespace playergen
