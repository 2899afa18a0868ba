#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/physics/TyreModel.h"

namespace cv {

namespace physics_detail {

bool ShapeKey::operator==(const ShapeKey& o) const {
    if (kind != o.kind || data != o.data) return false;
    for (int i = 0; i < 7; ++i)
        if (a[i] != o.a[i]) return false;
    return true;
}

inline btVector3 bt(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Vec3 gv(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion bt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline Quat gq(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
inline btTransform bt(const Vec3& p, const Quat& q) { return btTransform(bt(q), bt(p)); }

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
    std::vector<WheelCollider*> wheels;
    std::vector<std::unique_ptr<btCollisionShape>> graveyard;  // shapes the old compound may still name
    bool compoundDirty = true;
    bool inWorld = false;
    bool kinematic = false;
    Vec3 com{0};        // object local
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

}  // namespace physics_detail

using namespace physics_detail;

namespace {
PhysicsWorld* g_current = nullptr;
constexpr float kMaxCast = 100000.0f;
constexpr float kKinematicTeleport = 10.0f;  // a kinematic jump this long in one step is a teleport
constexpr float kEnterDistance = 0.001f;
}  // namespace

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::vector<std::unique_ptr<ColliderRec>> colliders;
    std::vector<std::unique_ptr<BodyRec>> bodies;
    std::vector<WheelCollider*> wheels;
    std::unordered_map<WheelCollider*, BodyRec*> wheelBody;
    std::vector<ColliderRec*> pendingColliders;
    std::vector<WheelCollider*> pendingWheels;
    bool dirty = false;
    uint32_t nextSerial = 1;
    std::array<uint32_t, 32> layerMask;  // bit b of layerMask[a]: a and b collide

    struct Pair {
        Ref<Collider> a, b;
        bool trigger = false;
        uint64_t seen = 0;
    };
    std::unordered_map<uint64_t, Pair> pairs;
    uint64_t stepIndex = 0;

    struct Event {
        enum Kind { TriggerEnter, TriggerExit, CollisionEnter } kind;
        Ref<Collider> a, b;
        Ref<Rigidbody> bodyA, bodyB;
        Vec3 relVel{0};  // a minus b
        std::vector<ContactPoint> points;  // seen from a
    };
    std::vector<Event> events;

    Impl() {
        layerMask.fill(0xFFFFFFFFu);
        world.setForceUpdateAllAabbs(false);
        world.setGravity(btVector3(0, 0, 0));
        dispatcher.setNearCallback(&Impl::nearCallback);
    }

    static bool allowed(const PhysObj* a, const PhysObj* b, const Impl& w) {
        if (!a || !b) return false;
        if (a->body && a->body == b->body) return false;
        if (a->body && !a->body->comp->detectCollisions) return false;
        if (b->body && !b->body->comp->detectCollisions) return false;
        return (w.layerMask[a->layer & 31] >> (b->layer & 31)) & 1u;
    }

    static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
        auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        if (g_current &&
            !allowed(static_cast<PhysObj*>(a->getUserPointer()), static_cast<PhysObj*>(b->getUserPointer()),
                     *g_current->impl_)) {
            if (pair.m_algorithm) {
                btManifoldArray arr;
                pair.m_algorithm->getAllContactManifolds(arr);
                for (int i = 0; i < arr.size(); ++i) arr[i]->clearManifold();
            }
            return;
        }
        btCollisionDispatcher::defaultNearCallback(pair, d, info);
    }

    // ------------------------------------------------------------ topology

    BodyRec* findBody(const Transform& from) const {
        for (const Transform* t = &from; t; t = t->parent())
            if (auto* rb = t->gameObject()->GetComponent<Rigidbody>(); rb && rb->rec_.p) return rb->rec_.p;
        return nullptr;
    }

    static void buildShape(ColliderRec& cr) {
        cr.key = cr.comp->shapeKey();
        cr.scale = cr.comp->transform().lossyScale();
        cr.builtTrigger = cr.comp->isTrigger;
        cr.meshArray.reset();
        if (auto* mc = dynamic_cast<MeshCollider*>(cr.comp)) {
            // Bullet keeps pointers to the arrays: keep our own copy, scale baked in.
            cr.meshVerts.clear();
            cr.meshIdx.clear();
            const size_t nv = mc->vertices.size();
            bool ok = mc->triangles.size() >= 3;
            for (int i : mc->triangles)
                if (i < 0 || static_cast<size_t>(i) >= nv) ok = false;
            if (!ok) {
                if (!mc->triangles.empty() || !mc->vertices.empty())
                    Log::Error("MeshCollider: triangle indices out of range or no whole triangle; the mesh is left out",
                               mc->gameObject());
                cr.shape.reset();
                return;
            }
            cr.meshVerts.reserve(nv * 3);
            for (const Vec3& v : mc->vertices) {
                cr.meshVerts.push_back(v.x * cr.scale.x);
                cr.meshVerts.push_back(v.y * cr.scale.y);
                cr.meshVerts.push_back(v.z * cr.scale.z);
            }
            const size_t ntri = mc->triangles.size() / 3;
            cr.meshIdx.assign(mc->triangles.begin(), mc->triangles.begin() + static_cast<long>(ntri * 3));
            // A mirrored scale turns the faces inside out; keep them facing out.
            if (cr.scale.x * cr.scale.y * cr.scale.z < 0)
                for (size_t t = 0; t < ntri; ++t) std::swap(cr.meshIdx[t * 3 + 1], cr.meshIdx[t * 3 + 2]);
            btIndexedMesh m;
            m.m_numTriangles = static_cast<int>(ntri);
            m.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(cr.meshIdx.data());
            m.m_triangleIndexStride = 3 * sizeof(int);
            m.m_numVertices = static_cast<int>(nv);
            m.m_vertexBase = reinterpret_cast<const unsigned char*>(cr.meshVerts.data());
            m.m_vertexStride = 3 * sizeof(btScalar);
            cr.meshArray = std::make_unique<btTriangleIndexVertexArray>();
            cr.meshArray->addIndexedMesh(m, PHY_INTEGER);
            cr.shape = std::make_unique<btBvhTriangleMeshShape>(cr.meshArray.get(), true, true);
            return;
        }
        cr.shape.reset(cr.comp->CreateShape(cr.scale));
    }

    btTransform colliderPose(const ColliderRec& cr) const {
        const Transform& t = cr.comp->transform();
        return bt(t.TransformPoint(cr.comp->center), t.rotation());
    }

    void refreshObj(ColliderRec& cr) {
        cr.obj.collider = &cr;
        cr.obj.body = cr.attached;
        cr.obj.trigger = cr.comp->isTrigger;
        cr.obj.layer = cr.comp->gameObject()->layer & 31;
        cr.obj.layerBits = 1u << cr.obj.layer;
    }

    void detach(ColliderRec& cr) {
        if (cr.own) {
            world.removeCollisionObject(cr.own.get());
            cr.own.reset();
        }
        if (cr.attached) {
            BodyRec& b = *cr.attached;
            if (cr.inCompound) {
                b.children.erase(std::remove(b.children.begin(), b.children.end(), &cr), b.children.end());
                b.compoundDirty = true;
                dirty = true;
                if (cr.shape) b.graveyard.push_back(std::move(cr.shape));
            } else {
                b.triggers.erase(std::remove(b.triggers.begin(), b.triggers.end(), &cr), b.triggers.end());
            }
        }
        cr.attached = nullptr;
        cr.inCompound = false;
        cr.child = -1;
    }

    void attach(ColliderRec& cr, BodyRec* body) {
        if (!cr.shape) buildShape(cr);
        cr.attached = body;
        refreshObj(cr);
        if (!cr.shape) return;  // nothing to collide with (bad mesh)
        if (body && !cr.comp->isTrigger) {
            cr.inCompound = true;
            body->children.push_back(&cr);
            body->compoundDirty = true;
            dirty = true;
            return;
        }
        if (body) body->triggers.push_back(&cr);
        addOwn(cr);
    }

    void addOwn(ColliderRec& cr) {
        cr.own = std::make_unique<btCollisionObject>();
        cr.own->setCollisionShape(cr.shape.get());
        cr.own->setUserPointer(&cr.obj);
        cr.own->setWorldTransform(colliderPose(cr));
        cr.own->setFriction(cr.comp->friction);
        cr.own->setRestitution(cr.comp->bounciness);
        cr.ownDynamic = cr.attached && !cr.attached->comp->isKinematic;
        int flags = cr.ownDynamic ? 0 : btCollisionObject::CF_STATIC_OBJECT;
        if (cr.comp->isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        cr.own->setCollisionFlags(flags);
        if (cr.ownDynamic) {
            cr.own->setActivationState(DISABLE_DEACTIVATION);
            world.addCollisionObject(cr.own.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        } else {
            cr.own->setActivationState(ISLAND_SLEEPING);
            world.addCollisionObject(cr.own.get(), btBroadphaseProxy::StaticFilter,
                                     btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        }
        cr.version = cr.comp->transform().version();
    }

    void syncTopology() {
        if (!dirty) return;
        dirty = false;
        auto pend = std::move(pendingColliders);
        pendingColliders.clear();
        for (ColliderRec* cr : pend) {
            if (!cr) continue;
            detach(*cr);
            attach(*cr, findBody(cr->comp->transform()));
        }
        auto wp = std::move(pendingWheels);
        pendingWheels.clear();
        for (WheelCollider* w : wp) {
            auto it = wheelBody.find(w);
            if (it == wheelBody.end()) continue;  // removed since
            BodyRec* want = findBody(w->transform());
            if (it->second == want && want) continue;
            if (it->second && it->second != want) {
                auto& v = it->second->wheels;
                v.erase(std::remove(v.begin(), v.end(), w), v.end());
            }
            it->second = want;
            if (want && std::find(want->wheels.begin(), want->wheels.end(), w) == want->wheels.end()) {
                want->wheels.push_back(w);
                if (want->rb && !want->kinematic) want->rb->forceActivationState(DISABLE_DEACTIVATION);
                w->reportedNoBody_ = false;
            } else if (!want && !w->reportedNoBody_) {
                w->reportedNoBody_ = true;
                Log::Error("WheelCollider '" + w->gameObject()->name +
                               "' has no Rigidbody on its object or above it; the wheel does nothing",
                           w->gameObject());
            }
        }
        for (auto& b : bodies)
            if (b->compoundDirty) rebuildBody(*b);
        // A level load inserts thousands of static objects one by one; rebalance
        // the tree the casts walk.
        if (pend.size() >= 256) broadphase.optimize();
    }

    // Shape, trigger switch, scale or local pose changed since the last step.
    void checkColliders() {
        for (auto& up : colliders) {
            ColliderRec& cr = *up;
            Collider& c = *cr.comp;
            if (c.isTrigger != cr.builtTrigger || !(c.shapeKey() == cr.key) || c.transform().lossyScale() != cr.scale) {
                BodyRec* b = cr.attached;
                detach(cr);
                cr.shape.reset();
                attach(cr, b);
                continue;
            }
            if (cr.own) {
                const bool wantDynamic = cr.attached && !cr.attached->comp->isKinematic;
                if (wantDynamic != cr.ownDynamic) {
                    world.removeCollisionObject(cr.own.get());
                    cr.own.reset();
                    addOwn(cr);
                }
                const uint64_t v = c.transform().version();
                if (v != cr.version) {
                    cr.version = v;
                    cr.own->setWorldTransform(colliderPose(cr));
                    world.updateSingleAabb(cr.own.get());
                }
                cr.obj.layer = c.gameObject()->layer & 31;
                cr.obj.layerBits = 1u << cr.obj.layer;
            } else if (cr.inCompound && cr.attached) {
                const uint64_t rel = c.transform().version() - cr.attached->comp->transform().version();
                if (rel != cr.version) {
                    cr.attached->compoundDirty = true;
                    dirty = true;
                }
            }
        }
    }

    btTransform bodyPoseFromTransform(BodyRec& b) {
        const Transform& t = b.comp->transform();
        b.comScaled = b.com * t.lossyScale();
        return bt(t.TransformPoint(b.com), t.rotation());
    }

    void rebuildBody(BodyRec& b) {
        Rigidbody& rb = *b.comp;
        const Transform& t = rb.transform();
        if (b.inWorld) {
            world.removeRigidBody(b.rb.get());
            b.inWorld = false;
        }
        // Centre of mass: the user's, or the volume-weighted centre of the colliders.
        if (rb.hasUserCenterOfMass_) {
            b.com = rb.userCenterOfMass_;
        } else {
            Vec3 sum{0};
            float wsum = 0;
            for (ColliderRec* cr : b.children) {
                const Vec3 s = cr->comp->transform().lossyScale();
                const float w = std::fabs(cr->comp->volume() * s.x * s.y * s.z);
                sum += t.InverseTransformPoint(cr->comp->transform().TransformPoint(cr->comp->center)) * w;
                wsum += w;
            }
            b.com = wsum > 0 ? sum / wsum : Vec3(0);
        }
        const btTransform pose = bodyPoseFromTransform(b);
        const btTransform inv = pose.inverse();
        auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
        uint32_t bits = 1u << (rb.gameObject()->layer & 31);
        for (size_t i = 0; i < b.children.size(); ++i) {
            ColliderRec* cr = b.children[i];
            compound->addChildShape(inv * colliderPose(*cr), cr->shape.get());
            cr->child = static_cast<int>(i);
            cr->version = cr->comp->transform().version() - t.version();
            bits |= 1u << (cr->comp->gameObject()->layer & 31);
        }
        if (!b.rb) {
            b.motion = std::make_unique<KinematicState>();
            btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, compound.get());
            b.rb = std::make_unique<btRigidBody>(ci);
            b.rb->setUserPointer(&b.obj);
            b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            b.rb->setSleepingThresholds(0.1f, 0.1f);
            b.rb->setLinearVelocity(bt(rb.velocity_));
            b.rb->setAngularVelocity(bt(rb.angularVelocity_));
        }
        b.rb->setCollisionShape(compound.get());
        b.compound = std::move(compound);
        b.graveyard.clear();
        b.rb->setWorldTransform(pose);
        b.rb->setInterpolationWorldTransform(pose);
        b.motion->target = pose;
        float friction = 0.6f, bounce = 0.0f;
        if (!b.children.empty()) {
            friction = b.children[0]->comp->friction;
            bounce = b.children[0]->comp->bounciness;
        }
        b.rb->setFriction(friction);
        b.rb->setRestitution(bounce);
        b.obj.body = &b;
        b.obj.layer = rb.gameObject()->layer & 31;
        b.obj.layerBits = bits;
        b.version = t.version();
        b.curPos = b.prevPos = t.position();
        b.curRot = b.prevRot = t.rotation();
        b.builtMass = -1;
        b.kinematic = !rb.isKinematic;  // force the mode to be applied
        applyMode(b);
        b.compoundDirty = false;
    }

    // Mass, kinematic switch, constraints and CCD.
    void applyMode(BodyRec& b) {
        Rigidbody& rb = *b.comp;
        btRigidBody& body = *b.rb;
        const bool kin = rb.isKinematic;
        const float mass = std::max(rb.mass, 1e-4f);
        const bool modeChange = kin != b.kinematic;
        if (!modeChange && mass == b.builtMass && rb.constraints == b.builtConstraints &&
            static_cast<int>(rb.collisionDetectionMode) == b.builtCcd)
            return;
        if (b.inWorld) world.removeRigidBody(&body);
        b.inWorld = false;
        if (kin) {
            body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body.setMassProps(0, btVector3(0, 0, 0));
            b.motion->target = body.getWorldTransform();
            body.setMotionState(b.motion.get());
            body.setActivationState(DISABLE_DEACTIVATION);
        } else {
            body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            body.setMotionState(nullptr);
            btVector3 inertia(0, 0, 0);
            if (b.compound->getNumChildShapes() > 0) b.compound->calculateLocalInertia(mass, inertia);
            else inertia = btVector3(1, 1, 1) * (0.1f * mass);
            body.setMassProps(mass, inertia);
            body.forceActivationState(b.wheels.empty() ? ACTIVE_TAG : DISABLE_DEACTIVATION);
            body.activate(true);
        }
        const int c = rb.constraints;
        using namespace RigidbodyConstraints;
        body.setLinearFactor(btVector3((c & FreezePositionX) ? 0 : 1, (c & FreezePositionY) ? 0 : 1, (c & FreezePositionZ) ? 0 : 1));
        body.setAngularFactor(btVector3((c & FreezeRotationX) ? 0 : 1, (c & FreezeRotationY) ? 0 : 1, (c & FreezeRotationZ) ? 0 : 1));
        body.updateInertiaTensor();
        if (rb.collisionDetectionMode != CollisionDetectionMode::Discrete) {
            btVector3 mn(0, 0, 0), mx(0, 0, 0);
            if (b.compound->getNumChildShapes() > 0) b.compound->getAabb(btTransform::getIdentity(), mn, mx);
            const btVector3 ext = mx - mn;
            const float r = std::max(0.05f, 0.5f * std::min({ext.x(), ext.y(), ext.z()}));
            body.setCcdMotionThreshold(r);
            body.setCcdSweptSphereRadius(r * 0.8f);
        } else {
            body.setCcdMotionThreshold(0);
        }
        world.addRigidBody(&body);
        b.inWorld = true;
        b.kinematic = kin;
        b.builtMass = mass;
        b.builtConstraints = c;
        b.builtCcd = static_cast<int>(rb.collisionDetectionMode);
    }

    // ------------------------------------------------------------ casts

    ColliderRec* colliderOf(const btCollisionObject* co, int childHint) const {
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

    static bool castable(const btCollisionObject* co, uint32_t mask, const BodyRec* exclude) {
        auto* po = static_cast<PhysObj*>(co->getUserPointer());
        if (!po || po->trigger) return false;
        if (po->body && (po->body == exclude || !po->body->comp->detectCollisions)) return false;
        return (po->layerBits & mask) != 0;
    }

    // The first touch of an exact sphere sweep (see sweepSphereShape).
    struct SweepHit {
        float t = 0;
        btVector3 point{0, 0, 0}, normal{0, 1, 0};
    };

    struct RayCB : btCollisionWorld::ClosestRayResultCallback {
        const Impl* w;
        uint32_t mask;
        const BodyRec* exclude;
        ColliderRec* hitCollider = nullptr;
        // Lone boxes and spheres (most of a city) are answered exactly here
        // instead of by Bullet's much slower general convex cast.
        btVector3 dir;
        float length;
        mutable float fastDist = 1e30f;
        mutable Vec3 fastNormal{0};
        mutable ColliderRec* fastCollider = nullptr;
        RayCB(const Impl* w_, const btVector3& a, const btVector3& b, uint32_t m, const BodyRec* ex)
            : ClosestRayResultCallback(a, b), w(w_), mask(m), exclude(ex) {
            if (!Physics::queriesHitBackfaces) m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
            length = (b - a).length();
            dir = (b - a) / length;
        }
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!castable(co, mask, exclude)) return false;
            auto* po = static_cast<PhysObj*>(co->getUserPointer());
            ColliderRec* cr = po->collider;
            if (!cr || !cr->shape) return true;
            const int type = cr->shape->getShapeType();
            if (type != BOX_SHAPE_PROXYTYPE && type != SPHERE_SHAPE_PROXYTYPE) return true;
            float d = length;
            Vec3 n;
            if (exactRay(*cr, m_rayFromWorld, dir, d, n) && d < fastDist) {
                fastDist = d;
                fastNormal = n;
                fastCollider = cr;
            }
            return false;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            const int hint = r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart < 0 ? r.m_localShapeInfo->m_triangleIndex : -1;
            ColliderRec* cr = w->colliderOf(r.m_collisionObject, hint);
            if (!cr || !((1u << (cr->comp->gameObject()->layer & 31)) & mask)) return m_closestHitFraction;
            hitCollider = cr;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
        }
    };

    struct SweepCB : btCollisionWorld::ClosestConvexResultCallback {
        const Impl* w;
        uint32_t mask;
        ColliderRec* hitCollider = nullptr;
        // Boxes, spheres and static meshes (nearly all of a city) are swept
        // exactly here; Bullet's general convex cast runs a GJK per shape or
        // triangle and is many times slower.
        btVector3 origin, dir;
        float radius = 0, length = 0;
        mutable SweepHit fast;
        mutable ColliderRec* fastCollider = nullptr;
        SweepCB(const Impl* w_, const btVector3& a, const btVector3& b, uint32_t m, float r)
            : ClosestConvexResultCallback(a, b), w(w_), mask(m), origin(a), radius(r) {
            length = (b - a).length();
            dir = (b - a) / length;
            fast.t = length;
        }
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!castable(co, mask, nullptr)) return false;
            auto* po = static_cast<PhysObj*>(co->getUserPointer());
            ColliderRec* cr = po->collider;
            if (!cr || !cr->shape || !Physics::exactSphereSweeps) return true;
            const int type = cr->shape->getShapeType();
            if (type != BOX_SHAPE_PROXYTYPE && type != SPHERE_SHAPE_PROXYTYPE && type != TRIANGLE_MESH_SHAPE_PROXYTYPE)
                return true;
            btTransform pose;
            if (!shapePose(*cr, pose)) return true;
            SweepHit h;
            h.t = fast.t;
            if (sweepSphereShape(*cr->shape, pose, origin, dir, radius, h) && h.t < fast.t) {
                fast = h;
                fastCollider = cr;
            }
            return false;
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
            // A sphere that starts inside a collider does not hit it.
            if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;
            const int hint = r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart < 0 ? r.m_localShapeInfo->m_triangleIndex : -1;
            ColliderRec* cr = w->colliderOf(r.m_hitCollisionObject, hint);
            if (!cr || !((1u << (cr->comp->gameObject()->layer & 31)) & mask)) return m_closestHitFraction;
            hitCollider = cr;
            return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
        }
    };

