/*
 * Lays tyre marks as quads in a ring and works out how opaque they are at a given time. The caller
 * owns the Strip, and each Lay joins its stored edge to a new one across the tyre, then stores
 * that new edge for the next call. The running count of writes picks the slot to fill and doubles
 * as the revision a drawer compares. Fading is computed from birth times on request, so no quad is
 * updated as it ages.
 */
#include "platform/media/SkidMarks.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/core/Registry.h"
#include "platform/core/Time.h"

namespace cv {

namespace {
std::atomic<uint64_t> nextId{1};
}

SkidMarks::SkidMarks() : id_(nextId++) {}

const std::vector<SkidMarks*>& SkidMarks::All() { return Registered<SkidMarks>::list(); }

SkidMarks* SkidMarks::Current() {
    for (SkidMarks* s : Registered<SkidMarks>::list())
        if (s->isActiveAndEnabled()) return s;
    return nullptr;
}

void SkidMarks::Awake() {
    // A copy made from a template is a pool of its own.
    id_ = nextId++;
}
void SkidMarks::OnEnable() { registered_.enlist(this); }
void SkidMarks::OnDisable() { registered_.delist(); }
void SkidMarks::OnDestroy() { registered_.delist(); }

void SkidMarks::ensurePool() {
    // Runs before the modulo in Lay; the clamp keeps the pool from being empty, so a capacity of 5
    // gives 16 slots.
    if (!quads_.empty()) return;
    quads_.assign(static_cast<size_t>(std::clamp(capacity, kMinCapacity, kMaxCapacity)), Quad{});
}

void SkidMarks::Clear() {
    std::fill(quads_.begin(), quads_.end(), Quad{});
    // Every slot has changed for whoever draws them.
    written_ += quads_.size();
    // Makes AnyVisible false at once, though written_ stays above zero.
    newest_ = -1e9f;
}

void SkidMarks::Lay(Strip& strip, const Vec3& point, const Vec3& normal, const Vec3& side, float width, float strength) {
    const Vec3 up = math::Normalized(normal);
    // The tyre's right, kept in the surface, so a mark lies flat on a slope.
    Vec3 across = math::Normalized(side - up * glm::dot(side, up));
    // A side parallel to the normal projects to nothing, so a direction is taken from the world Z
    // axis instead.
    if (glm::dot(across, across) < 0.5f) across = math::Normalized(glm::cross(up, Vec3(0, 0, 1)));
    const Vec3 centre = point + up * lift;
    const float half = std::max(0.01f, width) * 0.5f;
    const Vec3 left = centre - across * half, right = centre + across * half;
    strength = math::Clamp01(strength);
    // One NaN or infinity spoils the sum; leaving here keeps the strip's last good edge.
    if (!std::isfinite(centre.x + centre.y + centre.z)) return;
    if (strip.active) {
        const float d = glm::length(centre - strip.point);
        // The stored point stays put, so short steps add up: with 0.3, straight steps of 0.2 lay a
        // quad at 0.4.
        if (d < minSegment) return;  // too short a step to be worth a quad
        if (d <= maxSegment) {
            ensurePool();
            Quad& q = quads_[written_ % quads_.size()];
            q.corners[0] = strip.left;
            q.corners[1] = strip.right;
            q.corners[2] = right;
            q.corners[3] = left;
            q.strength[0] = strip.strength;
            q.strength[1] = strength;
            q.born = Time::time();
            newest_ = q.born;
            ++written_;
        }
    }
    strip.active = true;
    strip.point = centre;
    strip.left = left;
    strip.right = right;
    strip.strength = strength;
}

float SkidMarks::AlphaAt(const Quad& q, float now, int end) const {
    const float age = now - q.born;
    if (age < 0 || age >= lifetime) return 0;
    // With lifetime 24 and fadeTime 8, age 20 gives 4 / 8 = 0.5.
    const float fade = fadeTime > 0 ? math::Clamp01((lifetime - age) / fadeTime) : 1.0f;
    return color.a * q.strength[end & 1] * fade;
}

int SkidMarks::VisibleCount(float now) const {
    int n = 0;
    for (const Quad& q : quads_)
        if (AlphaAt(q, now, 0) > 0 || AlphaAt(q, now, 1) > 0) ++n;
    return n;
}

REGISTER_COMPONENT(SkidMarks, FIELDS(capacity, lifetime, fadeTime, color, minSegment, maxSegment, lift));
REGISTER_FIELD_RULE(SkidMarks, capacity, rules::Between(SkidMarks::kMinCapacity, SkidMarks::kMaxCapacity));

}  // namespace cv
