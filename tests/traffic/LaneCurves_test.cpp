// Lane curves: positions, lengths and headings from cached points, and the
// authoring operations that move those points.
#include <gtest/gtest.h>

#include "LaneFixture.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/physics/PhysicsWorld.h"
#include "traffic/Bezier.h"
#include "traffic/BezierCurve.h"
#include "traffic/LaneBezierHandler.h"

using namespace cv;
using namespace traffic;
using lanes::LaneShape;
using lanes::MakeLane;

namespace {

// Each axis is compared separately, so a failure names the axis that is off. Tests use this where
// a result comes out of curve arithmetic, and EXPECT_EQ where a stored point must come back
// unchanged.
void ExpectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The number of control points picks the form of the curve: none gives the chord, one a quadratic,
// two or more a cubic. The start lies off the origin, so a formula that forgot to add it would
// show up.
const LaneShape kStraight{{1, 2, 3}, {}, {11, 2, 3}};
const LaneShape kQuadratic{{1, 2, 3}, {{6, 2, 13}}, {11, 2, 3}};
const LaneShape kCubic{{1, 2, 3}, {{1, 2, 13}, {11, 5, 13}, {-4, 0, 0}}, {11, 2, 3}};  // a third point is ignored

class LaneCurveTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so lanes never carry over from one test to
    // the next. The raw pointers that MakeLane returns are used only while this engine is alive.
    Engine engine;
};

TEST_F(LaneCurveTest, EndPointsAreExactWhateverTheCurve) {
    for (const LaneShape* shape : {&kStraight, &kQuadratic, &kCubic}) {
        LaneBezierHandler* lane = MakeLane(engine, *shape);
        for (bool useCurve : {false, true}) {
            SCOPED_TRACE(testing::Message() << lane->ControlPointCount() << " control points, curve " << useCurve);
            // Compared without tolerance: t = 0 and t = 1 have to give the stored ends exactly, so
            // rounding in the weights must not shift them.
            EXPECT_EQ(lane->GetPosition(0.0f, useCurve), shape->start);
            EXPECT_EQ(lane->GetPosition(1.0f, useCurve), shape->end);
        }
    }
}

TEST_F(LaneCurveTest, PositionFollowsTheCurveOrTheChord) {
    LaneBezierHandler* quad = MakeLane(engine, kQuadratic);
    LaneBezierHandler* cubic = MakeLane(engine, kCubic);
    ExpectNear(quad->GetPosition(0.5f, true), {6, 2, 8});           // 1/4 P0 + 1/2 P1 + 1/4 P3
    // For y the weights give 2/8 + 6/8 + 15/8 + 2/8 = 3.125. The third control point at x = -4 has
    // no share in the sum.
    ExpectNear(cubic->GetPosition(0.5f, true), {6, 3.125f, 10.5f});  // 1/8, 3/8, 3/8, 1/8
    // With the curve off, the control points drop out and t = 0.5 is halfway between start and
    // end.
    ExpectNear(cubic->GetPosition(0.5f, false), {6, 2, 3});
}

TEST_F(LaneCurveTest, OutsideTheLaneTheChordExtrapolatesAndTheCurveStopsAtTheEnds) {
    struct Case {
        const LaneShape* shape;
        bool useCurve;
        float t;
        Vec3 expected;
    } cases[] = {
        {&kCubic, false, 1.5f, {16, 2, 3}},     // beyond the end on the start-to-end line
        {&kCubic, false, -0.5f, {-4, 2, 3}},    // behind the start
        {&kCubic, true, 1.5f, {11, 2, 3}},      // clamped to the end
        {&kQuadratic, true, -0.5f, {1, 2, 3}},  // clamped to the start
        {&kStraight, true, 1.5f, {16, 2, 3}},   // no control points: the chord, even with the curve on
    };
    for (const Case& c : cases) {
        LaneBezierHandler* lane = MakeLane(engine, *c.shape);
        SCOPED_TRACE(testing::Message() << lane->ControlPointCount() << " controls, curve " << c.useCurve << ", t " << c.t);
        ExpectNear(lane->GetPosition(c.t, c.useCurve), c.expected);
    }
}