    static bool castArgs(const Vec3& dir, float& maxDistance, Vec3& unit) {
        const float len = glm::length(dir);
        if (!(len > 1e-6f) || !(maxDistance > 0) || std::isnan(maxDistance)) return false;
        unit = dir / len;
        maxDistance = std::min(maxDistance, kMaxCast);
        return true;
    }

    // Rays that start inside a convex collider do not hit it.
    static bool shapePose(const ColliderRec& cr, btTransform& pose) {
        if (cr.own) pose = cr.own->getWorldTransform();
        else if (cr.inCompound && cr.attached && cr.child >= 0 && cr.child < cr.attached->compound->getNumChildShapes())
            pose = cr.attached->rb->getWorldTransform() * cr.attached->compound->getChildTransform(cr.child);
        else return false;
        return true;
    }

    // ------------------------------------------------ exact sphere sweeps
    // A sphere of radius r moving from o along the unit direction d. Each test
    // gives the first touch at a distance t in [0, h.t], with the touched
    // point and the normal pointing from it to the sphere's centre. A sphere
    // that starts touching a shape does not hit it, as with Bullet's casts.
    // First t >= 0 at which the moving centre comes within r of point c.
    static bool sweepToPoint(const btVector3& o, const btVector3& d, float r, const btVector3& c, float& t) {
        const btVector3 m = o - c;
        const float b = m.dot(d), k = m.dot(m) - r * r;
        if (k <= 0) return false;  // already touching
        const float disc = b * b - k;
        if (b > 0 || disc < 0) return false;
        t = -b - std::sqrt(disc);
        return t >= 0;
    }

