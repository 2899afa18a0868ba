#pragma once
// The traffic loop's own layout of the active map. The level's records
// (TrafficLaneData and its AIVehicleLaneData list) are built for authoring
// and for code that looks a lane up by name; walking them for every vehicle
// every frame waits on memory. Here instead:
//   - one table entry of 16 bytes per lane, walked in road and lane order
//     through a bitmap of occupied lanes;
//   - one pool of 16-byte vehicle slots, each lane's slots side by side and
//     sorted by progress (rear first), so the vehicle ahead is the next slot
//     and a vehicle changing lanes is one slot copy;
//   - per-road counts of the vehicles an intersection rule looks at.
// Nothing here reaches a vehicle's own record or scene object.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/MathUtil.h"
#include "traffic/TrafficData.h"

namespace traffic {

// One vehicle on one lane. Waits are whole frames at the frame time of the
// moment they were set; a wait longer than its field holds ends early, which
// only brings its check forward.
struct LaneSlot {
    static constexpr uint32_t kNoVehicle = 0xFFFFFF;  // a record naming no vehicle
    static constexpr uint32_t kMaxProgressWait = 2047;
    static constexpr uint32_t kMaxDistanceWait = 1023;
    static constexpr uint32_t kMaxHornWait = 2047;

    float progress = 0.0f;
    float speed = 0.0f;
    uint32_t vehicle : 24 = kNoVehicle;
    uint32_t mode : 3 = 4;       // TrafficCalcMode
    uint32_t blockage : 2 = 3;   // BlockageType
    uint32_t stepped : 3 = 0;    // frame number (mod 8) of its latest movement step
    uint32_t progressWait : 11 = 0;
    uint32_t distanceWait : 10 = 0;
    uint32_t hornWait : 11 = 0;
};
static_assert(sizeof(LaneSlot) == 16);

struct LaneRange {
    uint32_t first = 0;     // first slot in the pool
    uint16_t count = 0;
    uint16_t active = 0;    // slots stepped every frame (not dormant)
    float invLength = 0.0f; // 1 / lane length; 0 for a lane without length
    uint16_t capacity = 0;
    uint8_t flags = 0;
    uint8_t pad = 0;

    static constexpr uint8_t kWaitForClear = 1, kDontWait = 2, kJunction = 4, kWatched = 8;
};
static_assert(sizeof(LaneRange) == 16);

// What a lane end needs: where it leads and which road it is on.
struct LaneLinks {
    uint32_t firstJoint = 0;
    uint32_t jointCount = 0;
    uint32_t road = 0;
};

// Where a lane lies, for positions and for the record behind it.
struct LaneShapeRef {
    cv::Vec3 start{0}, end{0};
    LaneBezierHandler* curve = nullptr;
    TrafficLaneData* record = nullptr;
};

struct RoadInfo {
    uint32_t firstLane = 0;
    uint32_t laneCount = 0;
    int32_t waitLaneVehicles = 0;     // on lanes that wait for a clear intersection
    int32_t noDontWaitVehicles = 0;   // on lanes that others wait for
    TrafficRoadData* record = nullptr;
};

class TrafficLaneStore {
public:
    // A record changed mode or left the walked lanes (newMode -1) or joined
    // them (oldMode -1) through an edit of a lane list.
    using ModeChange = std::function<void(uint32_t vehicle, int oldMode, int newMode)>;

    ~TrafficLaneStore();

    // Takes over the map's lane lists (their records become slots) and binds
    // them to this store.
    void Build(MapTrafficData& map, float frameSeconds);
    // Hands every lane's records back to its list and unbinds it.
    void Release();
    bool bound() const { return map_ != nullptr; }
    // Every lane empty (despawn).
    void Clear();

