// The AI car handler off its lane: angle folding, the steering and throttle
// law with its sensing, reversing, braking, the wheels, and the drive along
// waypoints back to the lane on a real navigation mesh and real wheels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AICarFixture.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"

namespace aicar {
namespace {

using traffic::AICarInputs;

TEST(AICarFixDegrees, FoldsAnglesHalfACircleRound) {
    const struct {
        float in, out;
    } cases[] = {{10, -170}, {-10, 170}, {190, 10}, {0, -180}, {360, -180}, {-190, -10}, {540, 0}, {-720, -180}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(AICarHandler::FixDegrees(c.in), c.out) << c.in;
    // Angles no loop of whole turns would ever fold still come back.
    EXPECT_NEAR(AICarHandler::FixDegrees(3.6e9f + 10.0f), AICarHandler::FixDegrees(std::fmod(3.6e9f + 10.0f, 360.0f)),
                1e-3f);
    EXPECT_FLOAT_EQ(AICarHandler::FixDegrees(std::numeric_limits<float>::infinity()), -180.0f);
    EXPECT_FLOAT_EQ(AICarHandler::FixDegrees(std::nanf("")), -180.0f);
}

// Steering toward the first corner of a route to a waypoint `ahead` metres
// forward and `right` metres to the right of a car facing +Z.
float SteeringTowards(float right, float ahead) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    c.handler->HandOverPath({{right, 0, ahead}});
    w.Tick();  // plans the route
    EXPECT_TRUE(c.handler->PathData.Path.has_value());
    EXPECT_EQ(c.handler->Inputs.InputHorizontal, 0.0f) << "a planning frame computes no inputs";
    w.Tick();
    return c.handler->Inputs.InputHorizontal;
}

TEST(AICar, SteersByTheHeadingErrorToTheCorner) {
    EXPECT_NEAR(SteeringTowards(0, 60), 0.0f, 0.02f);
    EXPECT_NEAR(SteeringTowards(60, 0), 1.0f, 1e-4f) << "90 degrees right is full lock";
    EXPECT_NEAR(SteeringTowards(-60, 0.5f), -1.0f, 1e-4f);
    EXPECT_NEAR(SteeringTowards(60 * std::tan(10 * cv::math::Deg2Rad), 60), 0.5f, 0.02f) << "10 of 20 degrees";
}

TEST(AICar, FirstSensingPassFillsTheFanAndSweepsItOneRayAFrame) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    // Something 40 degrees to the left, 8 m out; the rest of the fan is clear.
    const Vec3 left = cv::math::Euler(0, -40, 0) * Vec3(0, 0, 8);
    w.Obstacle(left + Vec3(0, 1, 0), {1, 3, 1});
    w.Tick();
    ASSERT_EQ(c.handler->RaycastHitDistance.size(), 4u);
    EXPECT_GT(c.handler->RaycastHitDistance[0], 4.0f) << "ray 0 points 40 degrees left";
    EXPECT_LT(c.handler->RaycastHitDistance[0], 8.0f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(c.handler->RaycastHitDistance[i], -1.0f);
    EXPECT_EQ(c.handler->CurRaycastId, 1);
    w.Tick(3);
    EXPECT_EQ(c.handler->CurRaycastId, 0) << "each ray cast once in four frames";
    for (int i = 1; i < 4; ++i) EXPECT_EQ(c.handler->RaycastHitDistance[i], -1.0f) << "ray " << i;
}

TEST(AICar, SensedObstaclesSlowAndSteerTheCar) {
    // Moving at 20 mph toward a waypoint dead ahead; one ray's last reading
    // set by hand, read by the law before that ray is cast again.
    const struct {
        int ray;
        float distance;
        float speedAdjustment;  // after the final clamp
        float horizontalAdjustment;
        bool blocked;
    } cases[] = {
        {2, 3.0f, 0.1f, -0.25f * 0.9f, true},   // 3/15 - 0.5 + 0.25 = -0.05: kept, blocked
        {2, 6.0f, 0.1f, -0.25f * 0.8f, true},   // -0.1 + 0.25 >= 0 gives 0; within 10 m is blocked
        {2, 12.0f, 0.3f, -0.25f * 0.6f, false},
        {2, 15.0f, 0.5f, -0.25f * 0.5f, false},
        {0, 5.0f, 1.0f, 0.1f, false},  // 40 degrees left: steer right a little
        {1, 5.0f, 1.0f, 0.6f, false},
        {3, 5.0f, 1.0f, -0.6f, false},
    };
    for (const auto& k : cases) {
        HandlerWorld world;
        CarParts c = world.Car({0, 0, 0});
        c.handler->HandOverPath({{0, 0, 80}});
        world.Tick();  // the route
        c.body->SetVelocity({0, 0, 20 / AICarHandler::kMphPerMetrePerSecond});
        c.handler->Inputs.Speed = 20.0f;
        c.handler->RaycastHitDistance = {-1, -1, -1, -1};
        c.handler->RaycastHitDistance[static_cast<size_t>(k.ray)] = k.distance;
        c.handler->CurRaycastId = (k.ray + 1) % 4;
        world.Tick();
        const AICarInputs& in = c.handler->Inputs;
        EXPECT_NEAR(in.RaycastSpeedAdjustment, k.speedAdjustment, 1e-4f) << k.ray << " at " << k.distance;
        EXPECT_NEAR(in.RaycastHorizontalAdjustment, k.horizontalAdjustment, 0.02f) << k.ray << " at " << k.distance;
        EXPECT_EQ(in.WantToReverseTimer > 0.0f, k.blocked) << k.ray << " at " << k.distance;
    }
}

TEST(AICar, PressingOnWithoutMovingBacksAwayAfterTwoSecondsThenWaitsLonger) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    // Held in place: the throttle finds no way forward and nothing in view.
    c.body->constraints = cv::RigidbodyConstraints::FreezePosition;
    c.handler->HandOverPath({{0, 0, 80}});
    const AICarInputs& in = c.handler->Inputs;
    float reversedAt = -1, forwardAt = -1, reversedAgainAt = -1;
    for (int f = 1; f <= 1000 && reversedAgainAt < 0; ++f) {
        w.Tick();
        const float t = f * kDt;
        if (in.WantToReverse && reversedAt < 0) {
            reversedAt = t;
            EXPECT_FLOAT_EQ(in.InputAcceleration, -0.2f);
            EXPECT_FLOAT_EQ(in.WantToReverseTimer, 5.0f);
        }
        if (reversedAt > 0 && !in.WantToReverse && forwardAt < 0) {
            forwardAt = t;
            EXPECT_FLOAT_EQ(in.WantToReverseTimer, -8.0f);
        }
        if (forwardAt > 0 && in.WantToReverse) reversedAgainAt = t;
    }
    // Two seconds pressing on (the first frame plans, the second sets the throttle).
    EXPECT_NEAR(reversedAt, 2.05f, 0.03f);
    EXPECT_NEAR(forwardAt - reversedAt, 5.0f, 0.03f) << "backing off is not blocked, so it lasts its five seconds";
    EXPECT_NEAR(reversedAgainAt - forwardAt, 10.0f, 0.05f) << "from -8 to 2 while pressing on again";
}

// A car under way with the controller idle (no waypoints), so the inputs a
// case sets are the ones the vehicle update and the wheels act on.
CarParts Rolling(HandlerWorld& w, float mph, float throttle, float steering = 0) {
    CarParts c = w.Car({0, 0, 0});
    w.Tick(25);  // settle on the springs
    c.body->SetVelocity({0, 0, mph / AICarHandler::kMphPerMetrePerSecond});
    c.handler->Inputs.Speed = mph;
    c.handler->Inputs.InputAcceleration = throttle;
    c.handler->Inputs.InputHorizontal = steering;
    return c;
}

TEST(AICar, HandbrakeOnlyAtFullReverseThrottleAboveThirtyAndDirectionChangesBrake) {
    const struct {
        float mph, throttle;
        bool handbrake, brake;
    } cases[] = {
        {40, -1.0f, true, true},    // the handbrake: rear wheels only
        {25, -1.0f, false, true},   // too slow for it: a direction-change brake on all four
        {40, -0.99f, false, true},  // not quite full reverse
        {40, 0.5f, false, false},
        {-10, 0.5f, false, true},   // rolling back while asking for forward
        {0.5f, -0.2f, false, false},
    };
    for (const auto& k : cases) {
        HandlerWorld world;
        CarParts c = Rolling(world, k.mph, k.throttle);
        world.Tick();  // the frame's state; the wheels get it in the next step
        const AICarInputs& in = c.handler->Inputs;
        EXPECT_EQ(in.IsHandbrakeActive, k.handbrake) << k.mph << " mph, throttle " << k.throttle;
        EXPECT_EQ(in.InputBrake, k.brake ? 1.0f : 0.0f) << k.mph << " mph, throttle " << k.throttle;
        const float slip = c.handler->Config.Slip;
        world.Tick();
        const float F = c.handler->Config.ForceAmount;
        EXPECT_FLOAT_EQ(c.wheels[0]->brakeTorque, k.handbrake ? 0.0f : in.InputBrake * F);
        EXPECT_FLOAT_EQ(c.wheels[2]->brakeTorque, in.InputBrake * F);
        if (k.brake) {
            // Braking out of a direction change grips harder: 1 / 0.35 of the
            // base stiffness, easing back while the car moves; the handbrake
            // leaves that grip as it is.
            EXPECT_FLOAT_EQ(slip, 0.35f);
            EXPECT_FLOAT_EQ(c.wheels[0]->sidewaysFriction.stiffness, 1.0f / 0.35f);
            const float rear = k.handbrake ? 0.35f : cv::math::Lerp(0.35f, 1.0f, k.mph > 1 ? 0.002f : 0.02f);
            EXPECT_NEAR(c.wheels[2]->forwardFriction.stiffness, 1.0f / rear, 1e-4f);
        }
    }
}

TEST(AICar, TorqueTargetEasesInAndSplitsFrontAndRear) {
    HandlerWorld w;
    CarParts c = Rolling(w, 10, 1.0f);
    const float F = c.handler->Config.ForceAmount;
    w.Tick();
    EXPECT_FLOAT_EQ(c.handler->Inputs.WantedRPM, F * 0.1f) << "10 % of the way in one frame";
    w.Tick();
    EXPECT_FLOAT_EQ(c.wheels[0]->motorTorque, F * 0.1f * 0.5f) << "the front wheels get half";
    EXPECT_FLOAT_EQ(c.wheels[3]->motorTorque, F * 0.1f);
    EXPECT_FLOAT_EQ(c.handler->Inputs.WantedRPM, F * 0.19f);
}

TEST(AICar, BrakingDrivesOnlyTheFirstRearWheelAndStartsTheTorqueAgain) {
    HandlerWorld w;
    CarParts c = Rolling(w, -10, 1.0f);  // rolling back, asking for forward
    const float F = c.handler->Config.ForceAmount;
    w.Tick(2);
    EXPECT_FLOAT_EQ(c.handler->Inputs.InputBrake, 1.0f);
    EXPECT_FLOAT_EQ(c.wheels[0]->motorTorque, F * 0.1f * 0.5f);
    EXPECT_FLOAT_EQ(c.wheels[2]->motorTorque, F * 0.1f);
    EXPECT_FLOAT_EQ(c.wheels[3]->motorTorque, 0.0f);
    EXPECT_FLOAT_EQ(c.handler->Inputs.WantedRPM, F * 0.1f) << "from nothing again each frame";
}

TEST(AICar, FrontWheelsSteerAtMostFiftyDegreesASecondUpToTheLimitedLock) {
    HandlerWorld w;
    CarParts c = Rolling(w, 5, 0.3f, 1.0f);
    w.Tick(2);
    EXPECT_NEAR(c.wheels[0]->steerAngle, 2 * 50 * kDt, 1e-3f);
    EXPECT_EQ(c.wheels[2]->steerAngle, 0.0f) << "the rear wheels do not steer";
    w.Tick(30);
    EXPECT_NEAR(c.wheels[1]->steerAngle, 20 * 0.9f, 1e-3f) << "MaxSteer times MaxSteerLimit";
}

TEST(AICar, DrawnFrontWheelsTurnWithTheSteering) {
    for (int drawn : {2, 3}) {
        HandlerWorld world;
        CarOptions o;
        o.visualWheels = drawn;
        CarParts c = world.Car({0, 0, 0}, 0, o);
        c.handler->Inputs.InputHorizontal = 1.0f;
        world.Tick(60);
        auto yaw = [](cv::GameObject* g) { return cv::math::DeltaAngle(0, g->transform().localEulerAngles().y); };
        EXPECT_NEAR(yaw(c.visuals[0]), 20.0f, 0.5f) << drawn << " drawn wheels";
        EXPECT_NEAR(yaw(c.visuals[1]), drawn >= 3 ? 20.0f : 0.0f, 0.5f) << drawn << " drawn wheels";
    }
}

TEST(AICar, WheelCollidersFollowTheirCacheWhichStartsOn) {
    HandlerWorld w;
    CarOptions o;
    o.wheelCollidersEnabled = false;
    CarParts c = w.Car({0, 0, 0}, 0, o);
    c.handler->SetWheelCollidersActive(true);
    for (auto* wc : c.wheels) EXPECT_FALSE(wc->enabled()) << "the cache already said on";
    c.handler->SetWheelCollidersActive(false);
    c.handler->SetWheelCollidersActive(true);
    for (auto* wc : c.wheels) EXPECT_TRUE(wc->enabled());
    EXPECT_TRUE(c.handler->CacheIsWheelColliderActive);
}

TEST(AICar, DestroyedCarHoldsItsBrakesAndDrivesNoMore) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    c.handler->HandOverPath({{0, 0, 80}});
    c.handler->Inputs.InputAcceleration = 1;
    c.handler->Inputs.Speed = 12;
    c.handler->Inputs.WantedRPM = 900;
    c.handler->IsDestroyed = true;
    w.Tick(3);
    const AICarInputs& in = c.handler->Inputs;
    EXPECT_EQ(in.InputAcceleration, 0.0f);
    EXPECT_EQ(in.InputBrake, 1.0f);
    EXPECT_TRUE(in.IsHandbrakeActive);
    EXPECT_EQ(in.WantedRPM, 0.0f);
    EXPECT_EQ(in.Speed, 0.0f);
    EXPECT_TRUE(c.handler->RaycastHitDistance.empty()) << "no sensing";
    EXPECT_FALSE(c.handler->PathData.Path.has_value()) << "no route planned";
    EXPECT_EQ(c.handler->TimeSinceLastImpact, 0.0f);
}

