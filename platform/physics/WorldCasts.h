#pragma once
// Internal: ray and sphere casts through the world. Both of the broadphase's
// trees are walked nearer boxes first and the ray is cut short at every hit,
// so a cast into the city stops looking once it has hit something; boxes,
// spheres and static meshes are answered by the exact geometry
// (CastGeometry.h), the rest by Bullet's test of that one object.
#include <cstdint>

#include "platform/core/MathUtil.h"
#include "platform/physics/Physics.h"

class btCollisionWorld;

namespace cv::physics_detail {

struct BodyRec;

// As Physics::Raycast; `exclude` is a body the ray does not see (a vehicle's
// own, for its wheels).
bool RaycastWorld(btCollisionWorld& world, const Vec3& origin, const Vec3& dir, RaycastHit* hit, float maxDistance,
                  uint32_t mask, const BodyRec* exclude = nullptr);
// As Physics::SphereCast.
bool SphereCastWorld(btCollisionWorld& world, const Vec3& origin, float radius, const Vec3& dir, RaycastHit* hit,
                     float maxDistance, uint32_t mask);

}  // namespace cv::physics_detail