    // First t at which the centre comes within r of segment a-b.
    static bool sweepToSegment(const btVector3& o, const btVector3& d, float r, const btVector3& a, const btVector3& b,
                               float& t) {
        bool any = false;
        float best = 1e30f, tt;
        const btVector3 seg = b - a, m = o - a;
        const float dd = seg.dot(seg), md = m.dot(seg), nd = d.dot(seg);
        const float qa = dd - nd * nd, qb = dd * m.dot(d) - nd * md, qc = dd * (m.dot(m) - r * r) - md * md;
        if (dd > 1e-12f && qa > 1e-9f && qc > 0) {
            const float disc = qb * qb - qa * qc;
            if (disc >= 0) {
                tt = (-qb - std::sqrt(disc)) / qa;
                const float sp = (md + tt * nd) / dd;
                if (tt >= 0 && sp >= 0 && sp <= 1) {
                    best = tt;
                    any = true;
                }
            }
        }
        if (sweepToPoint(o, d, r, a, tt) && tt < best) { best = tt; any = true; }
        if (sweepToPoint(o, d, r, b, tt) && tt < best) { best = tt; any = true; }
        if (any) t = best;
        return any;
    }

    static btVector3 closestOnBox(const btVector3& p, const btVector3& h) {
        return btVector3(std::clamp(p.x(), -h.x(), h.x()), std::clamp(p.y(), -h.y(), h.y()), std::clamp(p.z(), -h.z(), h.z()));
    }

