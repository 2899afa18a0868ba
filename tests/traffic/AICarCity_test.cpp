// A traffic car knocked off its lane in the shipped city finds its way back
// over the navigation mesh, drives it on real wheel colliders, and the lane
// takes it again.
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

// Loads the shipped city with physics and traffic, picks one car, throws it off its lane and
// watches it return. SetUp builds the world in a fixed order: engine modules, level, manager
// settings, player, then the first tick that brings the traffic in. The test then runs in phases
// that depend on each other: settle, bring the player near, knock, wait for the lane to take the
// car back, and watch that it stays there. The car's lane entry, its handler and its rigidbody are
// read side by side throughout.
class AICarCity : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed gives the same traffic each run, so the car picked and its way back do not
        // vary with chance.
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
        // Set before any car can be hit; this is the setting under which a car looks for its own
        // way back.
        mgr->TrafficActionWhenHit = ActionWhenHit::SmartAIDynamicallyRejoin;
        GameObject* start = level.find("startPoint");
        ASSERT_NE(start, nullptr);
        player = engine->CreateObject("PlayerCar");
        player->transform().SetPosition(start->transform().position());
        Prefs::SetInt("CurrentVehicle", 0);
        auto* queb = engine->CreateObject("TrafficStarter")->AddComponent<TrafficQUEB>();
        queb->playerArray = {player};
        engine->Tick(0.0f);
        // The preference is needed only up to the first tick. Removing it keeps it from leaking
        // into later tests.
        Prefs::DeleteKey("CurrentVehicle");
        ASSERT_EQ(mgr->TotalAIVehicles, 24);
    }

    // The vehicle with the longest stretch of ordinary lane ahead of it.
    struct Pick {
        // Stays -1 when no vehicle is found, which the test checks before using it as an index.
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
                    // Progress is a fraction of the lane: 0.25 on a lane 200 long leaves 150
                    // ahead.
                    const float ahead = (1.0f - r.VehicleProgress) * length;
                    if (ahead > room) {
                        room = ahead;
                        // The loops go by reference, so this address is the manager's own lane and
                        // shows its later changes.
                        best = {r.VehicleID, &lane, r.VehicleProgress, length};
                    }
                }
        }
        return best;
    }

    EngineConfig cfg;
    std::unique_ptr<Engine> engine;
    // Declared after the engine and therefore destroyed before it, while the engine still exists.
    content::LoadedLevel level;
    TrafficLaneManager* mgr = nullptr;
    GameObject* player = nullptr;
};

