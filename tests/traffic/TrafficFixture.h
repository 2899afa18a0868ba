#pragma once
// A headless world with a traffic manager on a small hand-made network, a
// vehicle template built the way the level builds one, and a player object
// the manager can watch. Vehicles are placed through the manager's own spawn
// and then moved to the progress a case needs.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LaneFixture.h"
#include "platform/core/Engine.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/PhysicsWorld.h"
#include "traffic/AICarHandler.h"
#include "traffic/LaneNetworkValidator.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/VehicleRefData.h"

namespace trafficfix {

using cv::Vec3;
using traffic::AICarHandler;
using traffic::AIVehicleLaneData;
using traffic::LaneBezierHandler;
using traffic::LaneNetworkValidator;
using traffic::MapTrafficData;
using traffic::TrafficLaneData;
using traffic::TrafficLaneManager;
using traffic::TrafficRoadData;
using traffic::VehicleRefData;
using traffic::VehicleTrafficData;
namespace TrafficCalcMode = traffic::TrafficCalcMode;

struct LaneDef {
    Vec3 start{0};
    Vec3 end{100, 0, 0};
    std::vector<Vec3> controls;
    std::vector<std::array<int, 2>> joints;  // (road, lane)
    bool waitForClearIntersection = false;
    bool dontWaitForThisLane = false;

    LaneDef(Vec3 s, Vec3 e, std::vector<Vec3> c = {}, std::vector<std::array<int, 2>> j = {}, bool wait = false,
            bool dontWait = false)
        : start(s), end(e), controls(std::move(c)), joints(std::move(j)), waitForClearIntersection(wait),
          dontWaitForThisLane(dontWait) {}
};

struct RoadDef {
    int intersection = -1;
    std::vector<LaneDef> lanes;
};

// One straight 100 m dead-end lane along +X.
inline std::vector<RoadDef> StraightLane(float length = 100) { return {{-1, {{{0, 0, 0}, {length, 0, 0}}}}}; }

// Two lanes in a chain along +X: road 0 lane 0 leads into road 1 lane 0.
inline std::vector<RoadDef> Chain(float length = 100) {
    return {{-1, {{{0, 0, 0}, {length, 0, 0}, {}, {{1, 0}}}}},
            {-1, {{{length, 0, 0}, {2 * length, 0, 0}}}}};
}

// Road 0 ends where two roads begin: road 1 straight on, road 2 turning left.
inline std::vector<RoadDef> Fork() {
    return {{-1, {{{0, 0, 0}, {100, 0, 0}, {}, {{1, 0}, {2, 0}}}}},
            {-1, {{{100, 0, 0}, {200, 0, 0}}}},
            {-1, {{{100, 0, 0}, {150, 0, 50}, {{125, 0, 0}, {150, 0, 25}}}}}};
}

// An intersection piece (road 1) with a straight and a left-turn lane that
// wait for a clear intersection, a right turn that nobody waits for and a
// plain lane, fed by road 0 and leaving into road 2.
inline std::vector<RoadDef> Intersection() {
    LaneDef straight{{100, 0, 0}, {120, 0, 0}, {}, {{2, 0}}, true, false};
    LaneDef left{{100, 0, 0}, {110, 0, 10}, {{110, 0, 0}}, {{2, 0}}, true, false};
    LaneDef right{{100, 0, 0}, {110, 0, -10}, {{110, 0, 0}}, {{2, 0}}, false, true};
    LaneDef plain{{100, 0, 0}, {120, 0, 1}, {}, {{2, 0}}, false, false};
    return {{-1, {{{0, 0, 0}, {100, 0, 0}, {}, {{1, 0}}}}},
            {0, {straight, left, right, plain}},
            {-1, {{{120, 0, 0}, {300, 0, 0}}}}};
}

class TrafficWorld {
public:
    explicit TrafficWorld(const std::vector<RoadDef>& roads,
                          const std::function<void(TrafficLaneManager&)>& configure = {},
                          uint64_t seed = 7) {
        cv::EngineConfig cfg;
        cfg.seed = seed;
        engine = std::make_unique<cv::Engine>(cfg);
        engine->AddModule(std::make_unique<cv::PhysicsWorld>());
        MapTrafficData map = BuildMap(roads);
        EXPECT_EQ(LaneNetworkValidator::Messages(LaneNetworkValidator::Validate(map)), std::vector<std::string>{});
        carTemplate = BuildCarTemplate();
        sparkTemplate = engine->CreateTemplate("HitSpark");
        sparkTemplate->AddComponent<cv::ParticleSystem>();
        player = engine->CreateObject("Player");
        player->transform().SetPosition({0, 0, 10000});

        engine->BeginBuild();
        managerObj = engine->CreateObject("TrafficLaneManager");
        mgr = managerObj->AddComponent<TrafficLaneManager>();
        mgr->TrafficData.push_back(std::move(map));
        VehicleTrafficData entry;
        entry.VehicleObj = carTemplate;
        mgr->CarTemplates.push_back(entry);
        mgr->HitParticle = sparkTemplate;
        if (configure) configure(*mgr);
        engine->EndBuild();
        mgr->SetActiveMap(0);
    }

