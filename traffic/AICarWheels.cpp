// What an AI car's wheel colliders get each physics step from the inputs of
// the last frame, and the anti-roll pull between the wheels of an axle.
#include <algorithm>

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/physics/WheelCollider.h"
#include "traffic/AICarHandler.h"

namespace traffic {

namespace m = cv::math;

void AICarHandler::UpdateFrontWheels() {
    const AICarInputs& in = Inputs;
    const AICarVehicleConfig& cfg = Config;
    const float dt = cv::Time::deltaTime();
    const float span = 1.0f - cfg.SpeedPercentLimitSteer;
    // SpeedPercent never passes 1, so this rests on MaxSteerLimit.
    const float limit = std::clamp((span != 0.0f ? (in.SpeedPercent - cfg.SpeedPercentLimitSteer) / span : 0.0f) - 1.0f,
                                   cfg.MaxSteerLimit, 1.0f);
    const float steer = in.InputHorizontal * cfg.MaxSteer * limit;
    const float slip = Slip();
    for (const auto& ref : cfg.FrontWheels) {
        cv::WheelCollider* w = ref.get();
        if (!w) continue;
        w->motorTorque = in.WantedRPM * 0.5f;
        w->brakeTorque = in.IsHandbrakeActive ? 0.0f : in.InputBrake * cfg.ForceAmount;
        w->steerAngle = m::MoveTowardsAngle(w->steerAngle, steer, 50.0f * dt);
        w->forwardFriction.stiffness = cfg.ForwardStiffness / slip;
        w->sidewaysFriction.stiffness = cfg.SidewaysStiffness / slip;
    }
}

void AICarHandler::UpdateRearWheels() {
    AICarInputs& in = Inputs;
    AICarVehicleConfig& cfg = Config;
    for (const auto& ref : cfg.RearWheels) {
        cv::WheelCollider* w = ref.get();
        if (!w) continue;
        w->motorTorque = in.WantedRPM;
        // Braking drops the torque target: the next wheel and the next step
        // start from nothing.
        in.WantedRPM *= 1.0f - in.InputBrake;
        w->brakeTorque = in.InputBrake * cfg.ForceAmount;
        if (in.IsHandbrakeActive) cfg.Slip = m::Lerp(cfg.Slip, 3.0f, in.InputAcceleration * 0.9f);
        else cfg.Slip = m::Lerp(cfg.Slip, 1.0f, in.Speed > 1.0f ? 0.002f : 0.02f);
        const float slip = Slip();
        w->forwardFriction.stiffness = cfg.ForwardStiffness / slip;
        w->sidewaysFriction.stiffness = cfg.SidewaysStiffness / slip;
    }
}

void AICarHandler::CalculateAntiRoll() {
    cv::Rigidbody* body = SelfRigidbody.get();
    if (!body) return;
    // Travel carries over between axles: a wheel in the air keeps the value
    // last worked out for its place in a pair.
    float t1 = 0.0f, t2 = 0.0f;
    auto travel = [](const cv::WheelCollider& w, const cv::WheelHit& hit) {
        const float y = w.transform().InverseTransformPoint(hit.point).y;
        return w.suspensionDistance > 0.0f ? (-y - w.radius) / w.suspensionDistance : 0.0f;
    };
    const std::vector<cv::Ref<cv::WheelCollider>>* axles[2] = {&Config.FrontWheels, &Config.RearWheels};
    for (const auto* axle : axles) {
        cv::WheelCollider* a = (*axle)[0].get();
        cv::WheelCollider* b = (*axle)[1].get();
        cv::WheelHit hitA, hitB;
        const bool groundA = a && a->GetGroundHit(hitA);
        const bool groundB = b && b->GetGroundHit(hitB);
        if (groundA) t1 = travel(*a, hitA);
        if (groundB) t2 = travel(*b, hitB);
        const float force = (t1 - t2) * 100.0f;
        if (groundA) body->AddForceAtPosition(a->transform().up() * -force, a->transform().position());
        if (groundB) body->AddForceAtPosition(b->transform().up() * force, b->transform().position());
    }
}

}  // namespace traffic
