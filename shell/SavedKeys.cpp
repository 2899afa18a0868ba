/*
 * Builds numbered preference keys by appending an index, scene or action name to a fixed prefix,
 * and keeps the rules for reading some of them. Changing a prefix or renumbering vehicles detaches
 * existing saves.
 */
#include "shell/SavedKeys.h"

#include "platform/prefs/Prefs.h"

namespace shell {

std::string BoughtVehicleKey(int i) { return keys::kBoughtVehicle + std::to_string(i); }
std::string VehicleWheelsColorKey(int i) { return keys::kVehicleWheelsColor + std::to_string(i); }
std::string VehicleSmokeColorKey(int i) { return keys::kVehicleSmokeColor + std::to_string(i); }
std::string BestTimeKey(int scene) { return keys::kBestTime + std::to_string(scene); }
std::string LevelStarsKey(int scene) { return keys::kLevelStars + std::to_string(scene); }
std::string KeyBindingKey(const std::string& action) { return keys::kKeyBinding + action; }

// Only ever raises the stored level: with 4 saved, 2 writes nothing and 6 writes 6.
void UnlockLevel(int level) {
    if (cv::Prefs::GetInt(keys::kCurrentLevelUnlocked) < level) cv::Prefs::SetInt(keys::kCurrentLevelUnlocked, level);
}

namespace {
// Clear stands for "no colour saved", so it cannot itself be a saved choice.
cv::Color orDefault(const cv::Color& c, const cv::Color& def) { return c == cv::Color::Clear() ? def : c; }
}  // namespace

cv::Color StoredWheelColor(int i) { return orDefault(cv::Prefs::GetColor(VehicleWheelsColorKey(i)), kDefaultWheelColor); }
cv::Color StoredSmokeColor(int i) { return orDefault(cv::Prefs::GetColor(VehicleSmokeColorKey(i)), kDefaultSmokeColor); }

bool IsVehicleBought(int i) { return cv::Prefs::GetInt(BoughtVehicleKey(i)) == 1; }

}  // namespace shell