TEST(AICar, SetupTakesTheWheelAnglesAndTheBalancePoint) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    EXPECT_NEAR(c.body->centerOfMass().y, 1.3f - 1.0f, 1e-4f) << "the collider's middle plus the template's offset";
    ASSERT_EQ(c.handler->Config.FrontWheelsInitalRotations.size(), 2u);
    ASSERT_EQ(c.handler->Config.RearWheelsInitialRotations.size(), 2u);
    c.wheels[1]->transform().SetLocalEulerAngles({0, 7, 0});
    c.handler->Setup(c.body, c.data, c.handler->HazardsDisabledTrasform.get(), c.handler->HazardsActiveTransform.get());
    EXPECT_NEAR(c.handler->Config.FrontWheelsInitalRotations[1].y, 7.0f, 1e-3f);
}

// ------------------------------------------------------ the way back

// Frames until the car is back on its lane, at most `seconds`.
int FramesUntilBack(HandlerWorld& w, const CarParts& c, float seconds) {
    int f = 0;
    while (f < static_cast<int>(seconds / kDt) && !c.data->IsOnRoad) {
        w.Tick();
        ++f;
    }
    return f;
}

void ExpectBackOnTheRoad(const CarParts& c) {
    EXPECT_TRUE(c.data->IsOnRoad);
    EXPECT_TRUE(c.body->isKinematic);
    EXPECT_TRUE(c.body->useGravity);
    EXPECT_FALSE(c.handler->CacheIsWheelColliderActive);
    for (auto* wc : c.wheels) EXPECT_FALSE(wc->enabled());
    EXPECT_FALSE(c.handler->IsHazardsActive);
    EXPECT_FALSE(c.handler->PathData.HasPathGenerated);
    EXPECT_FALSE(c.handler->PathData.HasReachedDestination) << "the next time off the road starts afresh";
    EXPECT_FLOAT_EQ(c.handler->TimeSinceLastImpact, 0.1f);
}

