/*
 * Merges touch controls, keys and gamepad into one DriverInput per frame. Current() does the work:
 * it advances the on-screen wheel, reads the pedals and the chosen scheme's steering, adds keys
 * and stick, and keeps the result for later calls in the same frame. On/off steering passes
 * through keyRamp, while tilt, wheel and stick steer directly. Update() calls Current() too, so
 * the ramp and the wheel keep moving even when nobody else asks. Changing the scheme drops the
 * kept result and the finger on the wheel.
 */
#include "platform/kit/MobileControls.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/media/Input.h"
#include "platform/media/UIModule.h"
#include "platform/media/Widgets.h"

namespace cv {

namespace {
// An unset, inactive or non-interactable button counts as released, so hiding a panel also lets go
// of its buttons.
bool Held(const Ref<Selectable>& b) {
    Selectable* s = b.get();
    return s && s->isActiveAndEnabled() && s->interactable && s->pressed();
}
}  // namespace

float SteerRamp::Step(float target, float dt) {
    // Outward means the same side as the present value, or starting from zero, and further out.
    // With the default rates and dt 0.1, going from 0 toward 1 gives 0.25, while letting go at 0.6
    // allows a step of 0.7 and lands on 0.
    const bool outward = target * value >= 0 && std::fabs(target) > std::fabs(value);
    value = math::MoveTowards(value, target, (outward ? rise : fall) * dt);
    return value;
}

float ShapeStick(float raw, float deadZone, float curve) {
    // The 0.95 cap keeps the divisor below at 0.05 or more.
    const float a = std::fabs(raw), dz = math::Clamp(deadZone, 0.0f, 0.95f);
    if (a <= dz) return 0.0f;
    // Travel beyond the dead zone is stretched back to 0..1, so steering starts from zero at its
    // edge without a jump. With raw 0.56, dead zone 0.12 and curve 0.5, x is 0.5 and the result is
    // 0.25 + 0.0625 = 0.3125.
    const float x = std::min((a - dz) / (1.0f - dz), 1.0f), k = math::Clamp01(curve);
    return std::copysign((1.0f - k) * x + k * x * x * x, raw);
}

StickTuning& PlayerStickTuning() {
    // One instance for the whole program, handed out by reference, so a changed setting takes
    // effect at the next read.
    static StickTuning t;
    return t;
}

float MobileControls::KeySteer() {
    const bool left = Input::GetAction(Action::SteerLeft);
    const bool right = Input::GetAction(Action::SteerRight);
    // Both keys held cancel out to 0.
    return (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
}

void MobileControls::SetControlScheme(int s) {
    if (s < 0 || s > 2) return;
    controlScheme = s;
    wheelFinger_ = -1;
    showPanels();
    frame_ = -1;  // the next read uses the new scheme
}

void MobileControls::OnEnable() { showPanels(); }

void MobileControls::showPanels() {
    if (GameObject* p = steerButtonsPanel.get()) p->SetActive(controlScheme == 0);
    if (GameObject* p = tiltPanel.get()) p->SetActive(controlScheme == 1);
    if (GameObject* p = steeringWheelPanel.get()) p->SetActive(controlScheme == 2);
    showTiltHint();
}

// A sensor may report only once the game runs, so the hint follows it.
void MobileControls::showTiltHint() {
    if (Text* t = tiltHint.get()) t->text = Input::hasTiltSensor() ? tiltHintText : noTiltSensorText;
}

DriverInput MobileControls::ReadKeyboardAndGamepad(float deadZone, float curve, float sensitivity) {
    DriverInput in;
    in.steer = KeySteer();
    in.throttle = Input::GetAction(Action::Throttle) ? 1.0f : 0.0f;
    in.brake = Input::GetAction(Action::Brake) ? 1.0f : 0.0f;
    in.handbrake = Input::GetAction(Action::Handbrake);
    if (Input::gamepadConnected()) {
        // Sensitivity is applied after shaping, so it does not widen or narrow the dead zone; the
        // clamp holds the product at full lock.
        const float stick = math::Clamp(ShapeStick(Input::GetGamepadAxis(GamepadAxis::LeftX), deadZone, curve) * sensitivity, -1.0f, 1.0f);
        in.steer = math::Clamp(in.steer + stick, -1.0f, 1.0f);
        // The stronger of key and trigger wins, so a half-pressed trigger can't weaken a held key.
        in.throttle = std::max(in.throttle, math::Clamp01(Input::GetGamepadAxis(GamepadAxis::TriggerRight)));
        in.brake = std::max(in.brake, math::Clamp01(Input::GetGamepadAxis(GamepadAxis::TriggerLeft)));
        in.handbrake = in.handbrake || Input::GetGamepadButton(GamepadButton::A);
    }
    return in;
}

void MobileControls::updateWheel(float dt) {
    UIModule* ui = Engine::Exists() ? Engine::Get().GetModule<UIModule>() : nullptr;
    GameObject* wheel = steeringWheel.get();
    bool held = false;
    if (controlScheme == 2 && ui && wheel && wheel->activeInHierarchy()) {
        const UIRect rect = ui->ScreenRectOf(*wheel);
        const Vec2 c = rect.center();
        for (const Touch& t : Input::touches()) {
            const Vec2 d = t.position - c;
            const float ang = std::atan2(d.y, d.x) * math::Rad2Deg;
            // Only a touch that begins on the wheel can claim it, and only while no other finger
            // has it. After that the finger may slide outside the rectangle and still steer.
            if (wheelFinger_ < 0 && t.phase == TouchPhase::Began && rect.Contains(t.position)) {
                wheelFinger_ = t.fingerId;
                fingerAngle_ = ang;
            }
            if (t.fingerId != wheelFinger_) continue;
            if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
                wheelFinger_ = -1;
                break;
            }
            held = true;
            // Close to the centre a tiny movement swings the angle wildly, so such positions are
            // skipped and fingerAngle_ keeps its last good value.
            if (glm::length(d) > 4.0f) {
                // Screen angles turn anticlockwise; the wheel turns right clockwise.
                wheelAngle_ = math::Clamp(wheelAngle_ - math::DeltaAngle(fingerAngle_, ang), -wheelMaxAngle, wheelMaxAngle);
                // Follows the finger even when the wheel is at its stop, so turning back takes
                // effect at once.
                fingerAngle_ = ang;
            }
        }
        // The owning finger is no longer in the touch list, so another may take the wheel.
        if (!held) wheelFinger_ = -1;
    } else {
        wheelFinger_ = -1;
    }
    // Also runs in the other schemes, so a wheel left turned by a scheme change still comes back.
    // At the defaults, full lock takes 225 / 600 = 0.375 s.
    if (!held) wheelAngle_ = math::MoveTowards(wheelAngle_, 0.0f, wheelReturnSpeed * dt);
    if (wheel) wheel->transform().SetLocalRotation(math::Euler(0, 0, -wheelAngle_));
}

DriverInput MobileControls::Current() {
    const long long f = Time::frameCount();
    // The ramp and the wheel advance by deltaTime on each pass, so a second pass in one frame
    // would move them twice.
    if (f == frame_) return current_;
    frame_ = f;
    updateWheel(Time::deltaTime());
    DriverInput in;
    in.throttle = Held(gasButton) ? 1.0f : 0.0f;
    in.brake = Held(brakeButton) ? 1.0f : 0.0f;
    in.handbrake = Held(handbrakeButton);
    float digital = 0;  // buttons and keys, through the ramp
    switch (controlScheme) {
        case 0: digital = (Held(rightButton) ? 1.0f : 0.0f) - (Held(leftButton) ? 1.0f : 0.0f); break;
        case 1: {
            // Input falls back on the keys when there is no sensor; those are
            // read below already, so only a real sensor tilts here.
            if (Input::hasTiltSensor()) {
                // The floor on span prevents division by zero when both settings are equal. At the
                // defaults and sensitivity 1, x = 0.245 gives 0.205 / 0.41 = 0.5.
                const float x = Input::acceleration().x, span = std::max(tiltForFullLock - tiltDeadZone, 0.01f);
                const float over = std::max(std::fabs(x) - tiltDeadZone, 0.0f);
                in.steer = std::copysign(std::min(over / span * PlayerStickTuning().sensitivity, 1.0f), x);
                if (over == 0) in.steer = 0;
            }
            break;
        }
        case 2: in.steer = wheelMaxAngle > 0 ? wheelAngle_ / wheelMaxAngle : 0.0f; break;
        default: break;
    }
    if (keyboardAndGamepad) {
        const StickTuning& tuning = PlayerStickTuning();
        const DriverInput k = ReadKeyboardAndGamepad(tuning.deadZone >= 0 ? tuning.deadZone : stickDeadZone, stickCurve,
                                                     tuning.sensitivity);
        const float keys = KeySteer();
        digital += keys;
        // ReadKeyboardAndGamepad returns keys and stick summed; the keys are taken out here
        // because they go through the ramp instead. Keys 1 with stick -0.4 arrive as 0.6 and leave
        // -0.4.
        in.steer += k.steer - keys;  // the stick's part
        in.throttle = std::max(in.throttle, k.throttle);
        in.brake = std::max(in.brake, k.brake);
        in.handbrake = in.handbrake || k.handbrake;
    }
    // A button and a key held the same way add up to 2, so the target is clamped before the ramp.
    in.steer = math::Clamp(in.steer + keyRamp.Step(math::Clamp(digital, -1.0f, 1.0f), Time::deltaTime()), -1.0f, 1.0f);
    current_ = in;
    return in;
}

void MobileControls::Update() {
    if (controlScheme == 1) showTiltHint();
    Current();
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(MobileControls, FIELDS(controlScheme, steerButtonsPanel, tiltPanel, steeringWheelPanel, gasButton,
                                          brakeButton, leftButton, rightButton, handbrakeButton, steeringWheel,
                                          wheelMaxAngle, wheelReturnSpeed, tiltForFullLock, tiltDeadZone, tiltHint,
                                          tiltHintText, noTiltSensorText,
                                          keyboardAndGamepad, stickDeadZone, stickCurve),
                   OPERATIONS(SetControlScheme));