    // Box of half extents h at the origin (box space).
    static bool sweepSphereBox(const btVector3& o, const btVector3& d, float r, const btVector3& h, SweepHit& hit) {
        if ((o - closestOnBox(o, h)).length2() <= r * r) return false;
        // Entry into the box grown by r; exact on faces, corrected near
        // edges and corners, where the grown box is rounded.
        const btVector3 e = h + btVector3(r, r, r);
        float t0 = 0, t1 = hit.t;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(d[k]) < 1e-9f) {
                if (o[k] < -e[k] || o[k] > e[k]) return false;
                continue;
            }
            float a = (-e[k] - o[k]) / d[k], b = (e[k] - o[k]) / d[k];
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        }
        if (t0 > t1) return false;
        const btVector3 p = o + d * t0;
        int outside = 0, corner[3];
        for (int k = 0; k < 3; ++k) {
            corner[k] = p[k] < -h[k] ? -1 : (p[k] > h[k] ? 1 : 0);
            outside += corner[k] != 0;
        }
        float t = t0;
        if (outside >= 2) {
            // Edge or corner region: the nearest of the edges around it.
            bool any = false;
            float best = 1e30f;
            for (int axis = 0; axis < 3; ++axis) {
                if (outside == 2 && corner[axis] != 0) continue;  // the edge runs along the free axis
                btVector3 a, b;
                for (int k = 0; k < 3; ++k) {
                    const float c = corner[k] == 0 ? 0.0f : corner[k] * h[k];
                    a[k] = b[k] = c;
                }
                a[axis] = -h[axis];
                b[axis] = h[axis];
                float tt;
                if (sweepToSegment(o, d, r, a, b, tt) && tt < best) { best = tt; any = true; }
            }
            if (!any || best > hit.t) return false;
            t = best;
        }
        const btVector3 c = o + d * t;
        hit.t = t;
        hit.point = closestOnBox(c, h);
        hit.normal = (c - hit.point).normalized();
        return true;
    }

    // Triangle a, b, c (either side).
    static bool sweepSphereTriangle(const btVector3& o, const btVector3& d, float r, const btVector3& a, const btVector3& b,
                                    const btVector3& c, SweepHit& hit) {
        btVector3 n = (b - a).cross(c - a);
        const float len = n.length();
        if (len < 1e-12f) return false;
        n /= len;
        auto inside = [&](const btVector3& q) {
            return (b - a).cross(q - a).dot(n) >= 0 && (c - b).cross(q - b).dot(n) >= 0 && (a - c).cross(q - c).dot(n) >= 0;
        };
        float dist = n.dot(o - a);
        if (dist < 0) {  // the side the sphere comes from
            n = -n;
            dist = -dist;
        }
        if (dist <= r && inside(o - n * dist)) return false;  // already touching the face
        bool any = false;
        float best = hit.t;
        const float toward = -n.dot(d);
        if (dist > r && toward > 1e-9f) {
            const float t = (dist - r) / toward;
            if (t <= best && inside(o + d * t - n * (dist - toward * t))) {
                best = t;
                any = true;
            }
        }
        if (!any) {
            float t;
            const btVector3* v[3] = {&a, &b, &c};
            for (int k = 0; k < 3; ++k)
                if (sweepToSegment(o, d, r, *v[k], *v[(k + 1) % 3], t) && t <= best) {
                    best = t;
                    any = true;
                }
        }
        if (!any) return false;
        const btVector3 centre = o + d * best;
        // The touched point: the centre's foot on the plane when it falls in
        // the triangle, else the nearest point of the nearest edge.
        btVector3 q = centre - n * n.dot(centre - a);
        if (!inside(q)) {
            float bestD = 1e30f;
            const btVector3* v[3] = {&a, &b, &c};
            for (int k = 0; k < 3; ++k) {
                const btVector3 e0 = *v[k], e1 = *v[(k + 1) % 3], e = e1 - e0;
                const float s = std::clamp((centre - e0).dot(e) / std::max(e.length2(), 1e-12f), 0.0f, 1.0f);
                const btVector3 cand = e0 + e * s;
                if ((centre - cand).length2() < bestD) {
                    bestD = (centre - cand).length2();
                    q = cand;
                }
            }
        }
        hit.t = best;
        hit.point = q;
        hit.normal = (centre - q).length2() > 1e-12f ? (centre - q).normalized() : n;
        return true;
    }

    struct SphereTriangles : btTriangleCallback {
        btVector3 o, d;
        float r;
        SweepHit hit;
        bool any = false;
        void processTriangle(btVector3* tri, int, int) override {
            SweepHit h = hit;
            if (sweepSphereTriangle(o, d, r, tri[0], tri[1], tri[2], h) && h.t <= hit.t) {
                hit = h;
                any = true;
            }
        }
    };

    // The sweep against one shape at pose; hit.t in: the farthest wanted.
    static bool sweepSphereShape(const btCollisionShape& s, const btTransform& pose, const btVector3& from,
                                 const btVector3& dir, float r, SweepHit& hit) {
        const btVector3 o = pose.invXform(from);
        const btVector3 d = pose.getBasis().transpose() * dir;
        SweepHit local = hit;
        bool ok = false;
        switch (s.getShapeType()) {
            case BOX_SHAPE_PROXYTYPE:
                ok = sweepSphereBox(o, d, r, static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin(), local);
                break;
            case SPHERE_SHAPE_PROXYTYPE: {
                const float rr = static_cast<const btSphereShape&>(s).getRadius() + r;
                float t;
                ok = sweepToPoint(o, d, rr, btVector3(0, 0, 0), t) && t <= local.t;
                if (ok) {
                    local.t = t;
                    local.normal = (o + d * t).normalized();
                    local.point = local.normal * static_cast<const btSphereShape&>(s).getRadius();
                }
                break;
            }
            case TRIANGLE_MESH_SHAPE_PROXYTYPE: {
                SphereTriangles cb;
                cb.o = o;
                cb.d = d;
                cb.r = r;
                cb.hit = local;
                const btVector3 ext(r, r, r);
                const_cast<btBvhTriangleMeshShape&>(static_cast<const btBvhTriangleMeshShape&>(s))
                    .performConvexcast(&cb, o, o + d * local.t, -ext, ext);
                ok = cb.any;
                if (ok) local = cb.hit;
                break;
            }
            default:
                return false;
        }
        if (!ok) return false;
        hit.t = local.t;
        hit.point = pose * local.point;
        hit.normal = pose.getBasis() * local.normal;
        return true;
    }

    // Where a ray from o along d (box space) enters a box of half extents h:
    // the distance, the face's axis and its sign. False when it misses or
    // starts inside.
    static bool boxEntry(const btVector3& o, const btVector3& d, const btVector3& h, float& tmin, int& axis, float& sign) {
        tmin = -1e30f;
        float tmax = 1e30f;
        axis = -1;
        sign = 0;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(d[k]) < 1e-9f) {
                if (o[k] < -h[k] || o[k] > h[k]) return false;
                continue;
            }
            float t1 = (-h[k] - o[k]) / d[k], t2 = (h[k] - o[k]) / d[k];
            float sg = -1;
            if (t1 > t2) {
                std::swap(t1, t2);
                sg = 1;
            }
            if (t1 > tmin) {
                tmin = t1;
                axis = k;
                sign = sg;
            }
            tmax = std::min(tmax, t2);
        }
        return axis >= 0 && tmin <= tmax && tmin >= 0;
    }

    // Where a ray enters a box or sphere collider, exactly: distance and
    // normal. False when it misses, starts inside, or the shape is another.
    static bool exactEntry(const ColliderRec& cr, const btVector3& from, const btVector3& dir, float& t, Vec3& normal) {
        const btCollisionShape* s = cr.shape.get();
        btTransform pose;
        if (!s || !shapePose(cr, pose)) return false;
        const btVector3 o = pose.invXform(from);
        const btVector3 d = pose.getBasis().transpose() * dir;
        if (s->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            const btVector3 h = static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin();
            float sign;
            int axis;
            if (!boxEntry(o, d, h, t, axis, sign)) return false;
            btVector3 n(0, 0, 0);
            n[axis] = sign;
            normal = glm::normalize(gv(pose.getBasis() * n));
            return true;
        }
        if (s->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            const float r = static_cast<const btSphereShape*>(s)->getRadius();
            const float b = o.dot(d), c = o.dot(o) - r * r, disc = b * b - c;
            if (c < 0 || disc < 0) return false;
            t = -b - std::sqrt(disc);
            if (t < 0) return false;
            normal = glm::normalize(gv(pose.getBasis() * (o + d * t)));
            return true;
        }
        return false;
    }

    // Exact ray against a box or sphere within dist (in/out).
    static bool exactRay(const ColliderRec& cr, const btVector3& from, const btVector3& dir, float& dist, Vec3& normal) {
        float t;
        Vec3 n;
        if (!exactEntry(cr, from, dir, t, n) || t > dist) return false;
        dist = t;
        normal = n;
        return true;
    }

    // Bullet's convex ray test stops within a tolerance that grows with the
    // shape; boxes and spheres (most of a city) get an exact answer, which the
    // wheels' suspension needs.
    static void refine(const ColliderRec& cr, const btVector3& from, const btVector3& dir, float& dist, Vec3& normal) {
        float t;
        Vec3 n;
        if (!exactEntry(cr, from, dir, t, n) || std::fabs(t - dist) > 0.5f) return;
        dist = t;
        normal = n;
    }

    static bool startsInside(const ColliderRec& cr, const btVector3& from) {
        const btCollisionShape* s = cr.shape.get();
        if (!s || !s->isConvex()) return false;
        btTransform pose;
        if (cr.own) pose = cr.own->getWorldTransform();
        else if (cr.inCompound && cr.attached && cr.child >= 0 && cr.child < cr.attached->compound->getNumChildShapes())
            pose = cr.attached->rb->getWorldTransform() * cr.attached->compound->getChildTransform(cr.child);
        else return false;
        const btVector3 local = pose.invXform(from);
        switch (s->getShapeType()) {
            case BOX_SHAPE_PROXYTYPE: {
                const btVector3 h = static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin();
                return std::fabs(local.x()) < h.x() && std::fabs(local.y()) < h.y() && std::fabs(local.z()) < h.z();
            }
            case SPHERE_SHAPE_PROXYTYPE:
                return local.length() < static_cast<const btSphereShape*>(s)->getRadius();
            default:
                return false;
        }
    }

    bool raycast(const Vec3& origin, const Vec3& dir, RaycastHit* hit, float maxDistance, uint32_t mask,
                 const BodyRec* exclude = nullptr) {
        Vec3 unit;
        if (!castArgs(dir, maxDistance, unit)) return false;
        btVector3 from = bt(origin);
        const btVector3 to = bt(origin + unit * maxDistance);
        RayCB cb(this, from, to, mask, exclude);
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

    bool sphereCast(const Vec3& origin, float radius, const Vec3& dir, RaycastHit* hit, float maxDistance,
                    uint32_t mask) {
        Vec3 unit;
        if (!castArgs(dir, maxDistance, unit) || !(radius > 0)) return false;
        btSphereShape sphere(radius);
        const btTransform from(btQuaternion::getIdentity(), bt(origin));
        const btTransform to(btQuaternion::getIdentity(), bt(origin + unit * maxDistance));
        SweepCB cb(this, from.getOrigin(), to.getOrigin(), mask, radius);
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

    // ------------------------------------------------------------ step

    void preStep(float dt) {
        const btVector3 g = bt(g_current->gravity);
        for (auto& up : bodies) {
            BodyRec& b = *up;
            if (!b.inWorld) continue;
            Rigidbody& rb = *b.comp;
            applyMode(b);
            btRigidBody& body = *b.rb;
            b.obj.layer = rb.gameObject()->layer & 31;
            const Transform& t = rb.transform();
            const uint64_t v = t.version();
            if (b.kinematic) {
                if (v != b.version) {
                    b.version = v;
                    const btTransform pose = bodyPoseFromTransform(b);
                    if ((pose.getOrigin() - body.getWorldTransform().getOrigin()).length() > kKinematicTeleport) {
                        body.setWorldTransform(pose);
                        body.setInterpolationWorldTransform(pose);
                    }
                    b.motion->target = pose;
                }
                b.preVel = gv(body.getLinearVelocity());
                rb.force_ = rb.torque_ = Vec3(0);
                continue;
            }
            if (v != b.version) {  // moved by game code: teleport
                const btTransform pose = bodyPoseFromTransform(b);
                body.setWorldTransform(pose);
                body.setInterpolationWorldTransform(pose);
                body.activate(true);
                b.version = v;
                b.prevPos = b.curPos = t.position();
                b.prevRot = b.curRot = t.rotation();
            }
            body.setGravity(rb.useGravity ? g : btVector3(0, 0, 0));
            if (rb.force_ != Vec3(0) || rb.torque_ != Vec3(0)) {
                body.activate(true);
                body.applyCentralForce(bt(rb.force_));
                body.applyTorque(bt(rb.torque_));
            }
            rb.force_ = rb.torque_ = Vec3(0);
            if (body.isActive()) {
                btVector3 lv = body.getLinearVelocity() * (1.0f / (1.0f + std::max(rb.drag, 0.0f) * dt));
                btVector3 av = body.getAngularVelocity() * (1.0f / (1.0f + std::max(rb.angularDrag, 0.0f) * dt));
                if (av.length() > rb.maxAngularVelocity) av *= rb.maxAngularVelocity / av.length();
                lv *= body.getLinearFactor();  // frozen axes hold even against a set velocity
                av *= body.getAngularFactor();
                body.setLinearVelocity(lv);
                body.setAngularVelocity(av);
            }
            b.preVel = gv(body.getLinearVelocity());
            if (!b.wheels.empty()) runWheels(b, dt);
        }
    }

    void runWheels(BodyRec& b, float dt) {
        btRigidBody& body = *b.rb;
        struct Contact {
            WheelCollider* w;
            Vec3 up, top;
            float rawComp;
        };
        std::array<Contact, 16> buf;
        std::vector<Contact> many;
        Contact* contacts = buf.data();
        if (b.wheels.size() > buf.size()) {
            many.resize(b.wheels.size());
            contacts = many.data();
        }
        int grounded = 0;
        const uint32_t mask = layerMask[b.obj.layer];
        for (size_t i = 0; i < b.wheels.size(); ++i) {
            WheelCollider& w = *b.wheels[i];
            Contact& c = contacts[i];
            c.w = &w;
            const Transform& t = w.transform();
            c.top = t.TransformPoint(w.center);
            c.up = t.up();
            const float travel = std::max(w.suspensionDistance, 0.0f);
            const float radius = std::max(w.radius, 0.01f);
            RaycastHit hit;
            const bool was = w.grounded_;
            w.grounded_ = w.isActiveAndEnabled() && raycast(c.top, -c.up, &hit, travel + radius, mask, &b);
            if (!w.grounded_) {
                w.compression_ = 0;
                c.rawComp = -1;
                // Free spin: motor and brake act on the wheel alone.
                const float inertia = std::max(0.5f * w.mass * radius * radius, 1e-3f);
                float om = w.angularVelocity_ + w.motorTorque / inertia * dt;
                const float brakeDv = std::max(w.brakeTorque, 0.0f) / inertia * dt;
                om = std::fabs(om) <= brakeDv ? 0.0f : om - std::copysign(brakeDv, om);
                w.angularVelocity_ = om / (1.0f + w.wheelDampingRate * dt);
                w.spinAngle_ = std::fmod(w.spinAngle_ + w.angularVelocity_ * dt * math::Rad2Deg, 360.0f);
                continue;
            }
            ++grounded;
            c.rawComp = travel + radius - hit.distance;
            const float comp = std::min(c.rawComp, travel);
            const float compVel = was ? (comp - w.compression_) / dt : 0.0f;
            w.compression_ = comp;
            float load = w.suspensionSpring.spring * (comp - w.suspensionSpring.targetPosition * travel) +
                         w.suspensionSpring.damper * compVel;
            if (c.rawComp > travel) load += 4.0f * w.suspensionSpring.spring * (c.rawComp - travel);  // bump stop
            load = std::max(load, 0.0f);
            w.hit_.point = hit.point;
            w.hit_.normal = hit.normal;
            w.hit_.force = load;
            w.hit_.collider = hit.collider;
        }
        if (grounded == 0) return;
        body.activate(true);
        const btVector3 com = body.getCenterOfMassPosition();
        const btMatrix3x3& invI = body.getInvInertiaTensorWorld();
        const float invMass = body.getInvMass();
        auto meff = [&](const btVector3& r, const btVector3& d) {
            const btVector3 rd = r.cross(d);
            const float k = invMass + rd.dot(invI * rd);
            return k > 0 ? 1.0f / k : 0.0f;
        };
        for (size_t i = 0; i < b.wheels.size(); ++i) {
            Contact& c = contacts[i];
            WheelCollider& w = *c.w;
            if (!w.grounded_) continue;
            const Vec3 n = w.hit_.normal;
            const Vec3 steered = w.transform().rotation() * (math::Euler(0, w.steerAngle, 0) * math::kForward);
            Vec3 fwd = steered - n * glm::dot(steered, n);
            fwd = glm::length(fwd) > 1e-4f ? glm::normalize(fwd) : glm::normalize(glm::cross(w.transform().right(), n));
            const Vec3 side = glm::cross(n, fwd);
            const btVector3 r = bt(w.hit_.point) - com;
            const Vec3 vc = gv(body.getVelocityInLocalPoint(r));
            TyreInput in;
            in.load = w.hit_.force;
            in.vLong = glm::dot(vc, fwd);
            in.vLat = glm::dot(vc, side);
            in.meffLong = meff(r, bt(fwd)) / static_cast<float>(grounded);
            in.meffLat = meff(r, bt(side)) / static_cast<float>(grounded);
            in.dt = dt;
            const TyreOutput out = SolveTyre(w, in);
            w.hit_.forwardDir = fwd;
            w.hit_.sidewaysDir = side;
            w.hit_.forwardSlip = out.forwardSlip;
            w.hit_.sidewaysSlip = out.sidewaysSlip;
            w.angularVelocity_ = out.omega;
            w.spinAngle_ = std::fmod(w.spinAngle_ + out.omega * dt * math::Rad2Deg, 360.0f);
            const Vec3 app = w.hit_.point + c.up * w.forceAppPointDistance;
            const btVector3 ra = bt(app) - com;
            body.applyForce(bt(c.up * w.hit_.force), r);
            body.applyForce(bt(fwd * out.fLong + side * out.fLat), ra);
        }
    }

    void postStep() {
        for (auto& up : bodies) {
            BodyRec& b = *up;
            if (!b.inWorld || b.kinematic || !b.rb->isActive()) continue;
            Transform& t = b.comp->transform();
            const btTransform& wt = b.rb->getWorldTransform();
            const Quat q = gq(wt.getRotation());
            const Vec3 p = gv(wt.getOrigin()) - q * b.comScaled;
            b.prevPos = b.curPos;
            b.prevRot = b.curRot;
            t.SetPositionAndRotation(p, q);
            b.curPos = p;
            b.curRot = q;
            b.version = t.version();
        }
        // Triggers riding on dynamic bodies follow at once, for the next contacts and casts.
        for (auto& up : bodies)
            for (ColliderRec* cr : up->triggers)
                if (cr->own) {
                    cr->own->setWorldTransform(colliderPose(*cr));
                    cr->version = cr->comp->transform().version();
                }
        world.updateAabbs();
    }

    static uint64_t pairKey(uint32_t a, uint32_t b) {
        if (a > b) std::swap(a, b);
        return (static_cast<uint64_t>(a) << 32) | b;
    }

    void collectContacts() {
        ++stepIndex;
        struct Group {
            ColliderRec *a, *b;
            float minDist;
            std::vector<ContactPoint> pts;
            BodyRec *ba, *bb;
        };
        std::unordered_map<uint64_t, Group> groups;
        const int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int np = m->getNumContacts();
            if (np == 0) continue;
            auto* pa = static_cast<PhysObj*>(m->getBody0()->getUserPointer());
            auto* pb = static_cast<PhysObj*>(m->getBody1()->getUserPointer());
            if (!pa || !pb) continue;
            for (int k = 0; k < np; ++k) {
                const btManifoldPoint& p = m->getContactPoint(k);
                ColliderRec* ca = colliderOf(m->getBody0(), pa->collider ? -1 : p.m_index0);
                ColliderRec* cb = colliderOf(m->getBody1(), pb->collider ? -1 : p.m_index1);
                if (!ca || !cb || ca == cb) continue;
                const uint64_t key = pairKey(ca->serial, cb->serial);
                auto [it, fresh] = groups.try_emplace(key);
                Group& g = it->second;
                if (fresh) {
                    g.a = ca;
                    g.b = cb;
                    g.minDist = p.getDistance();
                    g.ba = pa->body;
                    g.bb = pb->body;
                }
                g.minDist = std::min(g.minDist, p.getDistance());
                ContactPoint cp;
                const bool flip = g.a != ca;
                cp.point = gv(flip ? p.getPositionWorldOnA() : p.getPositionWorldOnB());
                cp.normal = gv(p.m_normalWorldOnB) * (flip ? -1.0f : 1.0f);
                cp.separation = p.getDistance();
                cp.thisCollider = g.a->comp;
                cp.otherCollider = g.b->comp;
                g.pts.push_back(cp);
            }
        }
        for (auto& [key, g] : groups) {
            auto it = pairs.find(key);
            if (it != pairs.end()) {
                it->second.seen = stepIndex;
                continue;
            }
            if (g.minDist > kEnterDistance) continue;
            const bool trigger = g.a->comp->isTrigger || g.b->comp->isTrigger;
            Pair pr{g.a->comp, g.b->comp, trigger, stepIndex};
            pairs.emplace(key, pr);
            Event e;
            e.kind = trigger ? Event::TriggerEnter : Event::CollisionEnter;
            e.a = g.a->comp;
            e.b = g.b->comp;
            if (!trigger) {
                BodyRec* ba = g.a->attached;
                BodyRec* bb = g.b->attached;
                e.bodyA = ba ? ba->comp : nullptr;
                e.bodyB = bb ? bb->comp : nullptr;
                e.relVel = (ba ? ba->preVel : Vec3(0)) - (bb ? bb->preVel : Vec3(0));
                e.points = std::move(g.pts);
            }
            events.push_back(std::move(e));
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->second.seen == stepIndex) {
                ++it;
                continue;
            }
            if (it->second.trigger && it->second.a && it->second.b) {
                Event e;
                e.kind = Event::TriggerExit;
                e.a = it->second.a;
                e.b = it->second.b;
                events.push_back(std::move(e));
            }
            it = pairs.erase(it);
        }
    }

    // Drops pairs of a collider leaving the world: no exit is reported for it.
    void forgetPairs(const ColliderRec& cr) {
        for (auto it = pairs.begin(); it != pairs.end();) {
            const uint64_t k = it->first;
            if (static_cast<uint32_t>(k >> 32) == cr.serial || static_cast<uint32_t>(k) == cr.serial)
                it = pairs.erase(it);
            else
                ++it;
        }
    }
};