    void Watch(const Vec3& at) {
        player->transform().SetPosition(at);
        if (!watching_) mgr->AddMonitoredTransform(&player->transform());
        watching_ = true;
    }

    // Spawns on the lane through the manager (nobody watched, so no 100 m
    // rule), then moves the new record to the wanted progress and speed.
    int Place(int road, int lane, float progress, float speed = 1.0f) {
        std::vector<cv::ObjectRef> watched = mgr->TrafficMonitoredTransforms;
        mgr->ClearMonitoredTransforms();
        TrafficLaneData& l = Lane(road, lane);
        const size_t before = l.ActiveAIVehicles.size();
        for (int i = 0; i < 500 && l.ActiveAIVehicles.size() == before; ++i) mgr->SpawnRandomTrafficVehicle(road, lane);
        for (auto& w : watched)
            if (w) mgr->AddMonitoredTransform(&w->transform());
        EXPECT_EQ(l.ActiveAIVehicles.size(), before + 1) << "no room on road " << road << " lane " << lane;
        if (l.ActiveAIVehicles.size() == before) return -1;
        AIVehicleLaneData& r = l.ActiveAIVehicles.back();
        r.VehicleProgress = progress;
        r.VehicleSpeed = speed;
        return r.VehicleID;
    }

    // Puts a record straight onto a lane: for intersection pieces, where
    // nothing spawns, and for cases that only read the lane. It names no
    // spawned vehicle, so the movement step passes it by.
    void Occupy(int road, int lane, float progress, int vehicleID = 9999) {
        TrafficLaneData& l = Lane(road, lane);
        l.ActiveAIVehicles.emplace_back(vehicleID, progress, 0.0f, TrafficCalcMode::Dormant);
        ++l.TotalActiveAIVehicles;
    }

    TrafficLaneData& Lane(int road, int lane) { return mgr->ActiveMapTrafficData->RoadData[road].Lanes[lane]; }
    TrafficRoadData& Road(int road) { return mgr->ActiveMapTrafficData->RoadData[road]; }
    VehicleTrafficData& Car(int id) { return *mgr->CarObjects[id]; }

    // The vehicle's record and where it is; fails the test unless the
    // vehicle is listed exactly once.
    struct Found {
        AIVehicleLaneData* rec = nullptr;
        int road = -1, lane = -1;
    };
    Found Find(int id) {
        Found f;
        int count = 0;
        auto& roads = mgr->ActiveMapTrafficData->RoadData;
        for (size_t r = 0; r < roads.size(); ++r)
            for (size_t l = 0; l < roads[r].Lanes.size(); ++l)
                for (auto& rec : roads[r].Lanes[l].ActiveAIVehicles)
                    if (rec.VehicleID == id) {
                        ++count;
                        f = {&rec, static_cast<int>(r), static_cast<int>(l)};
                    }
        EXPECT_EQ(count, 1) << "vehicle " << id;
        return f;
    }
    AIVehicleLaneData& Rec(int id) { return *Find(id).rec; }

