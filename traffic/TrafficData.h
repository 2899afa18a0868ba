#pragma once
// The lane network as the level ships it (maps, roads, lanes, joints) and the
// small per-vehicle lane record. Plain data: the per-frame loop walks
// thousands of these, so no virtuals and nothing behind extra indirections.
#include <cstdint>
#include <utility>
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

class TrafficLaneStore;

// The vehicles of one lane as level data, tools and game code see them: a
// list of AIVehicleLaneData in the order they entered. While the lane belongs
// to the active map the manager's loop keeps the live state in its own
// compact form; asking this list for its records brings it up to date, and
// edits made here are taken over at the manager's next frame (or query).
class LaneVehicleList {
public:
    using value_type = AIVehicleLaneData;
    using iterator = std::vector<AIVehicleLaneData>::iterator;
    using const_iterator = std::vector<AIVehicleLaneData>::const_iterator;

    LaneVehicleList() = default;
    // A copy is a snapshot of the records, bound to no manager.
    LaneVehicleList(const LaneVehicleList& o) : items_(o.records()) {}
    LaneVehicleList& operator=(const LaneVehicleList& o) {
        if (this != &o) records() = o.records();
        return *this;
    }
    // A bound list keeps its records when moved from: its lane still holds them.
    LaneVehicleList(LaneVehicleList&& o) : items_(o.store_ ? o.records() : std::move(o.items_)) {}
    LaneVehicleList& operator=(LaneVehicleList&& o) {
        if (this != &o) records() = o.store_ ? o.records() : std::move(o.items_);
        return *this;
    }

    size_t size() const { return records().size(); }
    bool empty() const { return records().empty(); }
    AIVehicleLaneData& operator[](size_t i) { return records()[i]; }
    const AIVehicleLaneData& operator[](size_t i) const { return records()[i]; }
    AIVehicleLaneData& front() { return records().front(); }
    AIVehicleLaneData& back() { return records().back(); }
    const AIVehicleLaneData& front() const { return records().front(); }
    const AIVehicleLaneData& back() const { return records().back(); }
    iterator begin() { return records().begin(); }
    iterator end() { return records().end(); }
    const_iterator begin() const { return records().begin(); }
    const_iterator end() const { return records().end(); }
    void push_back(const AIVehicleLaneData& r) { records().push_back(r); }
    template <class... A>
    AIVehicleLaneData& emplace_back(A&&... a) {
        return records().emplace_back(std::forward<A>(a)...);
    }
    iterator erase(const_iterator at) { return records().erase(at); }
    void clear() { records().clear(); }

    // The records themselves, up to date.
    std::vector<AIVehicleLaneData>& records();
    const std::vector<AIVehicleLaneData>& records() const;

private:
    friend class TrafficLaneStore;
    std::vector<AIVehicleLaneData> items_;
    TrafficLaneStore* store_ = nullptr;  // set while the lane belongs to the active map
    uint32_t lane_ = 0;                  // its index in that store
};

}  // namespace traffic

// Level files read and write a lane's vehicles as a plain list of records.
template <>
struct cv::FieldCodec<traffic::LaneVehicleList> {
    using List = std::vector<traffic::AIVehicleLaneData>;
    static constexpr bool kHasRefs = false;
    static const char* name() { return "list"; }
    static Json get(const traffic::LaneVehicleList& v) { return FieldCodec<List>::get(v.records()); }
    static bool set(traffic::LaneVehicleList& v, const Json& j, FieldContext& ctx) {
        return FieldCodec<List>::set(v.records(), j, ctx);
    }
    static void remap(traffic::LaneVehicleList&, const RemapFn&) {}
};

namespace traffic {

// One lane; vehicles drive from its start to its end. The per-frame loop
// never reads this record: it has its own lane table (TrafficLaneStore).
struct TrafficLaneData {
    LaneVehicleList ActiveAIVehicles;     // in the order they entered
    int32_t TotalActiveAIVehicles = 0;    // kept equal to ActiveAIVehicles.size()
    int32_t TotalInactiveAIVehicles = 0;  // carried, never raised
    // The curve's length as traffic measures it, kept here once known.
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

