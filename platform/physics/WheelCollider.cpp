/*
 * Gives game code a wheel's contact, spin and drawn pose from results the vehicle step stores in
 * it, and joins or leaves the physics world as the component is enabled or disabled.
 */
#include "platform/physics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/PhysicsWorld.h"

namespace cv {

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    // In the air hit is left untouched, so callers must check the result.
    if (!grounded_) return false;
    hit = hit_;
    return true;
}

float WheelCollider::rpm() const { return angularVelocity_ * 60.0f / (2.0f * math::kPi); }

void WheelCollider::GetWorldPose(Vec3& position, Quat& rotation) const {
    const Transform& t = transform();
    const Vec3 top = t.TransformPoint(center);
    const float travel = std::max(suspensionDistance, 0.0f);
    // With 0.3 m of travel and 0.1 m of compression the wheel centre sits 0.2 m below the top.
    position = top - t.up() * (travel - std::clamp(compression_, 0.0f, travel));
    // Read right to left: spin about the axle, then steer, then the object's rotation.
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
    // Clearing these makes the next contact start without a damper speed from old compression.
    grounded_ = false;
    compression_ = 0;
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(WheelCollider, FIELDS(mass, radius, wheelDampingRate, suspensionDistance, forceAppPointDistance,
                                         center, suspensionSpring, forwardFriction, sidewaysFriction, motorTorque,
                                         brakeTorque, steerAngle));
