/*
 * Moves vehicles between the per-lane record lists that other code sees and the packed slots the
 * traffic loop walks, and keeps the counts and bitmaps in step with both. Build turns a map's
 * records into slots and binds each list to the store; Release writes them back. In between,
 * asking a bound list for its records marks its lane as watched. SyncIn then reads the watched
 * lists back into slots and SyncOut rewrites them from the slots, so SyncIn has to run before the
 * loop changes anything. Slots live in one shared pool that may move whenever a lane grows, so
 * lanes hold indices into it rather than pointers.
 */
#include "traffic/TrafficLaneStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace traffic {

namespace {

constexpr int kDormant = TrafficCalcMode::Dormant;

// Smallest k with 1 << k at or above the capacity, so 5 gives 3 and both 0 and 1 give 0. reserve
// uses it to pick a size and to find the free list a range belongs to.
uint32_t CapacityClass(uint32_t capacity) {
    uint32_t k = 0;
    while ((1u << k) < capacity) ++k;
    return k;
}

}  // namespace

// ------------------------------------------------------------ the list side

std::vector<AIVehicleLaneData>& LaneVehicleList::records() {
    // Even a plain read marks the lane as watched, and from then on the lane is copied on every
    // SyncIn and SyncOut until the next Build. The const overload behaves the same.
    if (store_) store_->present(lane_);
    return items_;
}

const std::vector<AIVehicleLaneData>& LaneVehicleList::records() const {
    if (store_) store_->present(lane_);
    return items_;
}

// ---------------------------------------------------------------- building

TrafficLaneStore::~TrafficLaneStore() { Release(); }

// Keeps pointers to the map's roads and lanes, so those vectors must not reallocate while the
// store is bound. Releasing first hands an earlier map its records back before the tables that
// lead to them are cleared.
void TrafficLaneStore::Build(MapTrafficData& map, float frameSeconds) {
    Release();
    map_ = &map;
    // Set before any lane is imported, since importing turns the records' waits from seconds into
    // frames with this value. Zero or a negative time keeps the previous one.
    frameSeconds_ = frameSeconds > 0.0f ? frameSeconds : frameSeconds_;
    lanes_.clear();
    links_.clear();
    shapes_.clear();
    joints_.clear();
    roads_.clear();
    pool_.clear();
    for (auto& f : free_) f.clear();
    watched_.clear();
    relocations_ = 0;

    // First lane index of each road. Joints can lead to roads further on, so they are resolved in
    // a second pass once this table is complete. With roads of 2, 3 and 4 lanes it holds 0, 2, 5,
    // and a joint to road 2, lane 1 becomes lane 6.
    std::vector<uint32_t> roadFirst;
    for (TrafficRoadData& road : map.RoadData) {
        roadFirst.push_back(static_cast<uint32_t>(lanes_.size()));
        RoadInfo info;
        info.firstLane = static_cast<uint32_t>(lanes_.size());
        info.laneCount = static_cast<uint32_t>(road.Lanes.size());
        info.record = &road;
        roads_.push_back(info);
        for (TrafficLaneData& lane : road.Lanes) {
            LaneRange range;
            LaneShapeRef shape;
            shape.record = &lane;
            shape.curve = lane.Bezier.get();
            if (shape.curve) {
                shape.start = shape.curve->CachedPoints[0];
                shape.end = shape.curve->CachedPoints[3];
            }
            // A lane without a curve gets length 0 and so invLength 0, which avoids a division by
            // zero here.
            const float length = shape.curve ? shape.curve->GetLength(10, false) : 0.0f;
            if (shape.curve) lane.KnownLength = length;
            range.invLength = length > 0.0f ? 1.0f / length : 0.0f;
            if (lane.WaitForClearIntersection) range.flags |= LaneRange::kWaitForClear;
            if (lane.DontWaitForThisLane) range.flags |= LaneRange::kDontWait;
            if (road.IntersectionID >= 0) range.flags |= LaneRange::kJunction;
            lanes_.push_back(range);
            shapes_.push_back(shape);
            links_.push_back({});
        }
    }
    // Joints as lane indices; an address outside the map stays -1, which no
    // vehicle may join.
    size_t l = 0;
    for (size_t r = 0; r < map.RoadData.size(); ++r)
        for (TrafficLaneData& lane : map.RoadData[r].Lanes) {
            LaneLinks& link = links_[l++];
            link.road = static_cast<uint32_t>(r);
            link.firstJoint = static_cast<uint32_t>(joints_.size());
            link.jointCount = static_cast<uint32_t>(lane.JointLanes.size());
            for (const JointLaneData& j : lane.JointLanes) {
                int32_t target = -1;
                if (j.RoadID >= 0 && j.RoadID < static_cast<int32_t>(map.RoadData.size()) && j.LaneID >= 0 &&
                    j.LaneID < static_cast<int32_t>(map.RoadData[static_cast<size_t>(j.RoadID)].Lanes.size()))
                    target = static_cast<int32_t>(roadFirst[static_cast<size_t>(j.RoadID)]) + j.LaneID;
                joints_.push_back(target);
            }
        }
    // Rounded up to whole words: 64 lanes take one word, 65 take two.
    const size_t words = (lanes_.size() + 63) / 64;
    occupied_.assign(words, 0);
    active_.assign(words, 0);

    // The records the lists hold now become slots; the lists keep nothing
    // until someone asks them again.
    std::vector<std::tuple<uint32_t, int, int>> ignored;
    // The pool is still empty here, so importLane finds no earlier slots and reports each vehicle
    // as new. Nobody needs that report during a build, hence the ignored list.
    for (uint32_t i = 0; i < lanes_.size(); ++i) {
        LaneVehicleList& list = shapes_[i].record->ActiveAIVehicles;
        list.store_ = this;
        list.lane_ = i;
        importLane(i, ignored);
        list.items_.clear();
        list.items_.shrink_to_fit();
    }
}

