/*
 * Turns Bullet's contact manifolds into enter and exit events per collider pair, then hands these
 * to components. Collect runs after a step: it gathers the contact points of each pair, compares
 * the pairs with those remembered in pairs_ and appends what changed to the caller's list.
 * DispatchContactEvents later walks that list and calls both sides of each event. The two halves
 * are separate because handlers may destroy objects, which must not happen while manifolds are
 * being read; events therefore hold Ref handles that are checked again at delivery.
 */
#include "platform/physics/Contacts.h"

#include <algorithm>
#include <functional>

#include "platform/core/GameObject.h"
#include "platform/physics/WorldRecords.h"

namespace cv::physics_detail {

namespace {

constexpr float kEnterDistance = 0.001f;  // closer than this counts as touching

// The smaller serial goes in the upper half, so a pair has one key in either order: 7 and 3 give
// (3 << 32) | 7, as do 3 and 7.
uint64_t pairKey(uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<uint64_t>(a) << 32) | b;
}

void deliver(GameObject* target, const std::function<void(Component&)>& call) {
    if (!target || !target->alive()) return;
    std::vector<Ref<Component>> comps;
    comps.reserve(target->components().size());
    // Handlers may add or destroy components, so the walk goes over a list of handles made
    // beforehand, and each is checked just before its call.
    for (auto& c : target->components()) comps.emplace_back(c.get());
    for (auto& r : comps)
        if (Component* c = r.get(); c && c->enabled()) call(*c);
}

GameObject* reportObject(Collider* c, Rigidbody* rb) { return rb ? rb->gameObject() : c->gameObject(); }

}  // namespace

void ContactTracker::Collect(btCollisionDispatcher& dispatcher, std::vector<ContactEvent>& out) {
    ++step_;
    struct Group {
        ColliderRec *a, *b;
        float minDist;
        std::vector<ContactPoint> pts;
    };
    // Two bodies made of several colliders share manifolds, so points are sorted by collider pair
    // and not by manifold.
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
            // An object that stands for one collider needs no index and passes -1; for a compound
            // body the point's index tells which child was touched.
            ColliderRec* ca = ColliderOf(m->getBody0(), pa->collider ? -1 : p.m_index0);
            ColliderRec* cb = ColliderOf(m->getBody1(), pb->collider ? -1 : p.m_index1);
            if (!ca || !cb || ca == cb) continue;
            const uint64_t key = pairKey(ca->serial, cb->serial);
            auto [it, fresh] = groups.try_emplace(key);
            Group& g = it->second;
            if (fresh) {
                g.a = ca;
                g.b = cb;
                g.minDist = p.getDistance();
            }
            g.minDist = std::min(g.minDist, p.getDistance());
            ContactPoint cp;
            // A later manifold may list the same pair the other way round. Its point and normal
            // are then turned, so that all points of a group are seen from g.a.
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
        auto it = pairs_.find(key);
        if (it != pairs_.end()) {
            // A known pair stays touching as long as it has contact points, even if they are
            // farther apart than kEnterDistance. That keeps a jittering contact from entering
            // again and again.
            it->second.seen = step_;
            continue;
        }
        // Near but not touching yet: the pair is not remembered, so the next step tests it afresh.
        if (g.minDist > kEnterDistance) continue;
        const bool trigger = g.a->comp->isTrigger || g.b->comp->isTrigger;
        pairs_.emplace(key, Pair{g.a->comp, g.b->comp, trigger, step_});
        ContactEvent e;
        e.kind = trigger ? ContactEvent::TriggerEnter : ContactEvent::CollisionEnter;
        e.a = g.a->comp;
        e.b = g.b->comp;
        if (!trigger) {
            BodyRec* ba = g.a->attached;
            BodyRec* bb = g.b->attached;
            e.bodyA = ba ? ba->comp : nullptr;
            e.bodyB = bb ? bb->comp : nullptr;
            // The velocities from before the solver ran are used, since after it the impact is
            // already gone from the bodies. A side without a body counts as standing still.
            e.relVel = (ba ? ba->preVel : Vec3(0)) - (bb ? bb->preVel : Vec3(0));
            e.points = std::move(g.pts);
        }
        out.push_back(std::move(e));
    }
    // Pairs not marked in this step have parted. Each is dropped, but only a trigger pair whose
    // colliders both still exist reports an exit.
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        if (it->second.seen == step_) {
            ++it;
            continue;
        }
        if (it->second.trigger && it->second.a && it->second.b) {
            ContactEvent e;
            e.kind = ContactEvent::TriggerExit;
            e.a = it->second.a;
            e.b = it->second.b;
            out.push_back(std::move(e));
        }
        it = pairs_.erase(it);
    }
}

void ContactTracker::Forget(const ColliderRec& cr) {
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        const uint64_t k = it->first;
        // The key holds one serial in each half, and the leaving collider may be in either.
        if (static_cast<uint32_t>(k >> 32) == cr.serial || static_cast<uint32_t>(k) == cr.serial)
            it = pairs_.erase(it);
        else
            ++it;
    }
}

void DispatchContactEvents(const std::vector<ContactEvent>& events) {
    for (const ContactEvent& e : events) {
        for (int side = 0; side < 2; ++side) {
            Collider* self = (side == 0 ? e.a : e.b).get();
            Collider* other = (side == 0 ? e.b : e.a).get();
            // An earlier handler may have destroyed one of the two; then the remaining side gets
            // no call either.
            if (!self || !other) break;
            Rigidbody* selfBody = self->attachedRigidbody();
            GameObject* targets[2] = {self->gameObject(), nullptr};
            // The body's object is added only when it differs, or its components would be called
            // twice.
            if (selfBody && selfBody->gameObject() != self->gameObject()) targets[1] = selfBody->gameObject();
            if (e.kind == ContactEvent::CollisionEnter) {
                Collision col;
                col.collider = other;
                col.rigidbody = (side == 0 ? e.bodyB : e.bodyA).get();
                col.gameObject = reportObject(other, col.rigidbody);
                col.root = col.gameObject->transform().root()->gameObject();
                col.tag = col.gameObject->tag;
                col.layer = col.gameObject->layer;
                col.relativeVelocity = side == 0 ? e.relVel : -e.relVel;
                col.contacts = e.points;
                // Points are stored as seen from a. For b the normals and the this/other pair are
                // turned round, as the relative velocity was above.
                if (side == 1)
                    for (auto& p : col.contacts) {
                        p.normal = -p.normal;
                        std::swap(p.thisCollider, p.otherCollider);
                    }
                for (GameObject* t : targets)
                    deliver(t, [&](Component& c) {
                        // Checked before each call, because a component called just before may
                        // have destroyed the other collider.
                        if (col.collider && col.collider->alive()) c.OnCollisionEnter(col);
                    });
            } else {
                Ref<Collider> otherRef(other);
                for (GameObject* t : targets)
                    deliver(t, [&](Component& c) {
                        if (Collider* o = otherRef.get()) {
                            if (e.kind == ContactEvent::TriggerEnter) c.OnTriggerEnter(*o);
                            else c.OnTriggerExit(*o);
                        }
                    });
            }
        }
    }
}

}  // namespace cv::physics_detail
