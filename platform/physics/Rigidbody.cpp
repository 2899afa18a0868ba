/*
 * Passes a body's state and commands between game code and the current PhysicsWorld, which is
 * looked up again on each use and may be null. Velocity reads come from the world when there is
 * one and from the stored fields otherwise. Continuous forces and torques only add to force_ and
 * torque_ and wake the body, while impulses and velocity changes go through the velocity setters
 * at once. Enabling the component adds it to the world and disabling removes it.
 */
#include "platform/physics/Rigidbody.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/physics/PhysicsWorld.h"

namespace cv {

namespace {
PhysicsWorld* world() { return PhysicsWorld::Current(); }
}  // namespace

Vec3 Rigidbody::velocity() const { return world() ? world()->bodyVelocity(*this, false) : velocity_; }
Vec3 Rigidbody::angularVelocity() const { return world() ? world()->bodyVelocity(*this, true) : angularVelocity_; }

void Rigidbody::SetVelocity(const Vec3& v) {
    velocity_ = v;
    // applyVelocity receives only the body, so the other velocity is refreshed from the world
    // first; otherwise a stale spin could be handed over with the new linear value.
    angularVelocity_ = angularVelocity();
    if (world()) world()->applyVelocity(*this);
}

void Rigidbody::SetAngularVelocity(const Vec3& w) {
    velocity_ = velocity();
    angularVelocity_ = w;
    if (world()) world()->applyVelocity(*this);
}

Vec3 Rigidbody::GetPointVelocity(const Vec3& p) const {
    // Rotation adds the cross product of spin and arm: spinning at (0, 2, 0), a point 3 m along +X
    // from the centre of mass gains (0, 0, -6) m/s.
    return velocity() + glm::cross(angularVelocity(), p - worldCenterOfMass());
}

Vec3 Rigidbody::centerOfMass() const {
    if (world()) return world()->bodyCenterOfMass(*this);
    // Without a world the automatic centre falls back to the object's origin.
    return automaticCenterOfMass ? Vec3(0) : customCenterOfMass;
}

void Rigidbody::SetCenterOfMass(const Vec3& local) {
    customCenterOfMass = local;
    automaticCenterOfMass = false;
    if (world()) world()->markCenterOfMassDirty(*this);
}

void Rigidbody::ResetCenterOfMass() {
    // customCenterOfMass keeps its value, but is ignored while the automatic mode is on.
    automaticCenterOfMass = true;
    if (world()) world()->markCenterOfMassDirty(*this);
}

Vec3 Rigidbody::worldCenterOfMass() const { return transform().TransformPoint(centerOfMass()); }

Vec3 Rigidbody::position() const { return transform().position(); }
Quat Rigidbody::rotation() const { return transform().rotation(); }

void Rigidbody::SetPosition(const Vec3& p) {
    // The transform moves first because setBodyPose is given no pose of its own.
    transform().SetPosition(p);
    if (world()) world()->setBodyPose(*this);
}

void Rigidbody::SetRotation(const Quat& q) {
    transform().SetRotation(q);
    if (world()) world()->setBodyPose(*this);
}

void Rigidbody::AddForce(const Vec3& f, ForceMode mode) {
    switch (mode) {
        case ForceMode::Force: force_ += f; break;
        // Scaled by the mass at the time of the call: 3 m/s² on 4 kg stores 12 N, and a later mass
        // change does not rescale it.
        case ForceMode::Acceleration: force_ += f * mass; break;
        // An impulse of 10 on 4 kg adds 2.5 m/s. The floor on the mass prevents a division by
        // zero.
        case ForceMode::Impulse: SetVelocity(velocity() + f / std::max(mass, 1e-4f)); return;
        case ForceMode::VelocityChange: SetVelocity(velocity() + f); return;
    }
    if (world()) world()->wake(*this);
}

void Rigidbody::AddRelativeForce(const Vec3& f, ForceMode mode) { AddForce(transform().TransformDirection(f), mode); }

void Rigidbody::AddForceAtPosition(const Vec3& f, const Vec3& p, ForceMode mode) {
    const Vec3 arm = p - worldCenterOfMass();
    switch (mode) {
        case ForceMode::Force:
        case ForceMode::Acceleration: {
            const Vec3 ff = mode == ForceMode::Force ? f : f * mass;
            force_ += ff;
            // A force off the centre of mass also turns the body. The arm is measured now, so
            // later movement before the step does not alter the stored torque.
            torque_ += glm::cross(arm, ff);
            if (world()) world()->wake(*this);
            return;
        }
        case ForceMode::Impulse:
        case ForceMode::VelocityChange:
            // Linear part only: the angular share needs the inertia, which a
            // one-off kick at a point rarely depends on.
            AddForce(f, mode);
            return;
    }
}

void Rigidbody::AddTorque(const Vec3& t, ForceMode mode) {
    // Turning resists by the inertia tensor, not the mass; the world knows
    // the tensor of the body's colliders at its current rotation.
    switch (mode) {
        case ForceMode::Force: torque_ += t; break;
        case ForceMode::Acceleration:
            // Without a world there is no inertia to convert with, so the request is dropped; the
            // Impulse case does the same.
            if (world()) torque_ += world()->torqueForAngularAcceleration(*this, t);
            break;
        case ForceMode::Impulse:
            if (world()) SetAngularVelocity(angularVelocity() + world()->angularImpulseResponse(*this, t));
            return;
        case ForceMode::VelocityChange: SetAngularVelocity(angularVelocity() + t); return;
    }
    if (world()) world()->wake(*this);
}

// The direction is turned to world space at the call, so accumulated torque does not follow later
// rotation.
void Rigidbody::AddRelativeTorque(const Vec3& t, ForceMode mode) { AddTorque(transform().TransformDirection(t), mode); }

bool Rigidbody::IsSleeping() const { return world() && world()->bodySleeping(*this); }
void Rigidbody::WakeUp() {
    if (world()) world()->setSleeping(*this, false);
}
void Rigidbody::Sleep() {
    if (world()) world()->setSleeping(*this, true);
}

void Rigidbody::OnEnable() {
    if (PhysicsWorld* w = world()) w->add(*this);
    else Log::Error("Rigidbody: there is no PhysicsWorld in the engine; add one before creating physics objects",
                    gameObject());
}

void Rigidbody::OnDisable() {
    if (PhysicsWorld* w = world()) w->remove(*this);
}

Rigidbody* RequireRigidbody(const GameObject* obj) {
    if (!obj) {
        Log::Error("RequireRigidbody: no object given");
        return nullptr;
    }
    if (auto* rb = obj->GetComponent<Rigidbody>()) return rb;
    Log::Error("'" + obj->name + "' has no Rigidbody", obj);
    return nullptr;
}

}  // namespace cv

using namespace cv;
// Only settings are registered; velocities and pending forces are run-time state.
REGISTER_COMPONENT(Rigidbody, FIELDS(mass, drag, angularDrag, useGravity, isKinematic, interpolation,
                                     collisionDetectionMode, detectCollisions, constraints, maxAngularVelocity,
                                     automaticCenterOfMass, customCenterOfMass));
