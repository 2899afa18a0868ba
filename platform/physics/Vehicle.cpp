#include "platform/physics/Vehicle.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "platform/core/Transform.h"
#include "platform/physics/BulletConvert.h"
#include "platform/physics/WheelCollider.h"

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

// Suspension: a ray from each wheel's top down its object's -Y, as long as
// the travel plus the radius. Its compression gives the spring and damper
// load (a stiff bump stop past full travel); the load pushes the body up
// along the wheel and is the tyre's grip. The grounded wheels share the
// body's effective mass at their contacts for the tyre's stopping caps.
void Vehicle::Step(btRigidBody& body, GroundProbe& ground, float dt) {
    struct Contact {
        WheelCollider* w;
        Vec3 up, top;
        float rawComp;
    };
    std::array<Contact, 16> buf;
    std::vector<Contact> many;
    Contact* contacts = buf.data();
    if (wheels.size() > buf.size()) {
        many.resize(wheels.size());
        contacts = many.data();
    }
    int grounded = 0;
    for (size_t i = 0; i < wheels.size(); ++i) {
        WheelCollider& w = *wheels[i];
        Contact& c = contacts[i];
        c.w = &w;
        const Transform& t = w.transform();
        c.top = t.TransformPoint(w.center);
        c.up = t.up();
        const float travel = std::max(w.suspensionDistance, 0.0f);
        const float radius = std::max(w.radius, 0.01f);
        RaycastHit hit;
        const bool was = w.grounded_;
        w.grounded_ = w.isActiveAndEnabled() && ground.Cast(c.top, -c.up, travel + radius, hit);
        if (!w.grounded_) {
            w.compression_ = 0;
            c.rawComp = -1;
            // Free spin: motor and brake act on the wheel alone.
            const float inertia = std::max(0.5f * w.mass * radius * radius, 1e-3f);
            float om = w.angularVelocity_ + w.motorTorque / inertia * dt;
            const float brakeDv = std::max(w.brakeTorque, 0.0f) / inertia * dt;
            om = std::fabs(om) <= brakeDv ? 0.0f : om - std::copysign(brakeDv, om);
            w.angularVelocity_ = om / (1.0f + w.wheelDampingRate * dt);
            w.spinAngle_ = std::fmod(w.spinAngle_ + w.angularVelocity_ * dt * math::Rad2Deg, 360.0f);
            continue;
        }
        ++grounded;
        c.rawComp = travel + radius - hit.distance;
        const float comp = std::min(c.rawComp, travel);
        const float compVel = was ? (comp - w.compression_) / dt : 0.0f;
        w.compression_ = comp;
        float load = w.suspensionSpring.spring * (comp - w.suspensionSpring.targetPosition * travel) +
                     w.suspensionSpring.damper * compVel;
        if (c.rawComp > travel) load += 4.0f * w.suspensionSpring.spring * (c.rawComp - travel);  // bump stop
        load = std::max(load, 0.0f);
        w.hit_.point = hit.point;
        w.hit_.normal = hit.normal;
        w.hit_.force = load;
        w.hit_.collider = hit.collider;
    }
    if (grounded == 0) return;
    body.activate(true);
    const btVector3 com = body.getCenterOfMassPosition();
    const btMatrix3x3& invI = body.getInvInertiaTensorWorld();
    const float invMass = body.getInvMass();
    auto meff = [&](const btVector3& r, const btVector3& d) {
        const btVector3 rd = r.cross(d);
        const float k = invMass + rd.dot(invI * rd);
        return k > 0 ? 1.0f / k : 0.0f;
    };
    for (size_t i = 0; i < wheels.size(); ++i) {
        Contact& c = contacts[i];
        WheelCollider& w = *c.w;
        if (!w.grounded_) continue;
        const Vec3 n = w.hit_.normal;
        const Vec3 steered = w.transform().rotation() * (math::Euler(0, w.steerAngle, 0) * math::kForward);
        Vec3 fwd = steered - n * glm::dot(steered, n);
        fwd = glm::length(fwd) > 1e-4f ? glm::normalize(fwd) : glm::normalize(glm::cross(w.transform().right(), n));
        const Vec3 side = glm::cross(n, fwd);
        const btVector3 r = bt(w.hit_.point) - com;
        const Vec3 vc = gv(body.getVelocityInLocalPoint(r));
        TyreInput in;
        in.load = w.hit_.force;
        in.vLong = glm::dot(vc, fwd);
        in.vLat = glm::dot(vc, side);
        in.meffLong = meff(r, bt(fwd)) / static_cast<float>(grounded);
        in.meffLat = meff(r, bt(side)) / static_cast<float>(grounded);
        in.dt = dt;
        const TyreOutput out = SolveTyre(w, in);
        w.hit_.forwardDir = fwd;
        w.hit_.sidewaysDir = side;
        w.hit_.forwardSlip = out.forwardSlip;
        w.hit_.sidewaysSlip = out.sidewaysSlip;
        w.angularVelocity_ = out.omega;
        w.spinAngle_ = std::fmod(w.spinAngle_ + out.omega * dt * math::Rad2Deg, 360.0f);
        const Vec3 app = w.hit_.point + c.up * w.forceAppPointDistance;
        const btVector3 ra = bt(app) - com;
        body.applyForce(bt(c.up * w.hit_.force), r);
        body.applyForce(bt(fwd * out.fLong + side * out.fLat), ra);
    }
}

}  // namespace physics_detail
}  // namespace cv
