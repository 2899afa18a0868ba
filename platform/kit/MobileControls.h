#pragma once
// The on-screen driving controls and the desktop keys and gamepad.
//
// Schemes (the game stores the number): 0 touch buttons (gas, brake, left,
// right, handbrake), 1 tilt steering with the pedal buttons, 2 an on-screen
// steering wheel with the pedal buttons. Keyboard (the bound keys: arrows or
// WASD, Space for the handbrake unless changed) and gamepad (left stick, triggers, A for the handbrake)
// drive in every scheme. The component sits on the controls panel; the
// dashboard reads it and drives the car.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/kit/CarController.h"

namespace cv {

class Selectable;
class Text;

enum class ControlScheme { Buttons = 0, Tilt = 1, SteeringWheel = 2 };

// Digital steering (keys, on-screen buttons) turns toward full lock over a
// few tenths of a second and comes back faster, so a tap is a nudge and a
// hold is a turn; reversing goes back through the centre at the faster rate.
struct SteerRamp {
    float rise = 2.5f;  // input per second toward lock
    float fall = 7.0f;  // input per second back toward the centre
    float value = 0;
    float Step(float target, float dt);
};

// The stick: a dead zone around the centre and a response curve that keeps
// small movements fine (0 straight, 1 cubic).
float ShapeStick(float raw, float deadZone, float curve);

// The player's own settings for the stick, over the scene's: a dead zone
// (negative: the scene's own), and a steering sensitivity that scales what
// the stick and the tilt steer (1 as they are, 2 full lock at half way).
struct StickTuning {
    float deadZone = -1;
    float sensitivity = 1;
};
StickTuning& PlayerStickTuning();

class MobileControls : public Component {
public:
    int controlScheme = 0;  // see ControlScheme
    // Shown only in their scheme.
    Ref<GameObject> steerButtonsPanel;   // left and right buttons
    Ref<GameObject> tiltPanel;
    Ref<GameObject> steeringWheelPanel;
    // Held buttons; the pedals and the handbrake serve every scheme.
    Ref<Selectable> gasButton, brakeButton, leftButton, rightButton, handbrakeButton;
    // The wheel graphic: a finger pressed on it turns it; let go it springs back.
    Ref<GameObject> steeringWheel;
    float wheelMaxAngle = 225;     // degrees of wheel turn at full lock
    float wheelReturnSpeed = 600;  // degrees per second back to centre
    // Tilt: sideways g for full lock, and the dead zone around level.
    float tiltForFullLock = 0.45f;
    float tiltDeadZone = 0.04f;
    // The tilt scheme's hint: what to do with a sensor, and what stands in
    // for it on a machine without one (the keys and the stick steer there).
    Ref<Text> tiltHint;
    std::string tiltHintText = "TILT TO STEER";
    std::string noTiltSensorText = "NO TILT SENSOR: STEER WITH LEFT/RIGHT OR A/D, OR THE LEFT STICK";
    bool keyboardAndGamepad = true;
    float stickDeadZone = 0.12f;
    float stickCurve = 0.5f;
    SteerRamp keyRamp;

    // Switches at once; values other than 0, 1 and 2 are ignored.
    void SetControlScheme(int scheme);
    ControlScheme scheme() const { return static_cast<ControlScheme>(controlScheme); }
    float wheelAngle() const { return wheelAngle_; }

    // This frame's combined driver input (worked out once per frame).
    DriverInput Current();
    // Keys and gamepad alone, raw: steer is the keys' -1/0/1 plus the shaped stick.
    static DriverInput ReadKeyboardAndGamepad(float deadZone = 0.12f, float curve = 0.5f, float sensitivity = 1.0f);
    // The keys' part of the steering alone (-1, 0 or 1).
    static float KeySteer();

    void OnEnable() override;
    void Update() override;

private:
    void showPanels();
    void showTiltHint();
    void updateWheel(float dt);
    long long frame_ = -1;
    DriverInput current_;
    float wheelAngle_ = 0;
    int wheelFinger_ = -1;
    float fingerAngle_ = 0;
};

}  // namespace cv