TEST_F(LaneCurveTest, LengthStopsOneSampleShortOfTheEndOnCurves) {
    // A straight lane is measured from end to end, so it gives the full 10 and loses no last step.
    EXPECT_FLOAT_EQ(MakeLane(engine, {{0, 0, 0}, {}, {10, 0, 0}})->GetLength(10, false), 10.0f);
    // Control points at one and two thirds make x = 10t, so the samples are evenly spaced.
    // Accuracy 10 sums the steps from t = 0 to 0.9, which gives 9 and not 10.
    LaneBezierHandler* cubic = MakeLane(engine, {{0, 0, 0}, {{10.0f / 3, 0, 0}, {20.0f / 3, 0, 0}}, {10, 0, 0}});
    EXPECT_NEAR(cubic->GetLength(10, false), 9.0f, 1e-4f);
    LaneBezierHandler* quad = MakeLane(engine, {{0, 0, 0}, {{5, 0, 0}}, {10, 0, 0}});
    EXPECT_NEAR(quad->GetLength(10, false), 9.0f, 1e-4f);
    // Force is needed because the call above has already stored 9. With 100 samples the sum ends
    // at t = 0.99, hence 9.9.
    EXPECT_NEAR(quad->GetLength(100, true), 9.9f, 1e-3f);
}

TEST_F(LaneCurveTest, LengthAccuracyBelowTwoIsAnErrorAndIsNotCached) {
    LaneBezierHandler* cubic = MakeLane(engine, {{0, 0, 0}, {{10.0f / 3, 0, 0}, {20.0f / 3, 0, 0}}, {10, 0, 0}});
    LogCapture log;
    // Accuracy 1 gives no step to sum, so the call logs an error and returns 0. The same lane must
    // still measure normally afterwards.
    EXPECT_EQ(cubic->GetLength(1, false), 0.0f);
    EXPECT_EQ(log.count("GetLength accuracy must be higher than 1!"), 1);
    EXPECT_NEAR(cubic->GetLength(10, false), 9.0f, 1e-4f) << "a stored 0 means not yet measured";
    // Three points and a negative accuracy go straight to the static quadratic version, which has
    // the same lower limit. The count below is 2 because the capture still holds the first error.
    EXPECT_EQ(Bezier::GetLength(Vec3(0), Vec3(1), Vec3(2), -3), 0.0f);
    EXPECT_EQ(log.count("GetLength accuracy must be higher than 1!"), 2);
}

TEST_F(LaneCurveTest, CachedLengthSurvivesMovedPointsUntilForced) {
    LaneBezierHandler* lane = MakeLane(engine, {{0, 0, 0}, {}, {10, 0, 0}});
    ASSERT_FLOAT_EQ(lane->GetLength(10, false), 10.0f);
    // Point 3 is the end even on a lane without control points: 0 is the start, 1 and 2 are the
    // control points, the same order as in CachedPoints.
    lane->SetPoint(3, {20, 0, 0});
    EXPECT_EQ(lane->GetPoint(3), Vec3(20, 0, 0)) << "SetPoint refreshes the cached points";
    // The points are new but the length is still the old one. Whoever moves a point and needs the
    // true length has to pass force, which also overwrites CachedLength.
    EXPECT_FLOAT_EQ(lane->GetLength(10, false), 10.0f);
    EXPECT_FLOAT_EQ(lane->GetLength(10, true), 20.0f);
    EXPECT_FLOAT_EQ(lane->CachedLength, 20.0f);
}

TEST_F(LaneCurveTest, PositionsComeFromTheCacheNotTheSceneObjects) {
    LaneBezierHandler* lane = MakeLane(engine, kQuadratic);
    // Moving the transforms directly bypasses SetPoint, so nothing refreshes the cache. Positions
    // stay on the old curve until UpdateCachedPoints is called.
    lane->EndPoint->transform().SetPosition({50, 0, 0});
    lane->BezierPoints[0]->transform().SetPosition({0, 50, 0});
    EXPECT_EQ(lane->GetPosition(1.0f, true), kQuadratic.end);
    ExpectNear(lane->GetPosition(0.5f, true), {6, 2, 8});
    lane->UpdateCachedPoints();
    EXPECT_EQ(lane->GetPosition(1.0f, true), Vec3(50, 0, 0));
}