    void ExpectCountsMatchLists() {
        for (auto& road : mgr->ActiveMapTrafficData->RoadData)
            for (auto& lane : road.Lanes)
                EXPECT_EQ(lane.TotalActiveAIVehicles, static_cast<int>(lane.ActiveAIVehicles.size()));
    }

    void Tick(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine->Tick(kDt);
    }

    static constexpr float kDt = 0.02f;
    std::unique_ptr<cv::Engine> engine;
    cv::GameObject* carTemplate = nullptr;
    cv::GameObject* sparkTemplate = nullptr;
    cv::GameObject* player = nullptr;
    cv::GameObject* managerObj = nullptr;
    TrafficLaneManager* mgr = nullptr;

private:
    MapTrafficData BuildMap(const std::vector<RoadDef>& roads) {
        MapTrafficData map;
        for (size_t r = 0; r < roads.size(); ++r) {
            TrafficRoadData road;
            road.IntersectionID = roads[r].intersection;
            for (size_t l = 0; l < roads[r].lanes.size(); ++l) {
                const LaneDef& def = roads[r].lanes[l];
                LaneBezierHandler* curve = lanes::MakeLane(*engine, {def.start, def.controls, def.end},
                                                           "R" + std::to_string(r) + "L" + std::to_string(l));
                curve->IsIntersection = road.IntersectionID >= 0;
                curve->BakeCachedDirections();
                TrafficLaneData lane;
                lane.StartLane = curve->gameObject();
                lane.EndLane = curve->EndPoint;
                lane.Bezier = curve;
                lane.RoadID = static_cast<int>(r);
                lane.WaitForClearIntersection = def.waitForClearIntersection;
                lane.DontWaitForThisLane = def.dontWaitForThisLane;
                for (auto& j : def.joints) lane.JointLanes.emplace_back(j[0], j[1]);
                lane.JointLaneCount = static_cast<int>(lane.JointLanes.size());
                road.Lanes.push_back(std::move(lane));
            }
            road.LaneCount = static_cast<int>(road.Lanes.size());
            map.RoadData.push_back(std::move(road));
        }
        map.RoadCount = static_cast<int>(map.RoadData.size());
        return map;
    }

    cv::GameObject* BuildCarTemplate() {
        cv::GameObject* car = engine->CreateTemplate("Sedan");
        auto* body = car->AddComponent<cv::Rigidbody>();
        body->mass = 1200;
        body->isKinematic = true;
        car->AddComponent<cv::BoxCollider>()->size = {1.8f, 1.4f, 4.4f};
        auto* horn = car->AddComponent<cv::AudioSource>();
        horn->clip = cv::AudioClip::Tone(400, 0.3f);
        auto* handler = car->AddComponent<AICarHandler>();
        auto* refs = car->AddComponent<VehicleRefData>();
        for (const char* w : {"WheelFL", "WheelFR", "WheelRL", "WheelRR"})
            refs->Wheels.emplace_back(engine->CreateTemplate(w, &car->transform()));
        refs->HornAudio = horn;
        refs->CarHandlerScript = handler;
        refs->VehicleRigidbody = body;
        refs->HazardLightsOff = engine->CreateTemplate("HazardOff", &car->transform());
        refs->HazardLightsOn = engine->CreateTemplate("HazardOn", &car->transform());
        refs->HazardLightsOff->transform().SetLocalPosition({0, 0.8f, 2.1f});
        return car;
    }

    bool watching_ = false;
};

}  // namespace trafficfix
