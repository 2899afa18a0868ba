#include "platform/physics/WorldCasts.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "platform/physics/CastGeometry.h"
#include "platform/physics/WorldRecords.h"

namespace cv::physics_detail {

namespace {

constexpr float kMaxCast = 100000.0f;

bool castable(const btCollisionObject* co, uint32_t mask, const BodyRec* exclude) {
    auto* po = static_cast<PhysObj*>(co->getUserPointer());
    if (!po || po->trigger) return false;
    if (po->body && (po->body == exclude || !po->body->comp->detectCollisions)) return false;
    return (po->layerBits & mask) != 0;
}

bool inMask(const ColliderRec* cr, uint32_t mask) {
    return cr && ((1u << (cr->comp->gameObject()->layer & 31)) & mask);
}

int childHint(const btCollisionWorld::LocalShapeInfo* info) {
    return info && info->m_shapePart < 0 ? info->m_triangleIndex : -1;
}

struct RayCB : btCollisionWorld::ClosestRayResultCallback {
    uint32_t mask;
    const BodyRec* exclude;
    ColliderRec* hitCollider = nullptr;
    // Lone boxes and spheres are answered exactly while the broadphase walks.
    btVector3 dir;
    float length;
    mutable float fastDist = 1e30f;
    mutable Vec3 fastNormal{0};
    mutable ColliderRec* fastCollider = nullptr;
    RayCB(const btVector3& a, const btVector3& b, uint32_t m, const BodyRec* ex)
        : ClosestRayResultCallback(a, b), mask(m), exclude(ex) {
        if (!Physics::queriesHitBackfaces) m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
        length = (b - a).length();
        dir = (b - a) / length;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!castable(co, mask, exclude)) return false;
        ColliderRec* cr = static_cast<PhysObj*>(co->getUserPointer())->collider;
        if (!cr || !cr->shape || !HasExactRay(*cr->shape)) return true;
        btTransform pose;
        ShapeHit h;
        if (ShapePose(*cr, pose) && RayEntry(*cr->shape, pose, m_rayFromWorld, dir, h) && h.t <= length &&
            h.t < fastDist) {
            fastDist = h.t;
            fastNormal = gv(h.normal);
            fastCollider = cr;
        }
        return false;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        ColliderRec* cr = ColliderOf(r.m_collisionObject, childHint(r.m_localShapeInfo));
        if (!inMask(cr, mask)) return m_closestHitFraction;
        hitCollider = cr;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
    }
};

struct SweepCB : btCollisionWorld::ClosestConvexResultCallback {
    uint32_t mask;
    ColliderRec* hitCollider = nullptr;
    // Boxes, spheres and static meshes are swept exactly while the broadphase walks.
    btVector3 origin, dir;
    float radius = 0, length = 0;
    mutable ShapeHit fast;
    mutable ColliderRec* fastCollider = nullptr;
    SweepCB(const btVector3& a, const btVector3& b, uint32_t m, float r)
        : ClosestConvexResultCallback(a, b), mask(m), origin(a), radius(r) {
        length = (b - a).length();
        dir = (b - a) / length;
        fast.t = length;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!castable(co, mask, nullptr)) return false;
        ColliderRec* cr = static_cast<PhysObj*>(co->getUserPointer())->collider;
        if (!cr || !cr->shape || !Physics::exactSphereSweeps || !HasExactSweep(*cr->shape)) return true;
        btTransform pose;
        if (!ShapePose(*cr, pose)) return true;
        ShapeHit h;
        h.t = fast.t;
        if (SweepSphere(*cr->shape, pose, origin, dir, radius, h) && h.t < fast.t) {
            fast = h;
            fastCollider = cr;
        }
        return false;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        // A sphere that starts inside a collider does not hit it.
        if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;
        ColliderRec* cr = ColliderOf(r.m_hitCollisionObject, childHint(r.m_localShapeInfo));
        if (!inMask(cr, mask)) return m_closestHitFraction;
        hitCollider = cr;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
    }
};