TEST_F(AICarCity, KnockedOntoThePavementItFindsItsWayOverSeveralFramesDrivesItAndIsBackOnItsLane) {
    // One second of ordinary driving before a car is chosen.
    engine->RunFrames(50, 0.02f);
    Pick pick = LongestRoomAhead();
    ASSERT_GE(pick.id, 0);
    VehicleTrafficData& car = *mgr->CarObjects[static_cast<size_t>(pick.id)];
    AICarHandler* handler = car.CarHandler.get();
    ASSERT_NE(handler, nullptr);
    Transform& t = car.VehicleObj->transform();
    const LaneBezierHandler& curve = *pick.lane->Bezier;
    // Looks the car up afresh each time, as its entry may move within the list. A result of -1
    // says that it is no longer on the picked lane.
    auto progressNow = [&]() {
        for (auto& r : pick.lane->ActiveAIVehicles)
            if (r.VehicleID == pick.id) return r.VehicleProgress;
        return -1.0f;
    };
    // Someone beside the lane to see it, so the manager keeps it near and physical.
    player->transform().SetPosition(curve.GetPosition(progressNow(), true) +
                                    curve.GetDirection(pick.progress) * math::kRight * 25.0f);
    engine->RunFrames(60, 0.02f);
    ASSERT_GE(progressNow(), 0.0f) << "it left the lane picked";
    handler->DebugBringOffRoad();
    ASSERT_FALSE(car.IsOnRoad);
    // The place on the lane and the target point are noted before the body is pushed, to compare
    // with once it is back.
    const float hitAt = progressNow();
    const Vec3 place = car.LastTargetPosition;
    // The knock: hard over to its right, up onto the pavement, turned away
    // from its lane.
    Rigidbody* body = car.VehicleRigidbody.get();
    // Speeds are given only now that the car has left its lane; on the lane the body is kinematic
    // and is moved by the manager.
    body->SetVelocity(t.right() * 9.0f + t.forward() * 2.0f);
    body->SetAngularVelocity({0, 1.2f, 0});

    const float dt = 0.02f;
    int frames = 0, searchStarted = -1, handedOver = -1, furthest = 0;
    float lowestUp = 1.0f, farthestOff = 0.0f;
    // Ends as soon as the lane has the car again, or after about 3000 steps, which is a minute of
    // simulated time.
    for (; frames < static_cast<int>(60.0f / dt) && !car.IsOnRoad; ++frames) {
        engine->Tick(dt);
        // The -1 lets each of these record only the first frame in which its counter has moved.
        if (searchStarted < 0 && handler->rejoinRunsStarted > 0) searchStarted = frames;
        if (handedOver < 0 && handler->rejoinRunsFinished > 0) handedOver = frames;
        lowestUp = std::min(lowestUp, t.up().y);
        farthestOff = std::max(farthestOff, glm::distance(t.position(), place));
        furthest = std::max(furthest, handler->PathData.CurPathId);
    }
    ASSERT_TRUE(car.IsOnRoad) << "still off its lane after a minute";
    RecordProperty("seconds_to_lane", std::to_string(frames * dt));
    EXPECT_GE(searchStarted * dt, AICarHandler::kRejoinPathDelay - 0.1f) << "it lies still a moment first";
    EXPECT_GT(handedOver - searchStarted, 10) << "the way is found over several frames";
    EXPECT_GT(farthestOff, 4.0f) << "it was knocked well off";
    EXPECT_NEAR(progressNow(), hitAt, 0.01f) << "its place waited for it";
    EXPECT_LE(glm::distance(t.position(), place), handler->PathData.DistanceToReachWaypoint + 1.0f)
        << "it drove back to its place";
    EXPECT_GT(lowestUp, 0.9f) << "it tipped";
    // The return must also undo the physical state: kinematic again, wheel colliders off and no
    // path left over.
    EXPECT_TRUE(body->isKinematic);
    EXPECT_FALSE(handler->CacheIsWheelColliderActive);
    EXPECT_FALSE(handler->PathData.HasPathGenerated);
    // The lane has it again and takes it on.
    engine->RunFrames(100, dt);
    EXPECT_GT(progressNow(), hitAt);
    float offLane = 1e9f, behind = 0.0f;
    // Tries a thousand points along the curve and keeps the nearest. Height is zeroed on both
    // sides, so the car's ride height does not count as distance from the lane.
    for (float u = 0; u <= 1.0f; u += 0.001f) {
        const Vec3 q = curve.GetPosition(u, true);
        const float d = glm::distance(Vec3(t.position().x, 0, t.position().z), Vec3(q.x, 0, q.z));
        if (d < offLane) {
            offLane = d;
            // Turns the gap between lane progress and the body's own position into a length: 0.50
            // against 0.49 on a lane of 200 is 2.
            behind = (progressNow() - u) * pick.length;
        }
    }
    EXPECT_LT(offLane, 0.5f) << "on its lane";
    RecordProperty("metres_behind_its_place", std::to_string(behind));
    EXPECT_LT(behind, 5.0f) << "close behind the place it follows";
    const int runs = handler->rejoinRunsStarted;
    // Four more seconds, in which a search still pending would show up in the counter.
    engine->RunFrames(200, dt);
    EXPECT_EQ(handler->rejoinRunsStarted, runs) << "no more searching once back";
}

}  // namespace
