/*
 * Finds the nearest collider that a ray or a moving sphere meets, on one of two paths chosen by
 * Physics::earlyOutCasts. With it on, walkTrees goes through the broadphase itself and its leaf
 * callback shortens tMax at each accepted hit; with it off, Bullet drives the query, and RayCB or
 * SweepCB answers the simple shapes from inside needsCollision. On both paths castable filters
 * whole objects, inMask filters the collider a Bullet test names, and shapes without exact
 * geometry go to Bullet. castArgs has to run first, since the rest relies on a unit direction and
 * a finite, positive distance.
 */
#include "platform/physics/WorldCasts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "platform/physics/CastGeometry.h"
#include "platform/physics/WorldRecords.h"

namespace cv::physics_detail {

namespace {

// Longer and infinite distances are cut to this, so the end point of the segment handed to Bullet
// can be computed.
constexpr float kMaxCast = 100000.0f;

// layerBits is the union over a compound's colliders, so passing here does not yet mean that the
// collider hit is wanted. With children on layers 3 and 8 the bits are 0x108: mask 0x8 lets the
// body through, and inMask must still refuse a hit on the layer 8 child.
bool castable(const btCollisionObject* co, uint32_t mask, const BodyRec* exclude) {
    auto* po = static_cast<PhysObj*>(co->getUserPointer());
    if (!po || po->trigger) return false;
    if (po->body && (po->body == exclude || !po->body->comp->detectCollisions)) return false;
    return (po->layerBits & mask) != 0;
}

// The & 31 keeps the shift below 32, beyond which it would be undefined. A null collider counts as
// not in the mask, so ColliderOf's result can be passed straight in.
bool inMask(const ColliderRec* cr, uint32_t mask) {
    return cr && ((1u << (cr->comp->gameObject()->layer & 31)) & mask);
}

// For a compound, Bullet reports shape part -1 and puts the child's number in the triangle index.
// For a mesh the same field is a real triangle, which must not be taken for a child; -1 then makes
// ColliderOf choose without a hint.
int childHint(const btCollisionWorld::LocalShapeInfo* info) {
    return info && info->m_shapePart < 0 ? info->m_triangleIndex : -1;
}

// Keeps two results side by side: the fast fields hold the nearest exact hit, the base class the
// nearest hit from Bullet's own tests. Neither shortens the other, so RaycastWorld has to compare
// them once rayTest returns.
struct RayCB : btCollisionWorld::ClosestRayResultCallback {
    uint32_t mask;
    const BodyRec* exclude;
    ColliderRec* hitCollider = nullptr;
    // Lone boxes and spheres are answered exactly while the broadphase walks.
    btVector3 dir;
    float length;
    // Mutable because needsCollision is const. The start value lies beyond kMaxCast, so the first
    // exact hit within length is taken.
    mutable float fastDist = 1e30f;
    mutable Vec3 fastNormal{0};
    mutable ColliderRec* fastCollider = nullptr;
    RayCB(const btVector3& a, const btVector3& b, uint32_t m, const BodyRec* ex)
        : ClosestRayResultCallback(a, b), mask(m), exclude(ex) {
        if (!Physics::queriesHitBackfaces) m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
        length = (b - a).length();
        dir = (b - a) / length;
    }
    // True hands the object to Bullet's narrow test; false ends its part in the query. An exact
    // shape returns false whether it was hit or not, because its answer is already stored here.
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
    // Refusing a hit returns the fraction unchanged, so the nearest hit so far still stands.
    // hitCollider is set together with the base class's record, so that both describe the same
    // hit.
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
        // Without a pose the exact sweep cannot run, so the object is left to Bullet; RayCB drops
        // such an object instead.
        if (!ShapePose(*cr, pose)) return true;
        ShapeHit h;
        // The best distance so far goes in through h.t, and the result counts if it comes back
        // smaller.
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

// Changes maxDistance in place. The tests are written negated so that a NaN fails them as well.
// The length of dir does not scale the cast: dir (0, 0, 2) with an infinite maxDistance gives unit
// (0, 0, 1) and 100000.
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
    // dist and normal stay as Bullet gave them when there is no pose or no exact entry, or when
    // the two answers lie more than 0.5 apart. Bullet's 10.02 against an exact 10.00 becomes
    // 10.00; against an exact 10.70 it stays 10.02.
    btTransform pose;
    ShapeHit h;
    if (!cr.shape || !ShapePose(cr, pose) || !RayEntry(*cr.shape, pose, from, dir, h) || std::fabs(h.t - dist) > 0.5f)
        return;
    dist = h.t;
    normal = gv(h.normal);
}

// Rays that start inside a collider do not hit it.
bool startsInside(const ColliderRec& cr, const btVector3& from) {
    // A collider without a shape or pose counts as not containing the point, so the caller keeps
    // its hit.
    btTransform pose;
    return cr.shape && ShapePose(cr, pose) && ContainsPoint(*cr.shape, pose, from);
}

// ------------------------------------------------------ the early-out walk

// Where a ray enters a box grown by pad, within [0, tMax]. inv holds the
// reciprocals of the direction, huge (never infinite) for a zero component,
// so a ray along a face plane never makes a NaN.
inline bool enterBox(const btVector3& mn, const btVector3& mx, const btVector3& from, const btVector3& inv, float pad,
                     float tMax, float& tEnter) {
    // t0 and t1 bound the part of the ray inside all axes seen so far. Starting t0 at 0 rejects
    // boxes behind the origin and gives tEnter 0 for a start inside. For a box from 2 to 4 on x, a
    // ray from 10 going -x gets lo 8 and hi 6, swapped to enter at 6 and leave at 8.
    float t0 = 0, t1 = tMax;
    for (int i = 0; i < 3; ++i) {
        float lo = (mn[i] - pad - from[i]) * inv[i];
        float hi = (mx[i] + pad - from[i]) * inv[i];
        if (lo > hi) std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
        if (t0 > t1) return false;
    }
    tEnter = t0;
    return true;
}

// The huge value makes an axis the ray does not move along decide by position alone. With x fixed
// at 3 and a box from 0 to 2, both bounds come out near -1e30, so t1 falls below t0 and the box is
// missed; with x inside, the bounds lie far out on either side and change nothing.
btVector3 inverse(const btVector3& d) {
    auto inv = [](float v) { return std::fabs(v) > 1e-20f ? 1.0f / v : (v < 0 ? -1e30f : 1e30f); };
    return {inv(d.x()), inv(d.y()), inv(d.z())};
}

// Both of the broadphase's trees (moving and resting objects), nearer boxes
// first; leaf(object) may lower tMax, and boxes that start past it are never
// opened.
template <class Leaf>
void walkTrees(btCollisionWorld& world, const btVector3& from, const btVector3& dir, float pad, float& tMax, Leaf&& leaf) {
    // The cast is unchecked, so the world must have been created with a btDbvtBroadphase.
    auto* bp = static_cast<btDbvtBroadphase*>(world.getBroadphase());
    const btVector3 inv = inverse(dir);
    struct Entry {
        const btDbvtNode* node;
        float t;
    };
    // Static so that its capacity is reused from cast to cast. A leaf must not start another cast
    // of the same kind, which would clear the stack in the middle of this walk.
    static std::vector<Entry> stack;  // casts run on the engine's thread only
    // tMax carries over, so a hit in the first tree already prunes the second.
    for (const btDbvt& tree : bp->m_sets) {
        if (!tree.m_root) continue;
        stack.clear();
        float t;
        if (!enterBox(tree.m_root->volume.Mins(), tree.m_root->volume.Maxs(), from, inv, pad, tMax, t)) continue;
        stack.push_back({tree.m_root, t});
        while (!stack.empty()) {
            const Entry e = stack.back();
            stack.pop_back();
            // tMax may have dropped since this entry was pushed. The stack is not sorted as a
            // whole, so entries below may still be near enough and the walk goes on.
            if (e.t > tMax) continue;
            if (e.node->isleaf()) {
                leaf(static_cast<btCollisionObject*>(static_cast<btDbvtProxy*>(e.node->data)->m_clientObject));
                continue;
            }
            // A leaf keeps its data pointer in the same storage as the children, so these may be
            // read after the isleaf check and not before.
            const btDbvtNode* a = e.node->childs[0];
            const btDbvtNode* b = e.node->childs[1];
            float ta = 0, tb = 0;
            const bool ha = enterBox(a->volume.Mins(), a->volume.Maxs(), from, inv, pad, tMax, ta);
            const bool hb = enterBox(b->volume.Mins(), b->volume.Maxs(), from, inv, pad, tMax, tb);
            // The nearer child goes on top, so it is opened first.
            if (ha && hb) {
                if (ta <= tb) {
                    stack.push_back({b, tb});
                    stack.push_back({a, ta});
                } else {
                    stack.push_back({a, ta});
                    stack.push_back({b, tb});
                }
            } else if (ha) {
                stack.push_back({a, ta});
            } else if (hb) {
                stack.push_back({b, tb});
            }
        }
    }
}

// One object's own ray test, for what the exact geometry does not answer
// (meshes, a body's compound): Bullet's, on the ray cut at the nearest hit.
struct SingleRayCB : btCollisionWorld::ClosestRayResultCallback {
    uint32_t mask;
    ColliderRec* hitCollider = nullptr;
    // rayTestSingle is given its object directly and no broadphase filter runs, so walkRay has to
    // call castable before using this.
    SingleRayCB(const btVector3& a, const btVector3& b, uint32_t m) : ClosestRayResultCallback(a, b), mask(m) {
        if (!Physics::queriesHitBackfaces) m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        ColliderRec* cr = ColliderOf(r.m_collisionObject, childHint(r.m_localShapeInfo));
        if (!inMask(cr, mask)) return m_closestHitFraction;
        hitCollider = cr;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
    }
};

struct SingleSweepCB : btCollisionWorld::ClosestConvexResultCallback {
    uint32_t mask;
    ColliderRec* hitCollider = nullptr;
    SingleSweepCB(const btVector3& a, const btVector3& b, uint32_t m) : ClosestConvexResultCallback(a, b), mask(m) {}
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        // A sphere that starts inside a collider does not hit it.
        if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;
        ColliderRec* cr = ColliderOf(r.m_hitCollisionObject, childHint(r.m_localShapeInfo));
        if (!inMask(cr, mask)) return m_closestHitFraction;
        hitCollider = cr;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
    }
};

// The distance is not kept here: it is the walk's tMax, which has to be lowered whenever a Found
// is stored.
struct Found {
    ColliderRec* collider = nullptr;
    Vec3 point{0}, normal{0};
};

// Each accepted hit lowers tMax, which walkTrees shares by reference, so the last one stored is
// the nearest. hit may be null when the caller just needs a yes or no, and it is left untouched on
// a miss.
bool walkRay(btCollisionWorld& world, const Vec3& origin, const Vec3& unit, float maxDistance, uint32_t mask,
             const BodyRec* exclude, RaycastHit* hit) {
    const btVector3 from = bt(origin), dir = bt(unit);
    float tMax = maxDistance;
    Found best;
    walkTrees(world, from, dir, 0.0f, tMax, [&](btCollisionObject* co) {
        if (!castable(co, mask, exclude)) return;
        ColliderRec* cr = static_cast<PhysObj*>(co->getUserPointer())->collider;
        btTransform pose;
        if (cr && cr->shape && HasExactRay(*cr->shape)) {
            ShapeHit h;
            if (ShapePose(*cr, pose) && RayEntry(*cr->shape, pose, from, dir, h) && h.t <= tMax) {
                tMax = h.t;
                best = {cr, origin + unit * h.t, gv(h.normal)};
            }
            return;
        }
        // The segment ends at the nearest hit so far, so Bullet's fraction is a share of tMax, not
        // of maxDistance. With tMax already down to 40, a fraction of 0.25 means a distance of 10.
        const btVector3 to = from + dir * tMax;
        SingleRayCB cb(from, to, mask);
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to),
                                        co, co->getCollisionShape(), co->getWorldTransform(), cb);
        if (!cb.hasHit() || !cb.hitCollider) return;
        // A fraction near 0 can also come from a ray that begins right at a surface, so the shape
        // itself is asked whether it holds the start.
        if (cb.m_closestHitFraction <= 1e-6f && startsInside(*cb.hitCollider, from)) return;
        float dist = cb.m_closestHitFraction * tMax;
        Vec3 normal = glm::normalize(gv(cb.m_hitNormalWorld));
        refine(*cb.hitCollider, from, dir, dist, normal);
        // refine may have moved the hit beyond the one already held.
        if (dist > tMax) return;
        tMax = dist;
        best = {cb.hitCollider, origin + unit * dist, normal};
    });
    if (!best.collider) return false;
    if (hit) {
        hit->distance = tMax;
        hit->point = best.point;
        hit->normal = best.normal;
        hit->collider = best.collider->comp;
    }
    return true;
}

