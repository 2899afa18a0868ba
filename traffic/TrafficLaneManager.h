#pragma once
// The scene component that runs city traffic: it holds the lane network of
// every map, the vehicle templates, the spawned vehicles and the settings all
// traffic shares. Other parts reach it through Instance.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "traffic/SparkData.h"
#include "traffic/TrafficData.h"
#include "traffic/VehicleTrafficData.h"

namespace cv {
class AudioSource;
class AudioClip;
class Material;
}  // namespace cv

class TrafficLaneManager : public cv::Component {
public:
    using ActionWhenHit = ::ActionWhenHit;
    using ActionWhenFar = ::ActionWhenFar;
    using BlockageType = ::BlockageType;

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
    std::vector<VehicleTrafficData> CarTemplates;
    std::vector<VehicleTrafficData> CarObjects;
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
    std::vector<cv::ObjectRef> TrafficMonitoredTransforms;
    int32_t CachedTrafficMonitoredTransformCount = 0;
    int32_t RaycastCounterFrame = 0, FrameCounter = 0;
    int32_t CalcMode3Count = 0, CalcMode2Count = 0, CalcMode1Count = 0, CalcMode0Count = 0;
    int32_t RaycastsThisFrame = 0;
    int32_t MaxRaycastsPerFrame = 0;
    float LaneWidth = 2.0f;

    TrafficLaneManager() = default;
    // The active map points into this object's own list; a copy must not share it.
    TrafficLaneManager(const TrafficLaneManager& o) : cv::Component(o) { copySettings(o); }
    TrafficLaneManager& operator=(const TrafficLaneManager&) = delete;

    void Awake() override;
    void OnDestroy() override;

private:
    void copySettings(const TrafficLaneManager& o);
};
