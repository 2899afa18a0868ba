#pragma once
#include <cstdint>
#include <limits>

#include "platform/core/MathUtil.h"

namespace cv {

class Collider;
class GameObject;
class Rigidbody;
class Transform;

// The first thing a cast met.
struct RaycastHit {
    Vec3 point{0};
    Vec3 normal{0};
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody() const;
    GameObject* gameObject() const;  // the collider's object
    Transform* transform() const;
};

// Scene queries and settings of the running PhysicsWorld. Casts ignore
// triggers, bodies with detectCollisions off and colliders that contain the
// start of the cast; a zero direction or a non-positive distance hits
// nothing. Queries see the poses of the last physics step (call
// SyncTransforms to see transforms moved since).
class Physics {
public:
    static constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
    static constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);  // all but "Ignore Raycast"
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();  // capped at 100 km

    static bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit,
                        float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers);
    static bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance = kInfinity,
                        uint32_t layerMask = kDefaultRaycastLayers);
    static bool SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                           float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers);

    // The 32x32 layer collision matrix (symmetric; everything collides by default).
    static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
    static bool GetIgnoreLayerCollision(int layer1, int layer2);

    static Vec3 gravity();
    static void SetGravity(const Vec3& g);
    static bool queriesHitBackfaces;
    // Sphere casts against boxes, spheres and static meshes are solved
    // exactly by our own sweeps; off leaves every shape to Bullet's general
    // convex cast (slower; kept for comparison).
    static bool exactSphereSweeps;
    // Casts walk the broadphase's trees nearest box first and cut the ray
    // short at every hit, so nothing past the nearest hit is looked at; off
    // leaves the walk to Bullet's own world casts (kept for comparison).
    static bool earlyOutCasts;
    static void SyncTransforms();
};

}  // namespace cv