// ---------------------------------------------------------------- module

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
    if (g_current) Log::Error("PhysicsWorld: a second world replaces the first; only one is stepped by its engine");
    g_current = this;
}

PhysicsWorld::~PhysicsWorld() {
    // Remaining components (objects outliving the world) forget it.
    for (auto& c : impl_->colliders) {
        impl_->detach(*c);
        c->comp->rec_.p = nullptr;
    }
    for (auto& b : impl_->bodies) {
        if (b->inWorld) impl_->world.removeRigidBody(b->rb.get());
        b->comp->rec_.p = nullptr;
    }
    for (WheelCollider* w : impl_->wheels) w->registered_ = false;
    impl_->colliders.clear();
    impl_->bodies.clear();
    if (g_current == this) g_current = nullptr;
}

PhysicsWorld* PhysicsWorld::Current() { return g_current; }

btDiscreteDynamicsWorld& PhysicsWorld::bulletWorld() { return impl_->world; }
int PhysicsWorld::bodyCount() const { return static_cast<int>(impl_->bodies.size()); }
int PhysicsWorld::colliderCount() const { return static_cast<int>(impl_->colliders.size()); }

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::Error("IgnoreLayerCollision: layer numbers must be between 0 and 31");
        return;
    }
    auto& m = impl_->layerMask;
    if (ignore) {
        m[a] &= ~(1u << b);
        m[b] &= ~(1u << a);
    } else {
        m[a] |= 1u << b;
        m[b] |= 1u << a;
    }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return !((impl_->layerMask[a] >> b) & 1u);
}

