#pragma once
// The per-vehicle AI handler on the root of every traffic vehicle. The traffic
// manager owns the timing: the handler has no per-frame or per-step hook of
// its own and only runs when the manager calls it. For now it carries what the
// manager hands it at spawn; driving off the road, damage and the way back to
// the lane build on these same calls.
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/physics/Rigidbody.h"
#include "traffic/VehicleTrafficData.h"

namespace traffic {

class AICarHandler : public cv::Component {
public:
    cv::Ref<cv::Rigidbody> SelfRigidbody;
    // Shared with the manager's CarObjects entry; both sides write it.
    std::shared_ptr<VehicleTrafficData> SelfVehicleData;
    bool IsHazardsActive = false;
    cv::ObjectRef HazardsActiveTransform;
    cv::ObjectRef HazardsDisabledTrasform;
    bool HazardsCurrentlyActive = false;
    cv::Vec3 HazardsActivePos{0};
    cv::Vec3 HazardsDisabledPos{0, -10000, 0};
    float TimeSinceHazardsChanged = 0.0f;
    float TimeSinceLastImpact = 0.0f;
    bool CacheIsWheelColliderActive = true;
    float VehicleHealth = 1.0f;
    bool IsDestroyed = false;

    // Right after the manager copied the vehicle from its template.
    void Setup(cv::Rigidbody* newRigidbody, std::shared_ptr<VehicleTrafficData> newVehicleData,
               cv::GameObject* newHazardsOffTransform, cv::GameObject* newHazardsOnTransform);
    // Once per frame while the vehicle is near, mid or far.
    void TrafficAIUpdate();
    // Once per physics step while the vehicle is off its lane.
    void TrafficAIFixedUpdate();
    // The manager put the vehicle back on its lane.
    void ResetVehicle();
    void SetWheelCollidersActive(bool wantActive);

    // Calls the manager made, for tests and diagnostics.
    int updateCalls = 0;
    int fixedUpdateCalls = 0;
    int resetCalls = 0;
};

}  // namespace traffic
