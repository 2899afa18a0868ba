/*
 * Passes the player's controls to the car and shows the car's state on the widgets. Input is
 * written only while the car accepts it, but the readouts refresh either way, so they also work
 * under the autopilot. Each widget is optional.
 */
#include "platform/kit/Dashboard.h"

#include <cmath>

#include "platform/core/MathUtil.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Widgets.h"

namespace cv {

std::string Dashboard::GearLabel(int gear) {
    if (gear < 0) return "R";
    if (gear == 0) return "N";
    return std::to_string(gear);
}

void Dashboard::Awake() {
    if (!controls) controls = gameObject()->GetComponentInChildren<MobileControls>(true);
}

void Dashboard::Update() {
    CarController* c = car.get();
    if (!c) return;
    if (c->acceptPlayerInput) {
        MobileControls* mc = controls.get();
        if (mc && mc->isActiveAndEnabled()) {
            c->input = mc->Current();
        } else {
            // A negative deadZone in the tuning selects the default of 0.12.
            const StickTuning& t = PlayerStickTuning();
            DriverInput in = MobileControls::ReadKeyboardAndGamepad(t.deadZone >= 0 ? t.deadZone : 0.12f, 0.5f, t.sensitivity);
            const float keys = MobileControls::KeySteer();
            // Swaps the raw key share of the steering for its ramped value, leaving the stick's
            // share direct. With a key giving 1 and the ramp at 0.3, a reading of 1 becomes 0.3.
            // Keys and stick together can pass full lock, hence the clamp.
            in.steer = math::Clamp(in.steer - keys + keyRamp.Step(keys, Time::deltaTime()), -1.0f, 1.0f);
            c->input = in;
        }
    }
    const float kmh = c->speedKmh();
    if (Text* t = speedText.get()) t->text = std::to_string(static_cast<int>(std::lround(kmh)));
    if (Text* t = gearText.get()) t->text = GearLabel(c->gear());
    if (Text* t = rpmText.get()) t->text = std::to_string(static_cast<int>(std::lround(c->engineRpm())));
    if (Image* i = speedGauge.get()) i->fillAmount = gaugeMaxKmh > 0 ? kmh / gaugeMaxKmh : 0.0f;
    if (Image* i = revsGauge.get()) i->fillAmount = c->maxRpm > 0 ? c->engineRpm() / c->maxRpm : 0.0f;
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(Dashboard, FIELDS(car, controls, speedText, gearText, rpmText, speedGauge, revsGauge, gaugeMaxKmh));
