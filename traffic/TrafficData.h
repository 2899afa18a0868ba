#pragma once
// The lane network as the level ships it (maps, roads, lanes, joints) and the
// small per-vehicle lane record. Plain data: the per-frame loop walks
// thousands of these, so no virtuals and nothing behind extra indirections.
#include <cstdint>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"
#include "traffic/LaneBezierHandler.h"

namespace traffic {

// Nested in TrafficLaneManager under the same names; defined here because the
// records use them before the manager exists.
enum class ActionWhenHit : int32_t {
    NothingIgnoreCollisions = 0,  // stays on its lane, kinematic, cannot be pushed
    StopBecomePhysical = 1,       // leaves its lane as a free body; its record stops
    SmartAIDynamicallyRejoin = 2, // leaves its lane; its record runs on and the AI drives back to it
};

enum class ActionWhenFar : int32_t {
    MoveInactiveUnderground = 0,  // dormant vehicles are parked at the despawn position
    DisableGameObject = 1,        // dormant vehicles stay put, kinematic and collision-free
};

enum class BlockageType : int32_t {
    Player = 0,       // a monitored object, or a queue it holds up
    AI = 1,           // another traffic vehicle
    PlayerSiren = 2,  // reserved: no check reports it
    None = 3,
};

// Level of detail of a vehicle (CalculationMode of its lane record), by
// distance to the nearest monitored object. The manager counts modes 0 to 3.
namespace TrafficCalcMode {
constexpr int32_t Near = 0;
constexpr int32_t Mid = 1;
constexpr int32_t Far = 2;
constexpr int32_t Dormant = 3;
constexpr int32_t Unassigned = 4;  // given at spawn, replaced by the first evaluation
constexpr int32_t CountedModes = 4;
}  // namespace TrafficCalcMode

// Address of a continuation lane in the active map.
struct JointLaneData {
    int32_t RoadID = 0;
    int32_t LaneID = 0;

    JointLaneData() = default;
    JointLaneData(int32_t roadID, int32_t laneID) : RoadID(roadID), LaneID(laneID) {}
};
REGISTER_RECORD(JointLaneData, FIELDS(RoadID, LaneID))

// A vehicle's state on the lane it drives on. 32 bytes.
struct AIVehicleLaneData {
    int32_t VehicleID = 0;
    float VehicleProgress = 0.0f;  // curve parameter, 0 start to 1 end
    float VehicleSpeed = 0.0f;     // 0 standing to 1 full speed (15 m/s)
    int32_t CalculationMode = TrafficCalcMode::Unassigned;
    float TimeUntilNextProgressCheck = 0.0f;
    float TimeUntilNextDistanceCheck = 0.0f;
    float TimeUntilHornCanBeUsedAgain = 0.0f;
    BlockageType LastBlockageReason = BlockageType::None;

    AIVehicleLaneData() = default;
    AIVehicleLaneData(int32_t vehicleID, float vehicleProgress, float vehicleSpeed, int32_t calculationMode)
        : VehicleID(vehicleID),
          VehicleProgress(vehicleProgress),
          VehicleSpeed(vehicleSpeed),
          CalculationMode(calculationMode) {}
};
REGISTER_RECORD(AIVehicleLaneData,
                FIELDS(VehicleID, VehicleProgress, VehicleSpeed, CalculationMode, TimeUntilNextProgressCheck,
                       TimeUntilNextDistanceCheck, TimeUntilHornCanBeUsedAgain, LastBlockageReason))

// One lane; vehicles drive from its start to its end. What the per-frame
// loop reads for every lane comes first, in one cache line.
struct TrafficLaneData {
    std::vector<AIVehicleLaneData> ActiveAIVehicles;  // insertion order, not by progress
    int32_t TotalActiveAIVehicles = 0;    // kept equal to ActiveAIVehicles.size()
    int32_t TotalInactiveAIVehicles = 0;  // carried, never raised
    // The curve's length as traffic measures it, kept here once known: the
    // curve object is one more cache miss per lane and frame otherwise.
    mutable float KnownLength = 0.0f;
    int32_t JointLaneCount = 0;  // 0: dead end
    std::vector<JointLaneData> JointLanes;
    int32_t RoadID = 0;
    bool WaitForClearIntersection = false;
    bool DontWaitForThisLane = false;
    cv::Ref<LaneBezierHandler> Bezier;
    cv::ObjectRef StartLane;  // the object carrying the curve
    cv::ObjectRef EndLane;
};
REGISTER_RECORD(TrafficLaneData,
                FIELDS(StartLane, EndLane, Bezier, JointLaneCount, RoadID, WaitForClearIntersection,
                       DontWaitForThisLane, JointLanes, TotalActiveAIVehicles, TotalInactiveAIVehicles,
                       ActiveAIVehicles))

// One road: parallel lanes, or one piece of an intersection.
struct TrafficRoadData {
    cv::ObjectRef RoadObj;  // authoring reference only
    int32_t LaneCount = 0;
    int32_t IntersectionID = -1;  // -1 ordinary road; 0 or more: piece of that intersection
    bool RoadClosed = false;      // refuses vehicles arriving from lane ends
    std::vector<TrafficLaneData> Lanes;

    bool IsIntersection() const { return IntersectionID >= 0; }
};
REGISTER_RECORD(TrafficRoadData, FIELDS(RoadObj, LaneCount, IntersectionID, RoadClosed, Lanes))

// One map layout.
struct MapTrafficData {
    int32_t RoadCount = 0;
    std::vector<TrafficRoadData> RoadData;
};
REGISTER_RECORD(MapTrafficData, FIELDS(RoadCount, RoadData))

}  // namespace traffic
