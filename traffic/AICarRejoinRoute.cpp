// The way back to the lane, kept simple for now: one waypoint, the point of
// the lane where the vehicle should be. The controller's navigation route to
// it goes round the buildings; routes cut into points across the streets
// will take this one's place here.
#include "platform/core/Task.h"
#include "traffic/AICarHandler.h"

namespace traffic {

cv::Task AICarHandler::InitialRejoinPathDelay() {
    co_await cv::WaitSeconds(kRejoinPathDelay);  // scaled: a paused game does not start the drive
    GenerateRejoinPath();
}

void AICarHandler::GenerateRejoinPath() {
    if (!SelfVehicleData || SelfVehicleData->IsOnRoad || IsDestroyed) return;
    HandOverPath({SelfVehicleData->LastTargetPosition});
}

}  // namespace traffic
