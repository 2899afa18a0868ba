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
#include "traffic/AICarHandler.h"
#include "traffic/VehicleRefData.h"

namespace traffic {

using cv::Vec2;
using cv::Vec3;

cv::Live<TrafficLaneManager> TrafficLaneManager::Instance;

namespace {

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
    CreateSparkPool();
}

void TrafficLaneManager::OnDestroy() {
    if (Instance.get() == this) Instance = nullptr;
}

void TrafficLaneManager::CreateSparkPool() {
    if (!HitParticle) {
        cv::Log::Warning("TrafficLaneManager has no HitParticle: hits on traffic make no sparks", gameObject());
        return;
    }
    for (int i = 0; i < kSparkPoolSize; ++i) {
        cv::GameObject* spark = cv::Instantiate(HitParticle.get(), Vec3(0), cv::Quat(1, 0, 0, 0));
        if (spark) SparkPool.emplace_back(spark);
    }
}

void TrafficLaneManager::ActivateSparkAt(const Vec3& position) {
    if (SparkPool.empty()) return;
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
    CachedActiveMap = mapIndex;
    ActiveMapTrafficData = &TrafficData[static_cast<size_t>(mapIndex)];
    countRoadVehicles();
    ResetAllClosedRoads();
}

void TrafficLaneManager::countRoadVehicles() {
    roadVehicles_.clear();
    if (!ActiveMapTrafficData) return;
    for (const TrafficRoadData& road : ActiveMapTrafficData->RoadData) {
        int32_t n = 0;
        for (const TrafficLaneData& lane : road.Lanes) n += static_cast<int32_t>(lane.ActiveAIVehicles.size());
        roadVehicles_.push_back(n);
    }
}

void TrafficLaneManager::AddMonitoredTransform(cv::Transform* t) {
    if (!t) return;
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
    const float length = LaneLength(lane);
    if (!curve || !(length > 0.0f)) return;

    const float progress = cv::Random::Range(0.0f, 1.0f);
    if (IsVehicleInProgress(lane, progress - DistanceBetweenVehicles / length, kNear, 2.0f) != BlockageType::None)
        return;

    const Vec3 start = curve->GetPosition(0.0f, true);
    for (const cv::ObjectRef& watched : TrafficMonitoredTransforms) {
        const cv::GameObject* go = watched.get();
        if (go && cv::math::Distance(go->transform().position(), start) < kSpawnClearance) return;
    }

    if (CarTemplates.empty()) {
        cv::Log::Error("SpawnRandomTrafficVehicle: the manager has no vehicle templates", gameObject());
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
    cv::Rigidbody* body = refs->VehicleRigidbody.get();
    if (!body) body = car->GetComponent<cv::Rigidbody>();

    const auto id = static_cast<int32_t>(CarObjects.size());
    lane.ActiveAIVehicles.emplace_back(id, progress, 1.0f, kUnassigned);
    ++lane.TotalActiveAIVehicles;
    ++TotalAIVehicles;
    addRoadVehicles(roadIndex, 1);

    auto data = newVehicleData(VehicleTrafficData(car, refs->Wheels, refs->HornAudio, body, refs->CarHandlerScript));
    CarObjects.push_back(data);
    if (body) {
        body->detectCollisions = false;
        body->mass *= AveragePlayerMass / 6000.0f;
    }
    if (AICarHandler* handler = refs->CarHandlerScript.get())
        handler->Setup(body, data, refs->HazardLightsOff.get(), refs->HazardLightsOn.get());

    // The delay is dropped on purpose: the first movement step grades the
    // vehicle again at its real lane position.
    UpdateAICalculationMode(lane.ActiveAIVehicles.back(), lane, start);
}

std::shared_ptr<VehicleTrafficData> TrafficLaneManager::newVehicleData(VehicleTrafficData&& data) {
    // Side by side in chunks rather than one allocation each among the
    // vehicles' scene objects: the loop reads every vehicle every frame.
    if (!vehicleChunk_ || vehicleChunkUsed_ == kVehicleChunk) {
        vehicleChunk_ = std::make_shared<std::array<VehicleTrafficData, kVehicleChunk>>();
        vehicleChunkUsed_ = 0;
    }
    VehicleTrafficData& slot = (*vehicleChunk_)[vehicleChunkUsed_++];
    slot = std::move(data);
    return {vehicleChunk_, &slot};
}

// ----------------------------------------------------------------- despawn

void TrafficLaneManager::DespawnAllTraffic() {
    if (TotalAIVehicles >= 1 && CachedActiveMap >= 0) StartTask(DoDespawnAllTraffic());
}

cv::Task TrafficLaneManager::DoDespawnAllTraffic() {
    despawning_ = true;
    TotalAIVehicles = 0;  // both loops go idle at once
    for (size_t i = 0; i < CarObjects.size(); ++i) {
        if (CarObjects[i]) cv::Destroy(CarObjects[i]->VehicleObj.get());
        if (i % kDespawnsPerFrame == 0) co_await cv::NextFrame{};
    }
    CarObjects.clear();
    vehicleChunk_.reset();
    // Every map: records left in a map that was active earlier would name
    // vehicles that no longer exist once that map is active again.
    for (MapTrafficData& map : TrafficData)
        for (TrafficRoadData& road : map.RoadData)
            for (TrafficLaneData& lane : road.Lanes) {
                lane.ActiveAIVehicles.clear();
                lane.TotalActiveAIVehicles = 0;
                lane.TotalInactiveAIVehicles = 0;
            }
    // The counters count records; with no records left they are all 0.
    CalcMode0Count = CalcMode1Count = CalcMode2Count = CalcMode3Count = 0;
    countRoadVehicles();
    despawning_ = false;
}

// -------------------------------------------------------------- the loops

namespace {

// The easing and physics walks over one road: records in list order, ending
// the whole road at its first dormant record under ShortRoadOptimization.
template <class F>
void WalkActiveRecords(TrafficRoadData& road, bool shortRoadOptimization, F&& visit) {
    for (TrafficLaneData& lane : road.Lanes) {
        const size_t n = lane.ActiveAIVehicles.size();
        for (size_t i = 0; i < n; ++i) {
            const AIVehicleLaneData& r = lane.ActiveAIVehicles[i];
            if (r.CalculationMode >= kDormant) {
                if (shortRoadOptimization) return;
                continue;
            }
            visit(r);
        }
    }
}

}  // namespace

void TrafficLaneManager::Update() {
    if (!trafficLoopsRun()) return;
    RaycastsThisFrame = 0;
    const float share = CachedGraphicsTier == 0 ? 1.75f : 2.0f;
    MaxRaycastsPerFrame =
        static_cast<int32_t>(std::ceil(static_cast<float>(CalcMode0Count + CalcMode1Count + CalcMode2Count) / 10.0f * share));
    const float dt = cv::Time::deltaTime();
    const float maxStep = kLaneSpeed * dt;

    MapTrafficData& map = *ActiveMapTrafficData;
    const size_t roadCount = std::min(static_cast<size_t>(std::max(map.RoadCount, 0)), map.RoadData.size());
    if (roadVehicles_.size() != map.RoadData.size()) countRoadVehicles();
    for (size_t ri = 0; ri < roadCount; ++ri) {
        if (!roadMayHoldVehicles(ri)) continue;
        prefetchAhead(map, ri, roadCount);
        TrafficRoadData& road = map.RoadData[ri];
        UpdateAIMovement(road, dt);
        WalkActiveRecords(road, ShortRoadOptimization, [&](const AIVehicleLaneData& r) {
            if (r.VehicleID < 0 || r.VehicleID >= static_cast<int32_t>(CarObjects.size())) return;
            VehicleTrafficData* v = CarObjects[static_cast<size_t>(r.VehicleID)].get();
            if (!v || (!v->IsOnRoad && !v->IsAllowedOffRoadMovement)) return;
            cv::GameObject* obj = v->VehicleObj.get();
            if (!obj) return;
            cv::Transform& t = obj->transform();
            const Vec3 at = t.position();
            if (cv::math::SqrMagnitude(at - DespawnCarPosition) < 1e-10f) {
                // Back from the parking place in one step, no sliding across the map.
                t.SetPosition(v->LastTargetPosition);
                return;
            }
            Vec3 target = v->LastTargetPosition;
            if (v->IsAllowedOffRoadMovement || v->IsChangingLane) target += v->LaneChangePositionOffset;
            if (at != target) t.SetPosition(cv::math::MoveTowards(at, target, maxStep));
        });
    }
}

void TrafficLaneManager::prefetchAhead(const MapTrafficData& map, size_t ri, size_t roadCount) const {
    // A city-sized walk waits on memory, not on arithmetic: a dormant
    // vehicle costs a lane, its record list, a list slot and the vehicle,
    // each a miss that depends on the one before. Starting those loads a few
    // occupied roads ahead lets them overlap.
    size_t ahead[4];
    size_t found = 0;
    for (size_t r = ri + 1; r < roadCount && found < 4; ++r)
        if (roadMayHoldVehicles(r)) ahead[found++] = r;
    if (found >= 4)
        for (const TrafficLaneData& lane : map.RoadData[ahead[3]].Lanes) __builtin_prefetch(&lane);
    if (found >= 3)
        for (const TrafficLaneData& lane : map.RoadData[ahead[2]].Lanes)
            if (!lane.ActiveAIVehicles.empty()) __builtin_prefetch(lane.ActiveAIVehicles.data());
    const auto cars = static_cast<int32_t>(CarObjects.size());
    if (found >= 2)
        for (const TrafficLaneData& lane : map.RoadData[ahead[1]].Lanes)
            for (const AIVehicleLaneData& r : lane.ActiveAIVehicles)
                if (r.VehicleID >= 0 && r.VehicleID < cars) __builtin_prefetch(&CarObjects[static_cast<size_t>(r.VehicleID)]);
    if (found >= 1)
        for (const TrafficLaneData& lane : map.RoadData[ahead[0]].Lanes)
            for (const AIVehicleLaneData& r : lane.ActiveAIVehicles)
                if (r.VehicleID >= 0 && r.VehicleID < cars) __builtin_prefetch(CarObjects[static_cast<size_t>(r.VehicleID)].get());
}

void TrafficLaneManager::FixedUpdate() {
    if (!trafficLoopsRun()) return;
    MapTrafficData& map = *ActiveMapTrafficData;
    const size_t roadCount = std::min(static_cast<size_t>(std::max(map.RoadCount, 0)), map.RoadData.size());
    for (size_t ri = 0; ri < roadCount; ++ri) {
        if (!roadMayHoldVehicles(ri)) continue;
        WalkActiveRecords(map.RoadData[ri], ShortRoadOptimization, [&](const AIVehicleLaneData& r) {
            if (r.VehicleID < 0 || r.VehicleID >= static_cast<int32_t>(CarObjects.size())) return;
            VehicleTrafficData* v = CarObjects[static_cast<size_t>(r.VehicleID)].get();
            if (!v || v->IsOnRoad || v->IsAllowedOffRoadMovement) return;
            if (AICarHandler* h = v->CarHandler.get()) h->TrafficAIFixedUpdate();
        });
    }
}

// -------------------------------------------------------- movement step

void TrafficLaneManager::playHorn(VehicleTrafficData& v, AIVehicleLaneData& r) {
    r.TimeUntilHornCanBeUsedAgain = cv::Random::Range(1.0f, 5.0f);
    const float pitch = cv::Random::Range(0.9f, 1.1f);
    if (cv::AudioSource* horn = v.HornAudio.get()) {
        horn->pitch = pitch;
        horn->Play();
    }
}

void TrafficLaneManager::UpdateAIMovement(TrafficRoadData& curRoad, float deltaTime) {
    const float dt = deltaTime;
    const float spacing = DistanceBetweenVehicles;
    const auto carCount = static_cast<int32_t>(CarObjects.size());
    const MapTrafficData* map = ActiveMapTrafficData;
    const int sourceRoad = map && &curRoad >= map->RoadData.data() && &curRoad < map->RoadData.data() + map->RoadData.size()
                               ? static_cast<int>(&curRoad - map->RoadData.data())
                               : -1;
    for (TrafficLaneData& lane : curRoad.Lanes) {
        if (lane.ActiveAIVehicles.empty()) continue;
        const float length = LaneLength(lane);
        // The curve only when a position is wanted: dormant vehicles between
        // their distance checks need none.
        LaneBezierHandler* curve = nullptr;
        bool curveLooked = false;
        // Backward, so removing the current record never skips one. Records
        // are reached by index: the lane may be its own continuation, and an
        // append then moves the list.
        for (int i = static_cast<int>(lane.ActiveAIVehicles.size()) - 1; i >= 0; --i) {
            AIVehicleLaneData* r = &lane.ActiveAIVehicles[static_cast<size_t>(i)];
            if (r->VehicleID < 0 || r->VehicleID >= carCount) continue;
            VehicleTrafficData* v = CarObjects[static_cast<size_t>(r->VehicleID)].get();
            if (!v) continue;
            // Dormant vehicles on their lane never touch their handler: at
            // city scale that look-up alone is a cache miss per vehicle.
            if (r->CalculationMode <= kFar)
                if (AICarHandler* h = v->CarHandler.get()) h->TrafficAIUpdate();

            if (!v->IsOnRoad) {
                AICarHandler* handler = v->CarHandler.get();
                if (r->TimeUntilNextDistanceCheck > 0.0f) {
                    r->TimeUntilNextDistanceCheck -= dt;
                } else {
                    const cv::GameObject* at = handler ? handler->gameObject() : v->VehicleObj.get();
                    const float delay = UpdateAICalculationMode(*r, lane, at ? at->transform().position() : Vec3(0));
                    if (r->CalculationMode < kDormant) {
                        r->TimeUntilNextDistanceCheck = delay;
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
                if (TrafficActionWhenHit != ActionWhenHit::SmartAIDynamicallyRejoin) continue;
            }

            v->Speed = r->VehicleSpeed;

            Vec3 pos(0);
            if (r->CalculationMode < kDormant || r->TimeUntilNextDistanceCheck <= 0.0f) {
                if (!curveLooked) {
                    curve = lane.Bezier.get();
                    curveLooked = true;
                }
                pos = curve ? curve->GetPosition(r->VehicleProgress, r->CalculationMode < kDormant) : v->LastTargetPosition;
            }

            if (v->IsOnRoad && r->TimeUntilNextDistanceCheck <= 0.0f)
                r->TimeUntilNextDistanceCheck = UpdateAICalculationMode(*r, lane, pos);

            const int mode = r->CalculationMode;
            if (r->TimeUntilNextProgressCheck <= 0.0f) {
                const BlockageType b = stretchBlockage(lane, length, r->VehicleProgress, mode, 1.0f);
                if (b == BlockageType::None && r->VehicleProgress < 1.0f) {
                    if (r->VehicleSpeed < 1.0f) r->VehicleSpeed += dt;
                } else {
                    if ((mode == kNear || mode == kMid) && b == BlockageType::Player &&
                        r->TimeUntilHornCanBeUsedAgain <= 0.0f)
                        playHorn(*v, *r);
                    if (r->VehicleProgress >= 1.0f) {
                        if (r->VehicleSpeed <= 0.0f) {
                            switch (mode) {
                                case kNear: r->TimeUntilNextProgressCheck = 0.1f; break;
                                case kMid: r->TimeUntilNextProgressCheck = 0.25f; break;
                                case kFar: r->TimeUntilNextProgressCheck = 0.5f; break;
                                case kDormant: r->TimeUntilNextProgressCheck = 1.5f; break;
                                default: break;
                            }
                        }
                    } else if (!v->IsChangingLane) {
                        r->VehicleSpeed = 0.0f;  // no braking ramp
                    }
                }
                r->LastBlockageReason = b;
            }

            if (mode <= kFar && r->VehicleSpeed > 0.0f) AlignToRoad(*v, lane, *r, pos, dt, false);

            if (length > 0.0f)
                r->VehicleProgress += (r->VehicleSpeed / length) * dt * kLaneSpeed;
            else if (r->VehicleSpeed > 0.0f)
                r->VehicleProgress = 1.0f;  // a lane without length is crossed at once

            if (r->VehicleProgress >= 1.0f) {
                r->VehicleProgress = 1.0f;
                if (lane.JointLanes.empty()) {
                    r->TimeUntilNextProgressCheck = 10.0f;  // dead end: wait here for good
                    r->VehicleSpeed = 0.0f;
                } else {
                    // Only when every continuation may be joined: one closed or
                    // busy way out holds the vehicle even if others are free.
                    bool allAllowed = true;
                    for (const JointLaneData& joint : lane.JointLanes) {
                        const TrafficLaneData* next = GetLane(joint);
                        const float nextLength = next ? LaneLength(*next) : 0.0f;
                        if (!next || !(nextLength > 0.0f) || !CanJoinLane(*next, *r, spacing / nextLength, true)) {
                            allAllowed = false;
                            break;
                        }
                    }
                    if (allAllowed) {
                        const int pick = cv::Random::Range(0, static_cast<int>(lane.JointLanes.size()));
                        TrafficLaneData* target = GetLane(lane.JointLanes[static_cast<size_t>(pick)]);
                        const AIVehicleLaneData moved(r->VehicleID, 0.0f, r->VehicleSpeed, r->CalculationMode);
                        target->ActiveAIVehicles.push_back(moved);
                        ++target->TotalActiveAIVehicles;
                        addRoadVehicles(target->RoadID, 1);
                        lane.ActiveAIVehicles.erase(lane.ActiveAIVehicles.begin() + i);
                        --lane.TotalActiveAIVehicles;
                        addRoadVehicles(sourceRoad, -1);
                        continue;  // its old record is gone, timers and all
                    }
                    r->VehicleSpeed = 0.0f;
                    if (mode == kDormant) r->TimeUntilNextProgressCheck = 1.0f;
                    else if (mode == kFar) r->TimeUntilNextProgressCheck = 0.5f;
                }
            }

            r->TimeUntilNextProgressCheck -= dt;
            r->TimeUntilNextDistanceCheck -= dt;
            r->TimeUntilHornCanBeUsedAgain -= dt;
        }
    }
}

BlockageType TrafficLaneManager::GetTrafficBlockState(const TrafficLaneData& selectedLane, float minProgress,
                                                      float maxProgress) const {
    for (const AIVehicleLaneData& r : selectedLane.ActiveAIVehicles) {
        // Strict at both ends: a vehicle never blocks itself.
        if (!(minProgress < r.VehicleProgress && r.VehicleProgress < maxProgress)) continue;
        if (!StopForOffRoadCars) {
            const VehicleTrafficData* v =
                r.VehicleID >= 0 && r.VehicleID < static_cast<int32_t>(CarObjects.size())
                    ? CarObjects[static_cast<size_t>(r.VehicleID)].get()
                    : nullptr;
            if (!v || !v->IsOnRoad) continue;
        }
        // A queue standing behind the player is held up by the player.
        return r.LastBlockageReason == BlockageType::Player ? BlockageType::Player : BlockageType::AI;
    }
    return BlockageType::None;
}

bool TrafficLaneManager::playerInStrip(const Vec3& p, const LaneBezierHandler& curve, float minProgress,
                                       float maxProgress) const {
    const Vec3 a3 = curve.GetPosition(minProgress, true);
    const Vec3 b3 = curve.GetPosition(maxProgress, true);
    const cv::Quat& ha = curve.GetDirection(minProgress);
    const cv::Quat& hb = curve.GetDirection(maxProgress);
    const Vec2 a = GetVector2NoY(a3), b = GetVector2NoY(b3), at = GetVector2NoY(p);
    const Vec2 fA = GetVector2NoY(ha * cv::math::kForward), fB = GetVector2NoY(hb * cv::math::kForward);
    const Vec2 rA = GetVector2NoY(ha * cv::math::kRight), rB = GetVector2NoY(hb * cv::math::kRight);
    const float w = LaneWidth;
    if (glm::dot(fA, Flat(at - a)) < 0.0f) return false;   // behind the start line
    if (glm::dot(-fB, Flat(at - b)) < 0.0f) return false;  // beyond the end line
    if (glm::dot(rA, Flat(at - (a - rA * w))) >= 0.0f && glm::dot(-rA, Flat(at - (a + rA * w))) >= 0.0f) return true;
    if (glm::dot(rB, Flat(at - (b - rB * w))) >= 0.0f && glm::dot(-rB, Flat(at - (b + rB * w))) >= 0.0f) return true;
    return false;
}

BlockageType TrafficLaneManager::IsVehicleInProgress(const TrafficLaneData& selectedLane, float minProgress,
                                                     int calculationMode, float distanceMultiplier) const {
    return stretchBlockage(selectedLane, LaneLength(selectedLane), minProgress, calculationMode, distanceMultiplier);
}

BlockageType TrafficLaneManager::stretchBlockage(const TrafficLaneData& selectedLane, float length, float minProgress,
                                                 int calculationMode, float distanceMultiplier) const {
    const float span = length > 0.0f ? DistanceBetweenVehicles / length * distanceMultiplier : 1.0f;
    const float maxProgress = minProgress + span;
    const BlockageType b = GetTrafficBlockState(selectedLane, minProgress, maxProgress);
    if (b != BlockageType::None) return b;
    if (calculationMode >= kFar) return BlockageType::None;

    const LaneBezierHandler* curve = calculationMode == kNear ? selectedLane.Bezier.get() : nullptr;
    bool continuationsChecked = false;
    for (const cv::ObjectRef& watched : TrafficMonitoredTransforms) {
        const cv::GameObject* go = watched.get();
        if (!go) continue;
        // The same answer for every monitored object, so asked once.
        if (maxProgress >= 1.0f && !continuationsChecked) {
            continuationsChecked = true;
            for (const JointLaneData& joint : selectedLane.JointLanes) {
                const TrafficLaneData* next = GetLane(joint);
                if (!next) continue;
                const float nextLength = LaneLength(*next);
                const BlockageType nb =
                    GetTrafficBlockState(*next, -1.0f, nextLength > 0.0f ? DistanceBetweenVehicles / nextLength : 1.0f);
                if (nb != BlockageType::None) return nb;
            }
        }
        if (calculationMode == kMid || !curve) continue;
        if (playerInStrip(go->transform().position(), *curve, minProgress, maxProgress)) return BlockageType::Player;
    }
    return BlockageType::None;
}

bool TrafficLaneManager::CanJoinLane(const TrafficLaneData& newLane, const AIVehicleLaneData& /*curVehicleLaneData*/,
                                     float carDistance, bool /*isRoadChange*/) const {
    const MapTrafficData* map = ActiveMapTrafficData;
    if (!map || newLane.RoadID < 0 || newLane.RoadID >= static_cast<int32_t>(map->RoadData.size())) return false;
    const TrafficRoadData& road = map->RoadData[static_cast<size_t>(newLane.RoadID)];
    if (road.RoadClosed) return false;
    // Nobody enters onto a vehicle standing in the first stretch, the one
    // that entered this very frame at 0 included: two lanes merging would
    // otherwise put two cars on one spot, and a vehicle already waiting at a
    // lane end would drive into a queue on an intersection piece.
    if (GetTrafficBlockState(newLane, -1.0f, carDistance) != BlockageType::None) return false;

    if (road.IntersectionID < 0) {
        const BlockageType b = IsVehicleInProgress(newLane, 0.0f, kNear, 1.0f);
        return b == BlockageType::None || b == BlockageType::PlayerSiren;
    }
    if (newLane.WaitForClearIntersection) {
        for (const TrafficLaneData& other : road.Lanes)
            if (&other != &newLane && !other.DontWaitForThisLane && other.TotalActiveAIVehicles > 0) return false;
        return true;
    }
    if (newLane.DontWaitForThisLane) return true;
    for (const TrafficLaneData& other : road.Lanes)
        if (other.WaitForClearIntersection && other.TotalActiveAIVehicles > 0) return false;
    return true;
}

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
    roads[static_cast<size_t>(roadIndex)].RoadClosed = true;
}

void TrafficLaneManager::CloseIntersection(int intersectionID) {
    if (!ActiveMapTrafficData) return;
    for (TrafficRoadData& road : ActiveMapTrafficData->RoadData)
        if (road.IntersectionID == intersectionID) road.RoadClosed = true;
}

void TrafficLaneManager::ResetAllClosedRoads() {
    if (!ActiveMapTrafficData) return;
    for (TrafficRoadData& road : ActiveMapTrafficData->RoadData) road.RoadClosed = false;
}

// ------------------------------------------- level of detail, alignment

void TrafficLaneManager::setCalculationMode(AIVehicleLaneData& r, int mode) {
    auto counter = [this](int m) -> int32_t* {
        switch (m) {
            case kNear: return &CalcMode0Count;
            case kMid: return &CalcMode1Count;
            case kFar: return &CalcMode2Count;
            case kDormant: return &CalcMode3Count;
            default: return nullptr;  // unassigned is counted nowhere
        }
    };
    if (int32_t* c = counter(r.CalculationMode)) --*c;
    if (int32_t* c = counter(mode)) ++*c;
    r.CalculationMode = mode;
}

float TrafficLaneManager::UpdateAICalculationMode(AIVehicleLaneData& laneData, TrafficLaneData& curLane,
                                                  const Vec3& position) {
    float d2 = std::numeric_limits<float>::max();
    for (const cv::ObjectRef& watched : TrafficMonitoredTransforms)
        if (const cv::GameObject* go = watched.get())
            d2 = std::min(d2, cv::math::SqrMagnitude(position - go->transform().position()));
    const float s = CachedGraphicsTier == 0 ? 0.333f : 1.0f;
    if (laneData.VehicleID < 0 || laneData.VehicleID >= static_cast<int32_t>(CarObjects.size())) return 0.5f;
    VehicleTrafficData* v = CarObjects[static_cast<size_t>(laneData.VehicleID)].get();
    if (!v) return 0.5f;
    cv::Rigidbody* body = v->VehicleRigidbody.get();
    AICarHandler* handler = v->CarHandler.get();
    auto setWheels = [handler](bool on) {
        if (handler) handler->SetWheelCollidersActive(on);
    };
    // Body settings of an on-road band, or of a free body off the road.
    auto applyBody = [&](bool interpolate, bool collisions) {
        if (!body) return;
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
        if (laneData.CalculationMode == kDormant) return 0.5f;
        setCalculationMode(laneData, kDormant);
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
        if (laneData.CalculationMode == kFar) {
            if (v->IsOnRoad) AlignToRoad(*v, curLane, laneData, position, 1.0f, false);
        } else {
            setCalculationMode(laneData, kFar);
            applyBody(false, false);
            setWheels(!v->IsOnRoad);
            if (v->IsOnRoad) AlignToRoad(*v, curLane, laneData, position, 1.0f, true);
        }
        return v->IsOnRoad ? 0.2f : 3.0f;
    }
    if (d2 >= 1000.0f * s) {
        if (laneData.CalculationMode != kMid) {
            setCalculationMode(laneData, kMid);
            applyBody(false, true);
            setWheels(!v->IsOnRoad);
            if (v->IsOnRoad) AlignToRoad(*v, curLane, laneData, position, 1.0f, true);
        }
        return v->IsOnRoad ? 0.05f : 3.0f;
    }
    if (laneData.CalculationMode == kNear) return 5.0f;
    setCalculationMode(laneData, kNear);
    if (v->IsOnRoad) AlignToRoad(*v, curLane, laneData, position, 1.0f, true);
    applyBody(true, true);
    setWheels(!v->IsOnRoad);
    return 5.0f;
}

void TrafficLaneManager::AlignToRoad(VehicleTrafficData& curCarData, TrafficLaneData& curLane,
                                     AIVehicleLaneData& curVehicleLaneData, const Vec3& wantedVehiclePosition,
                                     float deltaTime, bool /*forceRaycast*/) {
    // Height and attitude come from the lane curve, which the level lays on
    // the road surface; ground probes refine this once the road is uneven.
    if (curVehicleLaneData.CalculationMode >= kDormant) {
        curCarData.LastTargetPosition = wantedVehiclePosition;
        return;
    }
    cv::GameObject* obj = curCarData.VehicleObj.get();
    const LaneBezierHandler* curve = curLane.Bezier.get();
    if (obj && curve && curCarData.IsOnRoad) {
        const cv::Quat& heading = curve->GetDirection(curVehicleLaneData.VehicleProgress);
        if (IsRotation(heading)) {
            cv::Transform& t = obj->transform();
            t.SetRotation(cv::math::Slerp(t.rotation(), heading, std::min(1.0f, deltaTime * 10.0f)));
        }
    }
    if (curVehicleLaneData.CalculationMode == kNear) {
        const float spin = deltaTime * 360.0f * curVehicleLaneData.VehicleSpeed;
        for (const cv::ObjectRef& wheel : curCarData.Wheels)
            if (cv::GameObject* w = wheel.get()) w->transform().Rotate(Vec3(spin, 0, 0));
    }
    curCarData.LastYBezierPos = wantedVehiclePosition.y;
    curCarData.LastYPoint = wantedVehiclePosition.y;
    curCarData.LastTargetPosition = wantedVehiclePosition;
}

// ----------------------------------------------------------- registration

void TrafficLaneManager::copySettings(const TrafficLaneManager& o) {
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
}

REGISTER_COMPONENT(TrafficLaneManager,
                   FIELDS(TrafficActionWhenHit, TrafficActionWhenFar, DistanceBetweenVehicles, AveragePlayerMass,
                          StopForOffRoadCars, ShortRoadOptimization, OnlyRaycastWhenActivated, NeverRaycast,
                          EditorDebugMode, TrafficData, CarTemplates, CarObjects, TotalAIVehicles, RoadLayer, PlayerLayer,
                          AILayer, ObstacleLayer, HitParticle, HitSource, BigHitSound, SmallHitSound, BurntMaterial,
                          SmokeParticlesTemplate, FireParticlesTemplate, ExplosionParticlesTemplate, SparkID,
                          CachedActiveMap, CalcMode3Count, CalcMode2Count, CalcMode1Count, CalcMode0Count,
                          RaycastsThisFrame, MaxRaycastsPerFrame, LaneWidth, DespawnCarPosition),
                   OPERATIONS(SetActiveMap, DespawnAllTraffic, CloseRoad, CloseIntersection,
                              ResetAllClosedRoads));

}  // namespace traffic