// Writes through the stored lane pointers, so the map must still be alive when this runs, also
// from the destructor. The list is unbound only after its export; a second call does nothing
// because map_ is null by then.
void TrafficLaneStore::Release() {
    if (!map_) return;
    for (uint32_t i = 0; i < lanes_.size(); ++i) {
        exportLane(i);
        LaneVehicleList& list = shapes_[i].record->ActiveAIVehicles;
        list.store_ = nullptr;
    }
    map_ = nullptr;
    watched_.clear();
}

// Keeps the lanes, joints and flags and drops only the vehicles. Ranges go back to capacity 0
// because the pool they point into is emptied, so the next insert reserves afresh.
void TrafficLaneStore::Clear() {
    for (uint32_t i = 0; i < lanes_.size(); ++i) {
        LaneRange& r = lanes_[i];
        r.count = 0;
        r.active = 0;
        r.first = 0;
        r.capacity = 0;
        shapes_[i].record->TotalActiveAIVehicles = 0;
    }
    for (RoadInfo& road : roads_) road.waitLaneVehicles = road.noDontWaitVehicles = 0;
    pool_.clear();
    for (auto& f : free_) f.clear();
    std::fill(occupied_.begin(), occupied_.end(), 0);
    std::fill(active_.begin(), active_.end(), 0);
    relocations_ = 0;
}

// The address comparison makes sure the answer belongs to this very record, and not to another one
// whose list carries the same lane number.
int32_t TrafficLaneStore::IndexOf(const TrafficLaneData& lane) const {
    const LaneVehicleList& list = lane.ActiveAIVehicles;
    if (list.store_ != this || list.lane_ >= shapes_.size() || shapes_[list.lane_].record != &lane) return -1;
    return static_cast<int32_t>(list.lane_);
}

// ------------------------------------------------------------------- clock