TEST_F(LaneCurveTest, LaneWithoutStartFlagOrEndPointKeepsItsShippedPoints) {
    LaneBezierHandler* notStart = MakeLane(engine, kCubic);
    notStart->IsStartPoint = false;
    // Zeroed after the build, because the build fills the cache itself. If SetPoint refreshed the
    // cache here, the midpoint would move away from the origin; with IsStartPoint off the zeros
    // have to stay.
    notStart->CachedPoints = {Vec3(0), Vec3(0), Vec3(0), Vec3(0)};
    notStart->SetPoint(3, {40, 0, 0});
    EXPECT_EQ(notStart->GetPosition(0.5f, true), Vec3(0)) << "every position is the origin";

    LaneBezierHandler* noEnd = MakeLane(engine, kStraight);
    noEnd->EndPoint = nullptr;
    // This refresh is skipped for the other reason, the missing EndPoint, so GetPoint still reads
    // the start cached during the build.
    noEnd->SetPoint(0, {7, 7, 7});
    EXPECT_EQ(noEnd->GetPoint(0), kStraight.start);
}

TEST_F(LaneCurveTest, BadPointIndicesAreLoggedAndChangeNothing) {
    LaneBezierHandler* lane = MakeLane(engine, kQuadratic);
    LogCapture log;
    EXPECT_EQ(lane->GetPoint(4), Vec3(0));
    EXPECT_EQ(lane->GetPoint(-1), Vec3(0));
    // Index 2 is a valid slot, but this lane has a single control point and so no object to move.
    // Together with GetPoint(4), GetPoint(-1) and RemoveBezierPoint(1) that makes the four
    // messages.
    lane->SetPoint(2, {9, 9, 9});  // the second control point does not exist
    lane->RemoveBezierPoint(1);
    EXPECT_EQ(log.count("out of range"), 4);
    EXPECT_EQ(lane->ControlPointCount(), 1);
    lane->SetPoint(9, {9, 9, 9});  // names no point: moves nothing
    // Slot 2 stays zero because a quadratic lane has no second control point. Comparing the whole
    // array shows that none of the bad calls shifted a point.
    EXPECT_EQ(lane->CachedPoints, (std::array<Vec3, 4>{kQuadratic.start, kQuadratic.controls[0], Vec3(0), kQuadratic.end}));
}

TEST_F(LaneCurveTest, HeadingIsTheNearestOfSixSamplesWithHalvesToEven) {
    LaneBezierHandler* lane = MakeLane(engine, kStraight);
    for (int k = 0; k < 6; ++k) lane->CachedDir[k] = math::Euler(0, 10.0f * k, 0);
    // The index is t clamped to 0..1, times 5, rounded with halves going to the even number: 0.1
    // gives 0.5 and index 0, 0.3 gives 1.5 and index 2, 0.5 gives 2.5 and index 2, 0.9 gives 4.5
    // and index 4.
    const struct {
        float t;
        int index;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.1f, 0}, {0.11f, 1}, {0.2f, 1}, {0.3f, 2}, {0.5f, 2},
                 {0.7f, 4},  {0.9f, 4}, {0.95f, 5}, {1.0f, 5}, {3.0f, 5}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t);
        EXPECT_EQ(LaneBezierHandler::HeadingIndex(c.t), c.index);
        // Addresses are compared, so GetDirection must return a reference to the stored sample
        // itself, without blending two neighbours.
        EXPECT_EQ(&lane->GetDirection(c.t), &lane->CachedDir[c.index]);
    }
}

TEST_F(LaneCurveTest, BakedHeadingsFaceAlongTheLane) {
    LaneBezierHandler* straight = MakeLane(engine, {{0, 0, 0}, {}, {10, 0, 0}});
    straight->BakeCachedDirections();
    for (const Quat& q : straight->CachedDir) ExpectNear(q * math::kForward, {1, 0, 0});
    // A quarter turn from +Z to +X: the heading swings from +Z to +X.
    LaneBezierHandler* bend = MakeLane(engine, {{0, 0, 0}, {{0, 0, 10}}, {10, 0, 10}});
    // GetDirection only looks up stored samples, so baking has to come first. The tangent is (0,
    // 0, 20) at the start of this bend and (20, 0, 0) at its end.
    bend->BakeCachedDirections();
    ExpectNear(bend->GetDirection(0) * math::kForward, {0, 0, 1});
    ExpectNear(bend->GetDirection(1) * math::kForward, {1, 0, 0});
    // Halfway round, up is still +Y: the baked heading turns about the vertical without rolling.
    ExpectNear(bend->GetDirection(0.5f) * math::kUp, {0, 1, 0});
}