void PhysicsWorld::SyncTransforms() {
    impl_->syncTopology();
    impl_->checkColliders();
    impl_->syncTopology();
    for (auto& up : impl_->bodies) {
        auto& b = *up;
        if (!b.inWorld) continue;
        const uint64_t v = b.comp->transform().version();
        if (v == b.version) continue;
        const btTransform pose = impl_->bodyPoseFromTransform(b);
        b.rb->setWorldTransform(pose);
        b.rb->setInterpolationWorldTransform(pose);
        if (b.kinematic) b.motion->target = pose;
        b.version = v;
    }
    impl_->world.updateAabbs();
}

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit, float maxDistance,
                           uint32_t layerMask) {
    impl_->syncTopology();
    return impl_->raycast(origin, direction, hit, maxDistance, layerMask);
}

bool PhysicsWorld::SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit,
                              float maxDistance, uint32_t layerMask) {
    impl_->syncTopology();
    return impl_->sphereCast(origin, radius, direction, hit, maxDistance, layerMask);
}

void PhysicsWorld::BeginFrame() {
    // Interpolated bodies were drawn between steps; give game code their real pose.
    for (auto& up : impl_->bodies) {
        auto& b = *up;
        if (!b.rendered) continue;
        b.rendered = false;
        Transform& t = b.comp->transform();
        if (t.version() != b.renderVersion) continue;  // moved by game code since: a teleport
        t.SetPositionAndRotation(b.curPos, b.curRot);
        b.version = t.version();
    }
}

