#pragma once
// Internal: exact ray and sphere-sweep geometry against one Bullet shape at a
// world pose, no world needed. Bullet's convex casts stop within a tolerance
// that grows with the shape and run a GJK per shape or triangle; boxes,
// spheres and static meshes (nearly all of a city) are answered here exactly
// and many times faster. Directions are unit vectors.
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <LinearMath/btTransform.h>

namespace cv::physics_detail {

// The first touch of a cast: at distance t along the direction, the touched
// point on the shape and the unit normal from it towards the cast.
struct ShapeHit {
    float t = 0;
    btVector3 point{0, 0, 0}, normal{0, 1, 0};
};

// Shapes the functions below answer for: boxes and spheres, and for sweeps
// static triangle meshes too. Asked once per broadphase candidate, so inline.
inline bool HasExactRay(const btCollisionShape& shape) {
    const int type = shape.getShapeType();
    return type == BOX_SHAPE_PROXYTYPE || type == SPHERE_SHAPE_PROXYTYPE;
}
inline bool HasExactSweep(const btCollisionShape& shape) {
    return HasExactRay(shape) || shape.getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

// Where a ray from `from` along `dir` enters a box or sphere, at any distance
// ahead. False when it misses, starts inside, or the shape is another kind.
bool RayEntry(const btCollisionShape& shape, const btTransform& pose, const btVector3& from, const btVector3& dir,
              ShapeHit& hit);

// Whether p lies strictly inside a box or sphere (false for other shapes).
bool ContainsPoint(const btCollisionShape& shape, const btTransform& pose, const btVector3& p);

// A sphere of `radius` moving from `from` along `dir` against a box, sphere or
// triangle mesh (either face of a triangle). hit.t in: the farthest wanted;
// out: the first touch. A sphere that starts touching the shape does not hit
// it, as with Bullet's casts; false then and for other shapes.
bool SweepSphere(const btCollisionShape& shape, const btTransform& pose, const btVector3& from, const btVector3& dir,
                 float radius, ShapeHit& hit);

}  // namespace cv::physics_detail
