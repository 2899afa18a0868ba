// The world's bookkeeping (our records of colliders, bodies and wheels, and
// the Bullet objects built from them), body sync both ways and the order of a
// step. Casts, the vehicles' wheels and contacts live in their own files.
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/physics/Contacts.h"
#include "platform/physics/WorldCasts.h"
#include "platform/physics/WorldRecords.h"

namespace cv {

using namespace physics_detail;

namespace {
// The world that Current() returns; the constructor sets it, and the destructor clears it only if
// it still points to that world.
PhysicsWorld* g_current = nullptr;
constexpr float kKinematicTeleport = 10.0f;  // a kinematic jump this long in one step is a teleport
}  // namespace

// Bullet damps and predicts the motion of every dynamic body each step, the
// sleeping ones too (a city's worth of street lights waiting to be hit).
// A sleeping body has no velocity, so its prediction is where it stands:
// only awake bodies are predicted.
class AwakeOnlyWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
    void predictUnconstraintMotion(btScalar timeStep) override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->isStaticOrKinematicObject() || !body->isActive()) continue;
            body->applyDamping(timeStep);
            body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
        }
    }
};

// Member order matters: the dispatcher takes the configuration, and the world takes the four
// members above it. Destruction runs in reverse, so the world goes before what it points to.
struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    AwakeOnlyWorld world{&dispatcher, &broadphase, &solver, &config};

    // Held by pointer so that a record keeps its address while the vector grows; components,
    // bodies and Bullet's user pointers all refer to it directly.
    std::vector<std::unique_ptr<ColliderRec>> colliders;
    std::vector<std::unique_ptr<BodyRec>> bodies;
    std::vector<WheelCollider*> wheels;
    // Every registered wheel has an entry; a null value means that no body has been found for it.
    std::unordered_map<WheelCollider*, BodyRec*> wheelBody;
    // May contain nulls, left by colliders removed while waiting, and the same record more than
    // once.
    std::vector<ColliderRec*> pendingColliders;
    std::vector<WheelCollider*> pendingWheels;
    // Set whenever something waits for syncTopology, which returns at once while it is false.
    bool dirty = false;
    // Serials are not reused when a collider leaves, so a remembered contact pair cannot be
    // mistaken for a newcomer's.
    uint32_t nextSerial = 1;
    // Rises with each body added, so appending to live keeps that list sorted for setParked.
    uint64_t nextOrder = 1;
    int parkedCount = 0;
    // The bodies in the world's order split in two, so a step walks only the
    // live ones and reads a parked one's two switches without its record:
    // traffic far away costs next to nothing.
    std::vector<BodyRec*> live;
    struct Parked {
        BodyRec* rec;
        const Rigidbody* comp;
    };
    // Sorted by BodyRec::order like live; a body is in one of the two lists, never in both.
    std::vector<Parked> parked;
    // The bodies one preStep walks, copied because parking and unparking edit live on the way.
    // Kept as a member to reuse its memory.
    std::vector<BodyRec*> scratch;
    // The colliders a step looks at (none of a parked body's), in the
    // colliders' order; made again after any collider or parking change.
    std::vector<ColliderRec*> checked;
    bool checkedDirty = true;
    std::array<uint32_t, 32> layerMask;  // bit b of layerMask[a]: a and b collide

    ContactTracker contacts;
    // Filled by each FixedStep and emptied by DispatchContacts, so events of several steps can
    // pile up in order.
    std::vector<ContactEvent> events;

    Impl() {
        layerMask.fill(0xFFFFFFFFu);
        // Bullet then skips the boxes of inactive objects. A static collider that moves therefore
        // needs the updateSingleAabb call in checkCollider.
        world.setForceUpdateAllAabbs(false);
        // Gravity is set per body in preStep, since each body can switch it off.
        world.setGravity(btVector3(0, 0, 0));
        dispatcher.setNearCallback(&Impl::nearCallback);
    }

    static bool allowed(const PhysObj* a, const PhysObj* b, const Impl& w) {
        if (!a || !b) return false;
        // A body's triggers are separate Bullet objects; this keeps them from meeting the body
        // they ride on, and each other.
        if (a->body && a->body == b->body) return false;
        if (a->body && !a->body->comp->detectCollisions) return false;
        if (b->body && !b->body->comp->detectCollisions) return false;
        // With bit 9 cleared in row 8, layers 8 and 9 give 0 here and the pair is refused.
        return (w.layerMask[a->layer & 31] >> (b->layer & 31)) & 1u;
    }

    static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
        auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        // Bullet takes a plain function here, with no room for a pointer to the Impl, so the world
        // is reached through g_current.
        if (g_current &&
            !allowed(static_cast<PhysObj*>(a->getUserPointer()), static_cast<PhysObj*>(b->getUserPointer()),
                     *g_current->impl_)) {
            // A pair that was allowed until now may still hold contact points. They are cleared,
            // or the solver and the contact tracker would go on seeing a touch.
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
        // A Rigidbody without a record, one that is not registered, is passed over and the search
        // goes on upwards. Null means the collider is static.
        for (const Transform* t = &from; t; t = t->parent())
            if (auto* rb = t->gameObject()->GetComponent<Rigidbody>(); rb && rb->rec_.p) return rb->rec_.p;
        return nullptr;
    }

    static void buildShape(ColliderRec& cr) {
        // The key, scale and trigger switch are noted before anything can fail. A rejected mesh is
        // thus not tried, or logged, at every step but only after one of them changes.
        cr.key = cr.comp->shapeKey();
        cr.scale = cr.comp->transform().lossyScale();
        cr.scaleVersion = cr.comp->transform().version();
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
            // An empty mesh is left out silently; only one with some data is worth an error.
            if (!ok) {
                if (!mc->triangles.empty() || !mc->vertices.empty())
                    Log::Error("MeshCollider: triangle indices out of range or no whole triangle; the mesh is left out",
                               mc->gameObject());
                cr.shape.reset();
                return;
            }
            // The scale goes into the vertices, as colliderPose carries only position and
            // rotation: vertex (2, 0, 1) at scale (3, 1, 1) is stored as (6, 0, 1).
            cr.meshVerts.reserve(nv * 3);
            for (const Vec3& v : mc->vertices) {
                cr.meshVerts.push_back(v.x * cr.scale.x);
                cr.meshVerts.push_back(v.y * cr.scale.y);
                cr.meshVerts.push_back(v.z * cr.scale.z);
            }
            // Indices left over after the last whole triangle are dropped: 7 indices make 2
            // triangles and 6 are copied.
            const size_t ntri = mc->triangles.size() / 3;
            cr.meshIdx.assign(mc->triangles.begin(), mc->triangles.begin() + static_cast<long>(ntri * 3));
            // A mirrored scale turns the faces inside out; keep them facing out.
            if (cr.scale.x * cr.scale.y * cr.scale.z < 0)
                for (size_t t = 0; t < ntri; ++t) std::swap(cr.meshIdx[t * 3 + 1], cr.meshIdx[t * 3 + 2]);
            // Bullet reads the arrays in place, with strides in bytes. meshVerts and meshIdx must
            // not be resized or freed while the shape is in use.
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
        // The record takes ownership of the new shape.
        cr.shape.reset(cr.comp->CreateShape(cr.scale));
    }

    btTransform colliderPose(const ColliderRec& cr) const {
        const Transform& t = cr.comp->transform();
        // The centre goes through the full transform, scale included, but the pose itself has no
        // scale, because the shape already has it.
        return bt(t.TransformPoint(cr.comp->center), t.rotation());
    }

    void refreshObj(ColliderRec& cr) {
        // A set collider pointer marks an object that stands for this one collider; a compound
        // body's object leaves it null and is told apart by child index.
        cr.obj.collider = &cr;
        cr.obj.body = cr.attached;
        cr.obj.trigger = cr.comp->isTrigger;
        cr.obj.layer = cr.comp->gameObject()->layer & 31;
        cr.obj.layerBits = 1u << cr.obj.layer;
    }

    // Undoes attach and leaves the record with no body and no Bullet object. It also works on a
    // record that was never attached, which is how syncTopology treats newcomers.
    void detach(ColliderRec& cr) {
        checkedDirty = true;
        if (cr.own) {
            // Bullet holds a bare pointer to the object, so it leaves the world before it is
            // freed.
            world.removeCollisionObject(cr.own.get());
            cr.own.reset();
        }
        if (cr.attached) {
            BodyRec& b = *cr.attached;
            if (cr.inCompound) {
                b.children.erase(std::remove(b.children.begin(), b.children.end(), &cr), b.children.end());
                b.compoundDirty = true;
                dirty = true;
                // The body's present compound still points to this shape, so it may not be freed
                // yet. It waits in the graveyard until rebuildBody has put a new compound in
                // place.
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
        checkedDirty = true;
        // A collider that had its own Bullet object kept its shape through detach and uses it
        // again; one that was in a compound gave it away and builds another.
        if (!cr.shape) buildShape(cr);
        cr.attached = body;
        refreshObj(cr);
        if (!cr.shape) return;  // nothing to collide with (bad mesh)
        // A solid collider on a body becomes a child of the body's compound and only asks for a
        // rebuild. Everything else, static colliders and all triggers, gets a Bullet object of its
        // own.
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
        // Only a trigger on a non-kinematic body is dynamic here, since solid colliders on bodies
        // do not come this way.
        cr.ownDynamic = cr.attached && !cr.attached->comp->isKinematic;
        int flags = cr.ownDynamic ? 0 : btCollisionObject::CF_STATIC_OBJECT;
        if (cr.comp->isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        cr.own->setCollisionFlags(flags);
        if (cr.ownDynamic) {
            // Never sleeps, so Bullet keeps its box up to date while the body carries it along.
            cr.own->setActivationState(DISABLE_DEACTIVATION);
            world.addCollisionObject(cr.own.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        } else {
            cr.own->setActivationState(ISLAND_SLEEPING);
            // Objects in the static group do not pair with each other, which spares the broadphase
            // the countless contacts between parts of the scenery.
            world.addCollisionObject(cr.own.get(), btBroadphaseProxy::StaticFilter,
                                     btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        }
        // For a separate object this is the transform's own version; for a compound child the same
        // field holds a difference, see checkCollider.
        cr.version = cr.comp->transform().version();
    }

    // Brings pending colliders and wheels to their bodies, then rebuilds the bodies that changed.
    // Steps, casts and many getters call it first, so a component added a moment ago already
    // counts.
    void syncTopology() {
        if (!dirty) return;
        // Cleared before the work: detach and attach may set it again, which costs the next call
        // one more walk over the bodies but loses no request.
        dirty = false;
        auto pend = std::move(pendingColliders);
        pendingColliders.clear();
        for (ColliderRec* cr : pend) {
            if (!cr) continue;
            // Done even if the body turns out the same, so a record queued twice simply ends up
            // where it was.
            detach(*cr);
            attach(*cr, findBody(cr->comp->transform()));
        }
        auto wp = std::move(pendingWheels);
        pendingWheels.clear();
        for (WheelCollider* w : wp) {
            auto it = wheelBody.find(w);
            if (it == wheelBody.end()) continue;  // removed since
            BodyRec* want = findBody(w->transform());
            // A wheel still without a body goes on, to reach the error below.
            if (it->second == want && want) continue;
            if (it->second && it->second != want) {
                auto& v = it->second->vehicle.wheels;
                v.erase(std::remove(v.begin(), v.end(), w), v.end());
            }
            it->second = want;
            if (want && std::find(want->vehicle.wheels.begin(), want->vehicle.wheels.end(), w) == want->vehicle.wheels.end()) {
                want->vehicle.wheels.push_back(w);
                // A body with wheels must not fall asleep. applyMode sees to that for a body built
                // later; this one exists already.
                if (want->rb && !want->kinematic) want->rb->forceActivationState(DISABLE_DEACTIVATION);
                // Lets the error appear again if the wheel loses this body later.
                w->reportedNoBody_ = false;
            } else if (!want && !w->reportedNoBody_) {
                w->reportedNoBody_ = true;
                Log::Error("WheelCollider '" + w->gameObject()->name +
                               "' has no Rigidbody on its object or above it; the wheel does nothing",
                           w->gameObject());
            }
        }
        // Rebuilding comes last, so a body with twenty new colliders is built once and not twenty
        // times.
        for (auto& b : bodies)
            if (b->compoundDirty) rebuildBody(*b);
        // A level load inserts thousands of static objects one by one; rebalance
        // the tree the casts walk.
        if (pend.size() >= 256) broadphase.optimize();
    }

    // Centre of mass fields written (by level data, a script) since the body was built.
    void checkCenterOfMass(BodyRec& b) {
        // The custom point counts only while the automatic centre is off, so editing it under an
        // automatic centre rebuilds nothing.
        const Rigidbody& rb = *b.comp;
        if (rb.automaticCenterOfMass == b.builtAutomaticCom &&
            (rb.automaticCenterOfMass || rb.customCenterOfMass == b.builtCustomCom))
            return;
        b.compoundDirty = true;
        dirty = true;
    }

    // Shape, trigger switch, scale or local pose changed since the last step;
    // the bodies' centre of mass fields too. Parked bodies' colliders wait
    // until the body comes back.
    void checkColliders() {
        if (checkedDirty) {
            checked.clear();
            for (auto& up : colliders)
                if (!up->attached || !up->attached->parked) checked.push_back(up.get());
            checkedDirty = false;
        }
        // Checking may detach and attach (which only marks the list stale):
        // every record named stays alive through the walk.
        for (size_t i = 0; i < checked.size(); ++i) checkCollider(*checked[i]);
        // Must come after the colliders; both only mark bodies, and the caller's next syncTopology
        // does the rebuilding.
        for (BodyRec* b : live) checkCenterOfMass(*b);
    }

    // Compares one collider with what was built from it. A changed shape is replaced, while a
    // changed pose moves the separate object or marks the body's compound for a rebuild.
    void checkCollider(ColliderRec& cr) {
        Collider& c = *cr.comp;
        const uint64_t v = c.transform().version();
        // The scale only changes with the transform: read again only then.
        if (v != cr.scaleVersion) {
            const Vec3 scale = c.transform().lossyScale();
            // This value cannot match v in practice, so the test below takes the rebuild branch;
            // buildShape then stores the real version.
            if (scale != cr.scale) cr.scaleVersion = ~0ull;  // rebuilt below
            else cr.scaleVersion = v;
        }
        if (c.isTrigger != cr.builtTrigger || cr.scaleVersion != v || !(c.shapeKey() == cr.key)) {
            // Remembered because detach clears it. The hierarchy is not searched again, as only
            // fields of this collider changed.
            BodyRec* b = cr.attached;
            detach(cr);
            // A separate object's shape is still here after detach, and attach would keep using it
            // if it were not dropped.
            cr.shape.reset();
            attach(cr, b);
            return;
        }
        if (cr.own) {
            const bool wantDynamic = cr.attached && !cr.attached->comp->isKinematic;
            // Group, flags and activation are chosen when the object is added, so a body switched
            // to or from kinematic needs its triggers added anew.
            if (wantDynamic != cr.ownDynamic) {
                world.removeCollisionObject(cr.own.get());
                cr.own.reset();
                addOwn(cr);
            }
            if (v != cr.version) {
                cr.version = v;
                cr.own->setWorldTransform(colliderPose(cr));
                world.updateSingleAabb(cr.own.get());
            }
            // Changing an object's layer need not change its transform version, so it is read at
            // each check.
            cr.obj.layer = c.gameObject()->layer & 31;
            cr.obj.layerBits = 1u << cr.obj.layer;
        } else if (cr.inCompound && cr.attached) {
            // The difference stays the same when a move advances both versions equally and changes
            // when the child moves by itself. Built at 12 and 10 it is 2; at 15 and 13 it is still
            // 2; at 16 and 13 it is 3 and the compound is rebuilt.
            const uint64_t rel = v - cr.attached->comp->transform().version();
            if (rel != cr.version) {
                cr.attached->compoundDirty = true;
                dirty = true;
            }
        }
    }

    // A kinematic body without collisions leaves Bullet's world: nothing can
    // touch or cast against it, and Bullet would still move and re-box it
    // every step. Back in when it needs collisions or physics again.
    static bool wantsParking(const Rigidbody& rb) { return rb.isKinematic && !rb.detectCollisions; }

    static bool byOrder(const BodyRec* a, uint64_t order) { return a->order < order; }

    // Moves a body between live and parked and does nothing if it is there already. It touches
    // only our lists; leaving and entering Bullet's world is up to park, unpark and rebuildBody.
    void setParked(BodyRec& b, bool on) {
        if (b.parked == on) return;
        b.parked = on;
        parkedCount += on ? 1 : -1;
        // The colliders of a parked body leave the checked list, and those of a returning body
        // join it.
        checkedDirty = true;
        // Both lists are sorted by order, so a binary search finds the place to erase or insert,
        // and a returning body takes its old place in the step.
        auto at = std::lower_bound(live.begin(), live.end(), b.order, byOrder);
        auto pat = std::lower_bound(parked.begin(), parked.end(), b.order,
                                    [](const Parked& p, uint64_t o) { return p.rec->order < o; });
        if (on) {
            // The body may be missing from the list, so the element found is compared before it is
            // erased.
            if (at != live.end() && *at == &b) live.erase(at);
            parked.insert(pat, Parked{&b, b.comp});
        } else {
            if (pat != parked.end() && pat->rec == &b) parked.erase(pat);
            live.insert(at, &b);
        }
    }

    void park(BodyRec& b) {
        // The Bullet body and its compound are kept, so unpark can often put them back without
        // building anything.
        world.removeRigidBody(b.rb.get());
        b.inWorld = false;
        setParked(b, true);
        // It stands still as far as anybody asking can tell.
        b.rb->setLinearVelocity(btVector3(0, 0, 0));
        b.rb->setAngularVelocity(btVector3(0, 0, 0));
    }

    void unpark(BodyRec& b) {
        // Comes first, because a rebuild below may put the body into the world, and it has to
        // count as live by then.
        setParked(b, false);
        // What changed while it was away.
        auto kids = b.children;
        // The walk uses a copy, since checkCollider may detach and attach a collider and so edit
        // b.children.
        for (ColliderRec* cr : kids) checkCollider(*cr);
        checkCenterOfMass(b);
        // If anything changed, this rebuilds the body at once, complete with pose, mode and a
        // place in the world.
        if (dirty) syncTopology();
        if (b.parked || b.inWorld) return;  // rebuilt into the world already
        const btTransform pose = bodyPoseFromTransform(b);
        b.rb->setWorldTransform(pose);
        b.rb->setInterpolationWorldTransform(pose);
        b.motion->target = pose;
        b.version = b.comp->transform().version();
        // Previous and current pose are made equal, or Render would draw the body sliding in from
        // where it was parked.
        b.curPos = b.prevPos = b.comp->transform().position();
        b.curRot = b.prevRot = b.comp->transform().rotation();
        world.addRigidBody(b.rb.get());
        b.inWorld = true;
        // Mass, constraints or the kinematic switch may have changed while it was away.
        applyMode(b);
    }

    btTransform bodyPoseFromTransform(BodyRec& b) {
        const Transform& t = b.comp->transform();
        // Bullet's body origin is the centre of mass, not the object's origin. The scaled offset
        // is kept so postStep can work back: com (0, -0.5, 0) at scale 2 gives (0, -1, 0).
        b.comScaled = b.com * t.lossyScale();
        return bt(t.TransformPoint(b.com), t.rotation());
    }

    // Makes a new compound from the body's children and creates the Bullet body if there is none
    // yet. An existing one is kept, and with it its velocity.
    void rebuildBody(BodyRec& b) {
        Rigidbody& rb = *b.comp;
        const Transform& t = rb.transform();
        // The body must be out of Bullet's world while its shape and mode change; applyMode adds
        // it again at the end.
        if (b.inWorld) {
            world.removeRigidBody(b.rb.get());
            b.inWorld = false;
        }
        setParked(b, false);  // the new body goes into the world; the next step parks it again
        // Centre of mass: the user's, or the volume-weighted centre of the colliders.
        b.builtAutomaticCom = rb.automaticCenterOfMass;
        b.builtCustomCom = rb.customCenterOfMass;
        if (!rb.automaticCenterOfMass) {
            b.com = rb.customCenterOfMass;
        } else {
            Vec3 sum{0};
            float wsum = 0;
            for (ColliderRec* cr : b.children) {
                const Vec3 s = cr->comp->transform().lossyScale();
                // Weights are volumes in world scale, made positive for mirrored objects. Volumes
                // 1 at x = 0 and 3 at x = 4 put the centre at 12 / 4 = 3. Meshes have volume 0 and
                // do not count.
                const float w = std::fabs(cr->comp->volume() * s.x * s.y * s.z);
                sum += t.InverseTransformPoint(cr->comp->transform().TransformPoint(cr->comp->center)) * w;
                wsum += w;
            }
            // With no collider that has volume, the object's origin serves as centre.
            b.com = wsum > 0 ? sum / wsum : Vec3(0);
        }
        const btTransform pose = bodyPoseFromTransform(b);
        const btTransform inv = pose.inverse();
        auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
        uint32_t bits = 1u << (rb.gameObject()->layer & 31);
        for (size_t i = 0; i < b.children.size(); ++i) {
            ColliderRec* cr = b.children[i];
            // Children are placed relative to the centre of mass, so the world pose is multiplied
            // by the inverse of the body's pose.
            compound->addChildShape(inv * colliderPose(*cr), cr->shape.get());
            // Must match the order in the compound: contacts report a child by this index.
            cr->child = static_cast<int>(i);
            cr->version = cr->comp->transform().version() - t.version();
            // Collects the layers of all parts, so the object can be tested against a mask before
            // its single children are.
            bits |= 1u << (cr->comp->gameObject()->layer & 31);
        }
        if (!b.rb) {
            b.motion = std::make_unique<KinematicState>();
            // Mass 1 is only a placeholder; applyMode sets the real mass and inertia below.
            btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, compound.get());
            b.rb = std::make_unique<btRigidBody>(ci);
            b.rb->setUserPointer(&b.obj);
            // Keeps Bullet from giving the body the world's zero gravity when it is added; preStep
            // sets the body's own.
            b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            b.rb->setSleepingThresholds(0.1f, 0.1f);
            // Velocities set before the body existed, or saved when it was last removed, start to
            // count here.
            b.rb->setLinearVelocity(bt(rb.velocity_));
            b.rb->setAngularVelocity(bt(rb.angularVelocity_));
        }
        // The order matters: the body takes the new compound, then the old one is freed, and only
        // then the shapes in the graveyard that it pointed to.
        b.rb->setCollisionShape(compound.get());
        b.compound = std::move(compound);
        b.graveyard.clear();
        b.rb->setWorldTransform(pose);
        b.rb->setInterpolationWorldTransform(pose);
        b.motion->target = pose;
        float friction = 0.6f, bounce = 0.0f;
        // The whole compound is one Bullet body with one material, so the first child's friction
        // and bounciness hold for all.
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
        // No mass matches -1, and the inverted switch below looks like a mode change, so applyMode
        // cannot return early.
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
        // Bullet takes a mass of 0 as immovable, so a dynamic body gets at least a tiny one.
        const float mass = std::max(rb.mass, 1e-4f);
        const bool modeChange = kin != b.kinematic;
        // preStep calls this for every live body in the world, so the common case of no change has
        // to be cheap.
        if (!modeChange && mass == b.builtMass && rb.constraints == b.builtConstraints &&
            static_cast<int>(rb.collisionDetectionMode) == b.builtCcd)
            return;
        // Bullet picks the collision group when a body is added, so a switch of mode takes effect
        // only by removing and adding it.
        if (b.inWorld) world.removeRigidBody(&body);
        b.inWorld = false;
        if (kin) {
            body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body.setMassProps(0, btVector3(0, 0, 0));
            // Set before the motion state is attached, because Bullet reads the pose from it at
            // that moment.
            b.motion->target = body.getWorldTransform();
            body.setMotionState(b.motion.get());
            body.setActivationState(DISABLE_DEACTIVATION);
        } else {
            body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            // Without a motion state Bullet moves the body freely, and postStep reads the result
            // from the body itself.
            body.setMotionState(nullptr);
            btVector3 inertia(0, 0, 0);
            // Without children there is no shape to take inertia from, and zero would mean that it
            // cannot turn. A tenth of the mass is used instead: mass 10 gives 1 on each axis.
            if (b.compound->getNumChildShapes() > 0) b.compound->calculateLocalInertia(mass, inertia);
            else inertia = btVector3(1, 1, 1) * (0.1f * mass);
            body.setMassProps(mass, inertia);
            body.forceActivationState(b.vehicle.wheels.empty() ? ACTIVE_TAG : DISABLE_DEACTIVATION);
            body.activate(true);
        }
        const int c = rb.constraints;
        using namespace RigidbodyConstraints;
        // A factor of 0 on a frozen axis makes Bullet ignore impulses along it.
        body.setLinearFactor(btVector3((c & FreezePositionX) ? 0 : 1, (c & FreezePositionY) ? 0 : 1, (c & FreezePositionZ) ? 0 : 1));
        body.setAngularFactor(btVector3((c & FreezeRotationX) ? 0 : 1, (c & FreezeRotationY) ? 0 : 1, (c & FreezeRotationZ) ? 0 : 1));
        // The inertia in world axes depends on the mass properties and the rotation just set, so
        // it is worked out again before anybody uses it.
        body.updateInertiaTensor();
        if (rb.collisionDetectionMode != CollisionDetectionMode::Discrete) {
            btVector3 mn(0, 0, 0), mx(0, 0, 0);
            if (b.compound->getNumChildShapes() > 0) b.compound->getAabb(btTransform::getIdentity(), mn, mx);
            const btVector3 ext = mx - mn;
            // Half the smallest extent: a body measuring 2 x 1 x 4 is swept once it moves more
            // than 0.5 in a step, with a sphere of radius 0.4. The lower bound keeps flat bodies
            // from a radius near zero.
            const float r = std::max(0.05f, 0.5f * std::min({ext.x(), ext.y(), ext.z()}));
            body.setCcdMotionThreshold(r);
            body.setCcdSweptSphereRadius(r * 0.8f);
        } else {
            // A threshold of 0 turns the sweep off.
            body.setCcdMotionThreshold(0);
        }
        world.addRigidBody(&body);
        b.inWorld = true;
        b.kinematic = kin;
        b.builtMass = mass;
        b.builtConstraints = c;
        b.builtCcd = static_cast<int>(rb.collisionDetectionMode);
    }

    // ------------------------------------------------------------ step

    // The wheels' rays see what the body collides with, never the body itself.
    struct BodyGround final : GroundProbe {
        Impl& w;
        const BodyRec& b;
        BodyGround(Impl& w_, const BodyRec& b_) : w(w_), b(b_) {}
        bool Cast(const Vec3& from, const Vec3& dir, float length, RaycastHit& hit) override {
            // The row of the body's layer in the collision matrix serves as the cast's layer mask,
            // so wheels roll through layers that the body passes through.
            return RaycastWorld(w.world, from, dir, &hit, length, w.layerMask[b.obj.layer], &b);
        }
    };

    // Readies each body for Bullet's step: parking, mode, moves made by game code, gravity,
    // gathered forces, drag and wheels, in that order.
    void preStep(float dt) {
        // Parked bodies read only for their two switches; when one comes
        // back, the step walks every body in order, as it came back.
        bool back = false;
        // One returning body is enough to choose the longer walk, so the search stops at the
        // first.
        for (const Parked& p : parked)
            if (!wantsParking(*p.comp)) {
                back = true;
                break;
            }
        scratch.clear();
        if (back)
            for (auto& up : bodies) scratch.push_back(up.get());
        else
            scratch = live;
        const btVector3 g = bt(g_current->gravity);
        for (BodyRec* bp : scratch) {
            BodyRec& b = *bp;
            if (b.parked) {
                if (wantsParking(*b.comp)) continue;
                unpark(b);
            }
            if (!b.inWorld) continue;
            Rigidbody& rb = *b.comp;
            if (wantsParking(rb) && b.rb) {
                park(b);
                continue;
            }
            // Before the pose is handled, since it decides b.kinematic, on which the two branches
            // below depend.
            applyMode(b);
            btRigidBody& body = *b.rb;
            b.obj.layer = rb.gameObject()->layer & 31;
            const Transform& t = rb.transform();
            const uint64_t v = t.version();
            if (b.kinematic) {
                if (v != b.version) {
                    b.version = v;
                    const btTransform pose = bodyPoseFromTransform(b);
                    // Bullet derives a kinematic body's speed from how far it moved: 12 units in a
                    // step of 0.02 would be 600 per second and would fling away what it touches.
                    // Setting both poses here leaves no distance to derive a speed from.
                    if ((pose.getOrigin() - body.getWorldTransform().getOrigin()).length() > kKinematicTeleport) {
                        body.setWorldTransform(pose);
                        body.setInterpolationWorldTransform(pose);
                    }
                    b.motion->target = pose;
                }
                // Bullet works out the speed of this move only inside the step, so this is still
                // the previous step's.
                b.preVel = gv(body.getLinearVelocity());
                // Forces do not move a kinematic body. They are dropped here, or they would all
                // act at once when it turns dynamic.
                rb.force_ = rb.torque_ = Vec3(0);
                continue;
            }
            if (v != b.version) {  // moved by game code: teleport
                const btTransform pose = bodyPoseFromTransform(b);
                body.setWorldTransform(pose);
                body.setInterpolationWorldTransform(pose);
                // A sleeping body would hang where it was put, so it is woken; its velocity is
                // kept.
                body.activate(true);
                b.version = v;
                // Equal poses stop Render from drawing the jump as a slide.
                b.prevPos = b.curPos = t.position();
                b.prevRot = b.curRot = t.rotation();
            }
            body.setGravity(rb.useGravity ? g : btVector3(0, 0, 0));
            // Only a real force wakes the body, or every sleeper would be woken at each step.
            if (rb.force_ != Vec3(0) || rb.torque_ != Vec3(0)) {
                body.activate(true);
                body.applyCentralForce(bt(rb.force_));
                body.applyTorque(bt(rb.torque_));
            }
            rb.force_ = rb.torque_ = Vec3(0);
            if (body.isActive()) {
                // Dividing keeps the direction however large the drag is: drag 1 with dt 0.02
                // gives v / 1.02, and drag 100 gives v / 3. Negative drag counts as none.
                btVector3 lv = body.getLinearVelocity() * (1.0f / (1.0f + std::max(rb.drag, 0.0f) * dt));
                btVector3 av = body.getAngularVelocity() * (1.0f / (1.0f + std::max(rb.angularDrag, 0.0f) * dt));
                // Scaling the whole vector limits the speed and keeps the axis of the spin.
                if (av.length() > rb.maxAngularVelocity) av *= rb.maxAngularVelocity / av.length();
                lv *= body.getLinearFactor();  // frozen axes hold even against a set velocity
                av *= body.getAngularFactor();
                body.setLinearVelocity(lv);
                body.setAngularVelocity(av);
            }
            // Taken after drag but before wheels and solver; contact events build their relative
            // velocity from it.
            b.preVel = gv(body.getLinearVelocity());
            if (!b.vehicle.wheels.empty()) {
                BodyGround ground(*this, b);
                b.vehicle.Step(body, ground, dt);
            }
        }
    }

    void postStep() {
        for (BodyRec* bp : live) {
            BodyRec& b = *bp;
            // A sleeping body has not moved and a kinematic one follows its transform, so neither
            // is written back.
            if (!b.inWorld || b.kinematic || !b.rb->isActive()) continue;
            Transform& t = b.comp->transform();
            const btTransform& wt = b.rb->getWorldTransform();
            const Quat q = gq(wt.getRotation());
            // Goes back from the centre of mass to the object's origin. With comScaled (0, -1, 0),
            // no rotation and Bullet's origin at y = 2, the object stands at y = 3.
            const Vec3 p = gv(wt.getOrigin()) - q * b.comScaled;
            b.prevPos = b.curPos;
            b.prevRot = b.curRot;
            t.SetPositionAndRotation(p, q);
            b.curPos = p;
            b.curRot = q;
            // Noted after our own write, or the next preStep would take it for a move by game code
            // and teleport the body.
            b.version = t.version();
        }
        // Triggers riding on dynamic bodies follow at once, for the next contacts and casts.
        for (BodyRec* b : live)
            for (ColliderRec* cr : b->triggers)
                if (cr->own) {
                    // After the loop above, because the pose is read from transforms that it has
                    // just moved.
                    cr->own->setWorldTransform(colliderPose(*cr));
                    cr->version = cr->comp->transform().version();
                }
        world.updateAabbs();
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
        // Colliders go first: detach edits the lists of the body a collider belongs to, so the
        // body records must still exist.
        impl_->detach(*c);
        // With no record, a later OnDisable finds nothing to remove from whatever world is current
        // by then.
        c->comp->rec_.p = nullptr;
    }
    for (auto& b : impl_->bodies) {
        if (b->inWorld) impl_->world.removeRigidBody(b->rb.get());
        b->comp->rec_.p = nullptr;
    }
    for (WheelCollider* w : impl_->wheels) w->registered_ = false;
    // The Bullet objects in these records are freed while the Bullet world still exists; they have
    // all left it by now.
    impl_->colliders.clear();
    impl_->bodies.clear();
    impl_->live.clear();
    impl_->parked.clear();
    impl_->checked.clear();
    if (g_current == this) g_current = nullptr;
}

PhysicsWorld* PhysicsWorld::Current() { return g_current; }

btDiscreteDynamicsWorld& PhysicsWorld::bulletWorld() { return impl_->world; }
int PhysicsWorld::bodyCount() const { return static_cast<int>(impl_->bodies.size()); }
int PhysicsWorld::colliderCount() const { return static_cast<int>(impl_->colliders.size()); }
int PhysicsWorld::parkedBodyCount() const { return impl_->parkedCount; }

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::Error("IgnoreLayerCollision: layer numbers must be between 0 and 31");
        return;
    }
    auto& m = impl_->layerMask;
    if (ignore) {
        // Both rows change together, because nearCallback looks up only one of them and the order
        // of a pair is not fixed.
        m[a] &= ~(1u << b);
        m[b] &= ~(1u << a);
    } else {
        m[a] |= 1u << b;
        m[b] |= 1u << a;
    }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    // An impossible layer number counts as not ignored, and without an error.
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return !((impl_->layerMask[a] >> b) & 1u);
}

void PhysicsWorld::SyncTransforms() {
    // Three passes: pending components find their bodies, then changed fields are looked for, and
    // the second sync rebuilds what that check marked.
    impl_->syncTopology();
    impl_->checkColliders();
    impl_->syncTopology();
    for (BodyRec* bp : impl_->live) {
        auto& b = *bp;
        if (!b.inWorld) continue;
        const uint64_t v = b.comp->transform().version();
        if (v == b.version) continue;
        const btTransform pose = impl_->bodyPoseFromTransform(b);
        b.rb->setWorldTransform(pose);
        b.rb->setInterpolationWorldTransform(pose);
        // A kinematic body reads its pose from here in the next step and would otherwise return to
        // the old target.
        if (b.kinematic) b.motion->target = pose;
        // Marks the move as handled, so the next preStep does not repeat it.
        b.version = v;
    }
    impl_->world.updateAabbs();
}

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit, float maxDistance,
                           uint32_t layerMask) {
    ProfileScope profile(Subsystem::Physics);
    // Attaches what is pending, but does not look for changed fields or moved transforms.
    impl_->syncTopology();
    return RaycastWorld(impl_->world, origin, direction, hit, maxDistance, layerMask);
}

