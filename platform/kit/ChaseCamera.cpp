/*
 * Moves the camera's own transform after the car each frame. Both LateUpdate and Snap go through
 * place, which works out a smoothed heading from the car's nose and travel, then poses the camera
 * for the current mode and widens the field of view with speed. The heading, the last car position
 * and the placed flag carry over between calls.
 */
#include "platform/kit/ChaseCamera.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/media/Camera.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

namespace cv {

namespace {
// Degrees from +z towards +x, so +x is 90; FromHeading is the inverse and gives a flat unit
// vector.
float HeadingOf(const Vec3& v) { return std::atan2(v.x, v.z) * math::Rad2Deg; }
Vec3 FromHeading(float deg) { return {std::sin(deg * math::Deg2Rad), 0, std::cos(deg * math::Deg2Rad)}; }
}  // namespace

void ChaseCamera::SetPlayerCar(GameObject* car) {
    playerCar = car;
    // Makes the next place jump to the new car instead of gliding over from the old one.
    placed_ = false;
}

void ChaseCamera::SetMode(int m) {
    if (m < 0 || m >= kModeCount) return;
    mode = static_cast<Mode>(m);
}

void ChaseCamera::NextMode() { SetMode((static_cast<int>(mode) + 1) % kModeCount); }

// A dt of 0 does no harm, because snapping sets both smoothing factors to 1.
void ChaseCamera::Snap() { place(0, true); }

Vec3 ChaseCamera::clearOfWalls(const GameObject& car, const Vec3& focus, const Vec3& pos) const {
    const Vec3 span = pos - focus;
    const float length = glm::length(span);
    if (length < 1e-3f) return pos;
    const Vec3 dir = span / length;
    const float radius = std::max(wallClearance, 0.01f);
    // The car's own colliders are on its layer (unless that is the default
    // layer, which the walls share); those round the focus are not seen anyway.
    const uint32_t mask = car.layer > 0 && car.layer < 32 ? obstacleLayers & ~(1u << car.layer) : obstacleLayers;
    RaycastHit hit;
    if (!Physics::SphereCast(focus, radius, dir, hit, length, mask)) return pos;
    // The lower bound is capped at length, so a camera already nearer than minDistance is not
    // pushed out past pos.
    return focus + dir * std::max(hit.distance, std::min(minDistance, length));
}

void ChaseCamera::LateUpdate() { place(Time::deltaTime(), false); }

void ChaseCamera::place(float dt, bool snap) {
    GameObject* car = playerCar.get();
    if (!car) return;
    const Transform& ct = car->transform();
    const Vec3 carPos = ct.position();
    if (!placed_ || math::Distance(carPos, lastCarPos_) > snapDistance) snap = true;
    lastCarPos_ = carPos;
    placed_ = true;

    Vec3 vel(0);
    if (auto* rb = car->GetComponent<Rigidbody>()) vel = rb->velocity();
    Vec3 nose = ct.forward();
    nose.y = 0;
    // A car standing on its nose or tail has no flat heading, so the last one is kept.
    if (glm::length(nose) < 1e-3f) nose = FromHeading(yaw_);
    // Look along the travel when moving forward at some pace; reversing
    // keeps the view behind the car.
    Vec3 flatVel(vel.x, 0, vel.z);
    float aim = HeadingOf(nose);
    const float speed = glm::length(flatVel);
    if (speed > 3.0f && glm::dot(flatVel, nose) > 0) {
        const float travel = HeadingOf(flatVel);
        // Blends in from 3 to 8 m/s to avoid a jump at the threshold: at 5.5 m/s the default share
        // is 0.3, so a travel 20 degrees off the nose turns the aim by 6.
        const float share = travelShare * math::Clamp01((speed - 3.0f) / 5.0f);
        aim = aim + math::DeltaAngle(aim, travel) * share;
    }
    // The exponential form makes the catch-up independent of frame rate: two half steps close the
    // same gap as one whole step.
    const float posK = snap ? 1.0f : 1.0f - std::exp(-followRate * dt);
    const float turnK = snap ? 1.0f : 1.0f - std::exp(-turnRate * dt);
    // Runs in every mode, so a switch to the chase view starts from a current heading.
    yaw_ = yaw_ + math::DeltaAngle(yaw_, aim) * turnK;

    Transform& t = transform();
    switch (mode) {
        case Mode::Chase: {
            const Vec3 dir = FromHeading(yaw_);
            const Vec3 want = carPos - dir * distance + math::kUp * height;
            const Vec3 focus = carPos + math::kUp * lookHeight;
            // Walls are tested after smoothing, since the lagging position, not only the wanted
            // one, could end up behind one.
            const Vec3 pos = clearOfWalls(*car, focus, snap ? want : math::LerpUnclamped(t.position(), want, posK));
            const Vec3 look = focus - pos;
            t.SetPositionAndRotation(pos, math::LookRotation(glm::length(look) > 1e-3f ? look : dir));
            break;
        }
        case Mode::Top: {
            const Vec3 want = carPos + math::kUp * topHeight;
            const Vec3 pos = snap ? want : math::LerpUnclamped(t.position(), want, posK);
            // Straight down, with the car's heading pointing up the screen.
            t.SetPositionAndRotation(pos, math::LookRotation(-math::kUp, FromHeading(yaw_)));
            break;
        }
        case Mode::Bumper:
            t.SetPositionAndRotation(ct.TransformPoint(bumperOffset), ct.rotation());
            break;
    }
    // Speed is in m/s, hence the 3.6; by default 100 km/h gives 66 degrees and the cap is reached
    // at 200.
    if (auto* cam = GetComponent<Camera>())
        cam->fieldOfView = std::min(maxFieldOfView, baseFieldOfView + speed * 3.6f * fieldOfViewPerKmh);
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(ChaseCamera, FIELDS(playerCar, mode, distance, height, lookHeight, followRate, turnRate, travelShare,
                                       topHeight, bumperOffset, baseFieldOfView, fieldOfViewPerKmh, maxFieldOfView,
                                       snapDistance, wallClearance, minDistance, obstacleLayers),
                   OPERATIONS(SetMode, NextMode, SetChaseMode, SetFollowing, Snap));
