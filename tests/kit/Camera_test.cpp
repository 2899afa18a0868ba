/*
 * Drives the chase camera against a simulated car and checks where the camera ends up, not how it
 * gets there. The fixture adds a camera object to the car's scene, hands it the car and ticks
 * once, so each test starts from a placed view. Tests then set the car's input or put up a wall,
 * run frames and compare the two transforms. A frame lasts kDt, 0.02 s, so 150 of them are 3 s.
 */
#include <cmath>

#include "platform/kit/CarAutopilot.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/media/Camera.h"
#include "platform/physics/Collider.h"
#include "kit/KitFixture.h"

using namespace cv;
using namespace kit_test;

namespace {

// Compass angle in degrees with the height ignored: 0 along +z, 90 along +x, -90 along -x. It
// jumps from 180 to -180 straight behind, so differences must go through DeltaAngle.
float Heading(const Vec3& v) { return std::atan2(v.x, v.z) * math::Rad2Deg; }

class ChaseCameraTest : public KitTest {
protected:
    ChaseCamera* cam = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        GameObject* go = engine.CreateObject("MainCamera");
        go->AddComponent<Camera>();
        cam = go->AddComponent<ChaseCamera>();
        cam->SetPlayerCar(car->gameObject());
        engine.Tick(kDt);
    }
    Vec3 CamPos() const { return cam->transform().position(); }
};

TEST_F(ChaseCameraTest, FollowsBehindAndSwitchesModes) {
    car->input.throttle = 1;
    engine.RunFrames(150, kDt);
    const Vec3 carPos = car->transform().position();
    const Vec3 back = carPos - CamPos();
    EXPECT_GT(glm::dot(glm::normalize(Vec3(back.x, 0, back.z)), car->transform().forward()), 0.95f);
    EXPECT_NEAR(glm::length(Vec3(back.x, 0, back.z)), cam->distance, 2.5f);
    EXPECT_GT(CamPos().y, carPos.y + 1.0f);
    EXPECT_GT(glm::dot(cam->transform().forward(), glm::normalize(back)), 0.95f);  // looks at the car
    EXPECT_GT(cam->GetComponent<Camera>()->fieldOfView, cam->baseFieldOfView);

    cam->NextMode();
    EXPECT_EQ(cam->mode, ChaseCamera::Mode::Top);
    engine.RunFrames(50, kDt);
    EXPECT_GT(CamPos().y, car->transform().position().y + cam->topHeight - 1);
    EXPECT_LT(cam->transform().forward().y, -0.99f);
    cam->SetMode(2);
    // One frame is enough here: the bumper view sits rigidly on the car, so it must land within a
    // millimetre at once.
    engine.Tick(kDt);
    EXPECT_LT(math::Distance(CamPos(), car->transform().TransformPoint(cam->bumperOffset)), 1e-3f);
    cam->SetMode(5);  // not a mode
    EXPECT_EQ(cam->mode, ChaseCamera::Mode::Bumper);
    cam->NextMode();
    EXPECT_EQ(cam->mode, ChaseCamera::Mode::Chase);
}

// Backed up to a wall, the chase camera stays on the car's side of it, in
// front of the wall, and goes back out once the wall is gone.
TEST_F(ChaseCameraTest, AWallBehindTheCarPullsTheCameraInFrontOfIt) {
    const float carZ = car->transform().position().z;
    struct Case { int layer; float wallGap; };
    // Gaps from the car's centre; its body reaches 2.1 m back.
    for (const Case c : {Case{0, 4.0f}, Case{10, 4.0f}, Case{10, 2.4f}}) {
        SCOPED_TRACE("car layer " + std::to_string(c.layer) + ", wall " + std::to_string(c.wallGap) + " m behind");
        car->gameObject()->layer = c.layer;
        for (Transform* t : car->transform().children()) t->gameObject()->layer = c.layer;
        GameObject* wall = engine.CreateObject("Wall");
        // The box is 1 m thick, so its centre lies half a metre past the face: a gap of 4 puts the
        // face 4 m and the centre 4.5 m behind the car. With the body reaching 2.1 m, the 2.4 gap
        // leaves the camera just 0.3 m.
        wall->transform().SetPosition({0, 3, carZ - c.wallGap - 0.5f});
        wall->AddComponent<BoxCollider>()->size = {30, 6, 1};
        engine.RunFrames(30, kDt);
        const float face = carZ - c.wallGap;  // the wall's side towards the car
        EXPECT_GT(CamPos().z, face + cam->wallClearance * 0.9f) << "camera at " << CamPos().z;
        EXPECT_LT(CamPos().z, carZ) << "still behind the car";
        const Vec3 focus = car->transform().position() + Vec3(0, cam->lookHeight, 0);
        EXPECT_GT(glm::dot(glm::normalize(focus - CamPos()), cam->transform().forward()), 0.999f) << "looking at the car";
        EXPECT_NEAR(car->transform().position().z, carZ, 0.05f) << "the wall does not touch the car";

        engine.Destroy(wall);
        // Three seconds let the camera ease back to its full distance, which the next case also
        // starts from.
        engine.RunFrames(150, kDt);
        EXPECT_NEAR(carZ - CamPos().z, cam->distance, 0.3f) << "back out with the wall gone";
    }
}

TEST_F(ChaseCameraTest, TurnsSmoothlyThroughASlide) {
    car->SetDriftHandling();
    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    pilot->targetSpeedKmh = 55;
    engine.RunFrames(300, kDt);
    pilot->Drift(1);
    float worstStep = 0, worstCarStep = 0, camHeading = Heading(cam->transform().forward());
    float carHeading = Heading(car->transform().forward());
    for (int i = 0; i < 200; ++i) {
        engine.Tick(kDt);
        const float h = Heading(cam->transform().forward()), ch = Heading(car->transform().forward());
        // DeltaAngle takes the short way round, so a turn from 179 to -179 counts as 2 degrees and
        // not 358.
        worstStep = std::max(worstStep, std::fabs(math::DeltaAngle(camHeading, h)));
        worstCarStep = std::max(worstCarStep, std::fabs(math::DeltaAngle(carHeading, ch)));
        camHeading = h;
        carHeading = ch;
        // The car stays in view: ahead of the camera, within 20 degrees of its axis.
        const Vec3 to = car->transform().position() - CamPos();
        ASSERT_GT(glm::dot(glm::normalize(to), cam->transform().forward()), std::cos(20 * math::Deg2Rad)) << i;
    }
    // Smoothness is relative: the camera's largest turn in one frame must stay below the car's own
    // largest.
    EXPECT_LT(worstStep, worstCarStep);
}

TEST_F(ChaseCameraTest, DisabledItHoldsTheViewAndSnapsBackAfterARespawn) {
    car->input.throttle = 1;
    engine.RunFrames(50, kDt);
    cam->SetFollowing(false);
    const Vec3 frozen = CamPos();
    const Quat frozenRot = cam->transform().rotation();
    engine.RunFrames(100, kDt);
    EXPECT_EQ(CamPos(), frozen);
    EXPECT_EQ(cam->transform().rotation(), frozenRot);

    car->transform().SetPosition({300, 0.3f, 300});  // back at a start point far away
    cam->SetFollowing(true);
    engine.Tick(kDt);
    // One frame after the jump, so easing across the field would fail. Level distance plus height
    // bounds the straight line to the car, with a metre to spare.
    EXPECT_LT(math::Distance(CamPos(), car->transform().position()), cam->distance + cam->height + 1);
}

}  // namespace