// Passing the radius as pad grows each tree box, so the sphere's centre can be walked as a plain
// ray. The grown boxes may let through objects the sphere misses; the leaf test settles those.
bool walkSweep(btCollisionWorld& world, const Vec3& origin, float radius, const Vec3& unit, float maxDistance,
               uint32_t mask, RaycastHit* hit) {
    const btVector3 from = bt(origin), dir = bt(unit);
    float tMax = maxDistance;
    Found best;
    btSphereShape sphere(radius);
    walkTrees(world, from, dir, radius, tMax, [&](btCollisionObject* co) {
        if (!castable(co, mask, nullptr)) return;
        ColliderRec* cr = static_cast<PhysObj*>(co->getUserPointer())->collider;
        btTransform pose;
        // When exact sweeps are off, or the shape has no exact sweep or no pose, control falls
        // through to Bullet's sweep of this one object.
        if (cr && cr->shape && Physics::exactSphereSweeps && HasExactSweep(*cr->shape) && ShapePose(*cr, pose)) {
            ShapeHit h;
            h.t = tMax;
            if (SweepSphere(*cr->shape, pose, from, dir, radius, h) && h.t < tMax) {
                tMax = h.t;
                // The point is the contact on the surface, which can lie up to the radius away
                // from the centre's path, while tMax is how far the centre travelled.
                best = {cr, gv(h.point), glm::normalize(gv(h.normal))};
            }
            return;
        }
        const btVector3 to = from + dir * tMax;
        SingleSweepCB cb(from, to, mask);
        btCollisionWorld::objectQuerySingle(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                            btTransform(btQuaternion::getIdentity(), to), co, co->getCollisionShape(),
                                            co->getWorldTransform(), cb, 0.0f);
        if (!cb.hasHit() || !cb.hitCollider) return;
        const float dist = cb.m_closestHitFraction * tMax;
        // Only a strictly nearer hit replaces the stored one, as in the exact branch above.
        if (dist >= tMax) return;
        tMax = dist;
        best = {cb.hitCollider, gv(cb.m_hitPointWorld), glm::normalize(gv(cb.m_hitNormalWorld))};
    });
    if (!best.collider) return false;
    if (hit) {
        hit->distance = tMax;
        hit->point = best.point;
        hit->normal = best.normal;
        hit->collider = best.collider->comp;
    }
    return true;
}

}  // namespace

