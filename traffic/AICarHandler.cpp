#include "traffic/AICarHandler.h"

#include <utility>

#include "platform/core/GameObject.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"

namespace traffic {

void AICarHandler::Setup(cv::Rigidbody* newRigidbody, std::shared_ptr<VehicleTrafficData> newVehicleData,
                         cv::GameObject* newHazardsOffTransform, cv::GameObject* newHazardsOnTransform) {
    SelfRigidbody = newRigidbody;
    SelfVehicleData = std::move(newVehicleData);
    HazardsActiveTransform = newHazardsOnTransform;
    HazardsDisabledTrasform = newHazardsOffTransform;
    // The dark lights stand where either model is shown.
    if (newHazardsOffTransform) HazardsActivePos = newHazardsOffTransform->transform().localPosition();
    TimeSinceLastImpact = 0.0f;
}

void AICarHandler::TrafficAIUpdate() {
    ++updateCalls;
    if (IsDestroyed) return;
    TimeSinceLastImpact += cv::Time::deltaTime();
}

void AICarHandler::TrafficAIFixedUpdate() { ++fixedUpdateCalls; }

void AICarHandler::ResetVehicle() {
    ++resetCalls;
    VehicleHealth = 1.0f;
    IsDestroyed = false;
    IsHazardsActive = false;
}

void AICarHandler::SetWheelCollidersActive(bool wantActive) {
    if (wantActive == CacheIsWheelColliderActive) return;
    CacheIsWheelColliderActive = wantActive;
}

REGISTER_COMPONENT(AICarHandler, FIELDS(VehicleHealth, IsDestroyed, SelfVehicleData));

}  // namespace traffic