bool PhysicsWorld::SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit,
                              float maxDistance, uint32_t layerMask) {
    ProfileScope profile(Subsystem::Physics);
    impl_->syncTopology();
    return SphereCastWorld(impl_->world, origin, radius, direction, hit, maxDistance, layerMask);
}

void PhysicsWorld::BeginFrame() {
    // Interpolated bodies were drawn between steps; give game code their real pose.
    // (A parked body was never drawn between steps: parking waits for a step.)
    for (BodyRec* bp : impl_->live) {
        auto& b = *bp;
        if (!b.rendered) continue;
        b.rendered = false;
        Transform& t = b.comp->transform();
        // b.version is left alone here, so the next preStep sees the difference and moves the body
        // to the new place.
        if (t.version() != b.renderVersion) continue;  // moved by game code since: a teleport
        t.SetPositionAndRotation(b.curPos, b.curRot);
        // Putting the real pose back is not a move by game code, so its version is noted.
        b.version = t.version();
    }
}

void PhysicsWorld::Render() {
    if (!Engine::Exists()) return;
    const auto& clock = Engine::Get().clock;
    // The share of a step that has passed since the last one: 0.005 in the accumulator with steps
    // of 0.02 gives 0.25, a quarter of the way from the previous pose to the current one.
    const float alpha = clock.fixedDeltaTime > 0 ? math::Clamp01(static_cast<float>(clock.accumulator / clock.fixedDeltaTime)) : 1.0f;
    for (BodyRec* bp : impl_->live) {
        auto& b = *bp;
        if (!b.inWorld || b.kinematic || b.comp->interpolation != RigidbodyInterpolation::Interpolate) continue;
        Transform& t = b.comp->transform();
        // Game code moved the object after the step; drawing between the old poses would hide
        // that.
        if (t.version() != b.version) continue;
        t.SetPositionAndRotation(math::LerpUnclamped(b.prevPos, b.curPos, alpha), glm::slerp(b.prevRot, b.curRot, alpha));
        // b.version does not follow, so BeginFrame has to restore the real pose before the next
        // step, or preStep would take the drawn one for a teleport.
        b.renderVersion = t.version();
        b.rendered = true;
    }
}

