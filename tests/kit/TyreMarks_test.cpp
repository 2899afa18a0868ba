// The car's tyres mark the road while they slide on it, and only then: not
// when they roll, not in the air.
#include <algorithm>
#include <cmath>

#include "platform/core/Time.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/media/SkidMarks.h"
#include "platform/physics/Rigidbody.h"
#include "kit/KitFixture.h"

using namespace cv;
using kit_test::KitTest;
using kit_test::kDt;

namespace {

class TyreMarks : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        marks = engine.CreateObject("Tyre Marks")->AddComponent<SkidMarks>();
    }
    bool anySlipping() const {
        for (CarWheel* w : car->wheels())
            if (w && w->slipping()) return true;
        return false;
    }
    SkidMarks* marks = nullptr;
};

}  // namespace

TEST_F(TyreMarks, ADriftMarksTheRoadUnderTheTyresAndRollingDoesNot) {
    for (int i = 0; i < 300; ++i) {
        HoldSpeed(50);
        engine.Tick(kDt);
    }
    EXPECT_GT(car->speedKmh(), 45.0f);
    EXPECT_EQ(marks->revision(), 0u);  // rolling, however fast, leaves nothing
    car->SetDriftHandling();

    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    pilot->targetSpeedKmh = 55;
    car->input = DriverInput{};
    pilot->Drift(-1);
    int laidWithoutSlip = 0;
    for (int i = 0; i < 250; ++i) {
        const uint64_t before = marks->revision();
        engine.Tick(kDt);
        if (marks->revision() != before && !anySlipping()) ++laidWithoutSlip;
    }
    EXPECT_EQ(laidWithoutSlip, 0);
    ASSERT_GT(marks->revision(), 20u);
    const float now = Time::time();
    // On the road (its top is at 0), just above it, near where the car went.
    const int laid = static_cast<int>(std::min<uint64_t>(marks->revision(), static_cast<uint64_t>(marks->size())));
    for (int i = 0; i < laid; ++i) {
        const SkidMarks::Quad& q = marks->quads()[static_cast<size_t>(i)];
        for (const Vec3& c : q.corners) {
            EXPECT_NEAR(c.y, marks->lift, 0.03f);
            EXPECT_LT(glm::length(Vec3(c.x, 0, c.z) - Vec3(car->transform().position().x, 0, car->transform().position().z)), 120.0f);
        }
        EXPECT_GT(marks->AlphaAt(q, now, 1), 0.0f);
    }
    // Once the slide is over the marks stay where they were laid.
    for (int i = 0; i < 200; ++i) {
        HoldSpeed(40);
        engine.Tick(kDt);
    }
    const uint64_t settled = marks->revision();
    if (!anySlipping()) {
        Steps(20);
        EXPECT_EQ(marks->revision(), settled);
    }
}

TEST_F(TyreMarks, TyresInTheAirLeaveNothing) {
    // Up to speed, then the handbrake: the locked rear tyres skid and mark.
    for (int i = 0; i < 200; ++i) {
        HoldSpeed(50);
        engine.Tick(kDt);
    }
    car->input = DriverInput{};
    car->input.handbrake = true;
    Steps(10);
    const uint64_t skid = marks->revision();
    EXPECT_GT(skid, 0u);
    // Thrown into the air, the handbrake still on: nothing more.
    car->body()->SetPosition(car->transform().position() + Vec3(0, 25, 0));
    car->body()->SetVelocity({0, 2, 12});
    Steps(2);
    const uint64_t airborne = marks->revision();
    for (int i = 0; i < 40; ++i) {
        engine.Tick(kDt);
        for (CarWheel* w : car->wheels()) {
            WheelHit h;
            ASSERT_FALSE(w->GetGroundHit(h));
            EXPECT_FALSE(w->slipping());
        }
    }
    EXPECT_EQ(marks->revision(), airborne);
    EXPECT_LE(airborne - skid, 4u);  // at most the step it took to lift off
}
