#pragma once
// One spawned traffic vehicle. The manager's CarObjects and the vehicle's own
// AI handler share the same record and both write it.
#include <utility>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"

namespace cv {
class AudioSource;
}  // namespace cv

namespace traffic {
class AICarHandler;

struct VehicleTrafficData {
    cv::ObjectRef VehicleObj;  // the copy of a template
    // The per-frame loop reads these for every vehicle, dormant ones too, so
    // they share the record's first cache line.
    bool IsOnRoad = true;  // false while it is a free physical body after a hit
    bool IsChangingLane = false;
    bool IsAllowedOffRoadMovement = false;
    float Speed = 0.0f;  // mirror of the lane record's speed factor
    cv::Ref<cv::Rigidbody> VehicleRigidbody;
    std::vector<cv::ObjectRef> Wheels;  // wheel meshes, spun in the near mode
    cv::Ref<cv::AudioSource> HornAudio;
    float FleeWhenHitChance = 0.0f;
    float TimeSinceLastValidRaycast = 0.0f;
    cv::Vec3 RaycastUpVector{0};
    float LastYPoint = 0.0f;
    float RaycastYPoint = 0.0f;
    float LastYBezierPos = 0.0f;
    cv::Vec3 LastTargetPosition{0};        // where the vehicle should be now
    cv::Vec3 LaneChangePositionOffset{0};  // eased back to zero while changing lane
    cv::Ref<AICarHandler> CarHandler;

    VehicleTrafficData() = default;
    VehicleTrafficData(cv::ObjectRef vehicleObj, std::vector<cv::ObjectRef> wheels, cv::Ref<cv::AudioSource> hornAudio,
                       cv::Ref<cv::Rigidbody> vehicleRigidbody, cv::Ref<AICarHandler> carHandler)
        : VehicleObj(std::move(vehicleObj)),
          IsOnRoad(true),
          VehicleRigidbody(std::move(vehicleRigidbody)),
          Wheels(std::move(wheels)),
          HornAudio(std::move(hornAudio)),
          CarHandler(std::move(carHandler)) {}
};
// Templates (the manager's CarTemplates) only fill VehicleObj from the level;
// the rest is registered so a running vehicle's state can be read by name.
REGISTER_RECORD(VehicleTrafficData, FIELDS(VehicleObj, Wheels, IsOnRoad, IsChangingLane, IsAllowedOffRoadMovement, Speed,
                                           VehicleRigidbody, FleeWhenHitChance, LastTargetPosition))

}  // namespace traffic
