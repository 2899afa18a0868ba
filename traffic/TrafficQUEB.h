#pragma once
// Starts traffic around the player's car when the driving scene starts.
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace traffic {

class TrafficQUEB : public cv::Component {
public:
    cv::ObjectRef Player;                   // the monitored car chosen at start
    std::vector<cv::ObjectRef> playerArray;  // one car per vehicle index, in the menu's order
    int32_t Number_of_IA_cars = 25;         // start-up spawns until one less than this exists

    // A map that cannot hold the wanted number away from the player must not
    // hang the start of the game: this many requests per wanted vehicle, then
    // the start-up settles for what it has.
    static constexpr int kSpawnAttemptsPerVehicle = 50;

    void Start() override;
};

}  // namespace traffic
