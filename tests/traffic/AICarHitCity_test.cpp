// The driving scene as the game loads it: the player's car driven head-on
// into a traffic car strikes sparks and a bang, costs the car health, knocks
// it off its lane, and the car drives itself back there while the player
// drives on.
#include <gtest/gtest.h>

#include <limits>

#include "HeadlessGame.h"
#include "platform/core/GameObject.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/media/AudioSource.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

using namespace cv;
using namespace traffic;

namespace {

// One step is 20 ms, so 50 steps make a second; the frame limits below are counted in these.
constexpr float kDt = 0.02f;

// Loads the scene afresh for each test, since the fixture object is built anew, and offers
// searches over the lanes so a test can choose its car from live traffic instead of relying on a
// fixed place or number.
class AICarHitCity : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the body may use mgr, player and
    // playerBody without checking them again.
    void SetUp() override {
        engine = testgame::HeadlessGame();
        Prefs::SetInt("CurrentVehicle", 0);
        ASSERT_TRUE(engine->LoadSceneNow(2));
        ASSERT_FALSE(engine->quitRequested) << "the driving scene's level files load";
        engine->Tick(0.0f);  // traffic starts with the scene's first frame
        // The preference is set before the load and stays until the first frame is over; removing
        // it then keeps it from carrying over into other tests.
        Prefs::DeleteKey("CurrentVehicle");
        mgr = TrafficLaneManager::Instance.get();
        ASSERT_NE(mgr, nullptr);
        ASSERT_EQ(mgr->TrafficActionWhenHit, ActionWhenHit::SmartAIDynamicallyRejoin) << "the city's own setting";
        // With exactly one monitored transform, entry 0 below can only be the player's.
        ASSERT_EQ(mgr->CachedTrafficMonitoredTransformCount, 1);
        player = mgr->TrafficMonitoredTransforms[0]->GetComponent<CarController>();
        ASSERT_NE(player, nullptr);
        playerBody = player->GetComponent<Rigidbody>();
        ASSERT_NE(playerBody, nullptr);
    }

    struct Pick {
        // Stays -1 when no car was found, which the test must rule out before using lane or the id
        // as an index.
        int id = -1;
        TrafficLaneData* lane = nullptr;
        float progress = 0, length = 0;
    };
    // A car on a straight with the most room ahead of it.
    Pick RoomiestStraight() {
        // Tries each car on each straight lane and keeps the one with the longest stretch left
        // before its lane ends.
        Pick best;
        float room = 0;
        for (auto& road : mgr->ActiveMapTrafficData->RoadData) {
            if (road.IntersectionID >= 0) continue;
            for (auto& lane : road.Lanes) {
                const LaneBezierHandler& curve = *lane.Bezier;
                const Vec3 a = curve.GetDirection(0) * math::kForward, b = curve.GetDirection(1) * math::kForward;
                // Keeps lanes whose headings at both ends agree to within about 2.6 degrees, so
                // one forward vector can serve for the whole run-up.
                if (glm::dot(a, b) < 0.999f) continue;
                for (auto& r : lane.ActiveAIVehicles) {
                    const float length = TrafficLaneManager::LaneLength(lane);
                    // Progress is a fraction of the lane: 0.25 on a 200 m lane leaves 150 m ahead.
                    const float ahead = (1.0f - r.VehicleProgress) * length;
                    if (ahead > room) {
                        room = ahead;
                        best = {r.VehicleID, &lane, r.VehicleProgress, length};
                    }
                }
            }
        }
        return best;
    }
    // Looks the car up by id each time, because its progress changes with every tick while the one
    // stored in Pick does not; -1 means the lane no longer lists it.
    float ProgressOf(const Pick& p) const {
        for (auto& r : p.lane->ActiveAIVehicles)
            if (r.VehicleID == p.id) return r.VehicleProgress;
        return -1.0f;
    }
    // The nearest point of a lane running the other way, beside p.
    Vec3 OppositeLane(const Vec3& p, const Vec3& heading) const {
        // Returned unchanged if no lane qualifies, so the caller then gets its own point back.
        Vec3 best = p;
        float bestD = std::numeric_limits<float>::max();
        for (auto& road : mgr->ActiveMapTrafficData->RoadData) {
            if (road.IntersectionID >= 0) continue;
            for (auto& lane : road.Lanes)
                for (float t = 0; t <= 1.0f; t += 0.01f) {
                    const LaneBezierHandler& curve = *lane.Bezier;
                    const Vec3 q = curve.GetPosition(t, true);
                    const float d = glm::distance(q, p);
                    // Below -0.9 means within about 26 degrees of dead opposite; the 1 m minimum
                    // drops samples lying practically on p itself.
                    if (d < bestD && d > 1.0f && glm::dot(curve.GetDirection(t) * math::kForward, heading) < -0.9f) {
                        bestD = d;
                        best = q;
                    }
                }
        }
        return best;
    }

    std::unique_ptr<Engine> engine;
    TrafficLaneManager* mgr = nullptr;
    CarController* player = nullptr;
    Rigidbody* playerBody = nullptr;
};

