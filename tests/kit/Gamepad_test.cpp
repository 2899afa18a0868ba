// Pads made by SDL's virtual joystick, through the same SDL events a real
// pad sends: plugged in and out while the game runs, the newest one taking
// over, and what the stick's dead zone and curve and the triggers give the
// car.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Gamepads.h"
#include "platform/media/Input.h"

namespace {

using cv::GamepadAxis;
using cv::Input;
using cv::VirtualGamepad;

// Drives the pad path from SDL events to the DriverInput a car receives, using virtual pads in
// place of hardware. The fixture runs an engine with the gamepad and input modules. A test sets
// axes or buttons on a pad, runs a frame so the change reaches Input, then reads the result. Input
// and the player's stick tuning are shared by the whole process, so both are reset before and
// after each test.
class PadTest : public ::testing::Test {
protected:
    cv::Engine engine;
    void SetUp() override {
        Input::ResetAll();
        cv::PlayerStickTuning() = {};
        engine.AddModule(std::make_unique<cv::GamepadModule>());
        engine.AddModule(std::make_unique<cv::InputModule>());
    }
    void TearDown() override {
        Input::ResetAll();
        cv::PlayerStickTuning() = {};
    }
    void Frames(int n = 1) { engine.RunFrames(n, 1.0f / 60); }
    // Runs a frame after plugging in, so a caller can read the new pad's state straight away. It
    // returns void because ASSERT_TRUE needs that.
    void Plug(VirtualGamepad& pad) {
        std::string why;
        ASSERT_TRUE(pad.Plug(&why)) << why;
        Frames();
    }
    // Dead zone 0.12 and curve 0.5, with the sensitivity left at its default.
    static cv::DriverInput Read() { return cv::MobileControls::ReadKeyboardAndGamepad(0.12f, 0.5f); }
};

TEST_F(PadTest, APadPluggedInMidRunDrivesAndUnpluggedSaysSoForOneFrame) {
    // These frames pass with no pad, so the plug-in below happens in a running game.
    Frames(3);
    EXPECT_FALSE(Input::gamepadConnected());
    VirtualGamepad pad;
    Plug(pad);
    EXPECT_TRUE(Input::gamepadConnected());
    EXPECT_EQ(cv::Gamepads::count(), 1);
    pad.SetAxis(GamepadAxis::TriggerRight, 1);
    pad.SetAxis(GamepadAxis::LeftX, -1);
    pad.SetButton(cv::GamepadButton::A, true);
    Frames();
    cv::DriverInput in = Read();
    EXPECT_FLOAT_EQ(in.throttle, 1);
    EXPECT_FLOAT_EQ(in.steer, -1);
    EXPECT_TRUE(in.handbrake);

    // The trigger, stick and button are still held here, so the zeros below show that held values
    // go with the pad.
    pad.Unplug();
    Frames();
    EXPECT_FALSE(Input::gamepadConnected());
    EXPECT_TRUE(Input::gamepadLost());
    in = Read();
    EXPECT_EQ(in.throttle, 0) << "nothing stays pulled once the pad is gone";
    EXPECT_EQ(in.steer, 0);
    EXPECT_FALSE(in.handbrake);
    // The lost flag lasts one frame: it was set on the frame after unplugging and must be clear on
    // this one.
    Frames();
    EXPECT_FALSE(Input::gamepadLost()) << "said once";
    // The keys drive on their own.
    Input::PressKey(cv::Key::UpArrow);
    Frames();
    EXPECT_FLOAT_EQ(Read().throttle, 1);
}

TEST_F(PadTest, TheNewestPadTakesOverAndTheOlderOneComesBackWhenItGoes) {
    VirtualGamepad first, second;
    Plug(first);
    first.SetAxis(GamepadAxis::LeftX, 0.8f);
    Frames();
    EXPECT_GT(Read().steer, 0.3f);
    Plug(second);
    EXPECT_EQ(cv::Gamepads::count(), 2);
    EXPECT_EQ(Read().steer, 0) << "the new pad's centred stick, not the old pad's";
    // Both pads move at once: the older pad's stick must be ignored while the newer one's trigger
    // brakes.
    first.SetAxis(GamepadAxis::LeftX, -1);
    second.SetAxis(GamepadAxis::TriggerLeft, 1);
    Frames();
    EXPECT_EQ(Read().steer, 0) << "the old pad no longer steers";
    EXPECT_FLOAT_EQ(Read().brake, 1);
    second.Unplug();
    Frames();
    EXPECT_TRUE(Input::gamepadLost()) << "the pad in use went: the game pauses";
    // Lost and connected are both true on this frame, because one pad went and another took its
    // place.
    EXPECT_TRUE(Input::gamepadConnected());
    EXPECT_FLOAT_EQ(Read().steer, -1) << "the first pad drives again from where its stick is";
    EXPECT_EQ(Read().brake, 0);
}

TEST_F(PadTest, TheStickHasADeadZoneAndACurveAndTheTriggersArePedals) {
    VirtualGamepad pad;
    Plug(pad);
    // The expected curve, worked out apart from the game's code. It takes positive x beyond the
    // dead zone, and the table negates it for the left side. For 0.5 with dead zone 0.12 and curve
    // 0.5, t is 0.38 / 0.88 = 0.432 and the result is 0.216 + 0.040 = 0.256. At sensitivity 2, a
    // raw 0.9 would give about 1.58, hence the case that expects 1.
    auto shaped = [](float x, float dz, float k) {
        const float t = (x - dz) / (1 - dz);
        return (1 - k) * t + k * t * t * t;
    };
    const struct {
        GamepadAxis axis;
        float raw, deadZone, sensitivity;
        float steer, throttle, brake;
    } cases[] = {
        {GamepadAxis::LeftX, 0.10f, 0.12f, 1, 0, 0, 0},                              // rests inside the dead zone
        {GamepadAxis::LeftX, -0.12f, 0.12f, 1, 0, 0, 0},                             // its very edge
        {GamepadAxis::LeftX, 0.5f, 0.12f, 1, shaped(0.5f, 0.12f, 0.5f), 0, 0},      // the curve: finer than straight
        {GamepadAxis::LeftX, -0.5f, 0.12f, 1, -shaped(0.5f, 0.12f, 0.5f), 0, 0},
        {GamepadAxis::LeftX, 1, 0.12f, 1, 1, 0, 0},                                  // full lock at the end
        {GamepadAxis::LeftX, 0.25f, 0.3f, 1, 0, 0, 0},                               // the player's wider dead zone
        {GamepadAxis::LeftX, 0.5f, 0, 1, shaped(0.5f, 0, 0.5f), 0, 0},               // none at all
        {GamepadAxis::LeftX, 0.5f, 0.12f, 2, 2 * shaped(0.5f, 0.12f, 0.5f), 0, 0},  // twice as sensitive
        {GamepadAxis::LeftX, 0.9f, 0.12f, 2, 1, 0, 0},                               // ... but never past full lock
        {GamepadAxis::TriggerRight, 0, 0.12f, 1, 0, 0, 0},                           // released
        {GamepadAxis::TriggerRight, 0.5f, 0.12f, 1, 0, 0.5f, 0},                     // half pulled: half throttle
        {GamepadAxis::TriggerRight, 1, 0.12f, 1, 0, 1, 0},
        {GamepadAxis::TriggerLeft, 0.25f, 0.12f, 1, 0, 0, 0.25f},                    // the left one brakes
        {GamepadAxis::TriggerLeft, 1, 0.12f, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << static_cast<int>(c.axis) << " at " << c.raw << ", dead zone "
                                        << c.deadZone << ", sensitivity " << c.sensitivity);
        // One pad serves all the cases, so the axes go back to rest first. Otherwise a trigger
        // pulled in one case would still count in the next.
        for (GamepadAxis a : {GamepadAxis::LeftX, GamepadAxis::TriggerLeft, GamepadAxis::TriggerRight}) pad.SetAxis(a, 0);
        pad.SetAxis(c.axis, c.raw);
        Frames();
        const cv::DriverInput in = cv::MobileControls::ReadKeyboardAndGamepad(c.deadZone, 0.5f, c.sensitivity);
        // SDL carries 16-bit values.
        EXPECT_NEAR(in.steer, c.steer, 2e-4f);
        EXPECT_NEAR(in.throttle, c.throttle, 2e-4f);
        EXPECT_NEAR(in.brake, c.brake, 2e-4f);
    }
}

TEST_F(PadTest, TheOnScreenControlsUseThePlayersDeadZoneAndSensitivity) {
    VirtualGamepad pad;
    Plug(pad);
    cv::GameObject* o = engine.CreateObject("Controls");
    auto* controls = o->AddComponent<cv::MobileControls>();
    pad.SetAxis(GamepadAxis::LeftX, 0.2f);
    Frames();
    EXPECT_GT(controls->Current().steer, 0) << "outside the scene's dead zone of 0.12";
    // The stick stays at 0.2 and the dead zone alone grows to 0.25, so the tuning is what brings
    // the steering to zero.
    cv::PlayerStickTuning() = {0.25f, 1};
    Frames();
    EXPECT_EQ(controls->Current().steer, 0) << "inside the player's";
    // With no dead zone a full stick shapes to 1, so the 0.5 expected below is the sensitivity
    // alone.
    cv::PlayerStickTuning() = {0.0f, 0.5f};
    pad.SetAxis(GamepadAxis::LeftX, 1);
    Frames();
    EXPECT_NEAR(controls->Current().steer, 0.5f, 1e-3f) << "half as sensitive: half lock at the stick's end";
}

}  // namespace
