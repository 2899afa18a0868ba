/*
 * Turns collider fields into Bullet shapes, and into keys by which the world notices that a shape
 * has gone stale. Enabling a collider registers it with the current PhysicsWorld and disabling
 * takes it out; the world calls shapeKey and CreateShape when it builds, then compares a fresh key
 * with the stored one at later steps. A shape made here belongs to the caller. Boxes, spheres and
 * capsules drop the sign of the scale and have a smallest size, so a mirrored or flattened object
 * still gets a solid shape.
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include <btBulletCollisionCommon.h>

#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/physics/PhysicsWorld.h"

namespace cv {

using physics_detail::ShapeKey;

bool ShapeKey::operator==(const ShapeKey& o) const {
    if (kind != o.kind || data != o.data) return false;
    for (int i = 0; i < 7; ++i)
        if (a[i] != o.a[i]) return false;
    return true;
}

namespace {
bool g_warnedNoWorld = false;
}

Rigidbody* Collider::attachedRigidbody() const {
    PhysicsWorld* w = PhysicsWorld::Current();
    return w ? w->bodyOf(*this) : nullptr;
}

void Collider::OnEnable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) {
        w->add(*this);
    } else if (!g_warnedNoWorld) {
        g_warnedNoWorld = true;
        Log::Error("Collider: there is no PhysicsWorld in the engine; add one before creating physics objects",
                   gameObject());
    }
}

void Collider::OnDisable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->remove(*this);
}

btCollisionShape* BoxCollider::CreateShape(const Vec3& scale) const {
    // Half extents: size (2, 1, 1) at scale (-1, 1, 0) gives (1, 0.5, 0.001).
    const Vec3 h = glm::max(glm::abs(size * scale) * 0.5f, Vec3(0.001f));
    return new btBoxShape(btVector3(h.x, h.y, h.z));
}

ShapeKey BoxCollider::shapeKey() const {
    // The centre is not part of the shape but is part of the key: moving it leaves the transform's
    // version alone, so only the key reveals it.
    return ShapeKey{1, {size.x, size.y, size.z, center.x, center.y, center.z, 0}, nullptr};
}

btCollisionShape* SphereCollider::CreateShape(const Vec3& scale) const {
    const Vec3 s = glm::abs(scale);
    // A sphere cannot be stretched, so the largest axis scale counts for all three.
    return new btSphereShape(std::max(radius * std::max({s.x, s.y, s.z}), 0.001f));
}

ShapeKey SphereCollider::shapeKey() const {
    return ShapeKey{2, {radius, center.x, center.y, center.z, 0, 0, 0}, nullptr};
}

float CapsuleCollider::volume() const {
    const float cyl = std::max(height - 2 * radius, 0.0f);
    return 3.14159265f * radius * radius * cyl + 4.18879f * radius * radius * radius;
}

btCollisionShape* CapsuleCollider::CreateShape(const Vec3& scale) const {
    const Vec3 s = glm::abs(scale);
    const int axis = std::clamp(direction, 0, 2);
    const float along = s[axis];
    const float across = axis == 0 ? std::max(s.y, s.z) : axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y);
    const float r = std::max(radius * across, 0.001f);
    // Bullet wants the length between the cap centres. Radius 0.5 and height 2 along Y at scale
    // (1, 2, 1) give r = 0.5 and 4 - 1 = 3; a height below two radii leaves a sphere.
    const float cyl = std::max(height * along - 2 * r, 0.0f);
    if (axis == 0) return new btCapsuleShapeX(r, cyl);
    if (axis == 2) return new btCapsuleShapeZ(r, cyl);
    return new btCapsuleShape(r, cyl);
}

ShapeKey CapsuleCollider::shapeKey() const {
    return ShapeKey{3, {radius, height, static_cast<float>(direction), center.x, center.y, center.z, 0}, nullptr};
}

void MeshCollider::SetMesh(std::vector<Vec3> verts, std::vector<int> tris) {
    vertices = std::move(verts);
    triangles = std::move(tris);
    // New arrays can match the old ones in both counts, so the revision has to change the key.
    ++revision_;
}

btCollisionShape* MeshCollider::CreateShape(const Vec3&) const {
    return nullptr;  // built by the world, which keeps the arrays Bullet points at
}

ShapeKey MeshCollider::shapeKey() const {
    return ShapeKey{4,
                    {static_cast<float>(vertices.size()), static_cast<float>(triangles.size()),
                     static_cast<float>(revision_), center.x, center.y, center.z, 0},
                    vertices.data()};
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(BoxCollider, FIELDS(isTrigger, center, friction, bounciness, size));
REGISTER_COMPONENT(SphereCollider, FIELDS(isTrigger, center, friction, bounciness, radius));
REGISTER_COMPONENT(CapsuleCollider, FIELDS(isTrigger, center, friction, bounciness, radius, height, direction));
REGISTER_COMPONENT(MeshCollider, FIELDS(isTrigger, center, friction, bounciness, vertices, triangles));
