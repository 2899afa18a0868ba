#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/physics/Collision.h"

class btCollisionShape;

namespace cv {

class Rigidbody;
class PhysicsWorld;

namespace physics_detail {
struct ColliderRec;
// A pointer member that a component copy must not share: the copy is a new
// physics object and registers itself.
template <class T>
struct Unshared {
    T* p = nullptr;
    Unshared() = default;
    Unshared(const Unshared&) {}
    Unshared& operator=(const Unshared&) { return *this; }
};
// What a collider's shape is made of; a change rebuilds the shape.
struct ShapeKey {
    int kind = 0;
    float a[7] = {0, 0, 0, 0, 0, 0, 0};
    const void* data = nullptr;
    bool operator==(const ShapeKey& o) const;
};
}  // namespace physics_detail

// Base of every collider. A collider belongs to the nearest Rigidbody on its
// object or above it; without one it is static. Its layer is its object's.
// Triggers report OnTriggerEnter/Exit instead of colliding and are ignored by
// casts. Field changes are picked up at the next physics step.
class Collider : public Component {
public:
    bool isTrigger = false;
    Vec3 center{0};          // in the object's local space
    float friction = 0.6f;   // contact friction (wheels use their own curves)
    float bounciness = 0.0f; // restitution 0..1

    // The body this collider moves with (nullptr when static or not yet in a world).
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

    // Bullet shape in the collider's local frame (centre excluded), scaled.
    virtual btCollisionShape* CreateShape(const Vec3& scale) const = 0;
    virtual physics_detail::ShapeKey shapeKey() const = 0;
    // Volume in the object's unscaled space, for the default centre of mass.
    virtual float volume() const = 0;

private:
    friend class PhysicsWorld;
    physics_detail::Unshared<physics_detail::ColliderRec> rec_;
};

class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};
    btCollisionShape* CreateShape(const Vec3& scale) const override;
    physics_detail::ShapeKey shapeKey() const override;
    float volume() const override { return size.x * size.y * size.z; }
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;
    btCollisionShape* CreateShape(const Vec3& scale) const override;
    physics_detail::ShapeKey shapeKey() const override;
    float volume() const override { return 4.18879f * radius * radius * radius; }
};

// A capsule along `direction` (0 = X, 1 = Y, 2 = Z); `height` includes both caps.
class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;
    btCollisionShape* CreateShape(const Vec3& scale) const override;
    physics_detail::ShapeKey shapeKey() const override;
    float volume() const override;
};

// A static triangle mesh (roads, ground, buildings). Front faces are those
// where cross(b - a, c - a) points out; casts hit front faces only unless
// Physics::queriesHitBackfaces is set. On a moving body a mesh collides with
// convex shapes only, never with another mesh. After editing the arrays in
// place call MarkChanged().
class MeshCollider : public Collider {
public:
    std::vector<Vec3> vertices;
    std::vector<int> triangles;  // three vertex indices per triangle

    void SetMesh(std::vector<Vec3> verts, std::vector<int> tris);
    void MarkChanged() { ++revision_; }
    btCollisionShape* CreateShape(const Vec3& scale) const override;
    physics_detail::ShapeKey shapeKey() const override;
    float volume() const override { return 0.0f; }

private:
    uint32_t revision_ = 0;
};

}  // namespace cv