TEST(AICar, DrivesItsWaypointsRouteByRouteAndIsHandedBackAtTheLast) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, -60});
    const std::vector<Vec3> waypoints = {{0, 0, 0}, {40, 0, 40}, {-30, 0, 70}};
    c.handler->HandOverPath(waypoints);
    std::vector<float> closest(waypoints.size(), 1e9f);
    int maxWaypoint = 0, f = 0;
    float lowestUp = 1;
    for (; f < 3000 && !c.data->IsOnRoad; ++f) {
        w.Tick();
        for (size_t i = 0; i < waypoints.size(); ++i)
            closest[i] = std::min(closest[i], glm::distance(c.root->transform().position(), waypoints[i]));
        maxWaypoint = std::max(maxWaypoint, c.handler->PathData.CurPathId);
        lowestUp = std::min(lowestUp, c.root->transform().up().y);
    }
    ExpectBackOnTheRoad(c);
    EXPECT_EQ(maxWaypoint, 2);
    for (size_t i = 0; i < waypoints.size(); ++i)
        EXPECT_LE(closest[i], c.handler->PathData.DistanceToReachWaypoint) << "waypoint " << i;
    EXPECT_GT(lowestUp, 0.9f) << "stays on its wheels";
    EXPECT_LT(f * kDt, 40.0f);
}

