// The traffic manager's set-up, spawning, per-frame and per-step loops and
// despawn, and the start-up of traffic in the driving scene.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "TrafficFixture.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/prefs/Prefs.h"
#include "traffic/TrafficQUEB.h"

using namespace cv;
using namespace traffic;
using trafficfix::RoadDef;
using trafficfix::TrafficWorld;

namespace {

// Counts physics steps, to compare with the calls the manager hands out.
class StepCounter : public Component {
public:
    int steps = 0;
    void FixedUpdate() override { ++steps; }
};

// A reference tests false once its object is destroyed, so a list copied before a despawn keeps
// its length while this count falls.
int Alive(const std::vector<ObjectRef>& cars) {
    int n = 0;
    for (auto& c : cars) n += c ? 1 : 0;
    return n;
}

TEST(TrafficManager, FirstManagerIsTheInstanceAndOwnsAQuietSparkPool) {
    TrafficWorld w(trafficfix::StraightLane());
    EXPECT_EQ(TrafficLaneManager::Instance.get(), w.mgr);
    ASSERT_EQ(w.mgr->SparkPool.size(), 5u);
    for (auto& s : w.mgr->SparkPool) {
        ASSERT_TRUE(s.Particle);
        EXPECT_FALSE(s.Particle->isPlaying());
        EXPECT_EQ(s.Obj->transform().position(), Vec3(0));
    }
    // A second manager runs on its own lists and leaves Instance alone.
    GameObject* other = w.engine->CreateObject("SecondManager");
    // Added while the first manager still lives, so Instance is already taken and must stay as it
    // is.
    other->AddComponent<TrafficLaneManager>();
    EXPECT_EQ(TrafficLaneManager::Instance.get(), w.mgr);
    // The tick carries out the destruction. Instance must then read as empty: the second manager
    // is still alive but does not move up into its place.
    Destroy(w.managerObj);
    w.Tick();
    EXPECT_FALSE(TrafficLaneManager::Instance);
}

TEST(TrafficManager, SixSparksReuseTheFiveEffectsInTurn) {
    TrafficWorld w(trafficfix::StraightLane());
    std::vector<int> used;
    for (int i = 0; i < 6; ++i) {
        // Read before the call, because ActivateSparkAt uses the slot SparkID points to and then
        // advances it.
        const int before = w.mgr->SparkID;
        w.mgr->ActivateSparkAt({static_cast<float>(i), 1, 0});
        used.push_back(before);
        const SparkData& s = w.mgr->SparkPool[before];
        EXPECT_EQ(s.Obj->transform().position(), Vec3(static_cast<float>(i), 1, 0));
        EXPECT_TRUE(s.Particle->isPlaying());
    }
    // After slot 4 the index wraps: the sixth spark takes slot 0 again, which leaves SparkID at 1.
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(w.mgr->SparkID, 1);
}

TEST(TrafficManager, MonitoredTransformsAreCountedPerEntry) {
    TrafficWorld w(trafficfix::StraightLane());
    Transform* t = &w.player->transform();
    // Adding the same transform twice makes two entries and a count of 2. A single removal takes
    // out both, so the list and its cached count drop to 0 together.
    w.mgr->AddMonitoredTransform(t);
    w.mgr->AddMonitoredTransform(t);
    EXPECT_EQ(w.mgr->CachedTrafficMonitoredTransformCount, 2);
    w.mgr->RemoveMonitoredTransform(t);
    EXPECT_TRUE(w.mgr->TrafficMonitoredTransforms.empty());
    EXPECT_EQ(w.mgr->CachedTrafficMonitoredTransformCount, 0);
    w.mgr->AddMonitoredTransform(t);
    w.mgr->AddMonitoredTransform(&w.managerObj->transform());
    w.mgr->ClearMonitoredTransforms();
    EXPECT_TRUE(w.mgr->TrafficMonitoredTransforms.empty());
    EXPECT_EQ(w.mgr->CachedTrafficMonitoredTransformCount, 0);
}

TEST(TrafficManager, SpawnPutsOneSetUpVehicleOnTheLane) {
    for (ActionWhenFar far : {ActionWhenFar::MoveInactiveUnderground, ActionWhenFar::DisableGameObject}) {
        SCOPED_TRACE(static_cast<int>(far));
        TrafficWorld w({{-1, {{{0, 0, 0}, {0, 0, -300}}}}},
                       [far](TrafficLaneManager& m) { m.TrafficActionWhenFar = far; });
        // The lane starts at the origin, so the player is 500 m from it. That is well outside the
        // 100 m within which a spawn is refused, and on an empty lane the single request below has
        // no neighbour to clash with.
        w.Watch({0, 0, 500});
        w.mgr->SpawnRandomTrafficVehicle(0, 0);
        ASSERT_EQ(w.mgr->TotalAIVehicles, 1);
        ASSERT_EQ(w.mgr->CarObjects.size(), 1u);
        const TrafficLaneData& lane = w.Lane(0, 0);
        ASSERT_EQ(lane.ActiveAIVehicles.size(), 1u);
        EXPECT_EQ(lane.TotalActiveAIVehicles, 1);
        const AIVehicleLaneData& r = lane.ActiveAIVehicles[0];
        EXPECT_EQ(r.VehicleID, 0);
        EXPECT_EQ(r.VehicleSpeed, 1.0f);
        EXPECT_GE(r.VehicleProgress, 0.0f);
        EXPECT_LE(r.VehicleProgress, 1.0f);
        // Graded at once: 500 m from the player is dormant, and the distance
        // timer is left for the first movement step.
        EXPECT_EQ(r.CalculationMode, TrafficCalcMode::Dormant);
        EXPECT_EQ(r.TimeUntilNextDistanceCheck, 0.0f);
        EXPECT_EQ(w.mgr->CalcMode3Count, 1);

        VehicleTrafficData& v = w.Car(0);
        GameObject* car = v.VehicleObj.get();
        ASSERT_TRUE(car);
        EXPECT_FALSE(car->isTemplate());
        // The template's references have to be carried over to the copy. The body, wheels, horn
        // and handler are each checked against the spawned car, since a reference still pointing
        // into the template would move or sound the wrong object.
        ASSERT_TRUE(v.VehicleRigidbody);
        EXPECT_EQ(v.VehicleRigidbody->gameObject(), car);
        // The template's body weighs 1200, and 1200 / 6 = 200.
        EXPECT_FLOAT_EQ(v.VehicleRigidbody->mass, 200.0f);  // a sixth with the default player mass
        EXPECT_FALSE(v.VehicleRigidbody->detectCollisions);
        EXPECT_TRUE(v.VehicleRigidbody->isKinematic);
        ASSERT_EQ(v.Wheels.size(), 4u);
        EXPECT_EQ(v.Wheels[0]->transform().parent(), &car->transform());
        ASSERT_TRUE(v.HornAudio);
        EXPECT_EQ(v.HornAudio->gameObject(), car);
        ASSERT_TRUE(v.CarHandler);
        EXPECT_EQ(v.CarHandler->SelfVehicleData.get(), &v);
        EXPECT_EQ(v.CarHandler->SelfRigidbody.get(), v.VehicleRigidbody.get());
        EXPECT_EQ(v.CarHandler->HazardsDisabledTrasform->transform().parent(), &car->transform());
        // This is the local position that BuildCarTemplate gives HazardLightsOff, so the handler
        // has to pick it up from there.
        EXPECT_EQ(v.CarHandler->HazardsActivePos, Vec3(0, 0.8f, 2.1f));

        // Facing down the lane (-Z); parked, or left at the lane start.
        EXPECT_NEAR(glm::dot(car->transform().forward(), Vec3(0, 0, -1)), 1.0f, 1e-4f);
        // With DisableGameObject the body stays at the lane start, the origin, whatever progress
        // the record was given. Only the record says where along the lane the vehicle is.
        const Vec3 expected = far == ActionWhenFar::MoveInactiveUnderground ? w.mgr->DespawnCarPosition : Vec3(0);
        EXPECT_EQ(car->transform().position(), expected);
    }
}

TEST(TrafficManager, SpawnRefusalsLeaveEverythingUnchanged) {
    struct Case {
        const char* what;
        int road;
        Vec3 player;
        bool spawns;
    };
    // In the first case the player is 5 km away, so only the road being an intersection piece can
    // cause the refusal. The other two sit on either side of the 100 m limit around road 0, which
    // starts at the origin.
    const Case cases[] = {
        {"intersection piece", 1, {0, 0, 5000}, false},
        {"lane start 99 m from the player", 0, {-99, 0, 0}, false},
        {"lane start 101 m from the player", 0, {-101, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficWorld w(trafficfix::Intersection());
        w.Watch(c.player);
        for (int i = 0; i < 20; ++i) w.mgr->SpawnRandomTrafficVehicle(c.road, 0);
        // Twenty requests may place several vehicles on the 100 m lane, so the test asks only
        // whether there are some or none.
        EXPECT_EQ(w.mgr->TotalAIVehicles > 0, c.spawns);
        // Holds for refusals too: a refused request must not leave an entry in CarObjects that the
        // total does not count.
        EXPECT_EQ(w.mgr->CarObjects.size(), static_cast<size_t>(w.mgr->TotalAIVehicles));
        if (!c.spawns) {
            EXPECT_TRUE(w.Lane(c.road, 0).ActiveAIVehicles.empty());
        }
    }
}

TEST(TrafficManager, SpawnKeepsTheSpacingAndNeedsAMap) {
    TrafficWorld w(trafficfix::StraightLane(200));
    // Passing -1 leaves the choice of road and lane to the manager; here there is just one lane to
    // choose. Nobody is watched, so only the spacing rule can turn a request down, and 300
    // requests are plenty to crowd the lane.
    for (int i = 0; i < 300; ++i) w.mgr->SpawnRandomTrafficVehicle(-1, -1);
    const auto& recs = w.Lane(0, 0).ActiveAIVehicles;
    ASSERT_GT(recs.size(), 5u);
    EXPECT_EQ(w.mgr->TotalAIVehicles, static_cast<int>(recs.size()));
    // Compares every pair, so the order of the list does not matter. Vehicles must be at least 10
    // m apart, a progress difference of 0.05 on this 200 m lane; the bound of 9.999 allows for
    // rounding.
    for (size_t a = 0; a < recs.size(); ++a)
        for (size_t b = a + 1; b < recs.size(); ++b)
            EXPECT_GE(std::fabs(recs[a].VehicleProgress - recs[b].VehicleProgress) * 200.0f, 9.999f);

    LogCapture log;
    // Index and pointer are cleared together to give the state of a manager with no map activated.
    w.mgr->CachedActiveMap = -1;
    w.mgr->ActiveMapTrafficData = nullptr;
    const int before = w.mgr->TotalAIVehicles;
    w.mgr->SpawnRandomTrafficVehicle(-1, -1);
    EXPECT_EQ(w.mgr->TotalAIVehicles, before);
    EXPECT_TRUE(log.contains("no traffic map is active"));
    // The fixture adds a single map, index 0. A refused index is logged and leaves CachedActiveMap
    // at -1.
    w.mgr->SetActiveMap(3);
    EXPECT_TRUE(log.contains("there is no traffic map 3"));
    EXPECT_EQ(w.mgr->CachedActiveMap, -1);
}

TEST(TrafficManager, WithNobodyWatchedTrafficStandsStill) {
    TrafficWorld w(trafficfix::StraightLane(300),
                   [](TrafficLaneManager& m) { m.TrafficActionWhenFar = ActionWhenFar::DisableGameObject; });
    w.mgr->SpawnRandomTrafficVehicle(0, 0);
    ASSERT_EQ(w.mgr->TotalAIVehicles, 1);
    const float progress = w.Rec(0).VehicleProgress;
    // Fifty frames of 0.02 s make one second, in which a vehicle at full speed would cover 15 m.
    // With no monitored transform even the record stays put.
    w.Tick(50);
    EXPECT_EQ(w.Rec(0).VehicleProgress, progress);
    // DisableGameObject leaves the body at the lane start, so the origin is expected here and not
    // the parking position.
    EXPECT_EQ(w.Car(0).VehicleObj->transform().position(), Vec3(0));
    EXPECT_EQ(w.Car(0).CarHandler->updateCalls, 0);
}

TEST(TrafficManager, OnRailsVehiclesEaseTowardTheirTarget) {
    TrafficWorld w(trafficfix::StraightLane(300));
    const int id = w.Place(0, 0, 1.0f, 0.0f);  // standing at a dead end: nothing moves its target
    w.Watch({300, 0, 6});
    w.Tick();
    VehicleTrafficData& v = w.Car(id);
    Transform& t = v.VehicleObj->transform();
    // Back from the parking place in one step.
    EXPECT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Near);
    EXPECT_EQ(t.position(), Vec3(300, 0, 0));

    // Puts the target 30 m behind the car. One frame covers at most 15 m/s * 0.02 s = 0.3 m, so
    // the car should reach x = 299.7 and not jump.
    v.LastTargetPosition = {270, 0, 0};
    w.Tick();
    EXPECT_NEAR(t.position().x, 300 - 15 * TrafficWorld::kDt, 1e-3f);
    // During a lane change the offset is added to the target, so the car heads for (270, 0, 3).
    // From x = 299.7 that is about 29.85 m, just within the 30 m that 100 frames allow.
    v.IsChangingLane = true;
    v.LaneChangePositionOffset = {0, 0, 3};
    w.Tick(100);
    EXPECT_NEAR(glm::distance(t.position(), Vec3(270, 0, 3)), 0.0f, 1e-3f);
    // A free body is left to physics.
    v.IsOnRoad = false;
    v.LastTargetPosition = {200, 0, 0};
    w.Tick(5);
    EXPECT_NEAR(t.position().x, 270, 1e-3f);
}

TEST(TrafficManager, EachPhysicsStepServesTheVehiclesOffTheRoad) {
    struct Case {
        bool shortRoads;
        int expectedCalls;  // -1: one per step
    };
    for (const Case c : {Case{false, -1}, Case{true, 0}}) {
        SCOPED_TRACE(c.shortRoads);
        TrafficWorld w(trafficfix::StraightLane(600), [&](TrafficLaneManager& m) { m.ShortRoadOptimization = c.shortRoads; });
        auto* steps = w.engine->CreateObject("Steps")->AddComponent<StepCounter>();
        // Being first in the lane's list, it also shows that a dormant entry does not end the loop
        // before the vehicles behind it are served.
        const int dormant = w.Place(0, 0, 0.1f, 0.0f);  // listed first, 480 m from the player
        const int free = w.Place(0, 0, 0.9f, 0.0f);
        const int railed = w.Place(0, 0, 0.95f, 0.0f);
        w.Watch({540, 0, 6});
        w.Tick();
        ASSERT_EQ(w.Rec(dormant).CalculationMode, TrafficCalcMode::Dormant);
        // The modes run from Near, 0, to Dormant, 3, so this accepts any band that is still awake.
        ASSERT_LE(w.Rec(free).CalculationMode, TrafficCalcMode::Far);
        w.Car(free).IsOnRoad = false;
        w.Car(railed).IsOnRoad = false;
        w.Car(railed).IsAllowedOffRoadMovement = true;  // still eased, not driven
        // Steps taken during set-up are dropped. The free vehicle was still on the road then and
        // had no calls to match them.
        steps->steps = 0;
        w.Tick(20);
        // The calls are compared with counted physics steps, not with the 20 frames, so the test
        // does not depend on how many steps a frame holds.
        const int expected = c.expectedCalls < 0 ? steps->steps : c.expectedCalls;
        // Without this, a run with no physics steps would pass as 0 equal to 0.
        EXPECT_GT(steps->steps, 0);
        EXPECT_EQ(w.Car(free).CarHandler->fixedUpdateCalls, expected);
        EXPECT_EQ(w.Car(railed).CarHandler->fixedUpdateCalls, 0);
        EXPECT_EQ(w.Car(dormant).CarHandler->fixedUpdateCalls, 0);
    }
}

TEST(TrafficManager, ProbeBudgetFollowsTheVehiclesThatMayProbe) {
    struct Case {
        int near, mid, far, tier, budget;
    };
    // On tier 1 the budgets fit one probe per five vehicles, rounded up: 3 give 1 and 11 give 3.
    // The 5 + 5 + 1 case shows that all three awake bands count, as ten alone would give 2. On
    // tier 0 the same 11 vehicles get only 2.
    const Case cases[] = {{3, 0, 0, 1, 1}, {11, 0, 0, 1, 3}, {5, 5, 1, 1, 3}, {11, 0, 0, 0, 2}, {0, 0, 20, 0, 4}, {0, 0, 0, 1, 0}};
    TrafficWorld w(trafficfix::StraightLane(300));
    w.Place(0, 0, 0.5f, 0.0f);
    w.Watch({150, 0, 5000});  // the one real vehicle stays dormant and moves no counter
    w.Tick();
    for (const Case& c : cases) {
        // The counters are overwritten by hand, and the next tick derives the budget from them and
        // the tier. No probe is spent, because the only real vehicle is dormant.
        w.mgr->CalcMode0Count = c.near;
        w.mgr->CalcMode1Count = c.mid;
        w.mgr->CalcMode2Count = c.far;
        w.mgr->CachedGraphicsTier = c.tier;
        w.Tick();
        EXPECT_EQ(w.mgr->MaxRaycastsPerFrame, c.budget) << c.near << " " << c.mid << " " << c.far << " tier " << c.tier;
        EXPECT_EQ(w.mgr->RaycastsThisFrame, 0);
    }
}

TEST(TrafficManager, DespawnRemovesTwentyVehiclesAFrameAfterTheFirst) {
    TrafficWorld w({{-1,
                     {{{0, 0, 0}, {1000, 0, 0}},
                      {{0, 0, 4}, {1000, 0, 4}},
                      {{0, 0, 8}, {1000, 0, 8}},
                      {{0, 0, 12}, {1000, 0, 12}}}}});
    // Many requests fail on spacing as the lanes fill, so the loop has a generous cap and the
    // assertion below confirms that 45 was reached.
    for (int i = 0; i < 2000 && w.mgr->TotalAIVehicles < 45; ++i) w.mgr->SpawnRandomTrafficVehicle(0, -1);
    ASSERT_EQ(w.mgr->TotalAIVehicles, 45);
    w.Watch({500, 0, 6});
    w.Tick();
    // The despawn empties CarObjects, so separate references are kept to see when each body really
    // goes.
    std::vector<ObjectRef> cars;
    for (auto& v : w.mgr->CarObjects) cars.push_back(v->VehicleObj);

    // Asked from inside a frame, as a button or script would.
    w.mgr->Invoke([&] { w.mgr->DespawnAllTraffic(); }, 0.0f);
    std::vector<int> alive;
    for (int f = 0; f < 5; ++f) {
        w.Tick();
        alive.push_back(Alive(cars));
        if (f == 0) {
            // The total drops to zero at once, although 44 bodies are still waiting to be
            // destroyed. IsDespawning, not the total, tells whether the old traffic is gone.
            EXPECT_EQ(w.mgr->TotalAIVehicles, 0);
            EXPECT_FALSE(cars[0]);
            EXPECT_TRUE(cars[1]);
            // No new traffic while the old is still being taken away.
            EXPECT_TRUE(w.mgr->IsDespawning());
            for (int i = 0; i < 20; ++i) w.mgr->SpawnRandomTrafficVehicle(0, -1);
            EXPECT_EQ(w.mgr->TotalAIVehicles, 0);
        }
    }
    // From 45 vehicles the first frame takes 1, the next two take 20 each and the fourth takes the
    // last 4; the fifth finds nothing left.
    EXPECT_EQ(alive, (std::vector<int>{44, 24, 4, 0, 0}));
    EXPECT_TRUE(w.mgr->CarObjects.empty());
    for (auto& lane : w.Road(0).Lanes) {
        EXPECT_TRUE(lane.ActiveAIVehicles.empty());
        EXPECT_EQ(lane.TotalActiveAIVehicles, 0);
    }
    EXPECT_EQ(w.mgr->CalcMode0Count + w.mgr->CalcMode1Count + w.mgr->CalcMode2Count + w.mgr->CalcMode3Count, 0);

    // And traffic may start again.
    w.mgr->ClearMonitoredTransforms();
    w.mgr->SpawnRandomTrafficVehicle(0, 0);
    EXPECT_EQ(w.mgr->TotalAIVehicles, 1);
    // Numbering starts again at 0, because IDs index CarObjects and that list was emptied.
    EXPECT_EQ(w.Rec(0).VehicleID, 0);
}

TEST(TrafficManager, DespawnWithoutAMapOrTrafficDoesNothing) {
    TrafficWorld w(trafficfix::StraightLane(300));
    // The removal runs as an engine task over several frames, so an unchanged task count shows
    // that none was started. It is compared with a count taken beforehand, so tasks from set-up do
    // not matter.
    const size_t tasks = w.engine->runningTaskCount();
    w.mgr->DespawnAllTraffic();  // no traffic yet
    EXPECT_EQ(w.engine->runningTaskCount(), tasks);
    w.mgr->SpawnRandomTrafficVehicle(0, 0);
    // Only the index is cleared and the map pointer stays, so the refusal has to come from the
    // index.
    w.mgr->CachedActiveMap = -1;  // as before any map was activated
    w.mgr->DespawnAllTraffic();
    EXPECT_EQ(w.engine->runningTaskCount(), tasks);
    EXPECT_EQ(w.mgr->TotalAIVehicles, 1);
}

// ------------------------------------------------------------- start-up

// Parallel lanes along +X starting at x = startX, 10 m apart.
std::vector<RoadDef> Parallel(int count, float startX) {
    // Each road holds a single 300 m lane and has intersection -1, so spawning is allowed on it.
    std::vector<RoadDef> roads;
    for (int i = 0; i < count; ++i) {
        const float z = 10.0f * static_cast<float>(i);
        roads.push_back({-1, {{{startX, 0, z}, {startX + 300, 0, z}}}});
    }
    return roads;
}

struct StartUp {
    explicit StartUp(const std::vector<RoadDef>& roads) : w(roads) {
        cars[0] = w.engine->CreateObject("Car0");
        cars[1] = w.engine->CreateObject("Car1");
        // Car1 keeps its place at the origin while Car0 is moved 2 km off. If the wrong car were
        // watched, lanes that start near the origin would wrongly have room for traffic.
        cars[0]->transform().SetPosition({0, 0, 2000});
    }
    TrafficQUEB* Start(int current) {
        // The stored vehicle and playerArray must both be in place before the tick, in which the
        // start-up picks the car and spawns the traffic.
        Prefs::SetInt("CurrentVehicle", current);
        auto* queb = w.engine->CreateObject("TrafficQUEB")->AddComponent<TrafficQUEB>();
        queb->playerArray = {cars[0], cars[1]};
        w.Tick();
        // Stored preferences outlive this world, so the key is removed to keep it from reaching
        // other tests.
        Prefs::DeleteKey("CurrentVehicle");
        return queb;
    }
    TrafficWorld w;
    GameObject* cars[2];
};

TEST(TrafficStartUp, SpawnsAroundTheCurrentCar) {
    // Every lane starts at least 200 m from Car1, so the 100 m rule refuses none of them.
    StartUp s(Parallel(30, 200));
    TrafficQUEB* queb = s.Start(1);
    EXPECT_EQ(queb->Player.get(), s.cars[1]);
    EXPECT_EQ(s.w.mgr->CachedActiveMap, 0);
    ASSERT_EQ(s.w.mgr->TrafficMonitoredTransforms.size(), 1u);
    // Only the current car is watched; the other entry of playerArray plays no part.
    EXPECT_EQ(s.w.mgr->TrafficMonitoredTransforms[0].get(), s.cars[1]);
    EXPECT_EQ(s.w.mgr->TotalAIVehicles, 24);
}

TEST(TrafficStartUp, AMapWithoutRoomEndsTheStartUpWithAMessage) {
    // The lanes start at x = 20 and z = 0, 10 and 20, the farthest about 28 m from the car, so
    // every request is refused.
    StartUp s(Parallel(3, 20));  // every lane starts within 100 m of the car
    LogCapture log;
    s.Start(1);
    EXPECT_EQ(s.w.mgr->TotalAIVehicles, 0);
    // The start-up has to give up after a fixed number of requests, here 1200, or 50 for each of
    // the 24 wanted vehicles; otherwise a map like this would keep it trying forever.
    EXPECT_TRUE(log.contains("only 0 of 24 traffic vehicles found room after 1200 spawn requests"));
}

TEST(TrafficStartUp, NoCarForTheStoredVehicleStartsNoTraffic) {
    StartUp s(Parallel(30, 200));
    LogCapture log;
    // playerArray has two entries, so index 5 is out of range. The start-up must stop before it
    // watches or spawns anything.
    s.Start(5);
    EXPECT_TRUE(log.contains("no car for vehicle 5 in playerArray"));
    EXPECT_EQ(s.w.mgr->TotalAIVehicles, 0);
    EXPECT_EQ(s.w.mgr->CachedTrafficMonitoredTransformCount, 0);
}

}  // namespace
