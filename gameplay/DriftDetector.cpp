#include "gameplay/DriftDetector.h"

#include <cmath>

#include "gameplay/DriftCanvusScript.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"

using namespace cv;

namespace gameplay {

void DriftDetector::Step(CarStep& step) {
    const float slip = step.rearRightGrounded ? step.rearRightHit.sidewaysSlip : 0.0f;
    DriftCanvusScript* display = DriftCanvusScript::Driftmanage.get();
    // Without a display there is nothing to hold the count back, but the car
    // should still get its counter-steer.
    const bool allowed = display ? display->canDrift : true;
    if (step.speedKmh > kMinSpeedKmh && wasSliding_ && allowed) {
        step.driftAngle = slip * kDriftAngleShare;
        ++slideSteps_;
        if (display) display->driftAmount += 1;
    } else {
        step.driftAngle = 0;
    }
    if (std::fabs(slip) <= kSlideSlip) {
        wasSliding_ = false;
        slideSteps_ = 0;
        if (display) {
            display->canDrift = false;
            display->driftAmount = 0;
        }
    } else {
        wasSliding_ = true;
    }
}

CarController* DriftDetector::FindPlayerCar() {
    if (!Engine::Exists()) return nullptr;
    Engine& e = Engine::Get();
    if (auto* manager = e.FindObjectOfType<VehicleManager>())
        if (CarController* car = manager->CurrentPlayer.get()) return car;
    return e.FindObjectOfType<CarController>();
}

void DriftDetector::Start() { hookUp(); }

void DriftDetector::Update() {
    if (!hooked_) hookUp();
}

void DriftDetector::hookUp() {
    CarController* target = car.get();
    if (!target) {
        // A scene without a car looks again now and then, not every frame.
        const double now = Time::unscaledTime();
        if (now < nextSearch_) return;
        nextSearch_ = now + 1.0;
        target = FindPlayerCar();
    }
    if (!target) return;
    if (target != hooked_.get()) {
        wasSliding_ = false;
        slideSteps_ = 0;
    }
    hooked_ = target;
    // The car may outlive us (or we it): the hook only acts while we are here.
    Ref<DriftDetector> self(this);
    target->onPhysicsStep.Set([self](CarStep& s) {
        if (DriftDetector* d = self.get(); d && d->isActiveAndEnabled()) d->Step(s);
    });
}

REGISTER_COMPONENT(DriftDetector, FIELDS(car));

}  // namespace gameplay
