#include "platform/physics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/TyreModel.h"

namespace cv {

float WheelFrictionCurve::Evaluate(float slip) const {
    slip = std::fabs(slip);
    const float ex = std::max(extremumSlip, 1e-4f);
    if (slip <= ex) {
        // Rises with slope 2·value/ex at 0 and levels off at the extremum.
        const float t = slip / ex;
        return extremumValue * t * (2.0f - t);
    }
    const float as = std::max(asymptoteSlip, ex + 1e-4f);
    if (slip >= as) return asymptoteValue;
    const float t = (slip - ex) / (as - ex);
    const float s = t * t * (3.0f - 2.0f * t);
    return extremumValue + (asymptoteValue - extremumValue) * s;
}

namespace physics_detail {

// The tyre model, kept small on purpose.
//
// Lateral: the slip angle s = atan2(vLat, max(|vLong|, 1)) picks a grip
// coefficient from the sideways curve; the force opposes vLat. It is capped
// at what would stop the lateral motion of this wheel's share of the body in
// one step, so a car at rest or driving straight does not jitter sideways.
//
// Longitudinal: motor torque / radius drives, brake torque / radius opposes
// the motion (never reversing it), and a small rolling resistance (1.5 % of
// the load) lets a coasting car come to rest. The result is limited by the
// forward curve's extremum (wheelspin beyond it moves along the curve).
//
// Lock-up: a brake stronger than the tyre's peak grip above 1 m/s locks the
// wheel. A locked wheel slides: its whole force is the forward curve's
// asymptote grip, opposite to the contact's sliding velocity. That is what
// lets the rear break away under the handbrake: little of the sliding force
// points sideways while the car still moves mostly forward.
//
// Combined grip is an ellipse: (fLong/peakLong)² + (fLat/peakLat)² <= 1.
TyreOutput SolveTyre(const WheelCollider& w, const TyreInput& in) {
    TyreOutput out;
    const float dt = std::max(in.dt, 1e-4f);
    const float r = std::max(w.radius, 0.01f);
    const float load = std::max(in.load, 0.0f);
    const float refSpeed = std::max(std::fabs(in.vLong), 1.0f);
    out.sidewaysSlip = std::atan2(in.vLat, refSpeed);

    const float fwdStiff = std::max(w.forwardFriction.stiffness, 0.0f);
    const float sideStiff = std::max(w.sidewaysFriction.stiffness, 0.0f);
    const float peakLong = w.forwardFriction.extremumValue * fwdStiff * load;
    const float peakLat = w.sidewaysFriction.extremumValue * sideStiff * load;
    const float stopLong = in.meffLong * std::fabs(in.vLong) / dt;
    const float stopLat = in.meffLat * std::fabs(in.vLat) / dt;
    const float brake = std::max(w.brakeTorque, 0.0f) / r;
    const float drive = w.motorTorque / r;

    if (brake > 0 && brake >= peakLong && std::fabs(in.vLong) > 1.0f) {
        const float speed = std::sqrt(in.vLong * in.vLong + in.vLat * in.vLat);
        const float slide = w.forwardFriction.asymptoteValue * fwdStiff * load;
        out.fLong = -in.vLong / speed * slide;
        out.fLat = -in.vLat / speed * slide;
        out.fLong = std::clamp(out.fLong, -stopLong, stopLong);
        out.fLat = std::clamp(out.fLat, -stopLat, stopLat);
        out.forwardSlip = -in.vLong / refSpeed;
        out.omega = 0;
        return out;
    }

    out.fLat = -std::copysign(std::min(w.sidewaysFriction.Evaluate(out.sidewaysSlip) * sideStiff * load, stopLat), in.vLat);

    float fLong = drive;
    const float meff = std::max(in.meffLong, 1e-3f);
    float vPred = in.vLong + fLong * dt / meff;
    auto oppose = [&](float maxF) {
        const float f = -std::copysign(std::min(maxF, meff * std::fabs(vPred) / dt), vPred);
        fLong += f;
        vPred += f * dt / meff;
    };
    if (brake > 0) oppose(brake);
    oppose(0.015f * load);

    if (peakLong <= 0) {
        fLong = 0;
        out.forwardSlip = drive != 0 ? std::copysign(w.forwardFriction.asymptoteSlip, drive) : 0.0f;
    } else if (std::fabs(fLong) <= peakLong) {
        out.forwardSlip = w.forwardFriction.extremumSlip * fLong / peakLong;
    } else {
        // Wheelspin: the excess torque pushes the slip along the falling part.
        const float excess = std::min(1.0f, (std::fabs(fLong) - peakLong) / peakLong);
        const float slip = w.forwardFriction.extremumSlip +
                           (w.forwardFriction.asymptoteSlip - w.forwardFriction.extremumSlip) * excess;
        out.forwardSlip = std::copysign(slip, fLong);
        fLong = std::copysign(w.forwardFriction.Evaluate(slip) * fwdStiff * load, fLong);
    }
    out.fLong = fLong;

    if (peakLong > 0 && peakLat > 0) {
        const float e = (out.fLong / peakLong) * (out.fLong / peakLong) + (out.fLat / peakLat) * (out.fLat / peakLat);
        if (e > 1.0f) {
            const float k = 1.0f / std::sqrt(e);
            out.fLong *= k;
            out.fLat *= k;
        }
    }
    out.omega = (in.vLong + out.forwardSlip * refSpeed) / r;
    return out;
}

}  // namespace physics_detail

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!grounded_) return false;
    hit = hit_;
    return true;
}

float WheelCollider::rpm() const { return angularVelocity_ * 60.0f / (2.0f * math::kPi); }

void WheelCollider::GetWorldPose(Vec3& position, Quat& rotation) const {
    const Transform& t = transform();
    const Vec3 top = t.TransformPoint(center);
    const float travel = std::max(suspensionDistance, 0.0f);
    position = top - t.up() * (travel - std::clamp(compression_, 0.0f, travel));
    rotation = t.rotation() * math::Euler(0, steerAngle, 0) * math::AngleAxis(spinAngle_, math::kRight);
}

Rigidbody* WheelCollider::attachedRigidbody() const {
    PhysicsWorld* w = PhysicsWorld::Current();
    return w ? w->bodyOf(*this) : nullptr;
}

void WheelCollider::OnEnable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->add(*this);
    else Log::Error("WheelCollider: there is no PhysicsWorld in the engine; the wheel does nothing", gameObject());
}

void WheelCollider::OnDisable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->remove(*this);
    grounded_ = false;
    compression_ = 0;
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(WheelCollider, FIELDS(mass, radius, wheelDampingRate, suspensionDistance, forceAppPointDistance,
                                         center, suspensionSpring, forwardFriction, sidewaysFriction, motorTorque,
                                         brakeTorque, steerAngle));