void TrafficLaneStore::BeginFrame(float dt) {
    // Refills dtSums_ so that entry n covers this frame and the n - 1 before it. On frame 10 the
    // newest time sits in entry 2, and the sum for n = 3 adds entries 2, 1 and 0. Masking with 7
    // also holds when the frame number wraps around.
    ++frame_;
    dtHist_[frame_ & 7] = dt;
    float sum = 0.0f;
    dtSums_[0] = 0.0f;
    for (uint32_t n = 1; n < 8; ++n) {
        sum += dtHist_[(frame_ - (n - 1)) & 7];
        dtSums_[n] = sum;
    }
    // A frame of zero length keeps the last positive time, because WaitFrames divides by it.
    if (dt > 0.0f) frameSeconds_ = dt;
}

// Zero, negative and NaN times all give 0, while any positive time gives at least one frame.
uint16_t TrafficLaneStore::WaitFrames(float seconds, uint32_t max) const {
    if (!(seconds > 0.0f)) return 0;
    // The check runs again on the first frame whose remaining time would no
    // longer be positive, as with a clock lowered by the frame time.
    const float frames = std::ceil(seconds / frameSeconds_ - 1e-3f);
    // The small amount taken off before rounding up absorbs float error: 0.5 s at 1/60 s per frame
    // is 30 frames, and a quotient a hair above 30 must not become 31.
    return static_cast<uint16_t>(std::clamp(frames, 1.0f, static_cast<float>(max)));
}

// ------------------------------------------------------------------- slots

void TrafficLaneStore::reserve(uint32_t l, uint32_t wanted) {
    // Gives the lane room for the wanted slots, moving them to a larger range if needed. A lane
    // holding 2 that wants 3 gets a range of 4, and its old range joins free_[1] for another lane
    // to reuse. Growing the pool can reallocate it, so callers fetch slot pointers only after this
    // call.
    LaneRange& r = lanes_[l];
    if (wanted <= r.capacity) return;
    if (wanted > 0xFFFF) wanted = 0xFFFF;
    const uint32_t k = CapacityClass(std::max<uint32_t>(2, wanted));
    // The count is 16 bits wide, so the largest class holds 65535 slots instead of 65536.
    // CapacityClass still maps 65535 to 16, the last free list.
    const uint32_t capacity = std::min<uint32_t>(1u << k, 0xFFFF);
    uint32_t first;
    if (!free_[k].empty()) {
        first = free_[k].back();
        free_[k].pop_back();
    } else {
        first = static_cast<uint32_t>(pool_.size());
        pool_.resize(pool_.size() + capacity);
    }
    if (r.count) std::memmove(&pool_[first], &pool_[r.first], r.count * sizeof(LaneSlot));
    // A lane's first range is not a relocation; only giving up an earlier one counts toward
    // MaybeCompact.
    if (r.capacity) {
        free_[CapacityClass(r.capacity)].push_back(r.first);
        ++relocations_;
    }
    r.first = first;
    r.capacity = static_cast<uint16_t>(capacity);
}

void TrafficLaneStore::setBits(uint32_t l) {
    // Lane 70 is bit 6 of word 1. Both bits are derived from the counts, so those must be up to
    // date before this is called.
    const uint64_t bit = 1ull << (l & 63);
    const LaneRange& r = lanes_[l];
    if (r.count) occupied_[l >> 6] |= bit;
    else occupied_[l >> 6] &= ~bit;
    if (r.active) active_[l >> 6] |= bit;
    else active_[l >> 6] &= ~bit;
}

// Call it after r.count has changed: the record's total and the occupied bit are read from the new
// count. The slot's mode must be the one it was counted with, or the active count drifts.
void TrafficLaneStore::counted(uint32_t l, int delta, const LaneSlot& s) {
    LaneRange& r = lanes_[l];
    if (s.mode != kDormant) r.active = static_cast<uint16_t>(r.active + delta);
    RoadInfo& road = roads_[links_[l].road];
    if (r.flags & LaneRange::kWaitForClear) road.waitLaneVehicles += delta;
    if (!(r.flags & LaneRange::kDontWait)) road.noDontWaitVehicles += delta;
    shapes_[l].record->TotalActiveAIVehicles = r.count;
    setBits(l);
}