void PhysicsWorld::Render() {
    if (!Engine::Exists()) return;
    const auto& clock = Engine::Get().clock;
    const float alpha = clock.fixedDeltaTime > 0 ? math::Clamp01(static_cast<float>(clock.accumulator / clock.fixedDeltaTime)) : 1.0f;
    for (auto& up : impl_->bodies) {
        auto& b = *up;
        if (!b.inWorld || b.kinematic || b.comp->interpolation != RigidbodyInterpolation::Interpolate) continue;
        Transform& t = b.comp->transform();
        if (t.version() != b.version) continue;
        t.SetPositionAndRotation(math::LerpUnclamped(b.prevPos, b.curPos, alpha), glm::slerp(b.prevRot, b.curRot, alpha));
        b.renderVersion = t.version();
        b.rendered = true;
    }
}

void PhysicsWorld::FixedStep(float dt) {
    if (!(dt > 0)) return;
    Impl& w = *impl_;
    w.syncTopology();
    w.checkColliders();
    w.syncTopology();
    w.preStep(dt);
    w.world.stepSimulation(dt, 0, dt);
    w.postStep();
    w.collectContacts();
}

namespace {
void deliver(GameObject* target, const std::function<void(Component&)>& call) {
    if (!target || !target->alive()) return;
    std::vector<Ref<Component>> comps;
    comps.reserve(target->components().size());
    for (auto& c : target->components()) comps.emplace_back(c.get());
    for (auto& r : comps)
        if (Component* c = r.get(); c && c->enabled()) call(*c);
}

GameObject* reportObject(Collider* c, Rigidbody* rb) {
    return rb ? rb->gameObject() : c->gameObject();
}
}  // namespace