void PhysicsWorld::FixedStep(float dt) {
    // Written this way round, the test also turns away a NaN.
    if (!(dt > 0)) return;
    Impl& w = *impl_;
    w.syncTopology();
    w.checkColliders();
    w.syncTopology();
    w.preStep(dt);
    // With 0 substeps Bullet makes one step of exactly dt and does no splitting or interpolation
    // of its own.
    w.world.stepSimulation(dt, 0, dt);
    w.postStep();
    // After postStep, and only collected: handlers run in DispatchContacts, when the step is over.
    w.contacts.Collect(w.dispatcher, w.events);
}

void PhysicsWorld::DispatchContacts() {
    // Moved out first, so the list is already empty while handlers run and no event is delivered
    // twice.
    auto events = std::move(impl_->events);
    impl_->events.clear();
    DispatchContactEvents(events);
}

// ---------------------------------------------------------------- registration

void PhysicsWorld::add(Collider& c) {
    if (c.rec_.p) return;
    auto rec = std::make_unique<ColliderRec>();
    rec->comp = &c;
    rec->serial = impl_->nextSerial++;
    c.rec_.p = rec.get();
    // Only queued: the search for a body waits for syncTopology, so a Rigidbody added after its
    // colliders is still found.
    impl_->pendingColliders.push_back(rec.get());
    impl_->colliders.push_back(std::move(rec));
    impl_->checkedDirty = true;
    impl_->dirty = true;
}