void TrafficLaneStore::InsertSorted(uint32_t l, const LaneSlot& s) {
    LaneRange& r = lanes_[l];
    if (r.count == 0xFFFF) return;
    reserve(l, r.count + 1u);
    LaneSlot* slots = &pool_[lanes_[l].first];
    uint32_t at = r.count;
    while (at > 0 && slots[at - 1].progress > s.progress) --at;
    std::memmove(slots + at + 1, slots + at, (r.count - at) * sizeof(LaneSlot));
    slots[at] = s;
    ++r.count;
    counted(l, 1, s);
}

// Compares nothing, so order holds only if the new vehicle is no further along than the rearmost
// one; otherwise SortLane has to follow. As with InsertSorted, the slot must not refer into the
// pool.
void TrafficLaneStore::PushRear(uint32_t l, const LaneSlot& s) {
    LaneRange& r = lanes_[l];
    if (r.count == 0xFFFF) return;
    reserve(l, r.count + 1u);
    LaneSlot* slots = &pool_[lanes_[l].first];
    std::memmove(slots + 1, slots, r.count * sizeof(LaneSlot));
    slots[0] = s;
    ++r.count;
    counted(l, 1, s);
}

// Copies the slot before closing the gap, because counted needs its mode. Later slots shift down
// by one, so a caller going through the lane by index must allow for that.
void TrafficLaneStore::Remove(uint32_t l, uint32_t i) {
    LaneRange& r = lanes_[l];
    if (i >= r.count) return;
    LaneSlot* slots = &pool_[r.first];
    const LaneSlot gone = slots[i];
    std::memmove(slots + i, slots + i + 1, (r.count - i - 1) * sizeof(LaneSlot));
    --r.count;
    counted(l, -1, gone);
}

// Adjusts only the lane's active count and bitmap; the slot's own mode field is not written here.
// Moves between two modes that are both awake change nothing.
void TrafficLaneStore::ModeChanged(uint32_t l, int oldMode, int newMode) {
    LaneRange& r = lanes_[l];
    if ((oldMode != kDormant) == (newMode != kDormant)) return;
    r.active = static_cast<uint16_t>(r.active + (newMode != kDormant ? 1 : -1));
    setBits(l);
}

// Insertion sort: a lane that is almost in order costs little more than one pass, and vehicles
// with equal progress keep their order.
void TrafficLaneStore::SortLane(uint32_t l) {
    LaneRange& r = lanes_[l];
    LaneSlot* slots = &pool_[r.first];
    for (uint32_t i = 1; i < r.count; ++i) {
        const LaneSlot s = slots[i];
        uint32_t j = i;
        while (j > 0 && slots[j - 1].progress > s.progress) {
            slots[j] = slots[j - 1];
            --j;
        }
        slots[j] = s;
    }
}

void TrafficLaneStore::MaybeCompact() {
    // Lanes that outgrew their room moved to the end of the pool; once that
    // happened to one lane in sixteen the walk no longer streams through it.
    if (relocations_ * 16 < lanes_.size() + 64) return;
    // With 960 lanes this point is reached after 64 relocations; the added 64 keeps small maps
    // from compacting after every few moves. Indices into the old pool, and references to its
    // slots, are no longer valid afterwards.
    std::vector<LaneSlot> pool;
    pool.reserve(pool_.size());
    for (LaneRange& r : lanes_) {
        if (r.count == 0) {
            r.first = 0;
            r.capacity = 0;
            continue;
        }
        // Sized for one vehicle more than the lane holds, so the next arrival does not relocate it
        // at once: 3 vehicles get 4 slots, 4 get 8.
        const uint32_t capacity = std::min<uint32_t>(1u << CapacityClass(std::max<uint32_t>(2, r.count + 1u)), 0xFFFF);
        const auto first = static_cast<uint32_t>(pool.size());
        pool.insert(pool.end(), pool_.begin() + r.first, pool_.begin() + r.first + r.count);
        pool.resize(pool.size() + (capacity - r.count));
        r.first = first;
        r.capacity = static_cast<uint16_t>(capacity);
    }
    pool_.swap(pool);
    // The free ranges are positions in the old pool and would overlap live slots in the new one.
    for (auto& f : free_) f.clear();
    relocations_ = 0;
}

