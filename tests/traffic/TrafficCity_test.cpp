// Traffic on the shipped city: the driving scene's start-up places its
// vehicles away from the player's car, and for five minutes traffic flows, waits at junctions and for the
// player, with every vehicle on exactly one lane and none on top of another.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "content/GameScenes.h"
#include "content/LevelLoader.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Media.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficQUEB.h"

using namespace cv;
using namespace traffic;

namespace {

class TrafficCity : public ::testing::Test {
protected:
    void SetUp() override {
        cfg.seed = 20261223;
        engine = std::make_unique<Engine>(cfg);
        engine->AddModule(std::make_unique<PhysicsWorld>());
        InstallMedia(*engine, MediaConfig{});
        const std::string path = (std::filesystem::path(content::DataRoot()) / "levels" / "driving.json").string();
        std::vector<std::string> errors;
        ASSERT_TRUE(content::LoadLevelFile(path, level, errors)) << errors.front();
        mgr = TrafficLaneManager::Instance.get();
        ASSERT_NE(mgr, nullptr);
        // A stand-in for the player's car, standing at the start point.
        GameObject* start = level.find("startPoint");
        ASSERT_NE(start, nullptr);
        player = engine->CreateObject("PlayerCar");
        player->transform().SetPosition(start->transform().position());
    }

    void StartTraffic() {
        Prefs::SetInt("CurrentVehicle", 0);
        auto* queb = engine->CreateObject("TrafficStarter")->AddComponent<TrafficQUEB>();
        queb->playerArray = {player};
        engine->Tick(0.0f);  // start-up only: nothing moves in a frame without time
        Prefs::DeleteKey("CurrentVehicle");
    }

    EngineConfig cfg;
    std::unique_ptr<Engine> engine;
    content::LoadedLevel level;
    TrafficLaneManager* mgr = nullptr;
    GameObject* player = nullptr;
};

// The driving scene as the game loads it: its own traffic starter, the car
// of the stored vehicle index, and the whole start-up in the first frame.
TEST(TrafficDrivingScene, StartsWithTwentyFourVehiclesAwayFromThePlayersCar) {
    Prefs::SetInt("CurrentVehicle", 3);
    {
        EngineConfig cfg;
        cfg.seed = 11;
        Engine engine(cfg);
        engine.AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(engine, MediaConfig{}));
        content::RegisterGameScenes();
        ASSERT_TRUE(engine.LoadSceneNow(2));
        ASSERT_FALSE(engine.quitRequested);
        engine.Tick(0.0f);
        TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
        auto* starter = engine.FindObjectOfType<TrafficQUEB>();
        ASSERT_TRUE(mgr && starter);
        ASSERT_EQ(starter->playerArray.size(), 6u);
        ASSERT_EQ(starter->Player.get(), starter->playerArray[3].get());
        ASSERT_EQ(mgr->CachedTrafficMonitoredTransformCount, 1);
        EXPECT_EQ(mgr->TotalAIVehicles, 24);
        const Vec3 car = starter->Player->transform().position();
        int listed = 0;
        for (auto& road : mgr->ActiveMapTrafficData->RoadData)
            for (auto& lane : road.Lanes) {
                if (lane.ActiveAIVehicles.empty()) continue;
                listed += static_cast<int>(lane.ActiveAIVehicles.size());
                EXPECT_GE(glm::distance(lane.Bezier->GetPosition(0, true), car), 100.0f);
            }
        EXPECT_EQ(listed, 24);
    }
    Prefs::DeleteKey("CurrentVehicle");
}

TEST_F(TrafficCity, FiveMinutesOfTrafficFlowWithoutOverlaps) {
    StartTraffic();
    ASSERT_EQ(mgr->TotalAIVehicles, 24);
    auto& roads = mgr->ActiveMapTrafficData->RoadData;
    std::map<int, std::set<const TrafficLaneData*>> lanesSeen;
    float closest = 1e9f;
    int overlaps = 0;
    std::set<int> heldByPlayer, waitedAtLaneEnd, honked;
    const float dt = 0.02f;
    for (int f = 0; f < static_cast<int>(300.0f / dt); ++f) {
        engine->Tick(dt);
        if (f % 5) continue;
        int listed = 0;
        std::set<int> ids;
        for (auto& road : roads)
            for (auto& lane : road.Lanes) {
                const auto& recs = lane.ActiveAIVehicles;
                ASSERT_EQ(lane.TotalActiveAIVehicles, static_cast<int>(recs.size()));
                const float length = TrafficLaneManager::LaneLength(lane);
                for (size_t a = 0; a < recs.size(); ++a) {
                    ++listed;
                    ASSERT_TRUE(ids.insert(recs[a].VehicleID).second) << "vehicle " << recs[a].VehicleID << " listed twice";
                    lanesSeen[recs[a].VehicleID].insert(&lane);
                    if (recs[a].LastBlockageReason == BlockageType::Player) heldByPlayer.insert(recs[a].VehicleID);
                    if (recs[a].TimeUntilHornCanBeUsedAgain > 0) honked.insert(recs[a].VehicleID);
                    if (recs[a].VehicleProgress >= 1.0f && recs[a].VehicleSpeed == 0.0f && lane.JointLaneCount > 0)
                        waitedAtLaneEnd.insert(recs[a].VehicleID);
                    if (!mgr->CarObjects[recs[a].VehicleID]->IsOnRoad) continue;
                    for (size_t b = a + 1; b < recs.size(); ++b) {
                        if (!mgr->CarObjects[recs[b].VehicleID]->IsOnRoad) continue;
                        const float gap = std::fabs(recs[a].VehicleProgress - recs[b].VehicleProgress) * length;
                        closest = std::min(closest, gap);
                        overlaps += gap < 5.0f;
                    }
                }
            }
        ASSERT_EQ(listed, 24);
    }
    EXPECT_EQ(overlaps, 0) << "closest pair on one lane: " << closest << " m";
    int changed = 0, lanesVisited = 0;
    for (auto& [id, seen] : lanesSeen) {
        changed += seen.size() > 1;
        lanesVisited += static_cast<int>(seen.size());
    }
    EXPECT_GE(changed, 18) << "of 24 vehicles changed lane at least once";
    EXPECT_GT(waitedAtLaneEnd.size(), 0u) << "nobody ever waited at a junction";
    // The player's car stands on a street at the start point: traffic
    // passing there stops and honks.
    EXPECT_GT(heldByPlayer.size(), 0u);
    EXPECT_GT(honked.size(), 0u);
    RecordProperty("lanes_visited", lanesVisited);
    RecordProperty("closest_gap_m", std::to_string(closest));
}

