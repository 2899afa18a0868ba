// Grading traffic by distance and gluing it to the road: the bands and what
// each does to the body, parking and the way back, the ground probe with its
// budget and switches, and what a dormant vehicle is spared.
#include <gtest/gtest.h>

#include <cmath>

#include "TrafficFixture.h"
#include "platform/physics/Collider.h"

using namespace cv;
using namespace traffic;
using trafficfix::TrafficWorld;

namespace {

constexpr float kDt = TrafficWorld::kDt;
constexpr int kRoadLayer = 8;

// A flat road slab on the road layer whose top is at `top`, optionally
// tilted about the lane's direction (+X).
GameObject* RoadSlab(TrafficWorld& w, float top, float rollDegrees = 0) {
    GameObject* road = w.engine->CreateObject("Road");
    road->layer = kRoadLayer;
    road->transform().SetPosition({300, top - 0.5f, 0});
    road->transform().SetRotation(math::Euler(rollDegrees, 0, 0) * Quat(1, 0, 0, 0));
    road->AddComponent<BoxCollider>()->size = {700, 1, 40};
    w.Tick();  // the slab joins the physics world
    return road;
}

void UseRoadLayer(TrafficLaneManager& m) { m.RoadLayer = 1u << kRoadLayer; }

TEST(TrafficLevelOfDetail, ParkedBeyond200MetresAndBackOnTheLaneInOneStep) {
    TrafficWorld w(trafficfix::StraightLane(600), UseRoadLayer);
    const int id = w.Place(0, 0, 0.5f, 1.0f);  // 300 m along, driving on
    w.Watch({300, 0, 20});
    w.Tick(10);
    ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Near);
    Transform& t = w.Car(id).VehicleObj->transform();

    w.player->transform().SetPosition({300, 0, 260});
    for (int f = 0; f < 300 && w.Rec(id).CalculationMode != TrafficCalcMode::Dormant; ++f) w.Tick();
    ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Dormant);
    EXPECT_EQ(t.position(), w.mgr->DespawnCarPosition);

    // Into the far band: every frame the car is either still parked or on
    // its lane, never somewhere between.
    w.player->transform().SetPosition({300, 0, 170});
    bool back = false;
    for (int f = 0; f < 60 && !back; ++f) {
        w.Tick();
        const Vec3 at = t.position();
        if (at == w.mgr->DespawnCarPosition) continue;
        back = true;
        EXPECT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Far);
        EXPECT_NEAR(at.z, 0.0f, 1e-3f);
        EXPECT_NEAR(at.y, 0.0f, 1e-3f);
        const float along = w.Rec(id).VehicleProgress * 600.0f;
        EXPECT_NEAR(at.x, along, 15.0f * kDt + 0.5f);
    }
    EXPECT_TRUE(back) << "never left the parking place";
}

