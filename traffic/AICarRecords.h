#pragma once
// The three records an AI car handler drives with: its tuning and wheels,
// the controller's inputs, and where it is on its way back to the lane.
// Templates give the first and third their per-vehicle values.
#include <optional>
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"
#include "platform/nav/NavMesh.h"
#include "platform/physics/WheelCollider.h"

namespace traffic {

struct AICarVehicleConfig {
    // Visual wheels: all spin; entry 0 (and entry 1 once there are three or
    // more) turn with the steering.
    std::vector<cv::ObjectRef> WheelTransforms;
    // Local Euler angles of the wheel colliders' objects, taken at Setup.
    std::vector<cv::Vec3> FrontWheelsInitalRotations;
    std::vector<cv::Vec3> RearWheelsInitialRotations;
    std::vector<cv::Ref<cv::WheelCollider>> FrontWheels;  // steered, half-driven, braked
    std::vector<cv::Ref<cv::WheelCollider>> RearWheels;   // driven and braked
    cv::Vec3 CenterOfMass{0};  // added to the body's own centre of mass at Setup
    // Tyre grip; 0 gives none, so every template sets both.
    float ForwardStiffness = 0.0f;
    float SidewaysStiffness = 0.0f;
    float RigidbodyDrag = 0.05f;
    float DamageTaken = 0.0f;
    float MaxSteer = 20.0f;  // degrees; also the heading error that gives full lock
    float MaxSpeed = 80.0f;  // mph: SpeedPercent 1, and no more throttle above it
    float SpeedPercentLimitSteer = 0.7f;
    float MaxSteerLimit = 0.9f;
    float Slip = 1.0f;   // divides both stiffnesses; below 1 is extra grip
    float Drag = 1.0f;   // multiplies RigidbodyDrag, eases back to 1
    float ForceAmount = 5500.0f;  // motor torque at full throttle, brake torque at full brake
};
REGISTER_RECORD(AICarVehicleConfig,
                FIELDS(WheelTransforms, FrontWheelsInitalRotations, RearWheelsInitialRotations, FrontWheels, RearWheels,
                       CenterOfMass, ForwardStiffness, SidewaysStiffness, RigidbodyDrag, DamageTaken, MaxSteer, MaxSpeed,
                       SpeedPercentLimitSteer, MaxSteerLimit, Slip, Drag, ForceAmount))

struct AICarInputs {
    float InputAcceleration = 0.0f;  // -1..1, negative drives backwards
    float InputBrake = 0.0f;         // 0 or 1
    float InputHorizontal = 0.0f;    // -1..1, positive steers right
    float InputVertical = 0.0f;
    float InputNitro = 0.0f;
    bool IsHandbrakeActive = false;
    float Speed = 0.0f;         // smoothed forward speed, mph, signed
    float SpeedPercent = 0.0f;  // Speed / MaxSpeed, 0..1
    float WantedRPM = 0.0f;     // smoothed motor torque target
    float RPMPercent = 0.0f;
    float RaycastHorizontalAdjustment = 0.0f;  // steering correction from sensing
    float RaycastSpeedAdjustment = 0.0f;       // throttle factor from sensing
    bool WantToReverse = false;
    float WantToReverseTimer = 0.0f;
};
REGISTER_RECORD(AICarInputs,
                FIELDS(InputAcceleration, InputBrake, InputHorizontal, InputVertical, InputNitro, IsHandbrakeActive,
                       Speed, SpeedPercent, WantedRPM, RPMPercent, RaycastHorizontalAdjustment, RaycastSpeedAdjustment,
                       WantToReverse, WantToReverseTimer))

struct AICarVehicleData {
    // The navigation route from the vehicle to the current waypoint; empty
    // until planned, cleared for each new waypoint.
    std::optional<cv::NavMeshPath> Path;
    std::vector<cv::Vec3> GeneratedPath;  // waypoints towards the lane
    int CurPathId = 0;
    int CornerId = 0;
    bool HasReachedDestination = false;
    bool HasPathGenerated = false;
    float DistanceToReachWaypoint = 15.0f;
};
REGISTER_RECORD(AICarVehicleData,
                FIELDS(GeneratedPath, CurPathId, CornerId, HasReachedDestination, HasPathGenerated,
                       DistanceToReachWaypoint))

}  // namespace traffic
