#include "platform/kit/BrakeLights.h"

#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/media/MeshRenderer.h"

namespace cv {

namespace {
// Faster than any car drives: a move this quick is a teleport (a spawn, a
// reset), not a speed to slow down from.
constexpr float kTeleportSpeed = 120.0f;
}  // namespace

void BrakeLights::Awake() {
    if (!car) car = gameObject()->GetComponentInParent<CarController>();
    show(false);
}

void BrakeLights::show(bool on) {
    if (shown_ && on == lit_) return;
    lit_ = on;
    const std::shared_ptr<Material>& m = on ? lit : dark;
    if (!m) return;  // shown once it has its materials
    shown_ = true;
    for (const auto& ref : lamps)
        if (MeshRenderer* r = ref.get()) r->SetMaterial(m);
}

bool BrakeLights::byMotion() {
    const float dt = Time::deltaTime();
    if (dt <= 0) return lit_;  // paused: as they were
    const Vec3 p = transform().position();
    const float speed = tracking_ ? math::Distance(p, last_) / dt : 0.0f;
    last_ = p;
    if (!tracking_ || speed > kTeleportSpeed) {
        tracking_ = true;
        lastSpeed_ = 0;
        heldFor_ = 0;
        return false;
    }
    const bool braking = speed < standing || (lastSpeed_ - speed) / dt > slowing;
    lastSpeed_ = speed;
    heldFor_ = braking ? hold : heldFor_ - dt;
    return heldFor_ > 0;
}

void BrakeLights::Update() {
    // Backing up, the throttle is what stops the car.
    if (CarController* c = car.get()) show((c->gear() < 0 ? c->input.throttle : c->input.brake) > pedal);
    else show(byMotion());
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(BrakeLights, FIELDS(car, lamps, lit, dark, pedal, slowing, standing, hold));
