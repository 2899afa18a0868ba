/*
 * Looks up the player's car by the saved vehicle index, has the lane manager monitor it, then
 * requests random spawns until enough traffic exists or the attempts run out. All of it happens in
 * Start, which needs the manager's Instance to be set already and otherwise returns without a
 * message.
 */
#include "traffic/TrafficQUEB.h"

#include <algorithm>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"
#include "traffic/TrafficLaneManager.h"

namespace traffic {

void TrafficQUEB::Start() {
    TrafficLaneManager* manager = TrafficLaneManager::Instance.get();
    if (!manager) return;
    manager->SetActiveMap(0);

    const int vehicle = cv::Prefs::GetInt(shell::keys::kCurrentVehicle, 0);
    // A negative or too large saved index gives null, so the check below handles it like an empty
    // entry.
    cv::GameObject* car = vehicle >= 0 && vehicle < static_cast<int>(playerArray.size())
                              ? playerArray[static_cast<size_t>(vehicle)].get()
                              : nullptr;
    if (!car) {
        // Without the player's car every spawn could land on top of it.
        cv::Log::Error("TrafficQUEB: no car for vehicle " + std::to_string(vehicle) + " in playerArray (" +
                           std::to_string(playerArray.size()) + " entries); traffic is not started",
                       gameObject());
        return;
    }
    Player = car;
    manager->AddMonitoredTransform(&car->transform());

    // The default 25 gives 24 wanted and at most 1200 requests; 0 gives -1 wanted and no requests.
    const int wanted = Number_of_IA_cars - 1;
    const int maxAttempts = std::max(0, wanted) * kSpawnAttemptsPerVehicle;
    int attempts = 0;
    // A request may add no vehicle, so progress is read from the manager's count, not from
    // attempts.
    while (manager->TotalAIVehicles < wanted && attempts < maxAttempts) {
        manager->SpawnRandomTrafficVehicle(-1, -1);
        ++attempts;
    }
    if (manager->TotalAIVehicles < wanted)
        cv::Log::Warning("TrafficQUEB: only " + std::to_string(manager->TotalAIVehicles) + " of " +
                             std::to_string(wanted) + " traffic vehicles found room after " + std::to_string(attempts) +
                             " spawn requests; the map has too few free lanes away from the player",
                         gameObject());
}

REGISTER_COMPONENT(TrafficQUEB, FIELDS(Player, playerArray, Number_of_IA_cars));
// A negative count spawns nothing and says nothing; a vast one spawns for ever.
REGISTER_FIELD_RULE(TrafficQUEB, Number_of_IA_cars, cv::rules::Between(0, 100000));

}  // namespace traffic
