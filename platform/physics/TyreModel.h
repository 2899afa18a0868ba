#pragma once
// Internal: the tyre model shared by the physics world and its tests.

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

TyreOutput SolveTyre(const WheelCollider& w, const TyreInput& in);

}  // namespace physics_detail
}  // namespace cv
