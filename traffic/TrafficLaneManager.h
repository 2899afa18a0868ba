#pragma once
// The scene component that runs city traffic: it holds the lane network of
// every map, the vehicle templates, the spawned vehicles and the settings all
// traffic shares. Other parts reach it through Instance.
//
// Each frame it advances every vehicle of the active map along its lane and
// eases the on-rails ones toward their target; each physics step it hands the
// vehicles knocked off their lane to their AI handler.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Task.h"
#include "traffic/SparkData.h"
#include "traffic/TrafficData.h"
#include "traffic/TrafficLaneStore.h"
#include "traffic/VehicleTrafficData.h"

namespace cv {
class AudioSource;
class AudioClip;
class Material;
class Transform;
}  // namespace cv

namespace traffic {

class TrafficLaneManager : public cv::Component {
public:
    using ActionWhenHit = traffic::ActionWhenHit;
    using ActionWhenFar = traffic::ActionWhenFar;
    using BlockageType = traffic::BlockageType;

    static cv::Live<TrafficLaneManager> Instance;

    // Level settings.
    ActionWhenHit TrafficActionWhenHit = ActionWhenHit::NothingIgnoreCollisions;
    ActionWhenFar TrafficActionWhenFar = ActionWhenFar::MoveInactiveUnderground;
    float DistanceBetweenVehicles = 10.0f;
    float AveragePlayerMass = 1000.0f;
    bool StopForOffRoadCars = true;
    bool ShortRoadOptimization = false;
    bool OnlyRaycastWhenActivated = false;
    bool NeverRaycast = false;
    bool EditorDebugMode = false;
    int32_t MapCount = 0;
    std::vector<MapTrafficData> TrafficData;
    std::vector<VehicleTrafficData> CarTemplates;  // only VehicleObj is used
    // Spawned vehicles; the index is the VehicleID. Shared with each
    // vehicle's AI handler, so an entry outlives a growing list.
    std::vector<std::shared_ptr<VehicleTrafficData>> CarObjects;
    int32_t TotalAIVehicles = 0;
    uint32_t RoadLayer = 0;
    uint32_t PlayerLayer = 0;
    uint32_t AILayer = 0;
    uint32_t ObstacleLayer = 0;
    cv::ObjectRef HitParticle;
    cv::Ref<cv::AudioSource> HitSource;
    std::shared_ptr<cv::AudioClip> BigHitSound, SmallHitSound;
    std::shared_ptr<cv::Material> BurntMaterial;
    cv::ObjectRef SmokeParticlesTemplate, FireParticlesTemplate, ExplosionParticlesTemplate;
    std::vector<SparkData> SparkPool;
    int32_t SparkID = 0;
    int32_t CachedGraphicsTier = 0;
    cv::Vec3 DespawnCarPosition{0, -10000, 0};
    int32_t CachedActiveMap = -1;
    MapTrafficData* ActiveMapTrafficData = nullptr;  // points into TrafficData
    // Transforms are parts of their objects here, so the objects are held.
    std::vector<cv::ObjectRef> TrafficMonitoredTransforms;
    int32_t CachedTrafficMonitoredTransformCount = 0;
    int32_t RaycastCounterFrame = 0, FrameCounter = 0;
    int32_t CalcMode3Count = 0, CalcMode2Count = 0, CalcMode1Count = 0, CalcMode0Count = 0;
    int32_t RaycastsThisFrame = 0;
    int32_t MaxRaycastsPerFrame = 0;
    float LaneWidth = 2.0f;
    // Dormant vehicles take their movement step every this many frames (1 to
    // 7), a different share of the lanes each frame, with the time of the
    // frames in between: nobody sees them, and at city scale they are almost
    // all of the traffic. 1 steps them every frame.
    int32_t DormantStepFrames = 1;

    static constexpr int kSparkPoolSize = 5;
    static constexpr float kLaneSpeed = 15.0f;             // m/s at speed factor 1
    static constexpr float kSpawnClearance = 100.0f;       // m from a monitored object to the lane start
    static constexpr int kDespawnsPerFrame = 20;

    TrafficLaneManager() = default;
    // The active map points into this object's own list; a copy must not share it.
    TrafficLaneManager(const TrafficLaneManager& o) : cv::Component(o) { copySettings(o); }
    TrafficLaneManager& operator=(const TrafficLaneManager&) = delete;

    void Awake() override;
    void OnDestroy() override;
    void Update() override;
    void FixedUpdate() override;

    // Set-up and start-up.
    void SetActiveMap(int mapIndex);
    void AddMonitoredTransform(cv::Transform* t);
    void RemoveMonitoredTransform(cv::Transform* t);
    void ClearMonitoredTransforms();
    // Places at most one vehicle; a refused request changes nothing. -1
    // chooses the road or lane at random.
    void SpawnRandomTrafficVehicle(int roadIndex, int laneIndex);
    void DespawnAllTraffic();
    cv::Task DoDespawnAllTraffic();
    bool IsDespawning() const { return despawning_; }
    void CreateSparkPool();
    void ActivateSparkAt(const cv::Vec3& position);
    std::vector<std::shared_ptr<VehicleTrafficData>>& GetCarData() { return CarObjects; }
    // Where the spawned vehicles are now, for onlookers such as a map; those
    // parked out of the world are left out. Fills out afresh.
    void VehiclePositions(std::vector<cv::Vec3>& out) const;

