#pragma once
// Internal: what the world keeps for each collider and body, shared by its
// parts (bookkeeping, casts, wheels, contacts). Game code never sees these.
#include <cstdint>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "platform/core/MathUtil.h"
#include "platform/physics/BulletConvert.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/Vehicle.h"

namespace cv::physics_detail {

struct BodyRec;
struct ColliderRec;

// Hung on every Bullet collision object we own.
struct PhysObj {
    BodyRec* body = nullptr;          // the body (for a compound) or the body a trigger follows
    ColliderRec* collider = nullptr;  // set for a collider's own object
    bool trigger = false;
    int layer = 0;
    uint32_t layerBits = 0;  // every layer among the object's colliders, for cast filtering
};

struct ColliderRec {
    Collider* comp = nullptr;
    uint32_t serial = 0;
    BodyRec* attached = nullptr;
    bool inCompound = false;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    std::vector<btScalar> meshVerts;
    std::vector<int> meshIdx;
    std::unique_ptr<btCollisionObject> own;  // static colliders and triggers
    bool ownDynamic = false;                 // own object follows a dynamic body
    ShapeKey key;
    Vec3 scale{1};
    uint64_t scaleVersion = ~0ull;  // the transform's version when scale was read
    bool builtTrigger = false;
    uint64_t version = ~0ull;
    int child = -1;
    PhysObj obj;
};

class KinematicState : public btMotionState {
public:
    btTransform target = btTransform::getIdentity();
    void getWorldTransform(btTransform& t) const override { t = target; }
    void setWorldTransform(const btTransform&) override {}
};

struct BodyRec {
    Rigidbody* comp = nullptr;
    std::unique_ptr<btRigidBody> rb;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<KinematicState> motion;
    std::vector<ColliderRec*> children;
    std::vector<ColliderRec*> triggers;
    Vehicle vehicle;  // the wheels on this body, if any
    std::vector<std::unique_ptr<btCollisionShape>> graveyard;  // shapes the old compound may still name
    bool compoundDirty = true;
    bool inWorld = false;
    // Kinematic with collisions off (traffic far from the player): out of
    // Bullet's world, touched by nothing, until it needs collisions again.
    bool parked = false;
    uint64_t order = 0;  // when it joined the world: the lists below keep this order
    bool kinematic = false;
    Vec3 com{0};        // object local
    bool builtAutomaticCom = true;  // the centre of mass fields com was made from
    Vec3 builtCustomCom{0};
    Vec3 comScaled{0};  // com * lossy scale
    uint64_t version = ~0ull;
    Vec3 prevPos{0}, curPos{0};
    Quat prevRot{1, 0, 0, 0}, curRot{1, 0, 0, 0};
    uint64_t renderVersion = ~0ull;
    bool rendered = false;
    Vec3 preVel{0};
    float builtMass = -1;
    int builtConstraints = -1;
    int builtCcd = -1;
    PhysObj obj;
};

// The collider a Bullet object stands for; for a body's compound, the child
// Bullet names (its first collider when it names none).
inline ColliderRec* ColliderOf(const btCollisionObject* co, int childHint) {
    auto* po = static_cast<PhysObj*>(co->getUserPointer());
    if (!po) return nullptr;
    if (po->collider) return po->collider;
    if (!po->body) return nullptr;
    const auto& ch = po->body->children;
    if (ch.empty()) return nullptr;
    if (ch.size() == 1) return ch[0];
    if (childHint >= 0 && static_cast<size_t>(childHint) < ch.size()) return ch[static_cast<size_t>(childHint)];
    return ch[0];
}

// The world pose of a collider's shape as Bullet last placed it.
inline bool ShapePose(const ColliderRec& cr, btTransform& pose) {
    if (cr.own) pose = cr.own->getWorldTransform();
    else if (cr.inCompound && cr.attached && cr.child >= 0 && cr.child < cr.attached->compound->getNumChildShapes())
        pose = cr.attached->rb->getWorldTransform() * cr.attached->compound->getChildTransform(cr.child);
    else return false;
    return true;
}

}  // namespace cv::physics_detail
