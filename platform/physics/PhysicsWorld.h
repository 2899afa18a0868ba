#pragma once
#include <cstdint>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/MathUtil.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/WheelCollider.h"

class btDiscreteDynamicsWorld;

namespace cv::physics_detail {
struct BodyRec;
}

namespace cv {

// The physics module. Add one to the engine before physics objects are
// created:
//
//   engine.AddModule(std::make_unique<cv::PhysicsWorld>());
//
// Each fixed step (after every component's FixedUpdate) it applies the bodies'
// settings, forces and drag, runs the wheels, steps Bullet once by the fixed
// delta, writes dynamic poses to the transforms and collects contacts; the
// engine then calls DispatchContacts, which delivers the contacts that began
// in that step (OnTriggerEnter/Exit, OnCollisionEnter) to the enabled
// components of the objects involved. One world at a time.
class PhysicsWorld : public EngineModule {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    static PhysicsWorld* Current();  // nullptr when no world exists

    void BeginFrame() override;
    void FixedStep(float dt) override;
    void DispatchContacts() override;
    void Render() override;
    Subsystem subsystem() const override { return Subsystem::Physics; }

    Vec3 gravity{0, -9.81f, 0};
    void IgnoreLayerCollision(int a, int b, bool ignore);
    bool GetIgnoreLayerCollision(int a, int b) const;

    bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit, float maxDistance, uint32_t layerMask);
    bool SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit, float maxDistance,
                    uint32_t layerMask);
    // Brings new objects into the world and moved transforms into Bullet.
    void SyncTransforms();

    // Counts, for tests and diagnostics.
    int bodyCount() const;
    int colliderCount() const;
    // Kinematic bodies with collisions off, kept out of Bullet's world.
    int parkedBodyCount() const;
    btDiscreteDynamicsWorld& bulletWorld();

    struct Impl;

private:
    friend class Collider;
    friend class Rigidbody;
    friend class WheelCollider;
    void add(Collider& c);
    void remove(Collider& c);
    void add(Rigidbody& rb);
    void remove(Rigidbody& rb);
    void add(WheelCollider& w);
    void remove(WheelCollider& w);
    void wake(Rigidbody& rb);
    void applyVelocity(Rigidbody& rb);
    void setBodyPose(Rigidbody& rb);
    Rigidbody* bodyOf(const Collider& c) const;
    physics_detail::BodyRec* dynamicBody(const Rigidbody& rb) const;  // built and up to date, or null
    Rigidbody* bodyOf(const WheelCollider& w) const;
    Vec3 bodyCenterOfMass(const Rigidbody& rb) const;
    Vec3 bodyVelocity(const Rigidbody& rb, bool angular) const;
    bool bodySleeping(const Rigidbody& rb) const;
    void setSleeping(Rigidbody& rb, bool sleep);
    void markCenterOfMassDirty(Rigidbody& rb);
    // The body's world-space inertia at its transform's rotation, as Bullet
    // applies it: the velocity change an angular impulse makes (frozen axes
    // stay still) and the torque an angular acceleration needs. Zero for a
    // kinematic body or one not in the world.
    Vec3 angularImpulseResponse(const Rigidbody& rb, const Vec3& impulse) const;
    Vec3 torqueForAngularAcceleration(const Rigidbody& rb, const Vec3& acceleration) const;

    std::unique_ptr<Impl> impl_;
};

}  // namespace cv
