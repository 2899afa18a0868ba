#include "traffic/TrafficLaneManager.h"

#include "platform/core/Registry.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Material.h"

cv::Live<TrafficLaneManager> TrafficLaneManager::Instance;

void TrafficLaneManager::Awake() { Instance = this; }

void TrafficLaneManager::OnDestroy() {
    if (Instance.get() == this) Instance = nullptr;
}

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
                          EditorDebugMode, TrafficData, CarTemplates, TotalAIVehicles, RoadLayer, PlayerLayer,
                          AILayer, ObstacleLayer, HitParticle, HitSource, BigHitSound, SmallHitSound, BurntMaterial,
                          SmokeParticlesTemplate, FireParticlesTemplate, ExplosionParticlesTemplate, SparkID,
                          CachedActiveMap, CalcMode3Count, CalcMode2Count, CalcMode1Count, CalcMode0Count,
                          RaycastsThisFrame, MaxRaycastsPerFrame, LaneWidth, DespawnCarPosition));
