// A traffic car knocked off its lane in the shipped city drives itself back
// over the navigation mesh on real wheel colliders, and the lane takes it
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "content/LevelLoader.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/media/Media.h"
#include "platform/nav/NavMesh.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficQUEB.h"

using namespace cv;
using namespace traffic;

namespace {

class AICarCity : public ::testing::Test {
protected:
    void SetUp() override {
        cfg.seed = 424242;
        engine = std::make_unique<Engine>(cfg);
        engine->AddModule(std::make_unique<PhysicsWorld>());
        InstallMedia(*engine, MediaConfig{});
        const std::string path = (std::filesystem::path(content::DataRoot()) / "levels" / "driving.json").string();
        std::vector<std::string> errors;
        ASSERT_TRUE(content::LoadLevelFile(path, level, errors)) << errors.front();
        mgr = TrafficLaneManager::Instance.get();
        ASSERT_NE(mgr, nullptr);
        ASSERT_NE(NavMesh::active(), nullptr);
        mgr->TrafficActionWhenHit = ActionWhenHit::SmartAIDynamicallyRejoin;
        GameObject* start = level.find("startPoint");
        ASSERT_NE(start, nullptr);
        player = engine->CreateObject("PlayerCar");
        player->transform().SetPosition(start->transform().position());
        Prefs::SetInt("CurrentVehicle", 0);
        auto* queb = engine->CreateObject("TrafficStarter")->AddComponent<TrafficQUEB>();
        queb->playerArray = {player};
        engine->Tick(0.0f);
        Prefs::DeleteKey("CurrentVehicle");
        ASSERT_EQ(mgr->TotalAIVehicles, 24);
    }

    // The vehicle with the longest stretch of ordinary lane ahead of it.
    struct Pick {
        int id = -1;
        TrafficLaneData* lane = nullptr;
        float progress = 0, length = 0;
    };
    Pick LongestRoomAhead() {
        Pick best;
        float room = 0;
        for (auto& road : mgr->ActiveMapTrafficData->RoadData) {
            if (road.IntersectionID >= 0) continue;
            for (auto& lane : road.Lanes)
                for (auto& r : lane.ActiveAIVehicles) {
                    const float length = TrafficLaneManager::LaneLength(lane);
                    const float ahead = (1.0f - r.VehicleProgress) * length;
                    if (ahead > room) {
                        room = ahead;
                        best = {r.VehicleID, &lane, r.VehicleProgress, length};
                    }
                }
        }
        return best;
    }

    EngineConfig cfg;
    std::unique_ptr<Engine> engine;
    content::LoadedLevel level;
    TrafficLaneManager* mgr = nullptr;
    GameObject* player = nullptr;
};

TEST_F(AICarCity, KnockedOffCarDrivesItsWaypointsAndIsHandedBackToItsLane) {
    engine->RunFrames(50, 0.02f);
    Pick pick = LongestRoomAhead();
    ASSERT_GE(pick.id, 0);
    VehicleTrafficData& car = *mgr->CarObjects[static_cast<size_t>(pick.id)];
    AICarHandler* handler = car.CarHandler.get();
    ASSERT_NE(handler, nullptr);
    Transform& t = car.VehicleObj->transform();
    const LaneBezierHandler& curve = *pick.lane->Bezier;
    auto progressNow = [&]() {
        for (auto& r : pick.lane->ActiveAIVehicles)
            if (r.VehicleID == pick.id) return r.VehicleProgress;
        return -1.0f;
    };
    auto lanePoint = [&](float metresAhead) {
        return curve.GetPosition(std::min(1.0f, progressNow() + metresAhead / pick.length), true);
    };
    // Someone beside the lane to see it, so the manager keeps it near and physical.
    player->transform().SetPosition(lanePoint(0) + curve.GetDirection(pick.progress) * math::kRight * 25.0f);
    engine->RunFrames(60, 0.02f);
    ASSERT_GE(progressNow(), 0.0f) << "it left the lane picked";
    handler->DebugBringOffRoad();
    ASSERT_FALSE(car.IsOnRoad);
    // The knock: across the street, turned away from its lane.
    Rigidbody* body = car.VehicleRigidbody.get();
    body->SetVelocity(t.right() * -7.0f + t.forward() * 3.0f);
    body->SetAngularVelocity({0, -1.2f, 0});
    // The way back arrives once the car has come to rest from the knock.
    engine->RunFrames(static_cast<int>(AICarHandler::kRejoinPathDelay / 0.02f) + 2, 0.02f);
    ASSERT_TRUE(handler->PathData.HasPathGenerated);
    const std::vector<Vec3> waypoints = {lanePoint(40), lanePoint(80)};
    handler->HandOverPath(waypoints);

    std::vector<float> closest(waypoints.size(), 1e9f);
    float lowestUp = 1.0f;
    int frames = 0, furthest = 0;
    const float dt = 0.02f;
    for (; frames < static_cast<int>(60.0f / dt) && !car.IsOnRoad; ++frames) {
        engine->Tick(dt);
        for (size_t i = 0; i < waypoints.size(); ++i)
            closest[i] = std::min(closest[i], glm::distance(t.position(), waypoints[i]));
        lowestUp = std::min(lowestUp, t.up().y);
        furthest = std::max(furthest, handler->PathData.CurPathId);
    }
    ASSERT_TRUE(car.IsOnRoad) << "still off its lane after a minute";
    RecordProperty("seconds_to_lane", std::to_string(frames * dt));
    EXPECT_EQ(furthest, 1) << "on to the second waypoint";
    for (size_t i = 0; i < waypoints.size(); ++i)
        EXPECT_LE(closest[i], handler->PathData.DistanceToReachWaypoint) << "waypoint " << i;
    EXPECT_GT(lowestUp, 0.9f) << "it tipped";
    EXPECT_TRUE(body->isKinematic);
    EXPECT_FALSE(handler->CacheIsWheelColliderActive);
    EXPECT_FALSE(handler->PathData.HasPathGenerated);
    // The lane has it again: the manager eases it toward its place there.
    const Vec3 handedBackAt = t.position();
    engine->RunFrames(25, dt);
    EXPECT_NEAR(glm::distance(t.position(), handedBackAt), TrafficLaneManager::kLaneSpeed * 25 * dt, 0.5f);
}

}  // namespace