    // Movement along lanes.
    void UpdateAIMovement(TrafficRoadData& curRoad, float deltaTime);
    BlockageType IsVehicleInProgress(const TrafficLaneData& selectedLane, float minProgress, int calculationMode,
                                     float distanceMultiplier) const;
    BlockageType GetTrafficBlockState(const TrafficLaneData& selectedLane, float minProgress,
                                      float maxProgress) const;
    bool CanJoinLane(const TrafficLaneData& newLane, const AIVehicleLaneData& curVehicleLaneData, float carDistance,
                     bool isRoadChange) const;
    // The addressed lane of the active map; nullptr when it has none there.
    TrafficLaneData* GetLane(const JointLaneData& joint) const;
    void CloseRoad(int roadIndex);
    void CloseIntersection(int intersectionID);
    void ResetAllClosedRoads();

    // Level of detail and road alignment.
    float UpdateAICalculationMode(AIVehicleLaneData& laneData, TrafficLaneData& curLane, const cv::Vec3& position);
    void AlignToRoad(VehicleTrafficData& curCarData, TrafficLaneData& curLane, AIVehicleLaneData& curVehicleLaneData,
                     const cv::Vec3& wantedVehiclePosition, float deltaTime, bool forceRaycast);

    static cv::Vec2 GetVector2NoY(const cv::Vec3& v) { return {v.x, v.z}; }
    static cv::Vec3 GetVector3CustomY(const cv::Vec2& w, float y) { return {w.x, y, w.y}; }

    // Lane length as the movement step measures it: the curve's
    // GetLength(10, false), which never changes once measured.
    static float LaneLength(const TrafficLaneData& lane) {
        if (lane.KnownLength > 0.0f) return lane.KnownLength;
        LaneBezierHandler* curve = lane.Bezier.get();
        if (!curve) return 0.0f;
        lane.KnownLength = curve->GetLength(10, false);
        return lane.KnownLength;
    }

    // The loop's own layout of the active map (sizes, for diagnostics).
    const TrafficLaneStore& laneStore() const { return store_; }
    // Vehicles in the near, mid and far bands: the only ones whose records,
    // scene objects and handlers the loops touch.
    const std::vector<int32_t>& awakeVehicles() const { return awake_; }

private:
    void copySettings(const TrafficLaneManager& o);
    bool trafficLoopsRun() const {
        return TotalAIVehicles >= 1 && CachedTrafficMonitoredTransformCount >= 1 && CachedActiveMap >= 0 &&
               ActiveMapTrafficData != nullptr;
    }
    VehicleTrafficData* vehicle(uint32_t id) const {
        return id < CarObjects.size() ? CarObjects[id].get() : nullptr;
    }

    // Lists edited outside the loop come in; the loop's state goes out.
    void syncIn();
    void syncOut() {
        if (!inLoop_) store_.SyncOut();
    }
    void rebuildAwake();
    void changeMode(int32_t id, int oldMode, int newMode);
    void setAwake(int32_t id, bool awake);

    // The movement step of one lane; dormant slots only on their frame.
    void moveLane(uint32_t lane, bool dormantTurn);
    void easeVehicle(VehicleTrafficData& v, float maxStep);
    void easeAwake(float maxStep);
    void walkRoadShort(uint32_t road, float maxStep, bool physicsStep);
    void moveRoad(uint32_t road, bool dormantTurn);

    // Level of detail: the new mode in `mode`, the delay until the next look.
    float grade(uint32_t id, int& mode, const cv::Vec3& position, const LaneBezierHandler* curve, float progress,
                float speed);
    // `elapsed` is the time the probe has really been waiting: the grading
    // snaps with a step of 1, and a second of staleness from each snap would
    // put every far vehicle past the probe budget five times a second.
    void align(VehicleTrafficData& v, const LaneBezierHandler* curve, int mode, float progress, float speed,
               const cv::Vec3& wantedPosition, float dt, bool forced, float elapsed);
    float nearestWatchedSqr(const cv::Vec3& p) const;

    // Blockage on the loop's layout.
    BlockageType blockState(uint32_t lane, uint32_t from, float minProgress, float maxProgress) const;
    BlockageType stretch(uint32_t lane, uint32_t from, float minProgress, int calculationMode,
                         float distanceMultiplier) const;
    bool canJoin(uint32_t lane, float carDistance) const;
    bool playerInStrip(const cv::Vec3& p, const LaneBezierHandler& curve, float minProgress, float maxProgress) const;
    BlockageType listBlockState(const TrafficLaneData& lane, float minProgress, float maxProgress) const;
    uint32_t playHorn(VehicleTrafficData& v);  // the horn wait, in frames

    static constexpr size_t kVehicleChunk = 64;
    std::shared_ptr<VehicleTrafficData> newVehicleData(VehicleTrafficData&& data);
    std::shared_ptr<std::array<VehicleTrafficData, kVehicleChunk>> vehicleChunk_;
    size_t vehicleChunkUsed_ = 0;
    bool despawning_ = false;

    mutable TrafficLaneStore store_;
    std::vector<int32_t> awake_;
    std::vector<int32_t> awakePos_;  // by vehicle, -1 when not awake
    mutable std::vector<int32_t> scratchIds_;
    std::vector<cv::Vec3> watchedAt_;  // the monitored objects as the frame started
    bool inLoop_ = false;
};

}  // namespace traffic