TEST(BezierFormulas, QuadraticTangentRunsOnWhileEverythingElseClamps) {
    const Vec3 a(0), b(5, 0, 10), c(10, 0, 0), d(20, 0, 0);
    // The number of points selects the overload: three make a quadratic, four a cubic.
    EXPECT_EQ(Bezier::GetPoint(a, b, c, 2.0f), c);
    EXPECT_EQ(Bezier::GetPoint(a, b, c, d, 2.0f), d);
    EXPECT_EQ(Bezier::GetFirstDerivative(a, b, c, d, 2.0f), Bezier::GetFirstDerivative(a, b, c, d, 1.0f));
    ExpectNear(Bezier::GetFirstDerivative(a, b, c, 2.0f), {10, 0, -60});  // -2(b-a) + 4(c-b)
    // At t = 0.5 the three edges weigh 3/4, 3/2 and 3/4, so x = 3.75 + 7.5 + 7.5 and z = 7.5 - 15
    // + 0.
    ExpectNear(Bezier::GetFirstDerivative(a, b, c, d, 0.5f), {18.75f, 0, -7.5f});
}

TEST_F(LaneCurveTest, VelocityIsTheTangentOfTheCurveInUse) {
    // Velocity is the change per unit of t and is not normalised. On a chord it is end minus start
    // for any t.
    ExpectNear(MakeLane(engine, kStraight)->GetVelocity(0.3f), {10, 0, 0});
    // At the start of a quadratic this is 2(P1 - P0) = 2(5, 0, 10). At the end of the cubic below
    // it is 3(P3 - P2) = 3(0, -3, -10).
    ExpectNear(MakeLane(engine, kQuadratic)->GetVelocity(0.0f), {10, 0, 20});
    ExpectNear(MakeLane(engine, kCubic)->GetVelocity(1.0f), {0, -9, -30});
}

// ---------------------------------------------------------------- authoring

TEST_F(LaneCurveTest, AddedControlPointsSitAlongTheLaneUnderTheStart) {
    LaneBezierHandler* lane = MakeLane(engine, {{0, 0, 0}, {}, {30, 0, 0}});
    lane->AddBezierPoint();
    ASSERT_EQ(lane->ControlPointCount(), 1);
    GameObject* first = lane->BezierPoints[0].get();
    EXPECT_EQ(first->name, "Bezier 0");
    EXPECT_EQ(first->transform().parent(), &lane->transform());
    // The first point goes to t = 0.333, and 0.333 of 30 is 9.99.
    ExpectNear(first->transform().position(), {9.99f, 0, 0});
    EXPECT_EQ(lane->CachedPoints[1], Vec3(0)) << "the cache is not refreshed by adding";
    // Positions are read from the cached points, so the first control point has to be cached
    // before it can shape the placing of the second, at x of about 17.75.
    lane->UpdateCachedPoints();
    lane->AddBezierPoint();
    EXPECT_EQ(lane->BezierPoints[1]->name, "Bezier 1");
    // Placed on the quadratic through the first point, at 0.666.
    const float t = 0.666f;
    ExpectNear(lane->BezierPoints[1]->transform().position(), {2 * t * (1 - t) * 9.99f + t * t * 30, 0, 0}, 1e-3f);
}

TEST_F(LaneCurveTest, RemovingAControlPointDestroysItAndKeepsTheOrder) {
    LaneBezierHandler* lane = MakeLane(engine, {{0, 0, 0}, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {10, 0, 0}});
    // This handle does not keep the object alive: it turns false once the object is destroyed,
    // here without a frame having run.
    Ref<GameObject> gone = lane->BezierPoints[1];
    lane->RemoveBezierPoint(1);
    EXPECT_FALSE(gone) << "destroyed at once";
    ASSERT_EQ(lane->ControlPointCount(), 2);
    EXPECT_EQ(lane->BezierPoints[0]->name, "Bezier 0");
    // The remaining points keep their names, so after a removal the number in a name no longer
    // matches the index.
    EXPECT_EQ(lane->BezierPoints[1]->name, "Bezier 2");
}