TEST(AICar, NowhereToGoIsArrivedAndTheNextTimeOffTheRoadStartsAfresh) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    c.handler->HandOverPath({});  // an empty list
    EXPECT_LE(FramesUntilBack(w, c, 1), 2);
    ExpectBackOnTheRoad(c);

    // Off again, and a waypoint with no navigation mesh near it.
    c.handler->DebugBringOffRoad();
    ASSERT_FALSE(c.data->IsOnRoad);
    EXPECT_TRUE(c.handler->CacheIsWheelColliderActive);
    EXPECT_FALSE(c.body->isKinematic);
    c.handler->HandOverPath({{0, 0, 400}});
    EXPECT_LE(FramesUntilBack(w, c, 1), 2);
    ExpectBackOnTheRoad(c);

    // Off once more with a good list: it drives rather than ending at once.
    w.Tick(10);
    c.handler->DebugBringOffRoad();
    c.handler->HandOverPath({{0, 0, 60}});
    w.Tick(20);
    EXPECT_FALSE(c.data->IsOnRoad);
    EXPECT_GT(c.handler->Inputs.Speed, 1.0f);
}

TEST(AICar, AWaypointWhereTheCarStandsIsARouteOfOneCorner) {
    HandlerWorld w;
    CarParts c = w.Car({10, 0, 10});
    c.handler->HandOverPath({{10, 0, 10}});
    w.Tick();
    ASSERT_TRUE(c.handler->PathData.Path.has_value());
    EXPECT_EQ(c.handler->PathData.Path->corners.size(), 1u);
    EXPECT_LE(FramesUntilBack(w, c, 1), 2) << "steered at that corner, which is reached";
    ExpectBackOnTheRoad(c);
}