// Counts elements in use by the tables, including reserved slots without a vehicle, but not spare
// vector capacity, the free lists or the watched list.
size_t TrafficLaneStore::bytesUsed() const {
    return lanes_.size() * (sizeof(LaneRange) + sizeof(LaneLinks) + sizeof(LaneShapeRef)) +
           joints_.size() * sizeof(int32_t) + pool_.size() * sizeof(LaneSlot) + roads_.size() * sizeof(RoadInfo) +
           (occupied_.size() + active_.size()) * sizeof(uint64_t);
}

// ------------------------------------------------------ lists and records

LaneSlot TrafficLaneStore::toSlot(const AIVehicleLaneData& r) const {
    // Forces each value into its bit field: an ID that is negative or too large becomes
    // kNoVehicle, and mode and blockage are clamped. Records have no step clock, so the slot
    // counts as stepped in the current frame; importLane puts the old clock back for a vehicle it
    // recognises.
    LaneSlot s;
    s.progress = r.VehicleProgress;
    s.speed = r.VehicleSpeed;
    s.vehicle = r.VehicleID >= 0 && static_cast<uint32_t>(r.VehicleID) < LaneSlot::kNoVehicle
                    ? static_cast<uint32_t>(r.VehicleID)
                    : LaneSlot::kNoVehicle;
    s.mode = static_cast<uint32_t>(std::clamp(r.CalculationMode, 0, 4));
    s.blockage = static_cast<uint32_t>(std::clamp(static_cast<int>(r.LastBlockageReason), 0, 3));
    s.stepped = frame_ & 7;
    s.progressWait = WaitFrames(r.TimeUntilNextProgressCheck, LaneSlot::kMaxProgressWait);
    s.distanceWait = WaitFrames(r.TimeUntilNextDistanceCheck, LaneSlot::kMaxDistanceWait);
    s.hornWait = WaitFrames(r.TimeUntilHornCanBeUsedAgain, LaneSlot::kMaxHornWait);
    return s;
}

AIVehicleLaneData TrafficLaneStore::toRecord(const LaneSlot& s) const {
    AIVehicleLaneData r(s.vehicle == LaneSlot::kNoVehicle ? -1 : static_cast<int32_t>(s.vehicle), s.progress, s.speed,
                        static_cast<int32_t>(s.mode));
    r.TimeUntilNextProgressCheck = WaitSeconds(s.progressWait);
    r.TimeUntilNextDistanceCheck = WaitSeconds(s.distanceWait);
    r.TimeUntilHornCanBeUsedAgain = WaitSeconds(s.hornWait);
    r.LastBlockageReason = static_cast<BlockageType>(s.blockage);
    return r;
}

void TrafficLaneStore::present(uint32_t l) {
    if (l >= lanes_.size()) return;
    LaneRange& r = lanes_[l];
    // The first request fills the list. Later ones outside the loop leave it alone, since the
    // caller may have made edits that SyncIn has not read yet and an export would overwrite them.
    if (!(r.flags & LaneRange::kWatched)) {
        r.flags |= LaneRange::kWatched;
        watched_.push_back(l);
        exportLane(l);
    } else if (busy) {
        exportLane(l);
    }
}

