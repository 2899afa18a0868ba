// Driving with keys: a tap nudges, a hold turns, and a 90° city corner at
// 50 km/h can be driven with the arrow keys alone. The stick gets a dead
// zone and a curve. Measured on the stock car on a flat road.
#include <cmath>

#include "platform/kit/MobileControls.h"
#include "kit/KitFixture.h"

using namespace cv;
using namespace kit_test;

namespace {

class SteeringTest : public KitTest {
protected:
    MobileControls* controls = nullptr;
    float worstSlide = 0;
    void SetUp() override {
        KitTest::SetUp();
        controls = engine.CreateObject("Controls")->AddComponent<MobileControls>();
    }
    // One step with the keys steering and the throttle holding a speed.
    void Step(float kmh) {
        DriverInput in = controls->Current();
        in.throttle = math::Clamp((kmh - car->forwardSpeedKmh()) * 0.2f, 0.0f, 1.0f);
        in.brake = car->forwardSpeedKmh() > kmh + 8 ? 0.5f : 0.0f;
        car->input = in;
        engine.Tick(kDt);
        worstSlide = std::max(worstSlide, std::fabs(car->slideAngle()));
    }
    void Reach(float kmh) {
        for (int i = 0; i < 1500 && car->forwardSpeedKmh() < kmh; ++i) Step(kmh + 3);
        for (int i = 0; i < 50; ++i) Step(kmh);
        worstSlide = 0;
    }
    // Heading in degrees, 0 along +Z, negative turning left.
    float Heading() const {
        const Vec3 f = car->transform().forward();
        return std::atan2(f.x, f.z) * math::Rad2Deg;
    }
    void Key(cv::Key k, bool down) {
        if (down) Input::PressKey(k);
        else Input::ReleaseKey(k);
    }
};

TEST_F(SteeringTest, ATapNudgesAndTheCarKeepsItsLaneOnTaps) {
    Reach(60);
    const float x0 = car->transform().position().x;
    Key(Key::LeftArrow, true);
    for (int i = 0; i < 10; ++i) Step(60);  // a 0.2 s tap
    Key(Key::LeftArrow, false);
    for (int i = 0; i < 25; ++i) Step(60);
    EXPECT_LT(std::fabs(Heading()), 7.0f) << "a tap at 60 km/h turns the nose a few degrees, not off the road";
    EXPECT_GT(std::fabs(Heading()), 1.0f) << "but it does turn it";
    EXPECT_LT(worstSlide, 3.0f);

    // A driver on keys alone: tap toward the lane centre whenever the car
    // drifts from it or points away, never faster than a human would.
    float worstOffset = 0;
    int held = 0, rest = 0;
    for (int i = 0; i < 1000; ++i) {  // 20 s
        const float offset = car->transform().position().x - x0;
        const float ahead = offset + std::sin(Heading() * math::Deg2Rad) * 15.0f;  // where the nose points 15 m on
        if (held > 0 && --held == 0) {
            Key(Key::LeftArrow, false);
            Key(Key::RightArrow, false);
            rest = 8;
        } else if (held == 0 && rest-- <= 0 && std::fabs(ahead) > 0.4f) {
            Key(ahead > 0 ? Key::LeftArrow : Key::RightArrow, true);
            held = 8;  // 0.16 s
        }
        Step(60);
        if (i > 250) worstOffset = std::max(worstOffset, std::fabs(offset));
    }
    EXPECT_LT(worstOffset, 1.2f) << "the car stays in a 3.5 m lane on key taps";
    EXPECT_LT(worstSlide, 3.0f);
}

TEST_F(SteeringTest, ANinetyDegreeCornerAtFiftyOnKeys) {
    Reach(50);
    const Vec3 start = car->transform().position();
    // Hold Left into the corner and let go once the car points down the new street.
    Key(Key::LeftArrow, true);
    int steps = 0;
    while (Heading() > -82.0f && steps < 400) {
        Step(50);
        ++steps;
    }
    Key(Key::LeftArrow, false);
    for (int i = 0; i < 60; ++i) Step(50);
    const Vec3 end = car->transform().position();
    ASSERT_LT(steps, 400) << "the car turns a right angle";
    // The corner fits a city junction: a radius of some 12 to 30 m.
    const float forward = end.z - start.z;
    EXPECT_GT(forward, 12.0f);
    EXPECT_LT(forward, 34.0f);
    EXPECT_NEAR(Heading(), -90.0f, 12.0f) << "it comes out along the new street";
    EXPECT_LT(worstSlide, 10.0f) << "no slide on grip handling";
    EXPECT_GT(car->speedKmh(), 38.0f);
}

TEST_F(SteeringTest, KeysRampOutSlowlyAndBackQuicklyAndTheLockNarrowsWithSpeed) {
    SteerRamp ramp;
    float t = 0;
    while (ramp.Step(-1, 0.01f) > -1) t += 0.01f;
    EXPECT_NEAR(t, 0.4f, 0.02f) << "full lock after a few tenths";
    t = 0;
    while (ramp.Step(0, 0.01f) < 0) t += 0.01f;
    EXPECT_NEAR(t, 0.14f, 0.02f) << "back to the centre faster";
    ramp.Step(-1, 0.2f);
    EXPECT_NEAR(ramp.Step(1, 0.05f), -0.15f, 1e-4f) << "reversing passes the centre at the quick rate";

    struct Case { float kmh, lo, hi; };
    for (const Case c : {Case{0, 35, 35}, Case{30, 17, 18}, Case{60, 11, 12}, Case{140, 6, 6.5f}, Case{300, 5, 5}})
        EXPECT_TRUE(car->steerLock(c.kmh) >= c.lo && car->steerLock(c.kmh) <= c.hi) << c.kmh << " km/h: " << car->steerLock(c.kmh);
    EXPECT_NEAR(car->steerLock(100, -30), 35.0f, 1e-4f) << "a slide opens the lock for the counter-steer";
    EXPECT_NEAR(car->steerLock(100, 20), 25.0f, 1e-4f);

    struct Stick { float raw, shaped; };
    for (const Stick s : {Stick{0.1f, 0}, Stick{-0.12f, 0}, Stick{0.56f, 0.3125f}, Stick{-1, -1}, Stick{1.4f, 1}})
        EXPECT_NEAR(ShapeStick(s.raw, 0.12f, 0.5f), s.shaped, 1e-4f) << s.raw;
    EXPECT_NEAR(ShapeStick(0.56f, 0.12f, 0), 0.5f, 1e-4f) << "no curve: straight past the dead zone";
}

}  // namespace