// The player driving to and fro across the city for two minutes: the mode
// counters stay equal to the records in each mode, no frame probes the road
// more than its budget lets it, and the cars near enough to be seen stand
// on the road surface, turned to its slope.
TEST_F(TrafficCity, GradingAndRoadContactWhileThePlayerDrives) {
    StartTraffic();
    ASSERT_EQ(mgr->TotalAIVehicles, 24);
    auto& roads = mgr->ActiveMapTrafficData->RoadData;
    const Vec3 from = player->transform().position();
    const float dt = 0.02f;
    std::map<int, int> modeOf;  // by vehicle, as last seen
    auto modes = [&] {
        std::map<int, int> m;
        for (auto& road : roads)
            for (auto& lane : road.Lanes)
                for (auto& r : lane.ActiveAIVehicles) m[r.VehicleID] = r.CalculationMode;
        return m;
    };
    modeOf = modes();
    int seenOnRoad = 0, framesOverBudget = 0;
    for (int f = 0; f < static_cast<int>(120.0f / dt); ++f) {
        // 12 m/s along the street the car starts on, turning back every 40 s.
        const float phase = std::fmod(static_cast<float>(f) * dt, 80.0f);
        const float along = 12.0f * (phase < 40.0f ? phase : 80.0f - phase);
        player->transform().SetPosition(from + Vec3(0, 0, along));
        int stale = 0;
        for (int id : mgr->awakeVehicles()) stale += mgr->CarObjects[id]->TimeSinceLastValidRaycast > 5 * dt;
        engine->Tick(dt);
        const std::map<int, int> now = modes();
        int changed = 0;
        for (auto& [id, m] : now) changed += modeOf[id] != m;
        modeOf = now;
        // Near vehicles may use twice the share; stale probes and the forced
        // probe of a mode change come on top.
        EXPECT_LE(mgr->RaycastsThisFrame, 2 * mgr->MaxRaycastsPerFrame + stale + changed) << "frame " << f;
        framesOverBudget += mgr->RaycastsThisFrame > mgr->MaxRaycastsPerFrame;
        if (f % 25) continue;
        int counts[4] = {0, 0, 0, 0};
        for (auto& [id, m] : now) {
            ASSERT_GE(m, 0);
            ASSERT_LE(m, 3);
            ++counts[m];
        }
        EXPECT_EQ(counts[0], mgr->CalcMode0Count);
        EXPECT_EQ(counts[1], mgr->CalcMode1Count);
        EXPECT_EQ(counts[2], mgr->CalcMode2Count);
        EXPECT_EQ(counts[3], mgr->CalcMode3Count);
        for (auto& [id, m] : now) {
            const VehicleTrafficData& v = *mgr->CarObjects[id];
            if (m > 1 || !v.IsOnRoad || v.TimeSinceLastValidRaycast > 0.2f) continue;
            const Transform& t = v.VehicleObj->transform();
            if (glm::distance(t.position(), v.LastTargetPosition) > 0.05f) continue;  // still easing in
            RaycastHit hit;
            ASSERT_TRUE(Physics::Raycast(t.position() + Vec3(0, 3, 0), Vec3(0, -1, 0), hit, 10, mgr->RoadLayer))
                << "vehicle " << id << " is not over a road";
            EXPECT_NEAR(t.position().y, hit.point.y, 0.1f) << "vehicle " << id;
            EXPECT_GT(glm::dot(t.up(), hit.normal), 0.995f) << "vehicle " << id;
            ++seenOnRoad;
        }
    }
    EXPECT_GT(seenOnRoad, 20) << "too few looks at cars near the player";
    RecordProperty("frames_over_budget", framesOverBudget);
}

}  // namespace