void PhysicsWorld::remove(Collider& c) {
    ColliderRec* cr = c.rec_.p;
    if (!cr) return;
    impl_->detach(*cr);
    // Must come before the record is freed, since the serial is read from it.
    impl_->contacts.Forget(*cr);
    // Replaced by null and not erased; syncTopology skips such entries.
    std::replace(impl_->pendingColliders.begin(), impl_->pendingColliders.end(), cr, static_cast<ColliderRec*>(nullptr));
    auto& v = impl_->colliders;
    v.erase(std::remove_if(v.begin(), v.end(), [cr](const auto& p) { return p.get() == cr; }), v.end());
    c.rec_.p = nullptr;
    impl_->checkedDirty = true;
    impl_->dirty = true;
}

void PhysicsWorld::add(Rigidbody& rb) {
    if (rb.rec_.p) return;
    auto rec = std::make_unique<BodyRec>();
    rec->comp = &rb;
    rec->order = impl_->nextOrder++;
    rb.rec_.p = rec.get();
    impl_->live.push_back(rec.get());
    impl_->bodies.push_back(std::move(rec));
    // Colliders and wheels below may now belong to this body.
    for (Collider* c : rb.gameObject()->GetComponentsInChildren<Collider>(true))
        if (c->rec_.p) impl_->pendingColliders.push_back(c->rec_.p);
    // Not all of these will join this body: syncTopology looks for the nearest one again, so parts
    // under a closer Rigidbody stay with that.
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
    // Copied, because detach takes each collider out of the very lists being walked.
    auto kids = b->children;
    kids.insert(kids.end(), b->triggers.begin(), b->triggers.end());
    for (ColliderRec* cr : kids) {
        impl_->detach(*cr);
        // Queued again, so the collider joins a body further up or becomes static.
        impl_->pendingColliders.push_back(cr);
    }
    for (WheelCollider* w : b->vehicle.wheels) {
        impl_->wheelBody[w] = nullptr;
        impl_->pendingWheels.push_back(w);
    }
    // The record owns the Bullet body, so it has to leave the world before the record is erased
    // below.
    if (b->inWorld) impl_->world.removeRigidBody(b->rb.get());
    // Takes a parked body off the parked list and its count; that puts it into live, from which it
    // is erased next.
    impl_->setParked(*b, false);
    auto& lv = impl_->live;
    lv.erase(std::remove(lv.begin(), lv.end(), b), lv.end());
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
            auto& v = it->second->vehicle.wheels;
            v.erase(std::remove(v.begin(), v.end(), &w), v.end());
        }
        impl_->wheelBody.erase(it);
    }
    auto& v = impl_->wheels;
    v.erase(std::remove(v.begin(), v.end(), &w), v.end());
    auto& p = impl_->pendingWheels;
    // Wheels are queued by address, so one left here would be a dangling pointer.
    p.erase(std::remove(p.begin(), p.end(), &w), p.end());
}