    // The frame: the clock every slot's "stepped" is read against.
    void BeginFrame(float dt);
    uint32_t frame() const { return frame_; }
    // Seconds covered by the last n frames (n 1 to 7).
    float SecondsOfLastFrames(uint32_t n) const { return dtSums_[n & 7]; }
    float frameSeconds() const { return frameSeconds_; }
    uint16_t WaitFrames(float seconds, uint32_t max) const;
    float WaitSeconds(uint32_t frames) const { return static_cast<float>(frames) * frameSeconds_; }

    size_t laneCount() const { return lanes_.size(); }
    LaneRange& lane(uint32_t l) { return lanes_[l]; }
    const LaneRange& lane(uint32_t l) const { return lanes_[l]; }
    const LaneLinks& links(uint32_t l) const { return links_[l]; }
    const LaneShapeRef& shape(uint32_t l) const { return shapes_[l]; }
    const int32_t* joints(uint32_t l) const { return joints_.data() + links_[l].firstJoint; }
    RoadInfo& road(uint32_t r) { return roads_[r]; }
    const RoadInfo& road(uint32_t r) const { return roads_[r]; }
    size_t roadCount() const { return roads_.size(); }
    LaneSlot& slot(uint32_t l, uint32_t i) { return pool_[lanes_[l].first + i]; }
    const LaneSlot& slot(uint32_t l, uint32_t i) const { return pool_[lanes_[l].first + i]; }
    void Prefetch(uint32_t l) const {
        const LaneRange& r = lanes_[l];
        if (r.capacity) __builtin_prefetch(&pool_[r.first]);
    }
    // The lane of the active map this record is, or -1.
    int32_t IndexOf(const TrafficLaneData& lane) const;

    // Occupancy bitmaps, 64 lanes a word in lane order.
    const std::vector<uint64_t>& occupiedWords() const { return occupied_; }
    const std::vector<uint64_t>& activeWords() const { return active_; }

    // Slot edits that keep every count, bitmap and the lane record's total.
    void InsertSorted(uint32_t l, const LaneSlot& s);
    void PushRear(uint32_t l, const LaneSlot& s);
    void Remove(uint32_t l, uint32_t i);
    void ModeChanged(uint32_t l, int oldMode, int newMode);
    // Restores progress order after vehicles passed each other.
    void SortLane(uint32_t l);

    // Lists that code outside the loop has looked at are kept in step both
    // ways: their edits come in before the loop runs and the loop's results
    // go out after it.
    void SyncIn(const ModeChange& changed);
    void SyncOut();
    bool busy = false;  // the loop is running: lists asked now are refreshed at once

    // Lays the pool out in lane order again once lanes have moved their
    // slots often enough to scatter it.
    void MaybeCompact();

    size_t poolSlots() const { return pool_.size(); }
    size_t bytesUsed() const;

private:
    friend class LaneVehicleList;
    void present(uint32_t l);  // a list was asked for its records
    void exportLane(uint32_t l);
    void importLane(uint32_t l, std::vector<std::tuple<uint32_t, int, int>>& changes);
    void reserve(uint32_t l, uint32_t wanted);
    void counted(uint32_t l, int delta, const LaneSlot& s);
    void setBits(uint32_t l);
    LaneSlot toSlot(const AIVehicleLaneData& r) const;
    AIVehicleLaneData toRecord(const LaneSlot& s) const;

    MapTrafficData* map_ = nullptr;
    std::vector<LaneRange> lanes_;
    std::vector<LaneLinks> links_;
    std::vector<LaneShapeRef> shapes_;
    std::vector<int32_t> joints_;
    std::vector<RoadInfo> roads_;
    std::vector<LaneSlot> pool_;
    std::vector<uint32_t> free_[17];  // free ranges by capacity, 1 << k
    std::vector<uint64_t> occupied_, active_;
    std::vector<uint32_t> watched_;
    uint32_t relocations_ = 0;
    uint32_t frame_ = 0;
    float frameSeconds_ = 1.0f / 60.0f;
    float dtHist_[8] = {};
    float dtSums_[8] = {};
};

}  // namespace traffic
