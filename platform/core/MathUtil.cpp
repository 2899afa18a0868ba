/*
 * Stateless helpers for colours, scalars, angles, vectors and rotations. Angles go in and out in
 * degrees and turn to radians only inside. The angle steppers rest on DeltaAngle, and that on
 * Repeat, so wrapping is settled in one place. LookRotation and FromToRotation take the zero
 * vector from Normalized as "no direction" and return the identity.
 */
#include "platform/core/MathUtil.h"

#include <algorithm>

namespace cv {

bool Color::operator==(const Color& o) const {
    const float dr = r - o.r, dg = g - o.g, db = b - o.b, da = a - o.a;
    // Compares squared lengths, which spares a square root.
    return dr * dr + dg * dg + db * db + da * da < 1e-5f * 1e-5f;
}

Color LerpColor(const Color& a, const Color& b, float t) {
    t = math::Clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

namespace math {

float MoveTowards(float current, float target, float maxDelta) {
    // Returning the target itself prevents overshoot and rounding residue. A negative maxDelta
    // fails this test and moves away from the target.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

float Repeat(float t, float length) {
    // floor wraps negatives upwards: Repeat(-30, 360) is -30 + 360 = 330. The clamp catches
    // results that rounding pushes just outside the range.
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

float DeltaAngle(float current, float target) {
    // From 350 to 10, -340 wraps to 20; from 10 to 350, 340 becomes -20.
    float d = Repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

float LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
    const float d = DeltaAngle(current, target);
    if (-maxDelta < d && d < maxDelta) return target;
    // Aims at current + d rather than target to go the short way round. From 350 towards 10 by 15
    // gives 365: the result is not wrapped.
    return MoveTowards(current, current + d, maxDelta);
}

bool Approximately(float a, float b) {
    // The tolerance is a millionth of the larger operand, so about 1 at a million. The tiny floor
    // lets two zeros pass the strict comparison.
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), kEpsilon * 8.0f);
}

float Round(float v) { return std::nearbyint(v); }  // default rounding mode: ties to even
int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }

Vec3 Normalized(const Vec3& v) {
    const float m = glm::length(v);
    return m > 1e-5f ? v / m : Vec3(0);
}

Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDistance) {
    const Vec3 d = target - current;
    const float sq = glm::dot(d, d);
    // The zero test guards the division below. The sign test is needed because squaring would make
    // a negative distance, which moves away from the target, look positive.
    if (sq == 0.0f || (maxDistance >= 0 && sq <= maxDistance * maxDistance)) return target;
    return current + d / std::sqrt(sq) * maxDistance;
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * Clamp01(t); }
Vec3 LerpUnclamped(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

float Angle(const Vec3& from, const Vec3& to) {
    const float denom = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denom < 1e-15f) return 0.0f;
    // Rounding can carry the cosine slightly past 1, where acos gives NaN.
    return std::acos(Clamp(glm::dot(from, to) / denom, -1.0f, 1.0f)) * Rad2Deg;
}

float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis) {
    const float a = Angle(from, to);
    const Vec3 c = glm::cross(from, to);
    // Positive when the turn is counter to none of the axis direction: +Z to +X about +Y gives 90,
    // the reverse -90.
    return glm::dot(axis, c) < 0.0f ? -a : a;
}

Vec3 ProjectOnPlane(const Vec3& v, const Vec3& n) {
    const float sq = glm::dot(n, n);
    if (sq < kEpsilon) return v;
    // Dividing by the squared length means n need not be a unit vector.
    return v - n * (glm::dot(v, n) / sq);
}

Quat AngleAxis(float degrees, const Vec3& axis) {
    return glm::angleAxis(degrees * Deg2Rad, Normalized(axis));
}

Quat Euler(float x, float y, float z) {
    return AngleAxis(y, kUp) * AngleAxis(x, kRight) * AngleAxis(z, kForward);
}
Quat Euler(const Vec3& d) { return Euler(d.x, d.y, d.z); }

static float wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    // Adding 360 to a tiny negative such as -0.000001 rounds to exactly 360, which must become 0.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Vec3 EulerAngles(const Quat& qIn) {
    // Invert q = Ry(yaw) * Rx(pitch) * Rz(roll) from its rotation matrix.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
    // m[col][row]; element (row r, col c) is m[c][r].
    const float m12 = m[2][1];  // row 1, col 2 = -sin(pitch)
    const float sp = Clamp(-m12, -1.0f, 1.0f);
    float pitch, yaw, roll;
    // Near a pitch of 90 degrees either way, the terms used for yaw and roll shrink towards zero
    // and no longer fix the angles.
    if (std::fabs(sp) < 0.99999f) {
        pitch = std::asin(sp);
        yaw = std::atan2(m[2][0], m[2][2]);
        roll = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold roll into yaw.
        pitch = sp > 0 ? kPi / 2 : -kPi / 2;
        // With roll taken as 0, the first column is (cos yaw, 0, -sin yaw).
        yaw = std::atan2(-m[0][2], m[0][0]);
        roll = 0.0f;
    }
    return {wrap360(pitch * Rad2Deg), wrap360(yaw * Rad2Deg), wrap360(roll * Rad2Deg)};
}

Quat LookRotation(const Vec3& forward, const Vec3& up) {
    Vec3 f = Normalized(forward);
    if (f == Vec3(0)) return Quat(1, 0, 0, 0);
    Vec3 r = glm::cross(up, f);
    // When up is parallel to f the cross product vanishes, so an axis well away from f takes its
    // place.
    if (glm::dot(r, r) < 1e-12f) r = glm::cross(std::fabs(f.y) < 0.9f ? kUp : kRight, f);
    r = glm::normalize(r);
    const Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);  // columns: right, up, forward
    return glm::normalize(glm::quat_cast(m));
}

Quat FromToRotation(const Vec3& from, const Vec3& to) {
    const Vec3 a = Normalized(from), b = Normalized(to);
    if (a == Vec3(0) || b == Vec3(0)) return Quat(1, 0, 0, 0);
    const float d = glm::dot(a, b);
    if (d > 1.0f - 1e-6f) return Quat(1, 0, 0, 0);
    // Opposite vectors leave the cross product near zero, so a half turn about a perpendicular
    // axis is used; the second choice covers a lying along kRight.
    if (d < -1.0f + 1e-6f) {
        Vec3 axis = glm::cross(kRight, a);
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(kUp, a);
        return glm::angleAxis(kPi, glm::normalize(axis));
    }
    const Vec3 c = glm::cross(a, b);
    // Normalising (1 + d, c) yields the half angle without trigonometry: at 90 degrees, w and the
    // length of c are both 1, giving cos 45 and sin 45.
    return glm::normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

Quat Slerp(const Quat& a, const Quat& b, float t) { return glm::slerp(a, b, Clamp01(t)); }

float Angle(const Quat& a, const Quat& b) {
    // q and -q are the same rotation, hence the absolute value.
    const float d = std::min(std::fabs(glm::dot(a, b)), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Rad2Deg;
}

Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
    const float angle = Angle(from, to);
    // Angle returns exactly 0 for nearly equal rotations, so this test also guards the division
    // below.
    if (angle == 0.0f) return to;
    // Rotations 90 degrees apart with a limit of 30 give a fraction of one third.
    return glm::slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

}  // namespace math
}  // namespace cv