TEST_F(LaneCurveTest, SwappingEndsMovesOnlyTheEnds) {
    LaneBezierHandler* lane = MakeLane(engine, {{0, 0, 0}, {{3, 0, 4}, {6, 0, 4}}, {10, 0, 0}});
    // The control points and the end are children of the start, so moving the start by 10 would
    // drag them along, the first from x = 3 to 13. Their world positions have to be preserved
    // across the move.
    lane->SwapStartAndEndPositions();
    EXPECT_EQ(lane->transform().position(), Vec3(10, 0, 0));
    EXPECT_EQ(lane->EndPoint->transform().position(), Vec3(0, 0, 0));
    ExpectNear(lane->BezierPoints[0]->transform().position(), {3, 0, 4});
    ExpectNear(lane->BezierPoints[1]->transform().position(), {6, 0, 4});
    for (auto& p : lane->BezierPoints) EXPECT_EQ(p->transform().parent(), &lane->transform());
    EXPECT_EQ(lane->EndPoint->transform().parent(), &lane->transform());
}

// A road slab whose top is at y = 2 and ends at x = 50, and a higher block
// that is not road beyond it.
class SnapTest : public LaneCurveTest {
protected:
    void SetUp() override {
        engine.AddModule(std::make_unique<PhysicsWorld>());
        Layers::SetName(9, "Road");
        GameObject* road = engine.CreateObject("Road");
        // The layer has to match the number named "Road" above, since snapping accepts only
        // surfaces on that layer.
        road->layer = 9;
        road->transform().SetPosition({0, 1.5f, 0});
        road->AddComponent<BoxCollider>()->size = {100, 1, 100};
        GameObject* block = engine.CreateObject("Block");
        // The block spans x = 55 to 65 with its top at y = 4, right under the lane end at (60, 5,
        // 0). A search that ignored layers would put the end there.
        block->transform().SetPosition({60, 3.5f, 0});
        block->AddComponent<BoxCollider>()->size = {10, 1, 10};
    }
};

TEST_F(SnapTest, PointsDropOntoTheRoadAndMissesAreReported) {
    LaneBezierHandler* lane = MakeLane(engine, {{0, 5, 0}, {{20, 6, 0}, {40, 7, 0}, {45, 30, 0}}, {60, 5, 0}});
    LogCapture log;
    lane->SnapPointsToRoadSurface();
    // The start drops by 3, yet the end, its child, is expected to keep y = 5.
    ExpectNear(lane->transform().position(), {0, 2, 0});
    ExpectNear(lane->BezierPoints[0]->transform().position(), {20, 2, 0});
    ExpectNear(lane->BezierPoints[1]->transform().position(), {40, 2, 0});
    ExpectNear(lane->BezierPoints[2]->transform().position(), {45, 30, 0});  // only the first two shape the lane
    ExpectNear(lane->EndPoint->transform().position(), {60, 5, 0});  // no road below: left where it was
    // Start, end, second control point, first control point.
    std::vector<std::string> messages;
    for (const auto& e : log.entries()) messages.push_back(e.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Lane start snapped to road surface!",
                                                  "Could not find any valid surfaces below Lane end to snap to!",
                                                  "Bezier 1 snapped to road surface!", "Bezier 0 snapped to road surface!"}));
}

TEST_F(LaneCurveTest, WithoutARoadLayerNothingSnaps) {
    engine.AddModule(std::make_unique<PhysicsWorld>());
    // The collider is there but its layer is not named "Road", so it does not count. The two
    // misses are the start and the end, as this lane has no control points.
    engine.CreateObject("Ground")->AddComponent<BoxCollider>()->size = {100, 1, 100};
    LaneBezierHandler* lane = MakeLane(engine, kStraight);
    LogCapture log;
    lane->SnapPointsToRoadSurface();
    EXPECT_EQ(lane->transform().position(), kStraight.start);
    EXPECT_EQ(log.count("Could not find any valid surfaces below"), 2);
}