TEST(TrafficLevelOfDetail, BandsShrinkOnTheLowestGraphicsTier) {
    struct Case {
        int tier;
        float distance;
        int mode;
    };
    const Case cases[] = {{1, 31, 0}, {1, 32, 1}, {1, 141, 1}, {1, 142, 2}, {1, 199, 2}, {1, 201, 3},
                          {0, 18, 0}, {0, 18.5f, 1}, {0, 81, 1}, {0, 82, 2}, {0, 115, 2}, {0, 116, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tier " << c.tier << " at " << c.distance << " m");
        TrafficWorld w(trafficfix::StraightLane(600));
        w.mgr->CachedGraphicsTier = c.tier;
        const int id = w.Place(0, 0, 0.5f, 0.0f);
        w.Watch({300, 0, c.distance});
        w.Tick();
        EXPECT_EQ(w.Rec(id).CalculationMode, c.mode);
        const int counts[] = {w.mgr->CalcMode0Count, w.mgr->CalcMode1Count, w.mgr->CalcMode2Count, w.mgr->CalcMode3Count};
        for (int m = 0; m < 4; ++m) EXPECT_EQ(counts[m], m == c.mode ? 1 : 0);
    }
}

TEST(TrafficLevelOfDetail, AnEvaluationInTheSameBandChangesNothing) {
    struct Case {
        float distance;
        int mode;
    };
    for (const Case c : {Case{20, 0}, Case{100, 1}, Case{170, 2}, Case{300, 3}}) {
        SCOPED_TRACE(c.distance);
        TrafficWorld w(trafficfix::StraightLane(600));
        const int id = w.Place(0, 0, 0.5f, 0.0f);
        w.Watch({300, 0, c.distance});
        w.Tick();
        ASSERT_EQ(w.Rec(id).CalculationMode, c.mode);
        // Settings no band would choose, to see whether anything touches them.
        Rigidbody& body = *w.Car(id).VehicleRigidbody;
        body.interpolation = RigidbodyInterpolation::Interpolate;
        body.detectCollisions = true;
        body.useGravity = true;
        w.Car(id).CarHandler->CacheIsWheelColliderActive = true;
        const int counts[] = {w.mgr->CalcMode0Count, w.mgr->CalcMode1Count, w.mgr->CalcMode2Count, w.mgr->CalcMode3Count};
        w.Rec(id).TimeUntilNextDistanceCheck = 0;
        w.Tick();
        EXPECT_EQ(w.Rec(id).CalculationMode, c.mode);
        EXPECT_EQ(body.interpolation, RigidbodyInterpolation::Interpolate);
        EXPECT_TRUE(body.detectCollisions);
        EXPECT_TRUE(body.useGravity);
        EXPECT_TRUE(w.Car(id).CarHandler->CacheIsWheelColliderActive);
        const int after[] = {w.mgr->CalcMode0Count, w.mgr->CalcMode1Count, w.mgr->CalcMode2Count, w.mgr->CalcMode3Count};
        for (int m = 0; m < 4; ++m) EXPECT_EQ(after[m], counts[m]);
    }
}

TEST(TrafficLevelOfDetail, TheHeightComesFromTheRoadEasedAndTheCarStandsOnItsSlope) {
    TrafficWorld w(trafficfix::StraightLane(600), UseRoadLayer);
    GameObject* road = RoadSlab(w, 0.4f, 6.0f);  // banked 6 degrees across the lane
    const int id = w.Place(0, 0, 0.5f, 1.0f);
    w.Watch({300, 0, 20});
    w.Tick();
    VehicleTrafficData& v = w.Car(id);
    // The grading's forced probe takes the road height at once.
    ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Near);
    EXPECT_NEAR(v.RaycastYPoint, 0.4f, 0.02f);
    EXPECT_FLOAT_EQ(v.LastYPoint, v.RaycastYPoint);
    EXPECT_NEAR(v.LastYBezierPos, 0.0f, 1e-4f);
    w.Tick(30);
    const Transform& t = v.VehicleObj->transform();
    EXPECT_NEAR(t.position().y, v.RaycastYPoint, 0.02f);
    EXPECT_NEAR(glm::dot(t.up(), road->transform().up()), 1.0f, 1e-3f);
    EXPECT_NEAR(glm::dot(t.forward(), Vec3(1, 0, 0)), 1.0f, 1e-3f);

    // The road drops by a metre: the height follows over a few frames,
    // neither at once nor never.
    road->transform().SetPosition(road->transform().position() - Vec3(0, 1, 0));
    w.Tick(2);
    const float y = v.LastTargetPosition.y;
    EXPECT_LT(y, 0.4f - 0.05f);
    EXPECT_GT(y, -0.6f + 0.02f);
    w.Tick(30);
    EXPECT_NEAR(v.LastTargetPosition.y, v.RaycastYPoint, 0.02f);
    EXPECT_NEAR(v.RaycastYPoint, -0.6f, 0.05f);
}