// hit may be null and is not written on a miss. The walk returns at once when chosen; the rest of
// the function is the path driven by Bullet.
bool RaycastWorld(btCollisionWorld& world, const Vec3& origin, const Vec3& dir, RaycastHit* hit, float maxDistance,
                  uint32_t mask, const BodyRec* exclude) {
    Vec3 unit;
    if (!castArgs(dir, maxDistance, unit)) return false;
    if (Physics::earlyOutCasts) return walkRay(world, origin, unit, maxDistance, mask, exclude, hit);
    btVector3 from = bt(origin);
    const btVector3 to = bt(origin + unit * maxDistance);
    RayCB cb(from, to, mask, exclude);
    world.rayTest(from, to, cb);
    const bool slowHit = cb.hasHit() && cb.hitCollider;
    // Bullet's fraction is turned into a distance before the two results are compared, and the
    // exact one wins a tie. An exact hit at 12 loses to a fraction of 0.1 over 100, which is 10.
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

// The distance reported is the travel of the sphere's centre, not the distance from origin to the
// contact point. A radius that is zero, negative or NaN gives no hit.
bool SphereCastWorld(btCollisionWorld& world, const Vec3& origin, float radius, const Vec3& dir, RaycastHit* hit,
                     float maxDistance, uint32_t mask) {
    Vec3 unit;
    if (!castArgs(dir, maxDistance, unit) || !(radius > 0)) return false;
    if (Physics::earlyOutCasts) return walkSweep(world, origin, radius, unit, maxDistance, mask, hit);
    btSphereShape sphere(radius);
    const btTransform from(btQuaternion::getIdentity(), bt(origin));
    const btTransform to(btQuaternion::getIdentity(), bt(origin + unit * maxDistance));
    SweepCB cb(from.getOrigin(), to.getOrigin(), mask, radius);
    world.convexSweepTest(&sphere, from, to, cb, 0.0f);
    const bool slowHit = cb.hasHit() && cb.hitCollider;
    // As in RaycastWorld, the exact and the Bullet result were gathered apart and the nearer is
    // reported.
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
