#pragma once
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/physics/Collider.h"

namespace cv {

namespace physics_detail {
struct BodyRec;
}

enum class RigidbodyInterpolation { None = 0, Interpolate = 1 };
enum class CollisionDetectionMode { Discrete = 0, Continuous = 1, ContinuousDynamic = 2, ContinuousSpeculative = 3 };
enum class ForceMode { Force = 0, Acceleration = 5, Impulse = 1, VelocityChange = 2 };

// Bit flags for Rigidbody::constraints (world axes).
namespace RigidbodyConstraints {
constexpr int None = 0;
constexpr int FreezePositionX = 2;
constexpr int FreezePositionY = 4;
constexpr int FreezePositionZ = 8;
constexpr int FreezeRotationX = 16;
constexpr int FreezeRotationY = 32;
constexpr int FreezeRotationZ = 64;
constexpr int FreezePosition = 14;
constexpr int FreezeRotation = 112;
constexpr int FreezeAll = 126;
}  // namespace RigidbodyConstraints

// A rigid body: the object (and its children's colliders) moved by the
// physics step. The settings below are plain fields read at every step, so
// game code just assigns them. A dynamic body writes its pose to the
// transform after each step; a transform moved by game code teleports it. A
// kinematic body follows its transform and pushes dynamic bodies.
class Rigidbody : public Component {
public:
    float mass = 1.0f;                 // kg
    float drag = 0.0f;                 // velocity *= 1 / (1 + drag * dt) each step
    float angularDrag = 0.05f;         // the same for the angular velocity
    bool useGravity = true;
    bool isKinematic = false;
    RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;  // smooths the drawn pose between steps
    CollisionDetectionMode collisionDetectionMode = CollisionDetectionMode::Discrete;
    bool detectCollisions = true;      // off: no contacts and no cast hits, the body still moves
    int constraints = RigidbodyConstraints::None;
    float maxAngularVelocity = 50.0f;  // rad/s
    // Where the weight sits, as level data sets it: on (the default) at the
    // volume-weighted centre of the colliders; off, at customCenterOfMass in
    // the object's local space. SetCenterOfMass and ResetCenterOfMass set
    // these too; a change takes effect at the next step.
    bool automaticCenterOfMass = true;
    Vec3 customCenterOfMass{0};

    // Velocities in world space (m/s, rad/s). Kinematic bodies report the
    // velocity of their transform's motion.
    Vec3 velocity() const;
    void SetVelocity(const Vec3& v);
    Vec3 angularVelocity() const;
    void SetAngularVelocity(const Vec3& w);
    Vec3 GetPointVelocity(const Vec3& worldPoint) const;

    // Centre of mass in the object's local space (see automaticCenterOfMass).
    Vec3 centerOfMass() const;
    void SetCenterOfMass(const Vec3& local);
    void ResetCenterOfMass();
    Vec3 worldCenterOfMass() const;

    // The body's pose (the object's pose as of the last step).
    Vec3 position() const;
    Quat rotation() const;
    // Teleports: the transform moves at once, the body before the next step.
    void SetPosition(const Vec3& p);
    void SetRotation(const Quat& q);

    // Forces accumulate until the next step; impulses and velocity changes
    // apply at once. Positions are world space. For torques, Impulse goes
    // through the body's inertia tensor, Acceleration and VelocityChange
    // ignore it (an angular acceleration, an angular velocity change).
    void AddForce(const Vec3& force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(const Vec3& localForce, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(const Vec3& force, const Vec3& worldPosition, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(const Vec3& localTorque, ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void WakeUp();
    void Sleep();

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    Vec3 velocity_{0}, angularVelocity_{0};  // used until the body exists in the world
    Vec3 force_{0}, torque_{0};              // about the centre of mass, world space
    physics_detail::Unshared<physics_detail::BodyRec> rec_;
};

// The rigid body of obj; logs an error naming the object and returns nullptr
// when it has none (or obj is null), so callers can skip their work.
Rigidbody* RequireRigidbody(const GameObject* obj);

}  // namespace cv