TEST_F(AICarHitCity, APlayerHitSparksBangsAndKnocksACarOffItsLaneAndItDrivesBack) {
    engine->RunFrames(25, kDt);
    const Pick pick = RoomiestStraight();
    ASSERT_GE(pick.id, 0);
    // The player starts 60 m ahead, so with over 80 m left that point is not clamped to the lane's
    // end.
    ASSERT_GT((1.0f - pick.progress) * pick.length, 80.0f) << "room for the run-up";
    VehicleTrafficData& car = *mgr->CarObjects[static_cast<size_t>(pick.id)];
    AICarHandler* handler = car.CarHandler.get();
    ASSERT_NE(handler, nullptr);
    Transform& carT = car.VehicleObj->transform();
    const LaneBezierHandler& curve = *pick.lane->Bezier;
    const Vec3 forward = curve.GetDirection(pick.progress) * math::kForward;
    // Turns metres into lane fraction: a car at 0.2 on a 200 m lane gives 0.5 for 60 m ahead.
    // Negative metres lie behind the car, and the clamp stops at either end of the lane.
    auto lanePoint = [&](float metresAhead) {
        return curve.GetPosition(std::clamp(ProgressOf(pick) + metresAhead / pick.length, 0.0f, 1.0f), true);
    };

    // The player 60 m up the lane, coming the wrong way at 70 km/h, and
    // driving on down the other side of the street after the hit.
    const Vec3 start = lanePoint(60) + Vec3(0, 0.6f, 0);
    // Body and transform are both given the same pose, so neither still holds the old place when
    // the next tick runs.
    playerBody->SetPosition(start);
    playerBody->SetRotation(math::LookRotation(-forward));
    playerBody->SetVelocity(-forward * (70 / 3.6f));
    playerBody->SetAngularVelocity(Vec3(0));
    player->transform().SetPositionAndRotation(start, math::LookRotation(-forward));
    player->acceptPlayerInput = false;
    auto* pilot = player->gameObject()->AddComponent<CarAutopilot>();
    const Vec3 across = OppositeLane(lanePoint(0), forward);
    // The single target lies behind the traffic car, so the straight line to it leads through that
    // car.
    pilot->SetPath({lanePoint(-20)}, false);
    pilot->targetSpeedKmh = 80;

    const int sparksBefore = mgr->SparkID;
    AudioSource* hits = mgr->HitSource.get();
    ASSERT_NE(hits, nullptr);
    const int soundsBefore = hits->oneShotsStarted();
    int frames = 0;
    // 200 frames are 4 s; at 70 km/h, about 19.4 m/s, the 60 m take some 3.1 s even if the other
    // car stands still.
    while (car.IsOnRoad && frames < 200) {
        engine->Tick(kDt);
        ++frames;
    }
    ASSERT_FALSE(car.IsOnRoad) << "never hit";
    // The player goes on its way: over to the other side of the street,
    // stopped there to watch.
    pilot->StopDriving();
    // Beside where the car was before the run-up and 25 m further back, which leaves the way ahead
    // of it clear.
    const Vec3 aside = across - forward * 25.0f + Vec3(0, 0.6f, 0);
    playerBody->SetPosition(aside);
    playerBody->SetRotation(math::LookRotation(-forward));
    playerBody->SetVelocity(Vec3(0));
    playerBody->SetAngularVelocity(Vec3(0));
    player->transform().SetPositionAndRotation(aside, math::LookRotation(-forward));
    RecordProperty("seconds_to_hit", std::to_string(frames * kDt));
    EXPECT_NE(mgr->SparkID, sparksBefore) << "sparks";
    bool sparking = false;
    for (const SparkData& s : mgr->SparkPool) sparking = sparking || s.Particle->isPlaying();
    EXPECT_TRUE(sparking);
    EXPECT_GT(hits->oneShotsStarted(), soundsBefore) << "a bang";
    EXPECT_LT(handler->VehicleHealth, 0.9f) << "a hit of more than 10 m/s";
    EXPECT_GT(handler->VehicleHealth, 0.0f);
    // Off its lane the body has to be dynamic for the physics to push it; the same flag is checked
    // the other way round once it is back.
    EXPECT_FALSE(car.VehicleRigidbody->isKinematic);
    EXPECT_FALSE(handler->IsHazardsActive) << "a car that drives back shows no hazards";

    // It drives back by itself and the lane takes it again.
    const Vec3 knockedAt = carT.position();
    int back = 0;
    float furthest = 0, pressedOn = 0;
    // Thirty seconds, or about 1500 frames, before the car counts as lost.
    while (!car.IsOnRoad && back < static_cast<int>(30 / kDt)) {
        engine->Tick(kDt);
        ++back;
        furthest = std::max(furthest, glm::distance(carT.position(), knockedAt));
        // The peak is kept, since the throttle may be at rest again by the frame the lane takes
        // over.
        pressedOn = std::max(pressedOn, handler->Inputs.InputAcceleration);
    }
    ASSERT_TRUE(car.IsOnRoad) << "still off its lane after half a minute";
    RecordProperty("seconds_to_lane", std::to_string(back * kDt));
    EXPECT_GE(back * kDt, AICarHandler::kRejoinPathDelay) << "it waits a moment before setting off";
    EXPECT_GT(pressedOn, 0.5f) << "under its own power";
    EXPECT_GT(furthest, 5.0f);
    EXPECT_GT(carT.up().y, 0.9f) << "on its wheels";
    EXPECT_TRUE(car.VehicleRigidbody->isKinematic);
    EXPECT_FALSE(handler->CacheIsWheelColliderActive);
    // The lane takes it on from the place that waited for it.
    const Vec3 handedBackAt = carT.position();
    // One second of lane traffic; more than a metre covered shows the car is moving along again,
    // not merely marked as on the road.
    engine->RunFrames(50, kDt);
    EXPECT_GT(glm::distance(carT.position(), handedBackAt), 1.0f);
}

}  // namespace
