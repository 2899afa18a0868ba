/*
 * Static front of the physics module: each query or setting is passed on to the PhysicsWorld that
 * is current at that moment, and nothing but three query switches is kept here. Casts and setters
 * log an error when there is no world and then report no hit or do nothing, while plain getters
 * and SyncTransforms stay silent.
 */
#include "platform/physics/Physics.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/physics/PhysicsWorld.h"

namespace cv {

bool Physics::queriesHitBackfaces = false;
bool Physics::exactSphereSweeps = true;
bool Physics::earlyOutCasts = true;

namespace {
// Returns null after logging, so callers must still test the result.
PhysicsWorld* worldOrComplain(const char* what) {
    PhysicsWorld* w = PhysicsWorld::Current();
    if (!w) Log::Error(std::string("Physics.") + what + ": there is no PhysicsWorld in the engine");
    return w;
}
}  // namespace

// A RaycastHit that met nothing has no collider; its accessors then give null and need no separate
// check.
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
GameObject* RaycastHit::gameObject() const { return collider ? collider->gameObject() : nullptr; }
Transform* RaycastHit::transform() const { return collider ? &collider->transform() : nullptr; }

bool Physics::Raycast(const Vec3& o, const Vec3& d, RaycastHit& hit, float maxDistance, uint32_t mask) {
    PhysicsWorld* w = worldOrComplain("Raycast");
    return w && w->Raycast(o, d, &hit, maxDistance, mask);
}

bool Physics::Raycast(const Vec3& o, const Vec3& d, float maxDistance, uint32_t mask) {
    PhysicsWorld* w = worldOrComplain("Raycast");
    // A null hit asks only whether something is in the way.
    return w && w->Raycast(o, d, nullptr, maxDistance, mask);
}

bool Physics::SphereCast(const Vec3& o, float radius, const Vec3& d, RaycastHit& hit, float maxDistance, uint32_t mask) {
    PhysicsWorld* w = worldOrComplain("SphereCast");
    return w && w->SphereCast(o, radius, d, &hit, maxDistance, mask);
}

void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (PhysicsWorld* w = worldOrComplain("IgnoreLayerCollision")) w->IgnoreLayerCollision(a, b, ignore);
}

bool Physics::GetIgnoreLayerCollision(int a, int b) {
    PhysicsWorld* w = PhysicsWorld::Current();
    return w && w->GetIgnoreLayerCollision(a, b);
}

Vec3 Physics::gravity() {
    PhysicsWorld* w = PhysicsWorld::Current();
    // Without a world the usual earth gravity is reported, so code that computes with it still
    // gets a sensible value.
    return w ? w->gravity : Vec3(0, -9.81f, 0);
}

void Physics::SetGravity(const Vec3& g) {
    if (PhysicsWorld* w = worldOrComplain("gravity")) w->gravity = g;
}

void Physics::SyncTransforms() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->SyncTransforms();
}

}  // namespace cv