void TrafficLaneStore::exportLane(uint32_t l) {
    // In place and in the order the records entered: references into the
    // list stay on their vehicle, and a new arrival is at the back.
    std::vector<AIVehicleLaneData>& items = shapes_[l].record->ActiveAIVehicles.items_;
    const LaneRange& r = lanes_[l];
    const LaneSlot* slots = r.count ? &pool_[r.first] : nullptr;
    // Marks slots already paired with a record, so several records sharing an ID, or naming no
    // vehicle, each get a slot of their own. With records 7, 3, 9 and slots 3, 7, 12 the list
    // becomes 7, 3, 12.
    std::vector<bool> used(r.count, false);
    std::vector<bool> keep(items.size(), false);
    for (size_t k = 0; k < items.size(); ++k) {
        const uint32_t id = toSlot(items[k]).vehicle;
        for (uint32_t i = 0; i < r.count; ++i)
            if (!used[i] && slots[i].vehicle == id) {
                used[i] = true;
                keep[k] = true;
                items[k] = toRecord(slots[i]);
                break;
            }
    }
    size_t w = 0;
    for (size_t k = 0; k < items.size(); ++k)
        if (keep[k]) items[w++] = items[k];
    items.resize(w);
    for (uint32_t i = 0; i < r.count; ++i)
        if (!used[i]) items.push_back(toRecord(slots[i]));
}

// Rebuilds the lane's slots from its list and appends a (vehicle, old mode, new mode) entry for
// each difference, with -1 standing for not on this lane. Records that name no vehicle are kept as
// slots but never reported.
void TrafficLaneStore::importLane(uint32_t l, std::vector<std::tuple<uint32_t, int, int>>& changes) {
    const std::vector<AIVehicleLaneData>& items = shapes_[l].record->ActiveAIVehicles.items_;
    LaneRange& r = lanes_[l];
    std::vector<LaneSlot> before(pool_.begin() + r.first, pool_.begin() + r.first + r.count);
    std::vector<bool> matched(before.size(), false);
    std::vector<LaneSlot> now;
    now.reserve(items.size());
    for (const AIVehicleLaneData& rec : items) {
        LaneSlot s = toSlot(rec);
        int oldMode = -1;
        for (size_t i = 0; i < before.size(); ++i)
            if (!matched[i] && before[i].vehicle == s.vehicle) {
                matched[i] = true;
                s.stepped = before[i].stepped;  // not part of the record: keep its clock
                oldMode = static_cast<int>(before[i].mode);
                break;
            }
        if (s.vehicle != LaneSlot::kNoVehicle && oldMode != static_cast<int>(s.mode))
            changes.emplace_back(static_cast<uint32_t>(s.vehicle), oldMode, static_cast<int>(s.mode));
        now.push_back(s);
    }
    for (size_t i = 0; i < before.size(); ++i)
        if (!matched[i] && before[i].vehicle != LaneSlot::kNoVehicle)
            changes.emplace_back(static_cast<uint32_t>(before[i].vehicle), static_cast<int>(before[i].mode), -1);
    // Lists may be in any order while slots must run rear first; the stable sort leaves vehicles
    // with equal progress in list order.
    std::stable_sort(now.begin(), now.end(), [](const LaneSlot& a, const LaneSlot& b) { return a.progress < b.progress; });

    while (r.count) Remove(l, r.count - 1);
    if (now.size() > 0xFFFF) now.resize(0xFFFF);
    // An empty list asks for 0 slots and so takes no room in the pool.
    reserve(l, static_cast<uint32_t>(now.size()));
    for (const LaneSlot& s : now) {
        pool_[lanes_[l].first + r.count] = s;
        ++r.count;
        counted(l, 1, s);
    }
}

void TrafficLaneStore::SyncIn(const ModeChange& changed) {
    // While the loop runs the slots are ahead of the lists, and importing would undo its work.
    if (watched_.empty() || busy) return;
    std::vector<std::tuple<uint32_t, int, int>> changes;
    // All lanes are imported before the first callback, so the callback sees finished slots, and a
    // list it asks for can join watched_ without disturbing this walk.
    for (uint32_t l : watched_) importLane(l, changes);
    // Leaving first, so a vehicle moved from one list to another by hand
    // ends up where it was put.
    for (auto& [v, from, to] : changes)
        if (to < 0) changed(v, from, to);
    for (auto& [v, from, to] : changes)
        if (to >= 0) changed(v, from, to);
}

void TrafficLaneStore::SyncOut() {
    // Overwrites the watched lists from the slots, so a list edit that SyncIn has not taken in by
    // now is lost.
    for (uint32_t l : watched_) exportLane(l);
}

}  // namespace traffic
