/*
 * Feeds touches, keys, tilt and gamepad values into the global Input and checks the DriverInput
 * that the on-screen controls make of them, then follows that input through the dashboard to the
 * car. The fixture builds a canvas with a panel per steering scheme; the scheme number picks both
 * the panel shown and the on-screen control that steers. New input is read only after a frame has
 * run. A key, touch or sensor value stays in force until it is released or cleared, which has to
 * happen before the next control is tried.
 */
#include <cmath>

#include "platform/core/Registry.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/Dashboard.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/UIModule.h"
#include "platform/media/Widgets.h"
#include "kit/KitFixture.h"

using namespace cv;
using namespace kit_test;

namespace {

// The controls panel as a level lays it out: pedal buttons on the canvas,
// left/right buttons, a tilt hint and a steering wheel on their own panels.
class ControlsTest : public KitTest {
protected:
    MobileControls* controls = nullptr;
    // Indexed by scheme number: 0 buttons, 1 tilt, 2 wheel.
    GameObject* panel[3] = {};
    UIModule* ui = nullptr;

    GameObject* Widget(const char* name, Transform* parent, Vec2 center, Vec2 size, bool button) {
        GameObject* go = engine.CreateObject(name, parent);
        auto* rt = go->AddComponent<RectTransform>();
        // Anchored to the parent's bottom left corner, so a position is the very point a test
        // touches: the right button at (260, 100) is pressed at (260, 100).
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->anchoredPosition = center;
        rt->sizeDelta = size;
        go->AddComponent<Image>();
        if (button) go->AddComponent<Button>();
        return go;
    }
    GameObject* Panel(const char* name, Transform* parent) {
        GameObject* go = engine.CreateObject(name, parent);
        auto* rt = go->AddComponent<RectTransform>();
        // Stretched over the whole parent with no size of its own to add, so widgets on a panel
        // share the canvas's coordinates with the pedals placed directly on it.
        rt->anchorMin = {0, 0};
        rt->anchorMax = {1, 1};
        rt->sizeDelta = {0, 0};
        return go;
    }
    void SetUp() override {
        KitTest::SetUp();
        ui = engine.AddModule(std::make_unique<UIModule>());
        GameObject* root = engine.CreateObject("Controls");
        root->AddComponent<Canvas>();
        Transform* r = &root->transform();
        panel[0] = Panel("SteerButtons", r);
        panel[1] = Panel("Tilt", r);
        panel[2] = Panel("Wheel", r);
        controls = root->AddComponent<MobileControls>();
        controls->steerButtonsPanel = panel[0];
        controls->tiltPanel = panel[1];
        controls->steeringWheelPanel = panel[2];
        controls->leftButton = Widget("Left", &panel[0]->transform(), {100, 100}, {120, 120}, true)->GetComponent<Button>();
        controls->rightButton = Widget("Right", &panel[0]->transform(), {260, 100}, {120, 120}, true)->GetComponent<Button>();
        controls->steeringWheel = Widget("SteeringWheel", &panel[2]->transform(), {200, 200}, {240, 240}, false);
        controls->gasButton = Widget("Gas", r, {1180, 100}, {120, 120}, true)->GetComponent<Button>();
        controls->brakeButton = Widget("Brake", r, {1040, 100}, {120, 120}, true)->GetComponent<Button>();
        controls->handbrakeButton = Widget("Handbrake", r, {1110, 260}, {120, 120}, true)->GetComponent<Button>();
        controls->SetControlScheme(0);
        engine.Tick(kDt);  // lay the widgets out
    }
};

TEST_F(ControlsTest, SchemeSwitchShowsItsPanelAndIgnoresOtherValues) {
    struct Case {
        int asked, expected;
    };
    // The order matters, since a refused value leaves the scheme before it: 3 and -1 stay on 1, 7
    // stays on 0. The last 2 shows that a refusal does not block a later valid switch.
    for (const Case c : {Case{2, 2}, Case{1, 1}, Case{3, 1}, Case{-1, 1}, Case{0, 0}, Case{7, 0}, Case{2, 2}}) {
        std::string why;
        ASSERT_TRUE(CallOperation(*controls, "SetControlScheme", c.asked, &why)) << why;
        EXPECT_EQ(controls->controlScheme, c.expected) << "asked " << c.asked;
        for (int p = 0; p < 3; ++p) EXPECT_EQ(panel[p]->activeSelf(), p == c.expected) << "asked " << c.asked << " panel " << p;
    }
}

// The tilt scheme's hint says what stands in for a sensor the machine lacks,
// and follows a sensor that reports once the game runs.
TEST_F(ControlsTest, TheTiltHintNamesTheKeysAndStickWithoutASensor) {
    auto* hint = engine.CreateObject("Hint", &panel[1]->transform())->AddComponent<Text>();
    // Set before the scheme is picked: the controls must keep this wording while the other text
    // shows and give it back once a sensor reports.
    hint->text = "TILT TO STEER";
    controls->tiltHint = hint;
    // Input is static and shared between tests, so a reading left by another must go first.
    Input::ClearSensor();
    controls->SetControlScheme(1);
    EXPECT_EQ(hint->text, controls->noTiltSensorText);
    EXPECT_NE(hint->text.find("A/D"), std::string::npos);
    Input::SetSensorAcceleration({0, 0, -1});
    engine.Tick(kDt);
    EXPECT_EQ(hint->text, "TILT TO STEER");
    Input::ClearSensor();
    engine.Tick(kDt);
    EXPECT_EQ(hint->text, controls->noTiltSensorText);
}

TEST_F(ControlsTest, EachSchemeSteersWithItsOwnControl) {
    // Buttons: right and gas held together.
    Input::TouchDown(0, {260, 100});
    Input::TouchDown(1, {1180, 100});
    engine.RunFrames(25, kDt);  // the steer buttons ramp to full lock
    DriverInput in = controls->Current();
    EXPECT_EQ(in.steer, 1.0f);
    EXPECT_EQ(in.throttle, 1.0f);
    EXPECT_FALSE(in.handbrake);
    Input::TouchUp(0, {260, 100});
    Input::TouchUp(1, {1180, 100});
    engine.RunFrames(10, kDt);

    // Tilt steers only in the tilt scheme, and the steer buttons are gone there.
    Input::SetSensorAcceleration({-0.45f, 0, -0.9f});
    engine.Tick(kDt);
    EXPECT_EQ(controls->Current().steer, 0.0f);
    controls->SetControlScheme(1);
    engine.Tick(kDt);
    EXPECT_NEAR(controls->Current().steer, -1.0f, 1e-4f);
    Input::SetSensorAcceleration({0.02f, 0, -1});  // inside the dead zone
    Input::TouchDown(0, {260, 100});               // where the right button was
    engine.Tick(kDt);
    // Two reasons to steer that must both count for nothing: a tilt of 0.02 and a press on a
    // hidden button.
    EXPECT_EQ(controls->Current().steer, 0.0f);
    Input::TouchUp(0, {260, 100});
    Input::ClearSensor();
    engine.Tick(kDt);

    // Wheel: a quarter turn clockwise steers right; let go it springs back.
    controls->SetControlScheme(2);
    engine.Tick(kDt);
    // The wheel is centred on (200, 200), and the finger goes round it at about 100: from the
    // right, 0 degrees, to (270, 130), 45 below, to (200, 100), straight down. That is 90
    // clockwise in two short moves, each small enough to have one clear direction.
    Input::TouchDown(2, {300, 200});
    engine.Tick(kDt);
    Input::TouchMove(2, {270, 130});
    engine.Tick(kDt);
    Input::TouchMove(2, {200, 100});
    engine.Tick(kDt);
    EXPECT_NEAR(controls->wheelAngle(), 90.0f, 1.0f);
    EXPECT_NEAR(controls->Current().steer, 90.0f / controls->wheelMaxAngle, 0.01f);
    // Rotation about z counts anticlockwise, so 90 clockwise reads as 360 - 90 = 270.
    EXPECT_NEAR(math::EulerAngles(controls->steeringWheel->transform().localRotation()).z, 270.0f, 1.0f);
    Input::TouchUp(2, {200, 100});
    engine.RunFrames(15, kDt);
    EXPECT_EQ(controls->Current().steer, 0.0f);
    // A press beside the wheel does not grab it.
    Input::TouchDown(3, {600, 400});
    engine.Tick(kDt);
    Input::TouchMove(3, {600, 300});
    engine.Tick(kDt);
    EXPECT_EQ(controls->wheelAngle(), 0.0f);
}

TEST_F(ControlsTest, KeysAndGamepadDriveInEveryScheme) {
    for (int scheme = 0; scheme < 3; ++scheme) {
        controls->SetControlScheme(scheme);
        Input::PressKey(Key::W);
        Input::PressKey(Key::LeftArrow);
        Input::PressKey(Key::Space);
        engine.RunFrames(25, kDt);  // keys ramp to full lock
        DriverInput in = controls->Current();
        EXPECT_EQ(in.throttle, 1.0f) << scheme;
        EXPECT_EQ(in.steer, -1.0f) << scheme;
        EXPECT_TRUE(in.handbrake) << scheme;
        Input::ReleaseKey(Key::W);
        Input::ReleaseKey(Key::LeftArrow);
        Input::ReleaseKey(Key::Space);
        Input::PressKey(Key::S);
        Input::PressKey(Key::D);
        engine.RunFrames(30, kDt);  // through the centre and out to the other lock
        in = controls->Current();
        EXPECT_EQ(in.brake, 1.0f) << scheme;
        EXPECT_EQ(in.throttle, 0.0f) << scheme;
        EXPECT_EQ(in.steer, 1.0f) << scheme;
        Input::ReleaseKey(Key::S);
        Input::ReleaseKey(Key::D);
        engine.RunFrames(10, kDt);  // back to the centre

        Input::SetGamepadConnected(true);
        Input::SetGamepadAxis(GamepadAxis::LeftX, 0.56f);
        Input::SetGamepadAxis(GamepadAxis::TriggerRight, 0.8f);
        engine.Tick(kDt);
        in = controls->Current();
        // The dead zone is taken out first: (0.56 - 0.12) / (1 - 0.12) = 0.5. The 0.3125 expected
        // next is the mean of 0.5 and its cube, 0.125; writing it out as well catches a change in
        // ShapeStick, which this line alone would follow.
        EXPECT_NEAR(in.steer, ShapeStick(0.56f, 0.12f, 0.5f), 1e-4f) << scheme;  // half way past the dead zone
        EXPECT_NEAR(in.steer, 0.3125f, 1e-4f) << scheme;  // and eased by the curve
        EXPECT_NEAR(in.throttle, 0.8f, 1e-4f) << scheme;
        EXPECT_EQ(in.brake, 0.0f) << scheme;
        // Back to neutral before the next scheme, where a held stick would mix with the keys.
        Input::SetGamepadAxis(GamepadAxis::LeftX, 0);
        Input::SetGamepadAxis(GamepadAxis::TriggerRight, 0);
        Input::SetGamepadConnected(false);
        engine.Tick(kDt);
    }
}

TEST_F(ControlsTest, DashboardDrivesTheCarAndShowsItsState) {
    GameObject* dashObj = engine.CreateObject("Dashboard");
    auto* dash = dashObj->AddComponent<Dashboard>();
    Text* speed = engine.CreateObject("Speed", &dashObj->transform())->AddComponent<Text>();
    Text* gear = engine.CreateObject("Gear", &dashObj->transform())->AddComponent<Text>();
    Image* revs = engine.CreateObject("Revs", &dashObj->transform())->AddComponent<Image>();
    dash->speedText = speed;
    dash->gearText = gear;
    dash->revsGauge = revs;
    dash->controls = controls;
    engine.Tick(kDt);
    EXPECT_EQ(speed->text, "");  // no car yet

    dash->SetCar(car);
    Input::PressKey(Key::UpArrow);
    engine.RunFrames(200, kDt);
    EXPECT_GT(car->speedKmh(), 50.0f);
    // Shown as a whole number rounded to the nearest: 57.6 reads 58.
    EXPECT_EQ(speed->text, std::to_string(std::lround(car->speedKmh())));
    EXPECT_EQ(gear->text, std::to_string(car->gear()));
    EXPECT_NEAR(revs->fillAmount, car->engineRpm() / car->maxRpm, 1e-4f);

    // The autopilot takes over: the held key no longer reaches the car.
    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    // The up arrow is still down. The car settling near 20 shows that the autopilot's input wins,
    // and its climb past 35 after StopDriving shows that the key is heard again without a new
    // press.
    pilot->targetSpeedKmh = 20;
    engine.RunFrames(400, kDt);
    EXPECT_NEAR(car->forwardSpeedKmh(), 20.0f, 4.0f);
    pilot->StopDriving();
    engine.RunFrames(100, kDt);
    EXPECT_GT(car->forwardSpeedKmh(), 35.0f);

    Input::ReleaseKey(Key::UpArrow);
    Input::PressKey(Key::DownArrow);
    // Ten seconds cover both halves of the brake's job: stopping the car, then backing up, which
    // is when the label turns to R.
    engine.RunFrames(500, kDt);
    EXPECT_EQ(gear->text, "R");
    EXPECT_EQ(Dashboard::GearLabel(0), "N");
}

}  // namespace