TEST_F(LaneCurveTest, LevelDataFillsTheCurveByFieldName) {
    GameObject* go = engine.CreateObject("Lane");
    auto* lane = go->AddComponent<LaneBezierHandler>();
    FieldContext ctx;
    EXPECT_TRUE(SetField(*lane, "CachedLength", 42.5, ctx));
    EXPECT_TRUE(SetField(*lane, "CachedDir", Json::parse("[[0,90,0],[0,90,0],[0,90,0],[0,90,0],[0,90,0],[0,90,0]]"), ctx));
    EXPECT_TRUE(SetField(*lane, "CachedPoints", Json::parse("[[0,0,0],[1,0,0],[2,0,0],[3,0,0]]"), ctx));
    EXPECT_TRUE(ctx.errors.empty());
    // A non-zero stored length is returned without measuring. The points loaded above are only 3
    // apart, so 42.5 can only come from the field.
    EXPECT_FLOAT_EQ(lane->GetLength(10, false), 42.5f);
    // t = 0.4 selects sample 2, whose yaw of 90 degrees turns +Z to +X.
    ExpectNear(lane->GetDirection(0.4f) * math::kForward, {1, 0, 0});
    EXPECT_EQ(lane->GetPosition(1.0f, true), Vec3(3, 0, 0));
}

// ---------------------------------------------------------------- multi-segment paths

class BezierCurveTest : public ::testing::Test {
protected:
    // Segments share their end points, so n segments take 3n + 1 points. The points are relative
    // to the object, which stands at the second argument.
    BezierCurve* MakeCurve(std::vector<Vec3> points, Vec3 at = Vec3(0)) {
        GameObject* go = engine.CreateObject("Path");
        go->transform().SetPosition(at);
        auto* c = go->AddComponent<BezierCurve>();
        c->Points = std::move(points);
        return c;
    }
    Engine engine;
};

TEST_F(BezierCurveTest, SegmentsShareEndsAndWorldSpaceAddsThePosition) {
    BezierCurve* path = MakeCurve(
        {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}, {50.0f / 3, 0, 0}, {70.0f / 3, 0, 0}, {30, 0, 0}}, {100, 0, 0});
    // Seven points give (7 - 1) / 3 = 2 segments; segment 1 uses points 3 to 6.
    EXPECT_EQ(path->SegmentCount(), 2);
    ExpectNear(path->GetPoint(0.5f, 0, false), {5, 0, 7.5f});
    ExpectNear(path->GetPoint(0.5f, 0, true), {105, 0, 7.5f});
    EXPECT_EQ(path->GetPoint(0.0f, 1, false), Vec3(10, 0, 0));
    EXPECT_NEAR(path->GetLength(1, 10), 18.0f, 1e-3f);  // 0.9 of the straight 20 m
    ExpectNear(path->GetDirection(0.0f, 0) * math::kForward, {0, 0, 1});
    EXPECT_EQ(path->GetPointPos(3), Vec3(10, 0, 0));
    EXPECT_EQ(path->DisplayMargin, 5);
    EXPECT_EQ(path->DisplayCenter, 5);
    EXPECT_FLOAT_EQ(path->OpacityOfHidden, 0.25f);
    EXPECT_FALSE(path->IsTeleportPoint(1));
    // A segment whose two inner points are both zero counts as a jump, so a real curve must not
    // have both of them at the local origin.
    path->Points[4] = path->Points[5] = Vec3(0);
    EXPECT_TRUE(path->IsTeleportPoint(1));
    path->Points[1] = path->Points[2] = Vec3(0);
    EXPECT_FALSE(path->IsTeleportPoint(0)) << "the first segment is never a jump";
}

TEST_F(BezierCurveTest, MissingPointsAreLoggedAndReadZero) {
    // Five points make one whole segment and one left over. Segment 1 would need points up to
    // index 6.
    BezierCurve* path = MakeCurve({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    LogCapture log;
    EXPECT_EQ(path->GetPoint(0.5f, 1, false), Vec3(0));
    EXPECT_EQ(path->GetLength(1, 10), 0.0f);
    EXPECT_EQ(path->GetVelocity(0.5f, -1), Vec3(0));
    EXPECT_EQ(path->GetDirection(0.5f, 2), Quat(1, 0, 0, 0));
    EXPECT_EQ(log.count("Invalid wanted point, there isn't enough points available!"), 4);
    EXPECT_EQ(path->GetPointPos(5), Vec3(0));
}

TEST_F(BezierCurveTest, VanishingTangentGivesNoTurn) {
    BezierCurve* path = MakeCurve({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    // Coinciding points have a zero tangent, which cannot be normalised into a direction, so the
    // identity rotation is returned.
    EXPECT_EQ(path->GetDirection(0.5f, 0), Quat(1, 0, 0, 0));
}

}  // namespace