void PhysicsWorld::DispatchContacts() {
    auto events = std::move(impl_->events);
    impl_->events.clear();
    for (auto& e : events) {
        for (int side = 0; side < 2; ++side) {
            Collider* self = (side == 0 ? e.a : e.b).get();
            Collider* other = (side == 0 ? e.b : e.a).get();
            if (!self || !other) break;
            Rigidbody* selfBody = self->attachedRigidbody();
            GameObject* targets[2] = {self->gameObject(), nullptr};
            if (selfBody && selfBody->gameObject() != self->gameObject()) targets[1] = selfBody->gameObject();
            if (e.kind == Impl::Event::CollisionEnter) {
                Collision col;
                col.collider = other;
                col.rigidbody = (side == 0 ? e.bodyB : e.bodyA).get();
                col.gameObject = reportObject(other, col.rigidbody);
                col.root = col.gameObject->transform().root()->gameObject();
                col.tag = col.gameObject->tag;
                col.layer = col.gameObject->layer;
                col.relativeVelocity = side == 0 ? e.relVel : -e.relVel;
                col.contacts = e.points;
                if (side == 1)
                    for (auto& p : col.contacts) {
                        p.normal = -p.normal;
                        std::swap(p.thisCollider, p.otherCollider);
                    }
                for (GameObject* t : targets)
                    deliver(t, [&](Component& c) {
                        if (col.collider && col.collider->alive()) c.OnCollisionEnter(col);
                    });
            } else {
                Ref<Collider> otherRef(other);
                for (GameObject* t : targets)
                    deliver(t, [&](Component& c) {
                        if (Collider* o = otherRef.get()) {
                            if (e.kind == Impl::Event::TriggerEnter) c.OnTriggerEnter(*o);
                            else c.OnTriggerExit(*o);
                        }
                    });
            }
        }
    }
}

// ---------------------------------------------------------------- registration

void PhysicsWorld::add(Collider& c) {
    if (c.rec_.p) return;
    auto rec = std::make_unique<ColliderRec>();
    rec->comp = &c;
    rec->serial = impl_->nextSerial++;
    c.rec_.p = rec.get();
    impl_->pendingColliders.push_back(rec.get());
    impl_->colliders.push_back(std::move(rec));
    impl_->dirty = true;
}

void PhysicsWorld::remove(Collider& c) {
    ColliderRec* cr = c.rec_.p;
    if (!cr) return;
    impl_->detach(*cr);
    impl_->forgetPairs(*cr);
    std::replace(impl_->pendingColliders.begin(), impl_->pendingColliders.end(), cr, static_cast<ColliderRec*>(nullptr));
    auto& v = impl_->colliders;
    v.erase(std::remove_if(v.begin(), v.end(), [cr](const auto& p) { return p.get() == cr; }), v.end());
    c.rec_.p = nullptr;
    impl_->dirty = true;
}

void PhysicsWorld::add(Rigidbody& rb) {
    if (rb.rec_.p) return;
    auto rec = std::make_unique<BodyRec>();
    rec->comp = &rb;
    rb.rec_.p = rec.get();
    impl_->bodies.push_back(std::move(rec));
    // Colliders and wheels below may now belong to this body.
    for (Collider* c : rb.gameObject()->GetComponentsInChildren<Collider>(true))
        if (c->rec_.p) impl_->pendingColliders.push_back(c->rec_.p);
    for (WheelCollider* w : rb.gameObject()->GetComponentsInChildren<WheelCollider>(true))
        if (w->registered_) impl_->pendingWheels.push_back(w);
    impl_->dirty = true;
}

void PhysicsWorld::remove(Rigidbody& rb) {
    BodyRec* b = rb.rec_.p;
    if (!b) return;
    // Keep the velocity for a later re-enable.
    if (b->rb) {
        rb.velocity_ = gv(b->rb->getLinearVelocity());
        rb.angularVelocity_ = gv(b->rb->getAngularVelocity());
    }
    auto kids = b->children;
    kids.insert(kids.end(), b->triggers.begin(), b->triggers.end());
    for (ColliderRec* cr : kids) {
        impl_->detach(*cr);
        impl_->pendingColliders.push_back(cr);
    }
    for (WheelCollider* w : b->wheels) {
        impl_->wheelBody[w] = nullptr;
        impl_->pendingWheels.push_back(w);
    }
    if (b->inWorld) impl_->world.removeRigidBody(b->rb.get());
    auto& v = impl_->bodies;
    v.erase(std::remove_if(v.begin(), v.end(), [b](const auto& p) { return p.get() == b; }), v.end());
    rb.rec_.p = nullptr;
    impl_->dirty = true;
}

void PhysicsWorld::add(WheelCollider& w) {
    if (w.registered_) return;
    w.registered_ = true;
    impl_->wheels.push_back(&w);
    impl_->wheelBody[&w] = nullptr;
    impl_->pendingWheels.push_back(&w);
    impl_->dirty = true;
}

void PhysicsWorld::remove(WheelCollider& w) {
    if (!w.registered_) return;
    w.registered_ = false;
    auto it = impl_->wheelBody.find(&w);
    if (it != impl_->wheelBody.end()) {
        if (it->second) {
            auto& v = it->second->wheels;
            v.erase(std::remove(v.begin(), v.end(), &w), v.end());
        }
        impl_->wheelBody.erase(it);
    }
    auto& v = impl_->wheels;
    v.erase(std::remove(v.begin(), v.end(), &w), v.end());
    auto& p = impl_->pendingWheels;
    p.erase(std::remove(p.begin(), p.end(), &w), p.end());
}

Rigidbody* PhysicsWorld::bodyOf(const Collider& c) const {
    impl_->syncTopology();
    return c.rec_.p && c.rec_.p->attached ? c.rec_.p->attached->comp : nullptr;
}

Rigidbody* PhysicsWorld::bodyOf(const WheelCollider& w) const {
    impl_->syncTopology();
    auto it = impl_->wheelBody.find(const_cast<WheelCollider*>(&w));
    return it != impl_->wheelBody.end() && it->second ? it->second->comp : nullptr;
}

void PhysicsWorld::wake(Rigidbody& rb) {
    if (rb.rec_.p && rb.rec_.p->rb) rb.rec_.p->rb->activate(true);
}

void PhysicsWorld::applyVelocity(Rigidbody& rb) {
    BodyRec* b = rb.rec_.p;
    if (!b || !b->rb) return;
    b->rb->setLinearVelocity(bt(rb.velocity_));
    b->rb->setAngularVelocity(bt(rb.angularVelocity_));
    b->rb->activate(true);
}

void PhysicsWorld::setBodyPose(Rigidbody& rb) {
    // The transform was moved; the next step teleports the body.
    wake(rb);
}

Vec3 PhysicsWorld::bodyCenterOfMass(const Rigidbody& rb) const {
    impl_->syncTopology();
    BodyRec* b = rb.rec_.p;
    if (b && b->compoundDirty) impl_->rebuildBody(*b);
    return b ? b->com : rb.userCenterOfMass_;
}

Vec3 PhysicsWorld::bodyVelocity(const Rigidbody& rb, bool angular) const {
    BodyRec* b = rb.rec_.p;
    if (!b || !b->rb) return angular ? rb.angularVelocity_ : rb.velocity_;
    return gv(angular ? b->rb->getAngularVelocity() : b->rb->getLinearVelocity());
}

bool PhysicsWorld::bodySleeping(const Rigidbody& rb) const {
    BodyRec* b = rb.rec_.p;
    return b && b->rb && !b->rb->isActive();
}

void PhysicsWorld::setSleeping(Rigidbody& rb, bool sleep) {
    BodyRec* b = rb.rec_.p;
    if (!b || !b->rb || b->kinematic) return;
    if (sleep) {
        b->rb->setLinearVelocity(btVector3(0, 0, 0));
        b->rb->setAngularVelocity(btVector3(0, 0, 0));
        if (b->wheels.empty()) b->rb->setActivationState(ISLAND_SLEEPING);
    } else {
        b->rb->activate(true);
    }
}

void PhysicsWorld::markCenterOfMassDirty(Rigidbody& rb) {
    if (BodyRec* b = rb.rec_.p) {
        b->compoundDirty = true;
        impl_->dirty = true;
    }
}

}  // namespace cv
