// Traffic along lanes: speed, spacing, stopping and honking for the player,
// lane ends, continuations, intersections, closed roads and vehicles knocked
// off their lane.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "TrafficFixture.h"

using namespace cv;
using namespace traffic;
using trafficfix::LaneDef;
using trafficfix::RoadDef;
using trafficfix::TrafficWorld;

namespace {

// Drives a small road network frame by frame and checks how its vehicles move, wait and recover. A
// test builds a TrafficWorld from a lane layout, adds vehicles with Place or lane records with
// Occupy, sets the player with Watch, then runs Tick or questions the lane manager directly.
// Results are read from the lane records through Rec and Find, and from the car's body, horn and
// handler through Car. Progress is a fraction of the lane length and speed 1 means 15 m/s. A tick
// is 0.02 s, so 50 make a second and full speed covers 0.3 m in one.
constexpr float kDt = TrafficWorld::kDt;

// Acceleration and travel are timed apart: speed must be below 1 after 49 ticks and reach it by
// tick 51, then progress goes back to 0 for a full run over the lane. Both player distances must
// give the same timing.
TEST(TrafficMovement, FreeLaneFullSpeedAfterOneSecondThenFifteenMetresASecond) {
    // Near (and mid) with the player beside the lane, and dormant far away.
    for (const Vec3 player : {Vec3(45, 0, 20), Vec3(45, 0, 5000)}) {
        SCOPED_TRACE(player.z);
        TrafficWorld w(trafficfix::StraightLane(90));
        const int id = w.Place(0, 0, 0.0f, 0.0f);
        w.Watch(player);
        w.Tick(49);
        EXPECT_LT(w.Rec(id).VehicleSpeed, 1.0f);
        w.Tick(2);
        EXPECT_GE(w.Rec(id).VehicleSpeed, 1.0f);

        w.Rec(id).VehicleProgress = 0.0f;
        w.Rec(id).VehicleSpeed = 1.0f;  // the last acceleration step may overshoot a little
        int frames = 0;
        while (w.Rec(id).VehicleProgress < 1.0f && frames < 400) {
            w.Tick();
            ++frames;
        }
        // At 15 m/s the 90 m take 6 s, or 300 ticks; the tolerance of one and a half ticks accepts
        // 299 to 301.
        EXPECT_NEAR(frames * kDt, 6.0f, 1.5f * kDt);
        // 90 m in 6 s, then held at the dead end.
        EXPECT_EQ(w.Rec(id).VehicleProgress, 1.0f);
        EXPECT_EQ(w.Rec(id).VehicleSpeed, 0.0f);
        EXPECT_NEAR(w.Rec(id).TimeUntilNextProgressCheck, 10.0f, 0.05f);
        // A dormant vehicle's object is parked at DespawnCarPosition while its record moves on, so
        // only the run with the player near has a car on the lane to measure.
        if (player.z < 100) {
            const Transform& t = w.Car(id).VehicleObj->transform();
            EXPECT_NEAR(glm::distance(t.position(), Vec3(90, 0, 0)), 0.0f, 0.5f);
            EXPECT_NEAR(glm::dot(t.forward(), Vec3(1, 0, 0)), 1.0f, 1e-3f);
        }
    }
}

// The gap starts at (0.5 - 0.475) * 200 = 5 m, inside the 10 m spacing, so speed must fall to 0 in
// one tick without gradual braking. The player is 5000 m off and cannot be the cause.
TEST(TrafficMovement, RearVehicleStopsAtOnceAndGoesAgainAtTheSpacing) {
    TrafficWorld w(trafficfix::StraightLane(200));
    const int front = w.Place(0, 0, 0.5f, 1.0f);
    const int rear = w.Place(0, 0, 0.475f, 1.0f);  // 5 m behind
    w.Watch({100, 0, 5000});
    w.Tick();
    EXPECT_EQ(w.Rec(rear).VehicleSpeed, 0.0f);
    EXPECT_EQ(w.Rec(rear).LastBlockageReason, BlockageType::AI);
    EXPECT_EQ(w.Rec(front).VehicleSpeed, 1.0f);
    // -1 means the rear vehicle has not moved yet. If it never does within 100 ticks, the value
    // stays negative and fails the lower bound.
    float gapWhenMoving = -1;
    for (int f = 0; f < 100 && gapWhenMoving < 0; ++f) {
        w.Tick();
        if (w.Rec(rear).VehicleSpeed > 0) gapWhenMoving = (w.Rec(front).VehicleProgress - w.Rec(rear).VehicleProgress) * 200;
    }
    EXPECT_GE(gapWhenMoving, 10.0f);
    // The gap grows by 0.3 m a tick while the rear vehicle stands, so it must restart within two
    // ticks of reaching 10 m: at most 10 + 0.6 + 0.01 = 10.61 m.
    EXPECT_LE(gapWhenMoving, 10.0f + 2 * 15 * kDt + 0.01f);
}

// The vehicle starts at 0.5 * 200 = 100 m, so the player's x runs from 3 m behind it to 12 m
// ahead. Only a player ahead, within 10 m and near the centre line, may stop it.
TEST(TrafficMovement, ThePlayerInTheLaneStopsTrafficThatHonks) {
    struct Case {
        const char* what;
        Vec3 player;
        bool blocks;
    };
    const Case cases[] = {
        {"5 m ahead on the centre line", {105, 0, 0}, true},
        {"5 m ahead, 1.9 m to the side", {105, 0, 1.9f}, true},
        {"5 m ahead, 3 m to the side", {105, 0, 3}, false},
        {"behind the vehicle", {97, 0, 0}, false},
        {"12 m ahead, beyond the stretch", {112, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficWorld w(trafficfix::StraightLane(200));
        const int front = w.Place(0, 0, 0.5f, 1.0f);
        w.Watch(c.player);
        w.Tick();
        const AIVehicleLaneData& r = w.Rec(front);
        // Mid mode ignores the player, so without this check a case that expects no blockage could
        // pass merely because the vehicle was graded wrongly.
        EXPECT_EQ(r.CalculationMode, TrafficCalcMode::Near);
        EXPECT_EQ(r.VehicleSpeed == 0.0f, c.blocks);
        EXPECT_EQ(r.LastBlockageReason, c.blocks ? BlockageType::Player : BlockageType::None);
        EXPECT_EQ(w.Car(front).HornAudio->isPlaying(), c.blocks);
        if (c.blocks) {
            EXPECT_GE(w.Car(front).HornAudio->pitch, 0.9f);
            EXPECT_LE(w.Car(front).HornAudio->pitch, 1.1f);
        }
    }
}

// The queued vehicle is 11 m from the player, outside its own 10 m stretch, so it can learn of the
// player only through the reason recorded on the vehicle in front.
TEST(TrafficMovement, AQueueBehindThePlayerHonksOnlyAfterTheCoolDown) {
    TrafficWorld w(trafficfix::StraightLane(200));
    const int front = w.Place(0, 0, 0.5f, 1.0f);
    const int queued = w.Place(0, 0, 0.47f, 1.0f);  // 6 m behind, 11 m from the player
    w.Watch({105, 0, 0});
    std::map<int, std::vector<float>> honks;  // times the horn cool-down restarted
    std::map<int, float> last;
    for (int f = 0; f < 600; ++f) {
        w.Tick();
        for (int id : {front, queued}) {
            const float cool = w.Rec(id).TimeUntilHornCanBeUsedAgain;
            // The timer falls between honks, so a rise over the previous frame marks a new honk.
            // The first frame has no earlier value, and any positive timer counts.
            if (last.count(id) == 0 ? cool > 0 : cool > last[id]) honks[id].push_back(static_cast<float>(f) * kDt);
            last[id] = cool;
        }
    }
    EXPECT_EQ(w.Rec(queued).LastBlockageReason, BlockageType::Player);
    EXPECT_EQ(w.Rec(queued).VehicleSpeed, 0.0f);
    for (int id : {front, queued}) {
        SCOPED_TRACE(id);
        ASSERT_GE(honks[id].size(), 3u);  // 12 s of waiting, a honk at least every 5 s
        for (size_t k = 1; k < honks[id].size(); ++k) {
            const float gap = honks[id][k] - honks[id][k - 1];
            EXPECT_GE(gap, 1.0f - kDt);
            EXPECT_LE(gap, 5.0f + 2 * kDt);
        }
    }
}

TEST(TrafficMovement, StretchCheckByCalculationMode) {
    struct Case {
        const char* what;
        int mode;
        float from;
        bool watched;
        Vec3 player;
        float aheadOnOwnLane;   // < 0: none
        float onNextLane;       // < 0: none
        BlockageType expected;
    };
    const Vec3 inLane{55, 0, 0}, nowhere{0, 0, 5000};
    const Case cases[] = {
        {"near: player in the stretch", 0, 0.5f, true, inLane, -1, -1, BlockageType::Player},
        {"mid: player in the stretch is ignored", 1, 0.5f, true, inLane, -1, -1, BlockageType::None},
        {"mid: vehicle at the start of the next lane", 1, 0.95f, true, nowhere, -1, 0.05f, BlockageType::AI},
        {"mid: next lane not reached yet", 1, 0.5f, true, nowhere, -1, 0.05f, BlockageType::None},
        {"far: looks only at its own lane", 2, 0.95f, true, nowhere, -1, 0.05f, BlockageType::None},
        {"near: nobody watched, no continuation check", 0, 0.95f, false, nowhere, -1, 0.05f, BlockageType::None},
        {"dormant: vehicle ahead on its own lane", 3, 0.5f, true, nowhere, 0.55f, -1, BlockageType::AI},
        {"vehicle just beyond the stretch", 3, 0.5f, true, nowhere, 0.6f, -1, BlockageType::None},
        {"vehicle exactly at the start of the stretch", 3, 0.5f, true, nowhere, 0.5f, -1, BlockageType::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficWorld w(trafficfix::Chain(100));
        if (c.watched) w.Watch(c.player);
        if (c.aheadOnOwnLane >= 0) w.Occupy(0, 0, c.aheadOnOwnLane);
        if (c.onNextLane >= 0) w.Occupy(1, 0, c.onNextLane);
        EXPECT_EQ(w.mgr->IsVehicleInProgress(w.Lane(0, 0), c.from, c.mode, 1.0f), c.expected);
    }
}

// The occupant stays at 0.55, inside the span 0.5 to 0.6, and only its recorded reason changes
// between the calls. Passing Player on, where another reason gives AI, is what lets a whole queue
// honk.
TEST(TrafficMovement, AQueueHeldByThePlayerPassesTheReasonBack) {
    TrafficWorld w(trafficfix::StraightLane(100));
    w.Occupy(0, 0, 0.55f);
    w.Lane(0, 0).ActiveAIVehicles.back().LastBlockageReason = BlockageType::Player;
    EXPECT_EQ(w.mgr->GetTrafficBlockState(w.Lane(0, 0), 0.5f, 0.6f), BlockageType::Player);
    w.Lane(0, 0).ActiveAIVehicles.back().LastBlockageReason = BlockageType::AI;
    EXPECT_EQ(w.mgr->GetTrafficBlockState(w.Lane(0, 0), 0.5f, 0.6f), BlockageType::AI);
}

// Road 1 stays open here, yet closing road 2 alone must hold the vehicle: it does not simply pick
// the open branch.
TEST(TrafficMovement, OneClosedContinuationHoldsTheVehicleAtTheLaneEnd) {
    for (const Vec3 player : {Vec3(90, 0, 20), Vec3(0, 0, 5000)}) {
        SCOPED_TRACE(player.z);
        TrafficWorld w(trafficfix::Fork());
        const int id = w.Place(0, 0, 0.95f, 1.0f);
        w.Watch(player);
        w.mgr->CloseRoad(2);
        w.Tick(150);
        auto at = w.Find(id);
        EXPECT_EQ(at.road, 0);
        EXPECT_EQ(at.rec->VehicleProgress, 1.0f);
        EXPECT_EQ(at.rec->VehicleSpeed, 0.0f);
        w.mgr->ResetAllClosedRoads();
        // Two ticks must be enough after reopening, so a vehicle held by a closed road has to keep
        // retrying and not sit out the ten seconds set at a dead end.
        w.Tick(2);
        // Looked up again because a lane change moves the record into another lane's list, and the
        // earlier pointer no longer stands for this vehicle.
        at = w.Find(id);
        EXPECT_TRUE(at.road == 1 || at.road == 2) << at.road;
        EXPECT_LT(at.rec->VehicleProgress, 0.05f);
        EXPECT_EQ(at.rec->CalculationMode, w.Find(id).rec->CalculationMode);
        w.ExpectCountsMatchLists();
    }
}

// The entry rule is first asked for directly, then watched over frames. A span of 0.1 on a 100 m
// lane demands 10 m free at its start, so a vehicle at 5 m refuses entry and one at 11 m allows
// it.
TEST(TrafficMovement, NobodyJoinsALaneOntoAVehicleStandingAtItsStart) {
    TrafficWorld w(trafficfix::Chain(100));
    w.Watch({0, 0, 5000});
    const int waiting = w.Place(1, 0, 0.0f, 0.0f);
    const AIVehicleLaneData probe(99, 1.0f, 0.0f, TrafficCalcMode::Dormant);
    struct Case {
        float waitingAt;
        bool allowed;
    };
    // Exactly at 0 counts: that is where a vehicle stands in the frame it
    // entered, and a second one must not be put on top of it.
    for (const Case c : {Case{0.0f, false}, Case{0.05f, false}, Case{0.11f, true}}) {
        w.Rec(waiting).VehicleProgress = c.waitingAt;
        EXPECT_EQ(w.mgr->CanJoinLane(w.Lane(1, 0), probe, 0.1f, true), c.allowed) << c.waitingAt;
    }
    w.Rec(waiting).VehicleProgress = 0.0f;

    // A dormant vehicle at the lane end waits until the one ahead has moved
    // a full spacing into the next lane.
    const int arriving = w.Place(0, 0, 1.0f, 0.0f);
    w.Tick();
    EXPECT_EQ(w.Find(arriving).road, 0);
    float gapOnEntry = -1;
    for (int f = 0; f < 200 && gapOnEntry < 0; ++f) {
        w.Tick();
        // Once both records are on the same 100 m lane, their difference in progress times 100 is
        // the distance in metres.
        if (w.Find(arriving).road == 1) gapOnEntry = (w.Rec(waiting).VehicleProgress - w.Rec(arriving).VehicleProgress) * 100;
    }
    EXPECT_GE(gapOnEntry, 10.0f);
    EXPECT_EQ(w.Lane(0, 0).TotalActiveAIVehicles, 0);
    EXPECT_EQ(w.Lane(1, 0).TotalActiveAIVehicles, 2);
    w.ExpectCountsMatchLists();
}

// Lane 0 is refused while lane 1 or 3 is occupied, and lane 3 while lane 0 or 1 is; lane 2 may
// enter even with those three taken. Occupants stand at 0.5, equal to the span passed in, so one
// on the target lane itself does not refuse entry.
TEST(TrafficMovement, IntersectionEntryRules) {
    // Road 1 lanes: 0 straight and 1 left (wait for a clear intersection),
    // 2 right (nobody waits for it), 3 plain.
    struct Case {
        std::vector<int> occupied;
        int target;
        bool allowed;
    };
    const Case cases[] = {
        {{}, 0, true},   {{1}, 0, false},   {{3}, 0, false},  {{2}, 0, true},
        {{0}, 0, true},  // its own lane makes no spacing test
        {{0, 1, 3}, 2, true}, {{0}, 3, false}, {{1}, 3, false}, {{2}, 3, true}, {{3}, 3, true},
    };
    for (const Case& c : cases) {
        TrafficWorld w(trafficfix::Intersection());
        for (int lane : c.occupied) w.Occupy(1, lane, 0.5f);
        const AIVehicleLaneData probe(99, 1.0f, 1.0f, TrafficCalcMode::Near);
        EXPECT_EQ(w.mgr->CanJoinLane(w.Lane(1, c.target), probe, 0.5f, true), c.allowed)
            << "target " << c.target << ", occupied " << testing::PrintToString(c.occupied);
        // Closure overrides the lane rules, so targets allowed just above must now refuse. It
        // comes last because the road stays closed for the rest of this world.
        w.mgr->CloseIntersection(0);
        EXPECT_FALSE(w.mgr->CanJoinLane(w.Lane(1, c.target), probe, 0.5f, true));
    }
    // Whatever the lane's rule, nobody enters onto the start of a queue.
    for (int target : {0, 2, 3}) {
        TrafficWorld w(trafficfix::Intersection());
        // 0.2 lies within the first 0.5 of the lane, unlike the occupants above, so the target's
        // own queue now refuses entry.
        w.Occupy(1, target, 0.2f);
        const AIVehicleLaneData probe(99, 1.0f, 1.0f, TrafficCalcMode::Dormant);
        EXPECT_FALSE(w.mgr->CanJoinLane(w.Lane(1, target), probe, 0.5f, true)) << "target " << target;
    }
}

TEST(TrafficMovement, AVehicleWaitsForTheIntersectionToClear) {
    TrafficWorld w(trafficfix::Intersection());
    w.Watch({0, 0, 5000});
    const int id = w.Place(0, 0, 1.0f, 0.0f);
    w.Occupy(1, 1, 0.5f);  // someone turning left across
    w.Tick(100);
    EXPECT_EQ(w.Find(id).road, 0);
    // The list and its count are separate state and must be emptied together, or the lane would
    // still claim a vehicle.
    w.Lane(1, 1).ActiveAIVehicles.clear();
    w.Lane(1, 1).TotalActiveAIVehicles = 0;
    w.Tick();
    const auto at = w.Find(id);
    EXPECT_EQ(at.road, 1);
    EXPECT_EQ(at.lane, 0);
}

// Road 1 is intersection 0 and roads 0 and 2 are ordinary, so -1 closes {true, false, true} and 0
// closes only the middle one.
TEST(TrafficMovement, ClosingAndReopeningRoads) {
    struct Case {
        const char* what;
        std::function<void(TrafficLaneManager&)> act;
        std::vector<bool> closed;
    };
    const Case cases[] = {
        {"CloseIntersection(-1) closes every ordinary road", [](TrafficLaneManager& m) { m.CloseIntersection(-1); },
         {true, false, true}},
        {"CloseIntersection(0)", [](TrafficLaneManager& m) { m.CloseIntersection(0); }, {false, true, false}},
        {"CloseRoad(2)", [](TrafficLaneManager& m) { m.CloseRoad(2); }, {false, false, true}},
        {"ResetAllClosedRoads",
         [](TrafficLaneManager& m) {
             // Closing first gives the reset something to undo; on a fresh world the expected
             // result would hold even if it did nothing.
             m.CloseIntersection(-1);
             m.ResetAllClosedRoads();
         },
         {false, false, false}},
        {"SetActiveMap reopens",
         [](TrafficLaneManager& m) {
             m.CloseRoad(1);
             m.SetActiveMap(0);
         },
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficWorld w(trafficfix::Intersection());
        c.act(*w.mgr);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(w.Road(r).RoadClosed, c.closed[r]) << "road " << r;
    }
}

// While IsOnRoad is false the CarHandler runs the car and the lane record stands still. Once the
// player is far away the record takes over again, with the handler reset and the body kinematic.
TEST(TrafficMovement, AHitVehicleRejoinsItsLaneOnceNobodyIsNear) {
    struct Case {
        ActionWhenHit action;
        bool recordRunsOn;
    };
    // Neither runs on: a car driving itself back finds its place where it was hit.
    for (const Case c : {Case{ActionWhenHit::StopBecomePhysical, false}, Case{ActionWhenHit::SmartAIDynamicallyRejoin, false}}) {
        SCOPED_TRACE(static_cast<int>(c.action));
        TrafficWorld w(trafficfix::StraightLane(400), [&](TrafficLaneManager& m) { m.TrafficActionWhenHit = c.action; });
        const int id = w.Place(0, 0, 0.5f, 1.0f);
        // Five ticks take the vehicle from 200 m to about 201.5 m, so the player is alongside:
        // close enough for Near mode, but 6 m to the side and not in its way.
        w.Watch({203, 0, 6});
        w.Tick(5);
        VehicleTrafficData& v = w.Car(id);
        ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Near);
        // What a hit does to it: a free body off its lane.
        const float hitAt = w.Rec(id).VehicleProgress;
        v.IsOnRoad = false;
        v.VehicleRigidbody->isKinematic = false;
        v.VehicleRigidbody->useGravity = false;
        w.Tick(50);
        // In these 50 ticks a vehicle on its lane at full speed would go 15 m; here progress must
        // not pass the point of the hit.
        EXPECT_EQ(w.Rec(id).VehicleProgress > hitAt, c.recordRunsOn);
        EXPECT_GT(v.CarHandler->updateCalls, 0);
        EXPECT_GT(v.CarHandler->fixedUpdateCalls, 0);

        w.player->transform().SetPosition({203, 0, 300});
        const float resumeFrom = w.Rec(id).VehicleProgress;
        int frames = 0;
        while (!v.IsOnRoad && frames < 400) {
            w.Tick();
            ++frames;
        }
        ASSERT_TRUE(v.IsOnRoad) << "never put back";
        EXPECT_EQ(v.CarHandler->resetCalls, 1);
        EXPECT_TRUE(v.VehicleRigidbody->isKinematic);
        EXPECT_FALSE(v.VehicleRigidbody->useGravity);
        EXPECT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Dormant);
        EXPECT_EQ(v.VehicleObj->transform().position(), w.mgr->DespawnCarPosition);
        // A car that drives itself back may take a frame's step once put back.
        if (!c.recordRunsOn) EXPECT_NEAR(w.Rec(id).VehicleProgress, hitAt, 1e-3f);
        else EXPECT_GE(w.Rec(id).VehicleProgress, resumeFrom);
        const float before = w.Rec(id).VehicleProgress;
        w.Tick(10);
        EXPECT_GT(w.Rec(id).VehicleProgress, before);
    }
}

// One world serves all four distances, so the vehicle changes mode between cases and its count has
// to move along: the current mode holds 1 and the others 0.
TEST(TrafficMovement, GradingByDistanceSetsTheBodyAndKeepsTheCounters) {
    struct Case {
        float distance;
        int mode;
        bool interpolate, collisions;
    };
    const Case cases[] = {{20, 0, true, true}, {100, 1, false, true}, {170, 2, false, false}, {250, 3, false, false}};
    TrafficWorld w(trafficfix::StraightLane(600));
    const int id = w.Place(0, 0, 0.5f, 0.0f);  // 300 m along
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        w.Watch({300, 0, c.distance});
        AIVehicleLaneData& r = w.Rec(id);
        // Grading waits for this timer, so without the reset the mode of the previous case could
        // still stand after the tick.
        r.TimeUntilNextDistanceCheck = 0;
        w.Tick();
        EXPECT_EQ(r.CalculationMode, c.mode);
        const Rigidbody& body = *w.Car(id).VehicleRigidbody;
        EXPECT_EQ(body.interpolation == RigidbodyInterpolation::Interpolate, c.interpolate);
        EXPECT_EQ(body.detectCollisions, c.collisions);
        EXPECT_TRUE(body.isKinematic);
        const int counts[] = {w.mgr->CalcMode0Count, w.mgr->CalcMode1Count, w.mgr->CalcMode2Count, w.mgr->CalcMode3Count};
        for (int m = 0; m < 4; ++m) EXPECT_EQ(counts[m], m == c.mode ? 1 : 0) << "mode " << m;
        if (c.mode < 3) {
            EXPECT_NEAR(glm::distance(w.Car(id).VehicleObj->transform().position(), Vec3(300, 0, 0)), 0.0f, 0.5f);
        } else {
            EXPECT_EQ(w.Car(id).VehicleObj->transform().position(), w.mgr->DespawnCarPosition);
        }
    }
}

// A square loop of four 150 m roads, two lanes each way round, with the
// player at one corner: vehicles in every band circle for a minute.
TEST(TrafficMovement, VehiclesCircleALoopListedOnceAndNeverOnTopOfEachOther) {
    const Vec3 c[4] = {{0, 0, 0}, {150, 0, 0}, {150, 0, 150}, {0, 0, 150}};
    std::vector<RoadDef> roads;
    for (int r = 0; r < 4; ++r) {
        const Vec3 a = c[r], b = c[(r + 1) % 4];
        // The cross product with the up axis points into the square: the first road's direction
        // (1, 0, 0) gives (0, 0, 1), so its second lane runs at z = 3.5.
        const Vec3 side = glm::normalize(glm::cross(b - a, Vec3(0, 1, 0))) * 3.5f;
        // The modulo joins road 3 back to road 0. A lane lists both lanes of the next road, so
        // vehicles can change lanes at the corners.
        const int next = (r + 1) % 4;
        roads.push_back({-1,
                         {LaneDef(a, b, {}, {{next, 0}, {next, 1}}),
                          LaneDef(a + side, b + side, {}, {{next, 1}, {next, 0}})}});
    }
    TrafficWorld w(roads);
    for (int i = 0; i < 200 && w.mgr->TotalAIVehicles < 16; ++i) w.mgr->SpawnRandomTrafficVehicle(-1, -1);
    ASSERT_EQ(w.mgr->TotalAIVehicles, 16);
    w.Watch({-20, 0, -20});
    std::map<int, std::set<std::pair<int, int>>> lanesSeen;
    int closest = 1000;
    for (int f = 0; f < 3000; ++f) {
        w.Tick();
        std::set<int> listed;
        for (int r = 0; r < 4; ++r)
            for (int l = 0; l < 2; ++l) {
                const auto& recs = w.Lane(r, l).ActiveAIVehicles;
                ASSERT_EQ(w.Lane(r, l).TotalActiveAIVehicles, static_cast<int>(recs.size()));
                for (size_t a = 0; a < recs.size(); ++a) {
                    // The set spans the eight lanes of one frame, so a record left behind after a
                    // lane change shows as a second insert. The size check after the loops catches
                    // the opposite, a vehicle dropped from both lanes.
                    EXPECT_TRUE(listed.insert(recs[a].VehicleID).second) << "vehicle listed twice";
                    lanesSeen[recs[a].VehicleID].insert({r, l});
                    for (size_t b = a + 1; b < recs.size(); ++b) {
                        // The cast drops the fraction, so 4.9 m becomes 4 and fails the limit of
                        // 5. Vehicles on different lanes are not compared and may be level with
                        // each other.
                        const int gap =
                            static_cast<int>(std::fabs(recs[a].VehicleProgress - recs[b].VehicleProgress) * 150);
                        closest = std::min(closest, gap);
                    }
                }
            }
        ASSERT_EQ(listed.size(), 16u);
    }
    EXPECT_GE(closest, 5) << "two vehicles closer than a car length on one lane";
    // A 150 m road takes 10 s at full speed, so a minute allows about six. Asking for four
    // different lanes leaves room for waiting but exposes a stuck vehicle.
    for (auto& [id, seen] : lanesSeen) EXPECT_GE(seen.size(), 4u) << "vehicle " << id;
}

}  // namespace
