#include "platform/kit/BrakeLights.h"

#include "platform/kit/CarController.h"
#include "platform/media/MeshRenderer.h"

namespace cv {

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

void BrakeLights::Update() {
    // Backing up, the throttle is what stops the car.
    CarController* c = car.get();
    show(c && (c->gear() < 0 ? c->input.throttle : c->input.brake) > pedal);
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(BrakeLights, FIELDS(car, lamps, lit, dark, pedal));
