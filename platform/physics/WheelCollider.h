#pragma once
#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Registry.h"

namespace cv {

class Collider;
class Rigidbody;
class PhysicsWorld;
namespace physics_detail {
class Vehicle;
}

// Grip against slip for one direction of the tyre. The force is
// Evaluate(|slip|) * stiffness * wheel load: it rises smoothly from 0 to
// extremumValue at extremumSlip, then falls smoothly to asymptoteValue at
// asymptoteSlip and stays there. Forward slip is (wheel surface speed -
// ground speed) / max(|ground speed|, 1 m/s); sideways slip is the slip angle
// atan2(lateral speed, max(|forward speed|, 1 m/s)) in radians.
struct WheelFrictionCurve {
    float extremumSlip = 0.4f;
    float extremumValue = 1.0f;
    float asymptoteSlip = 0.8f;
    float asymptoteValue = 0.5f;
    float stiffness = 1.0f;
    float Evaluate(float slip) const;  // the curve alone, without stiffness
};
REGISTER_RECORD(WheelFrictionCurve, FIELDS(extremumSlip, extremumValue, asymptoteSlip, asymptoteValue, stiffness))

// The suspension spring: force = spring * (compression - targetPosition *
// suspensionDistance) + damper * compression speed, never pulling. Compression
// is measured up from full extension; targetPosition 0 is fully extended, 1
// fully compressed.
struct JointSpring {
    float spring = 35000.0f;  // N/m
    float damper = 4500.0f;   // N/(m/s)
    float targetPosition = 0.5f;
};
REGISTER_RECORD(JointSpring, FIELDS(spring, damper, targetPosition))

// Where and how a grounded wheel touches the ground.
struct WheelHit {
    Vec3 point{0};        // contact point on the ground
    Vec3 normal{0};       // ground normal
    Vec3 forwardDir{0};   // rolling direction along the ground
    Vec3 sidewaysDir{0};  // the wheel's right along the ground
    float force = 0;      // suspension force (the tyre load), N
    float forwardSlip = 0;
    float sidewaysSlip = 0;  // positive when the contact slides to the wheel's right
    Collider* collider = nullptr;
};

// A raycast wheel on a child object of a Rigidbody (the nearest one above it).
// The suspension top is `center` in the wheel object's space: there the wheel
// centre sits when fully compressed; it hangs down the object's -Y by up to
// suspensionDistance. The wheel object's +Z is its forward, steerAngle turns
// it about its +Y (degrees, positive turns right). Suspension and tyre model:
// see Vehicle.cpp.
// The wheel object is not moved; use GetWorldPose for the visual wheel.
// Disabled (SetEnabled(false)) the wheel applies nothing and is not grounded.
class WheelCollider : public Component {
public:
    float mass = 20.0f;                  // kg, for free spinning
    float radius = 0.35f;                // m
    float wheelDampingRate = 0.25f;      // slows a free-spinning wheel
    float suspensionDistance = 0.3f;     // m of travel
    float forceAppPointDistance = 0.0f;  // tyre forces act this far above the wheel's bottom
    Vec3 center{0};
    JointSpring suspensionSpring;
    WheelFrictionCurve forwardFriction{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    WheelFrictionCurve sidewaysFriction{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
    float motorTorque = 0.0f;  // N·m, positive drives forward
    float brakeTorque = 0.0f;  // N·m, >= 0
    float steerAngle = 0.0f;   // degrees

    // State as of the last physics step.
    bool isGrounded() const { return grounded_; }
    bool GetGroundHit(WheelHit& hit) const;  // false (hit untouched) when airborne
    float rpm() const;
    float compression() const { return compression_; }  // m, 0 = fully extended
    // Wheel centre and rotation (steer and spin applied) for the visual wheel.
    void GetWorldPose(Vec3& position, Quat& rotation) const;
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    friend class physics_detail::Vehicle;  // writes the results each step
    bool grounded_ = false;
    WheelHit hit_;
    float compression_ = 0;
    float angularVelocity_ = 0;  // rad/s
    float spinAngle_ = 0;        // degrees
    bool registered_ = false;
    bool reportedNoBody_ = false;
};

}  // namespace cv