Rigidbody* PhysicsWorld::bodyOf(const Collider& c) const {
    // Without this a collider enabled a moment ago would be reported as static.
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
    // Before the Bullet body exists, the values wait in the component until rebuildBody takes them
    // over.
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
    if (b) impl_->checkCenterOfMass(*b);
    // Rebuilt on the spot, as the centre depends on colliders that may just have changed.
    if (b && b->compoundDirty) impl_->rebuildBody(*b);
    return b ? b->com : (rb.automaticCenterOfMass ? Vec3(0) : rb.customCenterOfMass);
}

Vec3 PhysicsWorld::bodyVelocity(const Rigidbody& rb, bool angular) const {
    BodyRec* b = rb.rec_.p;
    // Until there is a Bullet body, the component's stored values are the answer.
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
        // A body with wheels is only stopped, because it has to stay awake.
        if (b->vehicle.wheels.empty()) b->rb->setActivationState(ISLAND_SLEEPING);
    } else {
        b->rb->activate(true);
    }
}

namespace {
// R · diag · Rᵀ, as Bullet turns its local inertia into the world's.
btMatrix3x3 worldTensor(const Quat& rotation, const btVector3& diag) {
    const btMatrix3x3 r(bt(rotation));
    // Scaling the columns of R by diag is R times the diagonal matrix. For a quarter turn about Y,
    // (1, 2, 3) becomes (3, 2, 1) on the world's axes.
    return r.scaled(diag) * r.transpose();
}
}  // namespace