TEST(TrafficLevelOfDetail, ProbeSwitches) {
    // NeverRaycast: the curve's height exactly and no probe at all.
    {
        TrafficWorld w({{-1, {{{0, 0, 0}, {600, 30, 0}}}}}, [](TrafficLaneManager& m) {
            UseRoadLayer(m);
            m.NeverRaycast = true;
        });
        RoadSlab(w, 2.0f);
        const int id = w.Place(0, 0, 0.5f, 1.0f);
        w.Watch({300, 15, 20});
        for (int f = 0; f < 40; ++f) {
            w.Tick();
            EXPECT_EQ(w.mgr->RaycastsThisFrame, 0);
        }
        VehicleTrafficData& v = w.Car(id);
        const float progress = w.Rec(id).VehicleProgress;
        EXPECT_NEAR(v.LastTargetPosition.y, 30.0f * progress, 0.05f);
        EXPECT_EQ(v.LastYBezierPos, 0.0f);
        EXPECT_EQ(v.RaycastYPoint, 0.0f);
    }
    // OnlyRaycastWhenActivated: a probe when the mode changes, none between.
    {
        TrafficWorld w(trafficfix::StraightLane(600), [](TrafficLaneManager& m) {
            UseRoadLayer(m);
            m.OnlyRaycastWhenActivated = true;
        });
        GameObject* road = RoadSlab(w, 1.0f);
        const int id = w.Place(0, 0, 0.5f, 1.0f);
        w.Watch({300, 0, 100});
        w.Tick();
        VehicleTrafficData& v = w.Car(id);
        ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Mid);
        EXPECT_NEAR(v.LastYPoint, 1.0f, 0.02f);
        road->transform().SetPosition(road->transform().position() + Vec3(0, 2, 0));
        int probes = 0;
        for (int f = 0; f < 40; ++f) {
            w.Tick();
            probes += w.mgr->RaycastsThisFrame;
        }
        EXPECT_EQ(probes, 0);
        EXPECT_NEAR(v.LastYPoint, 1.0f, 0.02f);  // eased toward the last probed height
        w.player->transform().SetPosition(w.Car(id).VehicleObj->transform().position() + Vec3(0, 0, 10));
        for (int f = 0; f < 10 && w.Rec(id).CalculationMode != TrafficCalcMode::Near; ++f) w.Tick();
        ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Near);
        EXPECT_NEAR(v.RaycastYPoint, 3.0f, 0.02f);
    }
    // Probes that never hit: the height drifts to 0, away from the lane.
    {
        TrafficWorld w({{-1, {{{0, 5, 0}, {600, 5, 0}}}}}, UseRoadLayer);
        const int id = w.Place(0, 0, 0.5f, 1.0f);
        w.Watch({300, 5, 20});
        w.Tick(60);
        EXPECT_NEAR(w.Car(id).VehicleObj->transform().position().y, 0.0f, 1e-3f);
        EXPECT_EQ(w.Car(id).RaycastUpVector, Vec3(0));
        EXPECT_GT(w.Car(id).TimeSinceLastValidRaycast, 1.0f);
    }
}

TEST(TrafficLevelOfDetail, TheProbeBudgetHoldsAndStaleProbesStillGetTheirTurn) {
    // Fifty mid-band vehicles on parallel lanes over one road slab: a budget
    // of ten probes a frame, every vehicle wanting one every second frame.
    std::vector<trafficfix::RoadDef> roads;
    for (int i = 0; i < 50; ++i) {
        const float z = 100.0f + 0.2f * static_cast<float>(i);
        roads.push_back({-1, {trafficfix::LaneDef(Vec3(0, 0, z), Vec3(600, 0, z))}});
    }
    TrafficWorld w(roads, UseRoadLayer);
    GameObject* slab = w.engine->CreateObject("Road");
    slab->layer = kRoadLayer;
    slab->transform().SetPosition({300, -0.5f, 100});
    slab->AddComponent<BoxCollider>()->size = {700, 1, 200};
    std::vector<int> ids;
    for (int i = 0; i < 50; ++i) ids.push_back(w.Place(i, 0, 0.5f, 1.0f));
    w.Watch({300, 0, 0});
    w.Tick(3);
    ASSERT_EQ(w.mgr->CalcMode1Count, 50);
    ASSERT_EQ(w.mgr->MaxRaycastsPerFrame, 10);
    float oldest = 0;
    int overBudget = 0;
    for (int f = 0; f < 200; ++f) {
        int stale = 0;
        for (int id : ids) stale += w.Car(id).TimeSinceLastValidRaycast > 6 * kDt - 1e-5f;
        w.Tick();
        // Within the budget, plus those whose last hit was six frames ago.
        EXPECT_LE(w.mgr->RaycastsThisFrame, 10 + stale) << "frame " << f;
        overBudget += w.mgr->RaycastsThisFrame > 10;
        for (int id : ids) oldest = std::max(oldest, w.Car(id).TimeSinceLastValidRaycast);
    }
    EXPECT_GT(overBudget, 0) << "the stale rule never came into play";
    EXPECT_LE(oldest, 7 * kDt + 1e-4f) << "a vehicle waited past the stale limit";
}