bool castArgs(const Vec3& dir, float& maxDistance, Vec3& unit) {
    const float len = glm::length(dir);
    if (!(len > 1e-6f) || !(maxDistance > 0) || std::isnan(maxDistance)) return false;
    unit = dir / len;
    maxDistance = std::min(maxDistance, kMaxCast);
    return true;
}

// Bullet's ray test against a convex shape stops within a tolerance that
// grows with the shape; a box or sphere gets the exact answer, which the
// wheels' suspension needs.
void refine(const ColliderRec& cr, const btVector3& from, const btVector3& dir, float& dist, Vec3& normal) {
    btTransform pose;
    ShapeHit h;
    if (!cr.shape || !ShapePose(cr, pose) || !RayEntry(*cr.shape, pose, from, dir, h) || std::fabs(h.t - dist) > 0.5f)
        return;
    dist = h.t;
    normal = gv(h.normal);
}

// Rays that start inside a collider do not hit it.
bool startsInside(const ColliderRec& cr, const btVector3& from) {
    btTransform pose;
    return cr.shape && ShapePose(cr, pose) && ContainsPoint(*cr.shape, pose, from);
}

}  // namespace

bool RaycastWorld(btCollisionWorld& world, const Vec3& origin, const Vec3& dir, RaycastHit* hit, float maxDistance,
                  uint32_t mask, const BodyRec* exclude) {
    Vec3 unit;
    if (!castArgs(dir, maxDistance, unit)) return false;
    btVector3 from = bt(origin);
    const btVector3 to = bt(origin + unit * maxDistance);
    RayCB cb(from, to, mask, exclude);
    world.rayTest(from, to, cb);
    const bool slowHit = cb.hasHit() && cb.hitCollider;
    if (cb.fastCollider && (!slowHit || cb.fastDist <= cb.m_closestHitFraction * maxDistance)) {
        if (hit) {
            hit->distance = cb.fastDist;
            hit->point = origin + unit * cb.fastDist;
            hit->normal = cb.fastNormal;
            hit->collider = cb.fastCollider->comp;
        }
        return true;
    }
    if (!slowHit) return false;
    if (cb.m_closestHitFraction <= 1e-6f && startsInside(*cb.hitCollider, from)) return false;
    float dist = cb.m_closestHitFraction * maxDistance;
    Vec3 normal = glm::normalize(gv(cb.m_hitNormalWorld));
    refine(*cb.hitCollider, from, bt(unit), dist, normal);
    if (hit) {
        hit->distance = dist;
        hit->point = origin + unit * dist;
        hit->normal = normal;
        hit->collider = cb.hitCollider->comp;
    }
    return true;
}

bool SphereCastWorld(btCollisionWorld& world, const Vec3& origin, float radius, const Vec3& dir, RaycastHit* hit,
                     float maxDistance, uint32_t mask) {
    Vec3 unit;
    if (!castArgs(dir, maxDistance, unit) || !(radius > 0)) return false;
    btSphereShape sphere(radius);
    const btTransform from(btQuaternion::getIdentity(), bt(origin));
    const btTransform to(btQuaternion::getIdentity(), bt(origin + unit * maxDistance));
    SweepCB cb(from.getOrigin(), to.getOrigin(), mask, radius);
    world.convexSweepTest(&sphere, from, to, cb, 0.0f);
    const bool slowHit = cb.hasHit() && cb.hitCollider;
    if (cb.fastCollider && (!slowHit || cb.fast.t <= cb.m_closestHitFraction * maxDistance)) {
        if (hit) {
            hit->distance = cb.fast.t;
            hit->point = gv(cb.fast.point);
            hit->normal = glm::normalize(gv(cb.fast.normal));
            hit->collider = cb.fastCollider->comp;
        }
        return true;
    }
    if (!slowHit) return false;
    if (hit) {
        hit->distance = cb.m_closestHitFraction * maxDistance;
        hit->point = gv(cb.m_hitPointWorld);
        hit->normal = glm::normalize(gv(cb.m_hitNormalWorld));
        hit->collider = cb.hitCollider->comp;
    }
    return true;
}

}  // namespace cv::physics_detail