TEST(AICar, AfterLeavingTheRoadItHeadsForItsLane) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    c.data->IsOnRoad = true;
    c.body->isKinematic = true;
    c.handler->SetWheelCollidersActive(false);
    c.data->LastTargetPosition = {0, 0, 50};
    w.Tick(10);
    c.handler->DebugBringOffRoad();
    ASSERT_FALSE(c.data->IsOnRoad);
    w.Tick(static_cast<int>(AICarHandler::kRejoinPathDelay / kDt) - 5);
    EXPECT_FALSE(c.handler->PathData.HasPathGenerated) << "it waits a moment first";
    // The first way back takes some frames to find; in the open, far from
    // any edge of the mesh, it is the ground below the lane's point.
    for (int f = 0; f < 200 && !c.handler->PathData.HasPathGenerated; ++f) w.Tick();
    ASSERT_TRUE(c.handler->PathData.HasPathGenerated);
    ASSERT_EQ(c.handler->PathData.GeneratedPath.size(), 1u);
    EXPECT_LT(glm::distance(c.handler->PathData.GeneratedPath[0], c.data->LastTargetPosition), 0.05f);
    EXPECT_LT(FramesUntilBack(w, c, 20), static_cast<int>(20 / kDt));
    ExpectBackOnTheRoad(c);
}

TEST(AICar, ATemplateWithoutHazardLightsDrivesWithoutThemAndSaysSoOnce) {
    HandlerWorld w;
    cv::LogCapture log;
    CarOptions o;
    o.hazards = false;
    o.name = "Lightless Van";
    CarParts a = w.Car({0, 0, 0}, 0, o);
    CarParts b = w.Car({20, 0, 0}, 0, o);
    EXPECT_EQ(log.count("'Lightless Van' has no hazard light objects"), 1);
    a.handler->SetHazardsActive(true);
    EXPECT_TRUE(a.handler->IsHazardsActive);
    a.handler->HandOverPath({});
    FramesUntilBack(w, a, 1);
    ExpectBackOnTheRoad(a);
}

}  // namespace
}  // namespace aicar
