#pragma once
// Internal: a body's raycast wheels as one unit beside the world. Each step
// the world hands the vehicle its Bullet body and a way to find the ground;
// the vehicle runs the suspension and the tyre model and pushes the body.
// The WheelColliders hold the settings and receive the results.
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/physics/Physics.h"

class btRigidBody;

namespace cv {
class WheelCollider;
namespace physics_detail {

struct TyreInput {
    float load = 0;      // suspension force, N
    float vLong = 0;     // ground speed of the contact along the wheel's forward, m/s
    float vLat = 0;      // ... along the wheel's right
    float meffLong = 0;  // this wheel's share of the body's mass felt at the contact, kg
    float meffLat = 0;
    float dt = 0.02f;
};

struct TyreOutput {
    float fLong = 0, fLat = 0;  // force on the body at the contact, N
    float forwardSlip = 0, sidewaysSlip = 0;
    float omega = 0;  // wheel spin, rad/s
};

// The tyre forces of one grounded wheel (see Vehicle.cpp for the model).
TyreOutput SolveTyre(const WheelCollider& w, const TyreInput& in);

// How a wheel finds the ground: a ray that does not see the vehicle itself.
class GroundProbe {
public:
    virtual bool Cast(const Vec3& from, const Vec3& dir, float length, RaycastHit& hit) = 0;

protected:
    ~GroundProbe() = default;
};

class Vehicle {
public:
    std::vector<WheelCollider*> wheels;

    // One fixed step: every wheel looks for the ground and spins; the grounded
    // ones push the body with their suspension and tyre forces.
    void Step(btRigidBody& body, GroundProbe& ground, float dt);
};

}  // namespace physics_detail
}  // namespace cv
