/*
 * Moves traffic along the active map's lanes and makes the scene objects follow. Live lane state
 * sits in store_ as slots sorted by progress; a slot's vehicle number is an index into CarObjects.
 * Update takes in outside edits with syncIn, steps lanes through moveLane, eases objects towards
 * the targets align left in LastTargetPosition, and ends with syncOut. FixedUpdate drives vehicles
 * that are off their lane. grade picks a level of detail from the nearest monitored object, and
 * changeMode keeps awake_ and the CalcMode counters in step with it. Neither loop does anything
 * until a map is built into the store.
 */
#include "traffic/TrafficLaneManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Material.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/QualitySettings.h"
#include "platform/physics/Physics.h"
#include "traffic/AICarHandler.h"
#include "traffic/VehicleRefData.h"

namespace traffic {

using cv::Vec2;
using cv::Vec3;

// Set by the first manager to wake while none is live, and cleared in OnDestroy only by the
// manager it points to, so destroying a second one leaves it as it is.
cv::Live<TrafficLaneManager> TrafficLaneManager::Instance;

namespace {

// The order of these values matters: mode <= kFar means awake and mode >= kDormant means not
// simulated in view, with kUnassigned above them all. Reordering them would break those
// comparisons throughout the file.
constexpr int kNear = TrafficCalcMode::Near;
constexpr int kMid = TrafficCalcMode::Mid;
constexpr int kFar = TrafficCalcMode::Far;
constexpr int kDormant = TrafficCalcMode::Dormant;
constexpr int kUnassigned = TrafficCalcMode::Unassigned;

// Ground-plane normalise; short vectors give zero, as everywhere in the game.
Vec2 Flat(const Vec2& v) {
    const float m = std::sqrt(v.x * v.x + v.y * v.y);
    return m > 1e-5f ? v / m : Vec2(0);
}

// Tells a usable heading from an unset one. A unit quaternion gives 1 and an all-zero one gives 0,
// so 0.5 separates them with room for rounding; callers keep the current or identity rotation when
// this fails.
bool IsRotation(const cv::Quat& q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z > 0.5f; }

}  // namespace

// ------------------------------------------------------------------ set-up

void TrafficLaneManager::Awake() {
    // A second manager keeps to its own lists and leaves the live one alone.
    if (!Instance) Instance = this;
    // A level that names its active map gets the map it names.
    if (CachedActiveMap >= 0 && CachedActiveMap < static_cast<int>(TrafficData.size()))
        ActiveMapTrafficData = &TrafficData[static_cast<size_t>(CachedActiveMap)];
    else
        CachedActiveMap = -1;
    CachedGraphicsTier = cv::Graphics::activeTier();
    if (ActiveMapTrafficData) {
        // The store has to be built first, because rebuildAwake finds the awake vehicles by
        // reading its slots.
        store_.Build(*ActiveMapTrafficData, cv::Time::deltaTime());
        rebuildAwake();
    }
    CreateSparkPool();
}

void TrafficLaneManager::OnDestroy() {
    if (Instance.get() == this) Instance = nullptr;
}

void TrafficLaneManager::CreateSparkPool() {
    // Without a particle template the pool stays empty, and ActivateSparkAt then returns at once;
    // traffic runs on without sparks.
    if (!HitParticle) {
        cv::Log::Warning("TrafficLaneManager has no HitParticle: hits on traffic make no sparks", gameObject());
        return;
    }
    for (int i = 0; i < kSparkPoolSize; ++i) {
        cv::GameObject* spark = cv::Instantiate(HitParticle.get(), Vec3(0), cv::Quat(1, 0, 0, 0));
        // A failed copy is left out, so the pool can hold fewer than kSparkPoolSize entries. That
        // is why ActivateSparkAt wraps at SparkPool.size() and not at the constant.
        if (spark) SparkPool.emplace_back(spark);
    }
}

void TrafficLaneManager::VehiclePositions(std::vector<Vec3>& out) const {
    out.clear();
    auto add = [&](const std::shared_ptr<VehicleTrafficData>& v) {
        const cv::GameObject* obj = v ? v->VehicleObj.get() : nullptr;
        if (!obj || !obj->activeInHierarchy()) return;
        const Vec3 at = obj->transform().position();
        // A squared distance below 1 from the parking place counts as parked, so such a vehicle is
        // not listed even if its record says it is awake.
        if (cv::math::SqrMagnitude(at - DespawnCarPosition) < 1.0f) return;
        out.push_back(at);
    };
    // Dormant vehicles wait at the despawn position: while every vehicle is
    // graded on the lanes, only the awake ones can be anywhere else, and a
    // city full of traffic is not read through.
    const size_t graded = static_cast<size_t>(CalcMode0Count) + static_cast<size_t>(CalcMode1Count) +
                          static_cast<size_t>(CalcMode2Count) + static_cast<size_t>(CalcMode3Count);
    // The short path needs proof that awake_ is complete: each vehicle must be counted in a mode,
    // and awake plus dormant must add up to the total. With 100 vehicles, 20 awake and 80 dormant,
    // 20 + 80 = 100 and 40 < 100, so only 20 are read. With 60 awake the sort would no longer pay
    // and the full walk is used.
    if (TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground && graded == CarObjects.size() &&
        awake_.size() + static_cast<size_t>(CalcMode3Count) == graded && awake_.size() * 2 < CarObjects.size()) {
        // Sorted in a scratch copy, because awakePos_ stores positions in awake_ and sorting that
        // list itself would make them wrong.
        scratchIds_.assign(awake_.begin(), awake_.end());
        std::sort(scratchIds_.begin(), scratchIds_.end());  // in the vehicles' order, as the full walk gives
        for (int32_t id : scratchIds_)
            if (static_cast<size_t>(id) < CarObjects.size()) add(CarObjects[static_cast<size_t>(id)]);
        return;
    }
    for (const auto& v : CarObjects) add(v);
}

void TrafficLaneManager::ActivateSparkAt(const Vec3& position) {
    if (SparkPool.empty()) return;
    // SparkID is a registered field and may hold a value that does not fit this pool, so it is
    // brought back into range before it is used as an index. The pool is used in turn: with 3
    // sparks the order is 0, 1, 2, 0, and a fourth hit reuses the oldest effect.
    if (SparkID < 0 || SparkID >= static_cast<int>(SparkPool.size())) SparkID = 0;
    SparkData& spark = SparkPool[static_cast<size_t>(SparkID)];
    if (cv::GameObject* obj = spark.Obj.get()) obj->transform().SetPosition(position);
    if (cv::ParticleSystem* ps = spark.Particle.get()) ps->Play(true);
    if (++SparkID >= static_cast<int>(SparkPool.size())) SparkID = 0;
}

void TrafficLaneManager::SetActiveMap(int mapIndex) {
    if (mapIndex < 0 || mapIndex >= static_cast<int>(TrafficData.size())) {
        cv::Log::Error("SetActiveMap: there is no traffic map " + std::to_string(mapIndex) + " (the level has " +
                           std::to_string(TrafficData.size()) + ")",
                       gameObject());
        return;
    }
    // Records left on the map that was active stay in its lane lists, where
    // no loop walks them.
    store_.Release();
    // The old map has been released by now, so the pointer, the store and awake_ can change over
    // together: Build reads the new map and rebuildAwake reads the new store. Closed roads are
    // opened last, since ResetAllClosedRoads works on whichever map is active.
    CachedActiveMap = mapIndex;
    ActiveMapTrafficData = &TrafficData[static_cast<size_t>(mapIndex)];
    store_.Build(*ActiveMapTrafficData, cv::Time::deltaTime());
    rebuildAwake();
    ResetAllClosedRoads();
}

void TrafficLaneManager::AddMonitoredTransform(cv::Transform* t) {
    if (!t) return;
    // Duplicates are not filtered. An object added twice has two entries and a count of 2, and one
    // RemoveMonitoredTransform takes out both and lowers the count by 2.
    TrafficMonitoredTransforms.emplace_back(t->gameObject());
    ++CachedTrafficMonitoredTransformCount;
}

void TrafficLaneManager::RemoveMonitoredTransform(cv::Transform* t) {
    if (!t) return;
    const cv::GameObject* go = t->gameObject();
    const auto removed = std::erase_if(TrafficMonitoredTransforms, [go](const cv::ObjectRef& r) { return r.raw() == go; });
    CachedTrafficMonitoredTransformCount -= static_cast<int32_t>(removed);
}

void TrafficLaneManager::ClearMonitoredTransforms() {
    TrafficMonitoredTransforms.clear();
    CachedTrafficMonitoredTransformCount = 0;
}

// ------------------------------------------------------------ bookkeeping

void TrafficLaneManager::syncIn() {
    // Inside the loops the store is being walked and already holds the live state, so taking in
    // list edits there could move slots under the walk. Queries can therefore call this at any
    // time: within a frame it does nothing.
    if (inLoop_) return;
    store_.SyncIn([this](uint32_t id, int oldMode, int newMode) {
        (void)oldMode;
        // A record edited from outside can change its mode without passing through grade, so the
        // awake set is corrected here. Unassigned counts as not awake until the vehicle is first
        // graded.
        setAwake(static_cast<int32_t>(id), newMode >= kNear && newMode <= kFar);
    });
}

// Adds a vehicle to awake_ or takes it out in constant time. awakePos_[id] is the vehicle's
// position in awake_, or -1, and the two must always agree. Asking for the state a vehicle already
// has changes nothing.
void TrafficLaneManager::setAwake(int32_t id, bool awake) {
    if (id < 0) return;
    if (static_cast<size_t>(id) >= awakePos_.size()) {
        if (!awake) return;
        // Must happen before the reference below is taken, since growing the vector can move its
        // elements.
        awakePos_.resize(static_cast<size_t>(id) + 1, -1);
    }
    int32_t& at = awakePos_[static_cast<size_t>(id)];
    if (awake == (at >= 0)) return;
    if (awake) {
        at = static_cast<int32_t>(awake_.size());
        awake_.push_back(id);
    } else {
        // The last entry fills the gap. Taking 4 out of [4, 9, 7] gives [7, 9], with awakePos_[7]
        // = 0. If the vehicle is itself the last entry, the lines below first write its own
        // position back, which is why at is set to -1 only at the end.
        const int32_t last = awake_.back();
        awake_[static_cast<size_t>(at)] = last;
        awakePos_[static_cast<size_t>(last)] = at;
        awake_.pop_back();
        at = -1;
    }
}

void TrafficLaneManager::rebuildAwake() {
    // Resets just the entries that are in use, which is enough because a vehicle outside awake_
    // already has -1.
    for (int32_t id : awake_) awakePos_[static_cast<size_t>(id)] = -1;
    awake_.clear();
    for (uint32_t l = 0; l < store_.laneCount(); ++l)
        for (uint32_t i = 0; i < store_.lane(l).count; ++i) {
            const LaneSlot& s = store_.slot(l, i);
            if (s.vehicle != LaneSlot::kNoVehicle && s.mode <= kFar) setAwake(static_cast<int32_t>(s.vehicle), true);
        }
}

// The one place where the mode counters move, so they match the records as long as each change of
// mode comes through here with the true old mode. A new vehicle goes from unassigned to near by
// raising CalcMode0Count and lowering nothing.
void TrafficLaneManager::changeMode(int32_t id, int oldMode, int newMode) {
    auto counter = [this](int m) -> int32_t* {
        switch (m) {
            case kNear: return &CalcMode0Count;
            case kMid: return &CalcMode1Count;
            case kFar: return &CalcMode2Count;
            case kDormant: return &CalcMode3Count;
            default: return nullptr;  // unassigned is counted nowhere
        }
    };
    if (int32_t* c = counter(oldMode)) --*c;
    if (int32_t* c = counter(newMode)) ++*c;
    setAwake(id, newMode <= kFar);
}

// ---------------------------------------------------------------- spawning

void TrafficLaneManager::SpawnRandomTrafficVehicle(int roadIndex, int laneIndex) {
    // Vehicles placed while the despawn task still walks CarObjects would be
    // destroyed with the rest and leave their lane records behind.
    if (despawning_) return;
    MapTrafficData* map = ActiveMapTrafficData;
    if (!map) {
        cv::Log::Error("SpawnRandomTrafficVehicle: no traffic map is active", gameObject());
        return;
    }
    // The stored count may differ from the vector's size; the smaller of the two keeps the index
    // inside both. Lanes are treated the same way below. A negative index asks for a random road
    // or lane, one that is too large is an error.
    const int roadCount = std::min(map->RoadCount, static_cast<int>(map->RoadData.size()));
    if (roadIndex < 0) {
        if (roadCount < 1) return;
        roadIndex = cv::Random::Range(0, roadCount);
    } else if (roadIndex >= roadCount) {
        cv::Log::Error("SpawnRandomTrafficVehicle: there is no road " + std::to_string(roadIndex), gameObject());
        return;
    }
    TrafficRoadData& road = map->RoadData[static_cast<size_t>(roadIndex)];
    if (road.IntersectionID >= 0) return;  // never on intersection pieces

    const int laneCount = std::min(road.LaneCount, static_cast<int>(road.Lanes.size()));
    if (laneIndex < 0) {
        if (laneCount < 1) return;
        laneIndex = cv::Random::Range(0, laneCount);
    } else if (laneIndex >= laneCount) {
        cv::Log::Error("SpawnRandomTrafficVehicle: road " + std::to_string(roadIndex) + " has no lane " +
                           std::to_string(laneIndex),
                       gameObject());
        return;
    }
    TrafficLaneData& lane = road.Lanes[static_cast<size_t>(laneIndex)];
    LaneBezierHandler* curve = lane.Bezier.get();
    // The length is a divisor in the gap test below, so a lane without a curve or a positive
    // length takes no vehicles.
    const float length = LaneLength(lane);
    if (!curve || !(length > 0.0f)) return;
    const int32_t at = store_.IndexOf(lane);
    if (at < 0) return;
    const auto l = static_cast<uint32_t>(at);
    // The gap test reads the store's slots, so edits made to the lane lists must be taken in
    // first.
    syncIn();

    const float progress = cv::Random::Range(0.0f, 1.0f);
    // Starts one gap behind the chosen place and spans two, so it looks both ways. With a gap of
    // 10 on a lane of 100 and progress 0.5 it covers 0.4 to 0.6. Near mode makes it look at
    // monitored objects and, when the span reaches the lane's end, at the continuations too.
    if (stretch(l, 0, progress - DistanceBetweenVehicles / length, kNear, 2.0f) != BlockageType::None) return;

    // The object is created at the lane's start whatever progress was drawn, so the clearance to
    // monitored objects is measured from there.
    const Vec3 start = curve->GetPosition(0.0f, true);
    for (const cv::ObjectRef& watched : TrafficMonitoredTransforms) {
        const cv::GameObject* go = watched.get();
        if (go && cv::math::Distance(go->transform().position(), start) < kSpawnClearance) return;
    }

    if (CarTemplates.empty()) {
        cv::Log::Error("SpawnRandomTrafficVehicle: the manager has no vehicle templates", gameObject());
        return;
    }
    // The new vehicle's number will be CarObjects.size(), and it must stay below kNoVehicle, the
    // value that marks a slot without a vehicle.
    if (CarObjects.size() >= LaneSlot::kNoVehicle) {
        cv::Log::Error("SpawnRandomTrafficVehicle: traffic holds as many vehicles as it can; despawn it first",
                       gameObject());
        return;
    }
    const cv::Quat& dir = curve->GetDirection(0.0f);
    const cv::Quat heading = IsRotation(dir) ? dir : cv::Quat(1, 0, 0, 0);
    const size_t pick = static_cast<size_t>(cv::Random::Range(0, static_cast<int>(CarTemplates.size())));
    const cv::GameObject* source = CarTemplates[pick].VehicleObj.get();
    if (!source) {
        cv::Log::Error("SpawnRandomTrafficVehicle: vehicle template " + std::to_string(pick) + " is missing",
                       gameObject());
        return;
    }
    cv::GameObject* car = cv::Instantiate(source, start, heading);
    if (!car) return;
    // Checked before anything is recorded, so a broken template leaves no
    // lane record without a vehicle behind it.
    auto* refs = car->GetComponent<VehicleRefData>();
    if (!refs) {
        cv::Log::Error("Vehicle template '" + source->name + "' has no VehicleRefData; it cannot be traffic",
                       gameObject());
        cv::Engine::Get().DestroyImmediate(car);
        return;
    }
    // The reference on the template wins and the component on the root is the fallback. Both may
    // be absent, so the code below tests body before using it.
    cv::Rigidbody* body = refs->VehicleRigidbody.get();
    if (!body) body = car->GetComponent<cv::Rigidbody>();

    // The number is the index the vehicle gets at push_back further down. Nothing may be added to
    // CarObjects in between, or the slot would name another vehicle.
    const auto id = static_cast<uint32_t>(CarObjects.size());
    LaneSlot slot;
    slot.progress = progress;
    slot.speed = 1.0f;
    slot.vehicle = id;
    slot.mode = kUnassigned;
    slot.blockage = static_cast<uint32_t>(BlockageType::None);
    // Marks the slot as already stepped in the current frame. The next frame then sees an age of 1
    // and moves the vehicle by one frame's time, not by time from before it existed.
    slot.stepped = store_.frame() & 7;
    store_.InsertSorted(l, slot);
    ++TotalAIVehicles;

    auto data = newVehicleData(VehicleTrafficData(car, refs->Wheels, refs->HornAudio, body, refs->CarHandlerScript));
    CarObjects.push_back(data);
    if (body) {
        body->detectCollisions = false;
        // Scales the template's mass in proportion to AveragePlayerMass: a setting of 6000 leaves
        // it unchanged and 3000 halves it.
        body->mass *= AveragePlayerMass / 6000.0f;
    }
    if (AICarHandler* handler = refs->CarHandlerScript.get())
        handler->Setup(body, data, refs->HazardLightsOff.get(), refs->HazardLightsOn.get());

    // The delay is dropped on purpose: the first movement step grades the
    // vehicle again at its real lane position.
    int mode = kUnassigned;
    // grade works on a local mode and moves the counters, but it does not know the slot. The slot
    // is then searched by vehicle number, because InsertSorted placed it by progress and its index
    // is not known here. The store is told of the change while the slot still holds the old mode.
    grade(id, mode, start, curve, progress, 1.0f);
    for (uint32_t i = 0; i < store_.lane(l).count; ++i) {
        LaneSlot& s = store_.slot(l, i);
        if (s.vehicle != id) continue;
        store_.ModeChanged(l, static_cast<int>(s.mode), mode);
        s.mode = static_cast<uint32_t>(mode);
        break;
    }
    syncOut();
}

std::shared_ptr<VehicleTrafficData> TrafficLaneManager::newVehicleData(VehicleTrafficData&& data) {
    // Side by side in chunks rather than one allocation each among the
    // vehicles' scene objects.
    if (!vehicleChunk_ || vehicleChunkUsed_ == kVehicleChunk) {
        // The pointer returned below shares ownership of the whole chunk while pointing at one
        // entry. A chunk therefore lives until the manager and each holder of a vehicle in it have
        // let go, and the entries never move.
        vehicleChunk_ = std::make_shared<std::array<VehicleTrafficData, kVehicleChunk>>();
        vehicleChunkUsed_ = 0;
    }
    VehicleTrafficData& slot = (*vehicleChunk_)[vehicleChunkUsed_++];
    slot = std::move(data);
    return {vehicleChunk_, &slot};
}

// ----------------------------------------------------------------- despawn

void TrafficLaneManager::DespawnAllTraffic() {
    // Once the task has begun, TotalAIVehicles is 0, so a further call starts no second task.
    if (TotalAIVehicles >= 1 && CachedActiveMap >= 0) StartTask(DoDespawnAllTraffic());
}

cv::Task TrafficLaneManager::DoDespawnAllTraffic() {
    // Keeps SpawnRandomTrafficVehicle out until the task is done. The task spans several frames,
    // and CarObjects must not grow while it is walked.
    despawning_ = true;
    TotalAIVehicles = 0;  // both loops go idle at once
    for (size_t i = 0; i < CarObjects.size(); ++i) {
        if (CarObjects[i]) cv::Destroy(CarObjects[i]->VehicleObj.get());
        // Spreads the destruction over frames. The first vehicle is followed by a pause as well,
        // since 0 is a multiple of any step; with a step of 10 the pauses come after vehicles 0,
        // 10, 20 and so on.
        if (i % kDespawnsPerFrame == 0) co_await cv::NextFrame{};
    }
    CarObjects.clear();
    vehicleChunk_.reset();
    store_.Clear();
    // Every map: records left in a map that was active earlier would name
    // vehicles that no longer exist once that map is active again.
    for (MapTrafficData& map : TrafficData)
        for (TrafficRoadData& road : map.RoadData)
            for (TrafficLaneData& lane : road.Lanes) {
                lane.ActiveAIVehicles.clear();
                lane.TotalActiveAIVehicles = 0;
                lane.TotalInactiveAIVehicles = 0;
            }
    // Hands the emptied lists to the store. It comes before awake_ is cleared, because its
    // callback may still call setAwake, which needs awake_ and awakePos_ to agree.
    syncIn();
    for (int32_t id : awake_) awakePos_[static_cast<size_t>(id)] = -1;
    awake_.clear();
    awakePos_.clear();
    // The counters count records; with no records left they are all 0.
    CalcMode0Count = CalcMode1Count = CalcMode2Count = CalcMode3Count = 0;
    despawning_ = false;
}

// -------------------------------------------------------------- the loops

void TrafficLaneManager::Update() {
    cv::ProfileScope profile(cv::Subsystem::Traffic);
    if (!trafficLoopsRun() || !store_.bound()) return;
    syncIn();
    RaycastsThisFrame = 0;
    // The frame's ray budget is a share of the awake vehicles: 40 of them give 40 / 10 * 2 = 8
    // rays, or 7 on tier 0. Rounding up leaves at least one ray while any vehicle is awake. align
    // spends the budget.
    const float share = CachedGraphicsTier == 0 ? 1.75f : 2.0f;
    MaxRaycastsPerFrame =
        static_cast<int32_t>(std::ceil(static_cast<float>(CalcMode0Count + CalcMode1Count + CalcMode2Count) / 10.0f * share));
    const float dt = cv::Time::deltaTime();
    const float maxStep = kLaneSpeed * dt;
    // Positions of the monitored objects are read once per frame. While inLoop_ is set, stretch
    // and nearestWatchedSqr use this list instead of going to the objects for each vehicle.
    watchedAt_.clear();
    for (const cv::ObjectRef& watched : TrafficMonitoredTransforms)
        if (const cv::GameObject* go = watched.get()) watchedAt_.push_back(go->transform().position());

    inLoop_ = true;
    store_.busy = true;
    // A paused frame moves nothing and runs down no wait.
    if (dt > 0.0f) {
        store_.BeginFrame(dt);
        // At most 7, because a slot keeps the frame of its last step in three bits. After 8 frames
        // the difference would read as 0, and the vehicle would look already stepped and lose that
        // time.
        const auto stride = static_cast<uint32_t>(std::clamp(DormantStepFrames, 1, 7));
        const uint32_t frame = store_.frame();
        if (!ShortRoadOptimization) {
            const std::vector<uint64_t>& occupied = store_.occupiedWords();
            const std::vector<uint64_t>& active = store_.activeWords();
            for (size_t w = 0; w < occupied.size(); ++w) {
                // Each frame a different share of the lanes steps its dormant vehicles.
                const bool dormantTurn = stride == 1 || (frame + w) % stride == 0;
                // On a dormant turn the lanes that hold vehicles are taken, otherwise just those
                // with active ones. With a stride of 4 in frame 10, words 2, 6, 10 and so on have
                // their turn; dormant vehicles there make up the time of the frames they sat out.
                uint64_t bits = dormantTurn ? occupied[w] : active[w];
                // The word's lanes are listed and their slots asked for from
                // memory before the first is stepped, so the loads overlap.
                uint32_t lanes[64];
                uint32_t count = 0;
                while (bits) {
                    // Each word covers 64 lanes. The count of trailing zeros gives the lowest set
                    // bit and the next line clears it: bit 5 of word 2 is lane 2 * 64 + 5 = 133.
                    const auto l = static_cast<uint32_t>(w * 64) + static_cast<uint32_t>(__builtin_ctzll(bits));
                    bits &= bits - 1;
                    store_.Prefetch(l);
                    lanes[count++] = l;
                }
                for (uint32_t i = 0; i < count; ++i) moveLane(lanes[i], dormantTurn);
            }
        }
    }
    // In this mode the dormant share goes by road instead of by word, and objects are eased road
    // by road right after their lanes were stepped. On a paused frame the walk still runs, but
    // maxStep is 0, so nothing slides.
    if (ShortRoadOptimization) {
        const auto stride = static_cast<uint32_t>(std::clamp(DormantStepFrames, 1, 7));
        for (uint32_t r = 0; r < store_.roadCount(); ++r) {
            if (dt > 0.0f) moveRoad(r, stride == 1 || (store_.frame() + r) % stride == 0);
            walkRoadShort(r, maxStep, false);
        }
    } else {
        easeAwake(maxStep);
    }
    store_.busy = false;
    inLoop_ = false;
    // Left until the walk is over and busy is cleared, since slots are addressed by lane and index
    // during the walk. syncOut follows, so it sees the final layout.
    store_.MaybeCompact();
    syncOut();
}

void TrafficLaneManager::moveRoad(uint32_t road, bool dormantTurn) {
    const RoadInfo& info = store_.road(road);
    // An empty lane is skipped, and outside the dormant turn so is one without active vehicles.
    // The lanes of a road are consecutive in the store, starting at firstLane.
    for (uint32_t l = info.firstLane; l < info.firstLane + info.laneCount; ++l)
        if (store_.lane(l).count && (dormantTurn || store_.lane(l).active)) moveLane(l, dormantTurn);
}

// Moves the object towards the target align recorded, by at most maxStep. The lane record runs
// ahead in progress while the object follows here, so this changes what is seen but not where the
// record stands.
void TrafficLaneManager::easeVehicle(VehicleTrafficData& v, float maxStep) {
    if (!v.IsOnRoad && !v.IsAllowedOffRoadMovement) return;  // a free body is left to physics
    cv::GameObject* obj = v.VehicleObj.get();
    if (!obj) return;
    cv::Transform& t = obj->transform();
    const Vec3 at = t.position();
    if (cv::math::SqrMagnitude(at - DespawnCarPosition) < 1e-10f) {
        // Back from the parking place in one step, no sliding across the map.
        t.SetPosition(v.LastTargetPosition);
        return;
    }
    Vec3 target = v.LastTargetPosition;
    // The offset is added to a local copy. LastTargetPosition stays on the lane, and the offset
    // stops counting once both flags are off.
    if (v.IsAllowedOffRoadMovement || v.IsChangingLane) target += v.LaneChangePositionOffset;
    if (at != target) t.SetPosition(cv::math::MoveTowards(at, target, maxStep));
}

void TrafficLaneManager::easeAwake(float maxStep) {
    for (size_t i = 0; i < awake_.size(); ++i)
        if (VehicleTrafficData* v = vehicle(static_cast<uint32_t>(awake_[i]))) easeVehicle(*v, maxStep);
}

void TrafficLaneManager::walkRoadShort(uint32_t road, float maxStep, bool physicsStep) {
    // The lanes in order and each lane rear first; the first dormant vehicle
    // ends the road.
    const RoadInfo& info = store_.road(road);
    for (uint32_t l = info.firstLane; l < info.firstLane + info.laneCount; ++l)
        for (uint32_t i = 0; i < store_.lane(l).count; ++i) {
            const LaneSlot& s = store_.slot(l, i);
            if (s.mode >= kDormant) return;
            VehicleTrafficData* v = vehicle(s.vehicle);
            if (!v) continue;
            // One walk serves both loops. The frame step eases each vehicle it reaches, while the
            // physics step only calls the handlers of free bodies, the ones that are off the road
            // and not allowed to drive back.
            if (!physicsStep) {
                easeVehicle(*v, maxStep);
            } else if (!v->IsOnRoad && !v->IsAllowedOffRoadMovement) {
                if (AICarHandler* h = v->CarHandler.get()) h->TrafficAIFixedUpdate();
            }
        }
}

void TrafficLaneManager::FixedUpdate() {
    cv::ProfileScope profile(cv::Subsystem::Traffic);
    if (!trafficLoopsRun() || !store_.bound()) return;
    syncIn();
    inLoop_ = true;
    store_.busy = true;
    if (ShortRoadOptimization) {
        for (uint32_t r = 0; r < store_.roadCount(); ++r) walkRoadShort(r, 0.0f, true);
    } else {
        // Only a vehicle in the near, mid or far band can be off its lane: one
        // graded dormant is put back on it.
        for (size_t i = 0; i < awake_.size(); ++i) {
            VehicleTrafficData* v = vehicle(static_cast<uint32_t>(awake_[i]));
            if (!v || v->IsOnRoad || v->IsAllowedOffRoadMovement) continue;
            if (AICarHandler* h = v->CarHandler.get()) h->TrafficAIFixedUpdate();
        }
    }
    store_.busy = false;
    inLoop_ = false;
}

// -------------------------------------------------------- movement step

uint32_t TrafficLaneManager::playHorn(VehicleTrafficData& v) {
    // The wait is drawn and returned even when the vehicle has no horn, so the caller keeps quiet
    // for 1 to 5 seconds either way. It is in frames, capped at what the slot can hold.
    const uint32_t wait = store_.WaitFrames(cv::Random::Range(1.0f, 5.0f), LaneSlot::kMaxHornWait);
    const float pitch = cv::Random::Range(0.9f, 1.1f);
    if (cv::AudioSource* horn = v.HornAudio.get()) {
        horn->pitch = pitch;
        horn->Play();
    }
    return wait;
}

void TrafficLaneManager::UpdateAIMovement(TrafficRoadData& curRoad, float deltaTime) {
    const MapTrafficData* map = ActiveMapTrafficData;
    // The road is identified by its address, so it must be an element of the active map's own
    // vector. A copy, or a road of another map, is ignored. The index then follows from the
    // pointer difference.
    if (!map || !store_.bound() || &curRoad < map->RoadData.data() ||
        &curRoad >= map->RoadData.data() + map->RoadData.size())
        return;
    const auto road = static_cast<uint32_t>(&curRoad - map->RoadData.data());
    // Called from within a frame, for instance by a handler, it uses the frame already begun.
    // Vehicles stepped in this frame have an age of 0 and are not moved twice.
    if (inLoop_) {
        moveRoad(road, true);
        return;
    }
    // Asked from outside the frame: this call is a frame of its own.
    syncIn();
    if (!(deltaTime > 0.0f)) return;
    inLoop_ = true;
    store_.busy = true;
    store_.BeginFrame(deltaTime);
    moveRoad(road, true);
    store_.busy = false;
    inLoop_ = false;
    syncOut();
}

void TrafficLaneManager::moveLane(uint32_t l, bool dormantTurn) {
    const uint32_t frame = store_.frame();
    const auto carCount = static_cast<uint32_t>(CarObjects.size());
    // The lane's shape only when a position or a heading is wanted: most
    // dormant steps need neither.
    const LaneShapeRef* shapeRef = nullptr;
    // Looks the shape up on first use and keeps it for the rest of the lane. The pointer is shared
    // by all vehicles of this walk, which is fine because they are on the same lane.
    auto shape = [&]() -> const LaneShapeRef& {
        if (!shapeRef) shapeRef = &store_.shape(l);
        return *shapeRef;
    };
    const float invLength = store_.lane(l).invLength;
    bool disordered = false;
    // Front first. `stayed` vehicles are done and still here, at the front;
    // `addedRear` arrived at the rear during this walk (the lane is its own
    // continuation) and are not stepped again.
    uint32_t stayed = 0, addedRear = 0;
    for (;;) {
        const uint32_t n = store_.lane(l).count;
        if (n <= stayed) break;
        // Counts down from the front. If the front one of 3 stays, stayed becomes 1 and index 1 is
        // next; if it leaves, the lane has 2 left and index 1 is next again. If it re-enters this
        // same lane at the rear, the others move up by one, so index 2 now holds the next vehicle
        // and addedRear stops the walk before index 0.
        const uint32_t idx = n - 1 - stayed;
        if (idx < addedRear) break;
        // The slot is worked on in plain locals and written back whole: its
        // packed fields, updated one by one in memory, stall every read.
        const LaneSlot in = store_.slot(l, idx);
        // Frames since the last step, modulo 8. A slot stepped in frame 6 and seen in frame 9
        // gives (9 - 6) & 7 = 3, and this still works when the three stored bits have wrapped.
        const uint32_t frames = (frame - in.stepped) & 7;
        const uint32_t id = in.vehicle;
        int mode = static_cast<int>(in.mode);
        // Skipped slots are not written, so their stepped value stays. A dormant vehicle waiting
        // for its turn thus collects frames and later moves by all of their time at once.
        if (id >= carCount || frames == 0 || (mode == kDormant && !dormantTurn)) {
            ++stayed;
            continue;
        }
        const float dt = store_.SecondsOfLastFrames(frames);
        float progress = in.progress, speed = in.speed;
        uint32_t blockage = in.blockage;
        uint32_t progressWait = in.progressWait, distanceWait = in.distanceWait, hornWait = in.hornWait;
        // Also stamps the slot with the current frame. It writes to idx, so it must not be called
        // after the vehicle has been removed from the lane.
        auto writeBack = [&] {
            LaneSlot out;
            out.progress = progress;
            out.speed = speed;
            out.vehicle = id;
            out.mode = static_cast<uint32_t>(mode);
            out.blockage = blockage;
            out.stepped = frame & 7;
            out.progressWait = progressWait;
            out.distanceWait = distanceWait;
            out.hornWait = hornWait;
            store_.slot(l, idx) = out;
        };

        // Only vehicles someone may see reach their record; dormant ones live
        // in their slot alone.
        VehicleTrafficData* v = mode != kDormant ? CarObjects[id].get() : nullptr;
        if (mode != kDormant && !v) {
            ++stayed;
            continue;
        }
        if (mode <= kFar)
            if (AICarHandler* h = v->CarHandler.get()) h->TrafficAIUpdate();

        // Waits are counted in frames and stop at 0: with 2 frames left and 3 gone by, the result
        // is 0.
        auto lower = [frames](uint32_t w) -> uint32_t { return w > frames ? w - frames : 0; };
        auto gradeHere = [&](const Vec3& at) {
            // grade may wake a dormant vehicle, whose record has not been fetched yet. Fetching it
            // here keeps the rule the code below depends on: v is set whenever mode is below
            // dormant, so playHorn and align can dereference it.
            const int before = mode;
            const float delay = grade(id, mode, at, shape().curve, progress, speed);
            if (mode != before) {
                store_.ModeChanged(l, before, mode);
                if (mode != kDormant && !v) v = CarObjects[id].get();
            }
            return delay;
        };

        if (v && !v->IsOnRoad) {
            AICarHandler* handler = v->CarHandler.get();
            if (distanceWait > 0) {
                // Lowered here because the off-road path leaves through continue and never reaches
                // the common lowering at the end of the step.
                distanceWait = lower(distanceWait);
            } else {
                // Graded at the car's real position, since a free body can be far from its place
                // on the lane.
                const cv::GameObject* at = handler ? handler->gameObject() : v->VehicleObj.get();
                const float delay = gradeHere(at ? at->transform().position() : Vec3(0));
                if (mode < kDormant) {
                    distanceWait = store_.WaitFrames(delay, LaneSlot::kMaxDistanceWait);
                } else {
                    // Nobody is near enough to see it: back on its lane.
                    v->IsAllowedOffRoadMovement = false;
                    v->IsOnRoad = true;
                    if (handler) handler->ResetVehicle();
                    if (cv::Rigidbody* body = v->VehicleRigidbody.get()) {
                        body->isKinematic = true;
                        body->useGravity = false;
                    }
                }
            }
            // Frozen while it is off the road. A car driving itself back
            // could never catch a place that ran on at the lane's speed; so
            // its place waits for it where it was hit.
            if (TrafficActionWhenHit != ActionWhenHit::SmartAIDynamicallyRejoin || !v->IsOnRoad) {
                // Back from its drive it sets off from standing, so the car
                // catches up with its place rather than trailing it.
                if (TrafficActionWhenHit == ActionWhenHit::SmartAIDynamicallyRejoin) speed = 0.0f;
                // Writing back stamps the slot as stepped, so the time spent frozen is not driven
                // later in one jump.
                writeBack();
                ++stayed;
                continue;
            }
        }

        if (v) v->Speed = speed;

        Vec3 pos(0);
        // Awake vehicles are placed on the curve itself. A dormant one needs a position only when
        // it is due for grading, and then a point on the straight line from start to end will do:
        // at progress 0.25, a quarter of the way along it.
        if (mode < kDormant || distanceWait == 0) {
            const LaneShapeRef& at = shape();
            if (mode < kDormant)
                pos = at.curve ? at.curve->GetPosition(progress, true) : (v ? v->LastTargetPosition : Vec3(0));
            else if (progress == 0.0f)
                pos = at.start;
            else if (progress == 1.0f)
                pos = at.end;
            else
                pos = at.start + (at.end - at.start) * progress;
        }

        // A vehicle put back on its lane just above still has a wait of 0, so it is graded again
        // here, this time at its lane position.
        if ((!v || v->IsOnRoad) && distanceWait == 0)
            distanceWait = store_.WaitFrames(gradeHere(pos), LaneSlot::kMaxDistanceWait);

        if (progressWait == 0) {
            // Starts at the slot in front, as those behind cannot be in the way. When the wait is
            // not over, neither speed nor blockage is judged again and the vehicle goes on as it
            // was.
            const BlockageType b = stretch(l, idx + 1, progress, mode, 1.0f);
            if (b == BlockageType::None && progress < 1.0f) {
                // Speed grows by the seconds that passed, so a vehicle needs about one second from
                // standing to full speed.
                if (speed < 1.0f) speed += dt;
            } else {
                if ((mode == kNear || mode == kMid) && b == BlockageType::Player && hornWait == 0)
                    hornWait = playHorn(*v);
                if (progress >= 1.0f) {
                    if (speed <= 0.0f) {
                        // Seconds until the next look ahead, by mode: a near vehicle looks again
                        // after 0.1 and a mid one after 0.25. For a far or dormant vehicle held at
                        // the lane end, the value is replaced further down. The test on mode keeps
                        // unassigned, 4, from reading past the table.
                        static constexpr float kWaits[4] = {0.1f, 0.25f, 0.5f, 1.5f};
                        if (mode <= kDormant) progressWait = store_.WaitFrames(kWaits[mode], LaneSlot::kMaxProgressWait);
                    }
                } else if (speed != 0.0f) {
                    // No braking ramp; a vehicle changing lane drives on.
                    const VehicleTrafficData* mover = v ? v : CarObjects[id].get();
                    // A dormant vehicle's record is fetched only here, for the lane change flag.
                    if (!mover || !mover->IsChangingLane) speed = 0.0f;
                }
            }
            // Kept in the slot because the vehicle behind reads it. If the first car is held up by
            // the player, blockState answers Player for the second one too, and so on down the
            // queue.
            blockage = static_cast<uint32_t>(b);
        }

        // Uses pos from before this step's progress is added, so the target lies where the vehicle
        // began the step. Standing vehicles are left alone, which saves their rays and rotations.
        if (mode <= kFar && speed > 0.0f) align(*v, shape().curve, mode, progress, speed, pos, dt, false, dt);

        // Progress is a share of the lane, so metres are turned into it by invLength. At full
        // speed with a lane speed of 15, a step of 0.02 s on a lane of 60 adds 15 * 0.02 / 60 =
        // 0.005.
        if (invLength > 0.0f)
            progress += speed * invLength * dt * kLaneSpeed;
        else if (speed > 0.0f)
            progress = 1.0f;  // a lane without length is crossed at once

        if (progress >= 1.0f) {
            // Held at exactly 1 while waiting, so the vehicle keeps its place at the front of the
            // sorted slots. The way out is tried on each step, whatever progressWait says; that
            // wait only spaces the looks ahead.
            progress = 1.0f;
            const LaneLinks& links = store_.links(l);
            if (links.jointCount == 0) {
                progressWait = store_.WaitFrames(10.0f, LaneSlot::kMaxProgressWait);  // dead end: wait here for good
                speed = 0.0f;
            } else {
                // Only when every continuation may be joined: one closed or
                // busy way out holds the vehicle even if others are free.
                const int32_t* joints = store_.joints(l);
                bool allAllowed = true;
                for (uint32_t j = 0; j < links.jointCount && allAllowed; ++j) {
                    const int32_t next = joints[j];
                    // A negative joint or a continuation without length counts as not joinable and
                    // so holds the vehicle. The gap handed to canJoin is a share of the next lane:
                    // a gap of 10 on a lane of 50 is 0.2.
                    const float nextInv = next >= 0 ? store_.lane(static_cast<uint32_t>(next)).invLength : 0.0f;
                    allAllowed = next >= 0 && nextInv > 0.0f &&
                                 canJoin(static_cast<uint32_t>(next), DistanceBetweenVehicles * nextInv);
                }
                if (allAllowed) {
                    const int pick = cv::Random::Range(0, static_cast<int>(links.jointCount));
                    const auto target = static_cast<uint32_t>(joints[pick]);
                    LaneSlot moved;
                    moved.progress = 0.0f;
                    moved.speed = speed;
                    moved.vehicle = id;
                    moved.mode = static_cast<uint32_t>(mode);
                    moved.blockage = static_cast<uint32_t>(BlockageType::None);
                    moved.stepped = frame & 7;  // stepped this frame already, wherever it goes
                    // Remove must come before PushRear. If the target is this same lane, pushing
                    // first would shift the slots and idx would name another vehicle.
                    store_.Remove(l, idx);
                    store_.PushRear(target, moved);
                    if (target == l) ++addedRear;
                    continue;  // its old record is gone, timers and all
                }
                speed = 0.0f;
                if (mode == kDormant) progressWait = store_.WaitFrames(1.0f, LaneSlot::kMaxProgressWait);
                else if (mode == kFar) progressWait = store_.WaitFrames(0.5f, LaneSlot::kMaxProgressWait);
            }
        }

        // Lowered by the frames this step covered, including waits that were set just now.
        progressWait = lower(progressWait);
        distanceWait = lower(distanceWait);
        hornWait = lower(hornWait);
        writeBack();
        // Only noted here, because sorting in the middle of the walk would change which vehicle
        // idx stands for. The lane is sorted after the loop, since blockState depends on slots
        // being in progress order.
        if (idx + 1 < store_.lane(l).count && store_.slot(l, idx + 1).progress < progress) disordered = true;
        ++stayed;
    }
    if (disordered) store_.SortLane(l);
}

// ------------------------------------------------------------- blockage

BlockageType TrafficLaneManager::blockState(uint32_t l, uint32_t from, float minProgress, float maxProgress) const {
    // Slots are in progress order: the first beyond minProgress is the one
    // that counts, unless it is a free body that traffic drives through.
    const uint32_t n = store_.lane(l).count;
    for (uint32_t i = from; i < n; ++i) {
        const LaneSlot& s = store_.slot(l, i);
        // Both bounds are exclusive. For the range 0.4 to 0.6 and slots at 0.3, 0.4 and 0.55, the
        // first two are passed over and 0.55 blocks. The order of the slots lets the first one at
        // or beyond maxProgress end the search.
        if (!(minProgress < s.progress)) continue;
        if (!(s.progress < maxProgress)) return BlockageType::None;
        if (!StopForOffRoadCars) {
            // With StopForOffRoadCars off, a vehicle without a record or off its road is passed
            // over and the search goes on behind it.
            const VehicleTrafficData* v = vehicle(s.vehicle);
            if (!v || !v->IsOnRoad) continue;
        }
        // A queue standing behind the player is held up by the player.
        return s.blockage == static_cast<uint32_t>(BlockageType::Player) ? BlockageType::Player : BlockageType::AI;
    }
    return BlockageType::None;
}

BlockageType TrafficLaneManager::listBlockState(const TrafficLaneData& lane, float minProgress,
                                                float maxProgress) const {
    // The same question asked of a plain record list. It is kept in order of entry, not of
    // progress, so a record outside the range does not end the search.
    for (const AIVehicleLaneData& r : lane.ActiveAIVehicles) {
        if (!(minProgress < r.VehicleProgress && r.VehicleProgress < maxProgress)) continue;
        if (!StopForOffRoadCars) {
            const VehicleTrafficData* v = r.VehicleID >= 0 ? vehicle(static_cast<uint32_t>(r.VehicleID)) : nullptr;
            if (!v || !v->IsOnRoad) continue;
        }
        return r.LastBlockageReason == BlockageType::Player ? BlockageType::Player : BlockageType::AI;
    }
    return BlockageType::None;
}

BlockageType TrafficLaneManager::GetTrafficBlockState(const TrafficLaneData& selectedLane, float minProgress,
                                                      float maxProgress) const {
    const int32_t l = store_.IndexOf(selectedLane);
    if (l < 0) return listBlockState(selectedLane, minProgress, maxProgress);
    // Const for callers, yet it may have to take in pending list edits before the slots can be
    // trusted to match the lists. During a frame this call does nothing.
    const_cast<TrafficLaneManager*>(this)->syncIn();
    return blockState(static_cast<uint32_t>(l), 0, minProgress, maxProgress);
}

bool TrafficLaneManager::playerInStrip(const Vec3& p, const LaneBezierHandler& curve, float minProgress,
                                       float maxProgress) const {
    const Vec3 a3 = curve.GetPosition(minProgress, true);
    const Vec3 b3 = curve.GetPosition(maxProgress, true);
    const cv::Quat& ha = curve.GetDirection(minProgress);
    const cv::Quat& hb = curve.GetDirection(maxProgress);
    const Vec2 a = GetVector2NoY(a3), b = GetVector2NoY(b3), at = GetVector2NoY(p);
    // Everything is tested flat, with height left out: forward directions give the start and end
    // lines, right directions the sides. A point exactly on a line gives 0 and counts as inside.
    const Vec2 fA = GetVector2NoY(ha * cv::math::kForward), fB = GetVector2NoY(hb * cv::math::kForward);
    const Vec2 rA = GetVector2NoY(ha * cv::math::kRight), rB = GetVector2NoY(hb * cv::math::kRight);
    const float w = LaneWidth;
    if (glm::dot(fA, Flat(at - a)) < 0.0f) return false;   // behind the start line
    if (glm::dot(-fB, Flat(at - b)) < 0.0f) return false;  // beyond the end line
    // Inside when the point lies within w on both sides of the line through the start. With w = 3
    // and the lane running straight ahead from 0, a point 2 to the right passes, since 2 + 3 and 3
    // - 2 are both positive. The next test does the same at the end; on a bend, fitting either one
    // is enough.
    if (glm::dot(rA, Flat(at - (a - rA * w))) >= 0.0f && glm::dot(-rA, Flat(at - (a + rA * w))) >= 0.0f) return true;
    if (glm::dot(rB, Flat(at - (b - rB * w))) >= 0.0f && glm::dot(-rB, Flat(at - (b + rB * w))) >= 0.0f) return true;
    return false;
}

BlockageType TrafficLaneManager::IsVehicleInProgress(const TrafficLaneData& selectedLane, float minProgress,
                                                     int calculationMode, float distanceMultiplier) const {
    const int32_t l = store_.IndexOf(selectedLane);
    if (l < 0) {
        // A lane outside the active map: only its own vehicles can block it.
        const float length = LaneLength(selectedLane);
        // The gap as a share of the lane. Without a length no share can be worked out, so the span
        // becomes 1 and takes in the rest of the lane.
        const float span = length > 0.0f ? DistanceBetweenVehicles / length * distanceMultiplier : 1.0f;
        return listBlockState(selectedLane, minProgress, minProgress + span);
    }
    const_cast<TrafficLaneManager*>(this)->syncIn();
    return stretch(static_cast<uint32_t>(l), 0, minProgress, calculationMode, distanceMultiplier);
}

BlockageType TrafficLaneManager::stretch(uint32_t l, uint32_t from, float minProgress, int calculationMode,
                                         float distanceMultiplier) const {
    // Looks for something in the way from minProgress on, cheapest test first: vehicles on this
    // lane, then those just inside the continuations, then monitored objects on the strip. Far and
    // dormant vehicles stop after the first, mid ones after the second. A gap of 10 on a lane of
    // 50 with multiplier 1 gives a span of 0.2.
    const float invLength = store_.lane(l).invLength;
    const float span = invLength > 0.0f ? DistanceBetweenVehicles * invLength * distanceMultiplier : 1.0f;
    const float maxProgress = minProgress + span;
    const BlockageType b = blockState(l, from, minProgress, maxProgress);
    if (b != BlockageType::None) return b;
    if (calculationMode >= kFar) return BlockageType::None;

    const LaneBezierHandler* curve = calculationMode == kNear ? store_.shape(l).curve : nullptr;
    bool continuationsChecked = false;
    auto check = [&](const Vec3& p) -> BlockageType {
        // The same answer for every monitored object, so asked once.
        if (maxProgress >= 1.0f && !continuationsChecked) {
            // Set before the joints are read, so they are looked at once per call. This happens
            // inside check, hence only when there is at least one monitored object.
            continuationsChecked = true;
            const int32_t* joints = store_.joints(l);
            for (uint32_t j = 0; j < store_.links(l).jointCount; ++j) {
                if (joints[j] < 0) continue;
                const auto next = static_cast<uint32_t>(joints[j]);
                const float nextInv = store_.lane(next).invLength;
                // Starts at -1 because the lower bound is exclusive: a vehicle that has just
                // entered stands at exactly 0 and must be found.
                const BlockageType nb = blockState(next, 0, -1.0f, nextInv > 0.0f ? DistanceBetweenVehicles * nextInv : 1.0f);
                if (nb != BlockageType::None) return nb;
            }
        }
        if (calculationMode == kMid || !curve) return BlockageType::None;
        return playerInStrip(p, *curve, minProgress, maxProgress) ? BlockageType::Player : BlockageType::None;
    };
    if (inLoop_) {
        for (const Vec3& p : watchedAt_)
            if (const BlockageType nb = check(p); nb != BlockageType::None) return nb;
    } else {
        for (const cv::ObjectRef& watched : TrafficMonitoredTransforms)
            if (const cv::GameObject* go = watched.get())
                if (const BlockageType nb = check(go->transform().position()); nb != BlockageType::None) return nb;
    }
    return BlockageType::None;
}

bool TrafficLaneManager::canJoin(uint32_t l, float carDistance) const {
    const RoadInfo& road = store_.road(store_.links(l).road);
    // A closed road refuses new arrivals only; vehicles already on its lanes drive on.
    if (road.record && road.record->RoadClosed) return false;
    // Nobody enters onto a vehicle standing in the first stretch, the one
    // that entered this very frame at 0 included: two lanes merging would
    // otherwise put two cars on one spot, and a vehicle already waiting at a
    // lane end would drive into a queue on an intersection piece.
    if (blockState(l, 0, -1.0f, carDistance) != BlockageType::None) return false;

    const LaneRange& lane = store_.lane(l);
    if (!(lane.flags & LaneRange::kJunction)) {
        // Judged as a near vehicle whatever the real mode of the one that wants to enter, so
        // monitored objects at the lane's start hold back distant traffic as well.
        const BlockageType b = stretch(l, 0, 0.0f, kNear, 1.0f);
        return b == BlockageType::None || b == BlockageType::PlayerSiren;
    }
    // The piece's own counts stand for a look at every one of its lanes.
    if (lane.flags & LaneRange::kWaitForClear) {
        // A lane's own vehicles do not hold up others that enter the same lane, so they are taken
        // off the piece's total. With 4 counted and 3 of them here, 4 - 3 = 1 keeps the vehicle
        // waiting; with 3 counted, all here, it may go. A kDontWait lane takes off nothing.
        const int32_t own = (lane.flags & LaneRange::kDontWait) ? 0 : lane.count;
        return road.noDontWaitVehicles - own <= 0;
    }
    if (lane.flags & LaneRange::kDontWait) return true;
    return road.waitLaneVehicles <= 0;
}

bool TrafficLaneManager::CanJoinLane(const TrafficLaneData& newLane, const AIVehicleLaneData& /*curVehicleLaneData*/,
                                     float carDistance, bool /*isRoadChange*/) const {
    const int32_t l = store_.IndexOf(newLane);
    if (l < 0) return false;  // not a lane of the active map
    const_cast<TrafficLaneManager*>(this)->syncIn();
    return canJoin(static_cast<uint32_t>(l), carDistance);
}

// Turns a joint's address into the record in the active map, or null if no map is active or an
// index is out of range. The pointer leads into the map's vectors, so it is good only as long as
// they are not resized.
TrafficLaneData* TrafficLaneManager::GetLane(const JointLaneData& joint) const {
    MapTrafficData* map = ActiveMapTrafficData;
    if (!map || joint.RoadID < 0 || joint.RoadID >= static_cast<int32_t>(map->RoadData.size())) return nullptr;
    TrafficRoadData& road = map->RoadData[static_cast<size_t>(joint.RoadID)];
    if (joint.LaneID < 0 || joint.LaneID >= static_cast<int32_t>(road.Lanes.size())) return nullptr;
    return &road.Lanes[static_cast<size_t>(joint.LaneID)];
}

void TrafficLaneManager::CloseRoad(int roadIndex) {
    if (!ActiveMapTrafficData) return;
    auto& roads = ActiveMapTrafficData->RoadData;
    if (roadIndex < 0 || roadIndex >= static_cast<int>(roads.size())) {
        cv::Log::Error("CloseRoad: there is no road " + std::to_string(roadIndex), gameObject());
        return;
    }
    // Sets the flag that canJoin reads. It stays until ResetAllClosedRoads, which SetActiveMap
    // calls too.
    roads[static_cast<size_t>(roadIndex)].RoadClosed = true;
}

void TrafficLaneManager::CloseIntersection(int intersectionID) {
    if (!ActiveMapTrafficData) return;
    // An intersection can be made of several road records sharing one number, so the whole map is
    // searched. A number no road carries closes nothing.
    for (TrafficRoadData& road : ActiveMapTrafficData->RoadData)
        if (road.IntersectionID == intersectionID) road.RoadClosed = true;
}

void TrafficLaneManager::ResetAllClosedRoads() {
    if (!ActiveMapTrafficData) return;
    for (TrafficRoadData& road : ActiveMapTrafficData->RoadData) road.RoadClosed = false;
}

// ------------------------------------------- level of detail, alignment

float TrafficLaneManager::nearestWatchedSqr(const Vec3& p) const {
    // Stays at the largest float when nothing is monitored. That lies beyond each distance band,
    // so traffic then goes dormant.
    float d2 = std::numeric_limits<float>::max();
    if (inLoop_) {
        for (const Vec3& w : watchedAt_) d2 = std::min(d2, cv::math::SqrMagnitude(p - w));
    } else {
        for (const cv::ObjectRef& watched : TrafficMonitoredTransforms)
            if (const cv::GameObject* go = watched.get())
                d2 = std::min(d2, cv::math::SqrMagnitude(p - go->transform().position()));
    }
    return d2;
}

float TrafficLaneManager::UpdateAICalculationMode(AIVehicleLaneData& laneData, TrafficLaneData& curLane,
                                                  const Vec3& position) {
    // grade takes the mode by reference and has already moved the counters and awake_ when it
    // returns; the record only needs the new value written back. A record without a vehicle number
    // keeps its mode and is asked again after 0.5 s.
    int mode = laneData.CalculationMode;
    const float delay = laneData.VehicleID >= 0
                            ? grade(static_cast<uint32_t>(laneData.VehicleID), mode, position, curLane.Bezier.get(),
                                    laneData.VehicleProgress, laneData.VehicleSpeed)
                            : 0.5f;
    laneData.CalculationMode = mode;
    return delay;
}

float TrafficLaneManager::grade(uint32_t id, int& mode, const Vec3& position, const LaneBezierHandler* curve,
                                float progress, float speed) {
    // Picks the mode from the squared distance, applies what it asks of body, wheels and position,
    // and returns the seconds until the next grading. Unscaled, the limits lie at 200, about 141
    // and about 32 units. On tier 0 the factor 0.333 applies to the squares, so they shrink to
    // about 115, 82 and 18.
    const float d2 = nearestWatchedSqr(position);
    const float s = CachedGraphicsTier == 0 ? 0.333f : 1.0f;
    // A vehicle that stays dormant is decided without reaching its record.
    if (d2 >= 40000.0f * s && mode == kDormant) return 0.5f;
    VehicleTrafficData* v = vehicle(id);
    if (!v) return 0.5f;
    cv::Rigidbody* body = v->VehicleRigidbody.get();
    AICarHandler* handler = v->CarHandler.get();
    auto setWheels = [handler](bool on) {
        if (handler) handler->SetWheelCollidersActive(on);
    };
    auto enter = [&](int m) {
        // Called before mode is overwritten, because changeMode needs the old value to lower the
        // right counter.
        changeMode(static_cast<int32_t>(id), mode, m);
        mode = m;
    };
    // The body of an on-road band, or of a free body off the road.
    auto applyBody = [&](bool interpolate, bool collisions) {
        if (!body) return;
        // On the road the body is kinematic and positioned by this code, and the caller decides on
        // collisions. Off the road physics moves it, so gravity and collisions are on whatever was
        // asked for.
        body->interpolation = interpolate ? cv::RigidbodyInterpolation::Interpolate : cv::RigidbodyInterpolation::None;
        if (v->IsOnRoad) {
            body->isKinematic = true;
            body->useGravity = false;
            body->detectCollisions = collisions;
        } else {
            body->isKinematic = false;
            body->useGravity = true;
            body->detectCollisions = true;
        }
    };

    if (d2 >= 40000.0f * s) {
        // Reached only when coming from another mode, so the body is switched off and the vehicle
        // parked once, not at each grading.
        enter(kDormant);
        if (body) {
            body->interpolation = cv::RigidbodyInterpolation::None;
            body->isKinematic = true;
            body->useGravity = false;
            body->detectCollisions = false;
        }
        setWheels(false);
        if (TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground) {
            if (body) body->SetPosition(DespawnCarPosition);
            else if (cv::GameObject* obj = v->VehicleObj.get()) obj->transform().SetPosition(DespawnCarPosition);
        }
        return 0.5f;
    }
    if (d2 >= 20000.0f * s) {
        if (mode == kFar) {
            // A time step of 1 makes the blend factors in align reach 1, so heading and height
            // snap to their targets instead of easing. Elapsed time is given as 0, so this extra
            // call does not age the last ray.
            if (v->IsOnRoad) align(*v, curve, mode, progress, speed, position, 1.0f, false, 0.0f);
        } else {
            enter(kFar);
            if (TrafficActionWhenFar == ActionWhenFar::DisableGameObject && !body)
                if (cv::GameObject* obj = v->VehicleObj.get()) {
                    // It lost its body while dormant; it needs one to be seen.
                    body = obj->AddComponent<cv::Rigidbody>();
                    v->VehicleRigidbody = body;
                }
            // applyBody sees body by reference, so one added just above is set up here as well.
            applyBody(false, false);
            setWheels(!v->IsOnRoad);
            // Entering a band forces a ray, since the height known from before may belong to a
            // quite different stretch of road.
            if (v->IsOnRoad) align(*v, curve, mode, progress, speed, position, 1.0f, true, 0.0f);
        }
        // A car on its lane is graded again soon because it keeps moving through the bands. One
        // off the road is left for 3 s.
        return v->IsOnRoad ? 0.2f : 3.0f;
    }
    if (d2 >= 1000.0f * s) {
        if (mode != kMid) {
            enter(kMid);
            applyBody(false, true);
            setWheels(!v->IsOnRoad);
            if (v->IsOnRoad) align(*v, curve, mode, progress, speed, position, 1.0f, true, 0.0f);
        }
        return v->IsOnRoad ? 0.05f : 3.0f;
    }
    // Already near, so nothing has to be switched. It is looked at again after 5 s.
    if (mode == kNear) return 5.0f;
    enter(kNear);
    if (v->IsOnRoad) align(*v, curve, mode, progress, speed, position, 1.0f, true, 0.0f);
    applyBody(true, true);
    setWheels(!v->IsOnRoad);
    return 5.0f;
}

void TrafficLaneManager::AlignToRoad(VehicleTrafficData& curCarData, TrafficLaneData& curLane,
                                     AIVehicleLaneData& curVehicleLaneData, const Vec3& wantedVehiclePosition,
                                     float deltaTime, bool forceRaycast) {
    align(curCarData, curLane.Bezier.get(), curVehicleLaneData.CalculationMode, curVehicleLaneData.VehicleProgress,
          curVehicleLaneData.VehicleSpeed, wantedVehiclePosition, deltaTime, forceRaycast, deltaTime);
}

void TrafficLaneManager::align(VehicleTrafficData& v, const LaneBezierHandler* curve, int mode, float progress,
                               float speed, const Vec3& wanted, float dt, bool forced, float elapsed) {
    if (mode >= kDormant) {
        // Nothing is turned or probed for a vehicle nobody is near; only the target is kept, for
        // easeVehicle to use once the vehicle is awake.
        v.LastTargetPosition = wanted;
        return;
    }
    cv::GameObject* obj = v.VehicleObj.get();
    cv::Transform* t = obj ? &obj->transform() : nullptr;
    const float currentYaw = t ? t->eulerAngles().y : 0.0f;
    float targetYaw = currentYaw;
    if (curve) {
        const cv::Quat& heading = curve->GetDirection(progress);
        // Turns by a share of the remaining angle: 0.2 of it at a step of 0.02 s, and all of it
        // from 0.1 s on. Without a usable heading the current yaw is kept.
        if (IsRotation(heading))
            targetYaw = cv::math::LerpAngle(currentYaw, cv::math::EulerAngles(heading).y, std::min(1.0f, dt * 10.0f));
    }

    float y = wanted.y;
    if (!NeverRaycast) {
        v.LastYBezierPos = wanted.y;
        bool probe = forced;
        // How often a vehicle may probe depends on its mode: near after 1 step, mid after 2, far
        // after 3. At 0.02 s a far vehicle waits until its last hit is 0.06 s old.
        if (!forced && !OnlyRaycastWhenActivated && v.TimeSinceLastValidRaycast >= static_cast<float>(mode + 1) * dt) {
            // Near vehicles may use twice the share; a probe gone stale
            // enough is cast whatever the budget says.
            const float stale = static_cast<float>(RaycastsThisFrame < 1 ? 5 : 6) * dt;
            probe = RaycastsThisFrame < MaxRaycastsPerFrame ||
                    (mode == kNear && RaycastsThisFrame < 2 * MaxRaycastsPerFrame) ||
                    v.TimeSinceLastValidRaycast > stale;
        }
        const float follow = std::min(1.0f, dt * 30.0f);
        cv::RaycastHit hit;
        // Counted before the cast, so a ray that misses uses up budget as well.
        if (probe) ++RaycastsThisFrame;
        // Starts 10 above the wanted point and is 30 long, so it finds road from 10 above to 20
        // below the curve.
        if (probe && cv::Physics::Raycast(wanted + Vec3(0, 10, 0), Vec3(0, -1, 0), hit, 30.0f, RoadLayer)) {
            if (t && v.IsOnRoad && cv::math::SqrMagnitude(hit.normal) > 1e-10f)
                t->SetRotation(cv::math::FromToRotation(t->up(), hit.normal) * t->rotation());
            // A forced probe takes the hit height at once; otherwise the height closes in on it.
            // From 1 towards a hit at 2 with a step of 0.02 s, follow is 0.6 and y becomes 1.6.
            y = forced ? hit.point.y : v.LastYPoint + (hit.point.y - v.LastYPoint) * follow;
            v.TimeSinceLastValidRaycast = 0.0f;
            v.RaycastUpVector = hit.normal;
            v.LastYPoint = y;
            // The raw hit height is kept next to the eased one, so steps without a ray go on
            // closing the gap: from 1.6 towards 2 the next one gives 1.84.
            v.RaycastYPoint = hit.point.y;
        } else {
            // Adds elapsed rather than dt, because grade passes a dt of 1 only to make the blend
            // snap.
            v.TimeSinceLastValidRaycast += elapsed;
            // Until a probe has hit there is no normal to stand on.
            if (t && v.IsOnRoad && cv::math::SqrMagnitude(v.RaycastUpVector) > 1e-10f)
                t->SetRotation(cv::math::FromToRotation(t->up(), v.RaycastUpVector) * t->rotation());
            y = v.LastYPoint + (v.RaycastYPoint - v.LastYPoint) * follow;
            v.LastYPoint = y;
        }
    }

    if (t && v.IsOnRoad) {
        // Done after the tilt, which can itself change the yaw, so the angle still missing is
        // measured afresh. Multiplying on the right turns the vehicle about its own up axis and so
        // keeps the tilt.
        const float turn = cv::math::DeltaAngle(t->eulerAngles().y, targetYaw);
        if (turn != 0.0f) t->SetRotation(t->rotation() * cv::math::AngleAxis(turn, cv::math::kUp));
    }
    if (mode == kNear) {
        // Wheels turn for near vehicles only. At speed 1 that is one turn per second, or 7.2
        // degrees in a step of 0.02 s.
        const float spin = dt * 360.0f * speed;
        for (const cv::ObjectRef& wheel : v.Wheels)
            if (cv::GameObject* w = wheel.get()) w->transform().Rotate(Vec3(spin, 0, 0));
    }
    // Only the target is stored; easeVehicle moves the object there. The height comes from the
    // probes, or from the curve when NeverRaycast is set.
    v.LastTargetPosition = Vec3(wanted.x, y, wanted.z);
}

// ----------------------------------------------------------- registration

void TrafficLaneManager::copySettings(const TrafficLaneManager& o) {
    // Takes over configuration and map data, not running state: CarObjects, the counters and
    // CachedActiveMap stay as they are. ActiveMapTrafficData is left out as well, since it points
    // into the other manager's TrafficData. A new setting has to be added here and in the field
    // list below.
    TrafficActionWhenHit = o.TrafficActionWhenHit;
    TrafficActionWhenFar = o.TrafficActionWhenFar;
    DistanceBetweenVehicles = o.DistanceBetweenVehicles;
    AveragePlayerMass = o.AveragePlayerMass;
    StopForOffRoadCars = o.StopForOffRoadCars;
    ShortRoadOptimization = o.ShortRoadOptimization;
    OnlyRaycastWhenActivated = o.OnlyRaycastWhenActivated;
    NeverRaycast = o.NeverRaycast;
    EditorDebugMode = o.EditorDebugMode;
    TrafficData = o.TrafficData;
    CarTemplates = o.CarTemplates;
    RoadLayer = o.RoadLayer;
    PlayerLayer = o.PlayerLayer;
    AILayer = o.AILayer;
    ObstacleLayer = o.ObstacleLayer;
    HitParticle = o.HitParticle;
    HitSource = o.HitSource;
    BigHitSound = o.BigHitSound;
    SmallHitSound = o.SmallHitSound;
    BurntMaterial = o.BurntMaterial;
    SmokeParticlesTemplate = o.SmokeParticlesTemplate;
    FireParticlesTemplate = o.FireParticlesTemplate;
    ExplosionParticlesTemplate = o.ExplosionParticlesTemplate;
    LaneWidth = o.LaneWidth;
    DormantStepFrames = o.DormantStepFrames;
}

// The list holds running values such as SparkID and CachedActiveMap next to the settings. They may
// arrive from level data, so Awake and ActivateSparkAt check their range before using them as
// indexes.
REGISTER_COMPONENT(TrafficLaneManager,
                   FIELDS(TrafficActionWhenHit, TrafficActionWhenFar, DistanceBetweenVehicles, AveragePlayerMass,
                          StopForOffRoadCars, ShortRoadOptimization, OnlyRaycastWhenActivated, NeverRaycast,
                          EditorDebugMode, TrafficData, CarTemplates, CarObjects, TotalAIVehicles, RoadLayer, PlayerLayer,
                          AILayer, ObstacleLayer, HitParticle, HitSource, BigHitSound, SmallHitSound, BurntMaterial,
                          SmokeParticlesTemplate, FireParticlesTemplate, ExplosionParticlesTemplate, SparkID,
                          CachedActiveMap, CalcMode3Count, CalcMode2Count, CalcMode1Count, CalcMode0Count,
                          RaycastsThisFrame, MaxRaycastsPerFrame, LaneWidth, DespawnCarPosition, DormantStepFrames),
                   OPERATIONS(SetActiveMap, DespawnAllTraffic, CloseRoad, CloseIntersection,
                              ResetAllClosedRoads));

}  // namespace traffic