TEST(TrafficLevelOfDetail, ADormantVehicleCostsNothingButItsSlot) {
    for (int stride : {1, 4}) {
        SCOPED_TRACE(stride);
        TrafficWorld w(trafficfix::StraightLane(2000), [stride](TrafficLaneManager& m) {
            UseRoadLayer(m);
            m.DormantStepFrames = stride;
        });
        const int id = w.Place(0, 0, 0.1f, 1.0f);
        w.Watch({1000, 0, 5000});
        w.Tick();
        ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Dormant);
        VehicleTrafficData& v = w.Car(id);
        v.Speed = -1;  // a mirror nobody may refresh while it is dormant
        const int calls = v.CarHandler->updateCalls;
        const Vec3 target = v.LastTargetPosition;
        const float sinceProbe = v.TimeSinceLastValidRaycast;
        int probes = 0;
        for (int f = 0; f < 100; ++f) {
            w.Tick();
            probes += w.mgr->RaycastsThisFrame;
        }
        EXPECT_EQ(probes, 0);
        EXPECT_EQ(v.CarHandler->updateCalls, calls);
        EXPECT_EQ(v.LastTargetPosition, target);
        EXPECT_EQ(v.TimeSinceLastValidRaycast, sinceProbe);
        EXPECT_EQ(v.Speed, -1.0f);
        EXPECT_EQ(v.VehicleObj->transform().position(), w.mgr->DespawnCarPosition);
        // Its record ran on all the same: 101 frames at 15 m/s, less the
        // frames its turn has not come round to yet.
        const float metres = (w.Rec(id).VehicleProgress - 0.1f) * 2000.0f;
        EXPECT_LE(metres, 101 * 15 * kDt + 0.01f);
        EXPECT_GE(metres, (101 - stride) * 15 * kDt - 0.01f);
    }
}

TEST(TrafficLevelOfDetail, StaggeredDormantTrafficKeepsItsSpacing) {
    // The same queue on a dead end, stepped every frame and every fourth:
    // it closes up to the same gaps, give or take one longer step.
    std::vector<float> stopped[2];
    for (int k = 0; k < 2; ++k) {
        TrafficWorld w(trafficfix::StraightLane(300), [k](TrafficLaneManager& m) { m.DormantStepFrames = k ? 4 : 1; });
        std::vector<int> ids;
        for (float p : {0.6f, 0.45f, 0.3f, 0.15f}) ids.push_back(w.Place(0, 0, p, 0.0f));
        w.Watch({0, 0, 5000});
        w.Tick(1000);
        for (int id : ids) stopped[k].push_back(w.Rec(id).VehicleProgress);
        w.ExpectCountsMatchLists();
        EXPECT_EQ(w.mgr->CalcMode3Count, 4);
    }
    const float length = 300.0f;
    const float step = 4 * 15 * kDt / length;
    EXPECT_EQ(stopped[0][0], 1.0f);
    EXPECT_EQ(stopped[1][0], 1.0f);
    for (size_t i = 1; i < 4; ++i) {
        const float gap1 = stopped[0][i - 1] - stopped[0][i], gap4 = stopped[1][i - 1] - stopped[1][i];
        EXPECT_GE(gap1 * length, 10.0f - 15 * kDt) << i;
        EXPECT_NEAR(gap4, gap1, step) << i;
    }
}

TEST(TrafficLevelOfDetail, AVehicleThatLostItsBodyGetsANewOneInTheFarBand) {
    TrafficWorld w(trafficfix::StraightLane(600),
                   [](TrafficLaneManager& m) { m.TrafficActionWhenFar = ActionWhenFar::DisableGameObject; });
    const int id = w.Place(0, 0, 0.5f, 0.0f);
    w.Watch({300, 0, 400});
    w.Tick();
    ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Dormant);
    VehicleTrafficData& v = w.Car(id);
    const Vec3 left = v.VehicleObj->transform().position();
    EXPECT_NE(left, w.mgr->DespawnCarPosition);  // left where it was
    w.engine->DestroyImmediate(v.VehicleRigidbody.get());
    ASSERT_FALSE(v.VehicleRigidbody);

    w.player->transform().SetPosition({300, 0, 170});
    for (int f = 0; f < 40 && w.Rec(id).CalculationMode != TrafficCalcMode::Far; ++f) w.Tick();
    ASSERT_EQ(w.Rec(id).CalculationMode, TrafficCalcMode::Far);
    ASSERT_TRUE(v.VehicleRigidbody);
    EXPECT_EQ(v.VehicleRigidbody->gameObject(), v.VehicleObj.get());
    EXPECT_TRUE(v.VehicleRigidbody->isKinematic);
    EXPECT_FALSE(v.VehicleRigidbody->detectCollisions);
    EXPECT_FALSE(v.VehicleRigidbody->useGravity);
}

}  // namespace
