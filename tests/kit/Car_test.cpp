/*
 * Runs the whole car through physics and checks what it does on the road: speed, gears, sliding,
 * damage and driving itself. The tests write the car's input or hand it to the autopilot, step the
 * engine at kDt (0.02 s) and read speed, wheel slip or pose. Many limits are bounds rather than
 * exact values, since the motion comes out of a simulation. Input stays as set, so a manoeuvre
 * goes on until the test changes it.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/Registry.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/media/ParticleSystem.h"
#include "kit/KitFixture.h"

using namespace cv;
using namespace kit_test;

namespace {

class CarTest : public KitTest {};

TEST_F(CarTest, ReachesHundredInTenSecondsAndBrakesToAStop) {
    car->input.throttle = 1;
    int steps = 0;
    // The cap of 600 steps, 12 s, ends the loop if the car never gets there; the 10 s limit below
    // then fails the test.
    while (car->speedKmh() < 100 && steps < 600) {
        engine.Tick(kDt);
        ++steps;
    }
    EXPECT_LE(steps * kDt, 10.0f);
    EXPECT_GE(car->gear(), 3);  // the gearbox shifted up on its own
    EXPECT_LT(std::fabs(car->transform().position().x), 0.5f);

    car->input = DriverInput{};
    car->input.brake = 1;
    int braking = 0;
    // Reads the signed speed, because a brake held at a standstill engages reverse: the total
    // speed would start to rise again, while this one ends the loop at 0.5 km/h or below.
    while (car->forwardSpeedKmh() > 0.5f && braking < 500) {
        engine.Tick(kDt);
        ++braking;
    }
    EXPECT_LT(braking * kDt, 6.0f);
    EXPECT_LT(car->speedKmh(), 1.0f);
    EXPECT_LT(std::fabs(car->transform().position().x), 1.0f);  // straight, no lock-up swerve
}

TEST_F(CarTest, BrakeHeldAtAStandstillReversesUpToItsLimit) {
    car->input.brake = 1;
    Steps(400);
    EXPECT_EQ(car->gear(), -1);
    EXPECT_LT(car->forwardSpeedKmh(), -20.0f);
    EXPECT_GT(car->forwardSpeedKmh(), -car->maxReverseKmh - 2.0f);
    // Throttle now brakes, then drives forward again.
    car->input = DriverInput{};
    car->input.throttle = 1;
    Steps(250);
    EXPECT_GE(car->gear(), 1);
    EXPECT_GT(car->forwardSpeedKmh(), 10.0f);
}

TEST_F(CarTest, NoDriveWithTheEngineOff) {
    const Vec3 start = car->transform().position();
    car->StopEngine();
    car->input.throttle = 1;
    Steps(150);
    EXPECT_LT(math::Distance(car->transform().position(), start), 0.05f);
    EXPECT_EQ(car->engineRpm(), 0.0f);
    for (CarWheel* w : car->wheels()) EXPECT_EQ(w->wheel()->motorTorque, 0.0f);

    std::string why;
    // Called by name through the registry, so this also covers the operation's registration; on
    // failure the reason is in why. The throttle is still held from above.
    ASSERT_TRUE(CallOperation(*car, "StartEngine", nullptr, &why)) << why;
    Steps(100);
    EXPECT_GT(car->speedKmh(), 15.0f);
    EXPECT_GE(car->engineRpm(), car->idleRpm);
}

TEST_F(CarTest, DragOf200StopsAMovingCarEvenWithThrottleHeld) {
    car->input.throttle = 1;
    while (car->speedKmh() < 60) engine.Tick(kDt);
    car->body()->drag = 200;
    Steps(100);  // 2 s
    EXPECT_LT(car->speedKmh(), 1.0f);
    car->body()->drag = 0.05f;
    Steps(100);
    EXPECT_GT(car->speedKmh(), 10.0f);  // drives on once the game lets go
}

// Full lock at 40 km/h with the road handling stays within the tyres' grip;
// the drift handling under the autopilot's drift holds the rear-right tyre
// beyond 0.25 of slip for more than two seconds. Tyre smoke follows the slip.
TEST_F(CarTest, DriftHandlingHoldsASlideWhereGripHandlingCorners) {
    auto* smoke = car->rearRight->gameObject()->AddComponent<ParticleSystem>();
    smoke->playOnAwake = false;
    car->rearRight->tyreParticles.push_back(smoke);

    for (int i = 0; i < 200; ++i) {
        HoldSpeed(40);
        engine.Tick(kDt);
    }
    float gripWorst = 0;
    bool smoked = false;
    car->input.steer = 1;
    for (int i = 0; i < 300; ++i) {
        HoldSpeed(40);
        engine.Tick(kDt);
        gripWorst = std::max(gripWorst, std::fabs(RearRightSlip()));
        smoked = smoked || smoke->isEmitting();
    }
    EXPECT_GT(car->speedKmh(), 35.0f);
    EXPECT_GT(gripWorst, 0.02f);  // it did corner
    EXPECT_LT(gripWorst, 0.25f);
    EXPECT_FALSE(smoked);
    // Out of the corner and straight again before the tail is let loose.
    car->input.steer = 0;
    for (int i = 0; i < 100; ++i) {
        HoldSpeed(40);
        engine.Tick(kDt);
    }

    ASSERT_TRUE(CallOperation(*car, "SetDriftHandling", nullptr));
    EXPECT_EQ(car->handling, HandlingMode::Drift);
    EXPECT_EQ(car->rearRight->wheel()->sidewaysFriction.extremumSlip, car->driftHandling.rearSideways.extremumSlip);
    car->input = DriverInput{};
    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    pilot->targetSpeedKmh = 55;
    // Both on its own and with a hook that counter-steers by the rear slip
    // the way a game's slide detector does.
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "hooked" : "plain");
        bool wasSliding = false;
        if (hooked)
            car->onPhysicsStep.Set([&](CarStep& s) {
                const float slip = s.rearRightHit.sidewaysSlip;
                // Counter-steers in proportion to the slip, but on the verdict of the step before:
                // a slip of 0.4 gives 0.3 rad only if the last step was already past 0.25. The
                // hook holds a reference to wasSliding, which lives for this pass alone, so no
                // step may run after the loop with the hook still set.
                if (s.speedKmh > 1 && wasSliding) s.driftAngle = slip * 0.75f;
                wasSliding = std::fabs(slip) > 0.25f;
            });
        Steps(300);
        ASSERT_GT(car->speedKmh(), 50.0f);
        pilot->Drift(-1);
        EXPECT_EQ(pilot->driftPhase(), CarAutopilot::DriftPhase::Entry);
        int run = 0, best = 0;
        smoked = false;
        for (int i = 0; i < 300; ++i) {
            engine.Tick(kDt);
            // Counts steps in an unbroken slide and drops to zero on the first step at or below
            // 0.25. The longest run has to reach 100 steps, which is 2 s; two slides of 60 would
            // not do.
            run = std::fabs(RearRightSlip()) > 0.25f ? run + 1 : 0;
            best = std::max(best, run);
            if (run > 20) smoked = smoked || smoke->isEmitting();
        }
        EXPECT_GE(best * kDt, 2.0f);
        EXPECT_TRUE(smoked);
        EXPECT_EQ(pilot->driftPhase(), CarAutopilot::DriftPhase::None);  // recovered
        EXPECT_GT(car->transform().up().y, 0.9f);
        EXPECT_LT(std::fabs(car->slideAngle()), 8.0f);
    }
    EXPECT_EQ(pilot->driftCount, 2);
}

TEST_F(CarTest, StepHookSeesTheRearRightWheelAndSteersByTheDriftAngle) {
    std::vector<CarStep> seen;
    float angle = 0;
    // The step comes by reference: what the hook writes to driftAngle goes back to the car. The
    // copies in seen are taken before that write, and angle is read anew on each call, so the test
    // can change the steering later.
    car->onPhysicsStep.Set([&](CarStep& s) {
        seen.push_back(s);
        s.driftAngle = angle;
    });
    car->input.throttle = 1;
    Steps(100);
    ASSERT_EQ(seen.size(), 100u);  // once per physics step
    const CarStep& last = seen.back();
    EXPECT_EQ(last.car, car);
    EXPECT_TRUE(last.rearRightGrounded);
    EXPECT_GT(last.rearRightHit.force, 1000.0f);
    EXPECT_NEAR(last.speedKmh, car->speedKmh(), 2.0f);
    EXPECT_FLOAT_EQ(last.dt, kDt);

    angle = 0.1f;
    car->input = DriverInput{};
    Steps(1);
    EXPECT_FLOAT_EQ(car->driftAngle(), 0.1f);
    // The drift angle is in radians and the wheel's in degrees: 0.1 becomes about 5.73. The input
    // was cleared, so the driver's steering adds nothing to it.
    EXPECT_NEAR(car->frontLeft->wheel()->steerAngle, 0.1f * math::Rad2Deg, 1e-3f);
    EXPECT_EQ(car->rearLeft->wheel()->steerAngle, 0.0f);

    // A copy made from the car does not call the original's hook.
    GameObject* copy = engine.Instantiate(car->gameObject(), Vec3(20, 0.3f, -800), Quat(1, 0, 0, 0));
    auto* other = copy->GetComponent<CarController>();
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(static_cast<bool>(other->onPhysicsStep));
    car->onPhysicsStep.Clear();
    Steps(1);
    EXPECT_EQ(car->driftAngle(), 0.0f);
}

TEST_F(CarTest, ImpactsDentTheBodyAndRepairRestoresIt) {
    GameObject* bumper = engine.CreateObject("Bumper", &car->transform());
    bumper->transform().SetLocalPosition({0, 0.6f, 2.0f});
    GameObject* roof = engine.CreateObject("Roof", &car->transform());
    roof->transform().SetLocalPosition({0, 1.4f, -0.5f});
    car->bodyParts = {bumper, roof};
    // The parts were added after the fixture set the car up, so Awake is called by hand; without
    // rest poses there would be nothing to measure a dent from or to restore.
    car->Awake();  // takes the parts' rest poses
    GameObject* wall = engine.CreateObject("Wall");
    wall->transform().SetPosition({0, 1, -780});
    wall->AddComponent<BoxCollider>()->size = {10, 2, 1};

    car->input.throttle = 1;
    Steps(150);
    EXPECT_GT(car->damage, 0.0f);
    EXPECT_LE(car->damage, 100.0f);
    const float dent = math::Distance(bumper->transform().localPosition(), Vec3(0, 0.6f, 2.0f));
    EXPECT_GT(dent, 0.01f);
    EXPECT_LE(dent, car->maxDent + 1e-4f);
    EXPECT_EQ(roof->transform().localPosition(), Vec3(0, 1.4f, -0.5f));  // too far from the impact

    // The request is a flag that the car takes and clears within one frame.
    car->repairRequest = true;
    engine.Tick(kDt);
    EXPECT_FALSE(car->repairRequest);
    EXPECT_EQ(car->damage, 0.0f);
    EXPECT_EQ(bumper->transform().localPosition(), Vec3(0, 0.6f, 2.0f));
}

TEST_F(CarTest, AutopilotDrivesALapOfItsPoints) {
    car->transform().SetPosition({0, 0.3f, 0});
    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    const std::vector<Vec3> square{{0, 0, 60}, {60, 0, 60}, {60, 0, -60}, {-60, 0, -60}, {-60, 0, 0}};
    pilot->SetPath(square, true);
    pilot->targetSpeedKmh = 60;
    std::vector<bool> reached(square.size(), false);
    float worstOff = 0;
    for (int i = 0; i < 2500 && !std::all_of(reached.begin(), reached.end(), [](bool b) { return b; }); ++i) {
        engine.Tick(kDt);
        const Vec3 p = car->transform().position();
        for (size_t k = 0; k < square.size(); ++k)
            if (math::Distance(Vec3(p.x, 0, p.z), square[k]) < 8) reached[k] = true;
        // Off the square's outline (a lap of the box -60..60 on both axes, cut at the first corner).
        const float off = std::max(std::fabs(p.x), std::fabs(p.z)) - 60;
        // Distance outside the box on the worse axis: at (63, 20) it is 3, and inside it is
        // negative, so worstOff stays at 0.
        worstOff = std::max(worstOff, off);
    }
    for (size_t k = 0; k < square.size(); ++k) EXPECT_TRUE(reached[k]) << "point " << k;
    EXPECT_LT(worstOff, 5.0f);
    // The outline from the origin through the five points is 60 + 60 + 120 + 120 + 60 = 420 m; 350
    // leaves room for cut corners and for a last point that counts from 8 m away.
    EXPECT_GT(pilot->distanceDriven, 350.0f);
    EXPECT_GT(pilot->topSpeedKmh, 45.0f);
    EXPECT_FALSE(car->acceptPlayerInput);
    // The autopilot shuts the player out while it drives and must hand the car back when stopped.
    pilot->StopDriving();
    EXPECT_TRUE(car->acceptPlayerInput);
}

}  // namespace