// Gives the body with shape, mass and inertia up to date, or null when it is kinematic or not
// registered, in which case the callers answer zero.
BodyRec* PhysicsWorld::dynamicBody(const Rigidbody& rb) const {
    impl_->syncTopology();
    BodyRec* b = rb.rec_.p;
    if (!b || rb.isKinematic) return nullptr;
    // Before applyMode, which takes the inertia from the compound.
    if (b->compoundDirty) impl_->rebuildBody(*b);
    if (!b->rb) return nullptr;
    impl_->applyMode(*b);  // a mass set since the last step counts
    return b->kinematic ? nullptr : b;
}

Vec3 PhysicsWorld::angularImpulseResponse(const Rigidbody& rb, const Vec3& impulse) const {
    const BodyRec* b = dynamicBody(rb);
    if (!b) return Vec3(0);
    const btRigidBody& body = *b->rb;
    // The change in angular velocity from an impulse: inverse inertia 0.5 about an axis and
    // impulse 4 give 2. Frozen axes come out as 0.
    return gv(worldTensor(rb.transform().rotation(), body.getInvInertiaDiagLocal()) * bt(impulse) *
              body.getAngularFactor());
}

Vec3 PhysicsWorld::torqueForAngularAcceleration(const Rigidbody& rb, const Vec3& acceleration) const {
    const BodyRec* b = dynamicBody(rb);
    if (!b) return Vec3(0);
    const btVector3 inv = b->rb->getInvInertiaDiagLocal();
    // The inertia is the reciprocal of what Bullet stores. An inverse of 0 means the axis cannot
    // turn and gives 0 here, not a division by zero. An inverse of 0.5 gives 2, so acceleration 3
    // needs torque 6.
    const btVector3 inertia(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0, inv.z() > 0 ? 1 / inv.z() : 0);
    return gv(worldTensor(rb.transform().rotation(), inertia) * bt(acceleration));
}

void PhysicsWorld::markCenterOfMassDirty(Rigidbody& rb) {
    if (BodyRec* b = rb.rec_.p) {
        // Both flags are needed: this one picks the body, and the world's makes syncTopology look
        // for it.
        b->compoundDirty = true;
        impl_->dirty = true;
    }
}

}  // namespace cv
