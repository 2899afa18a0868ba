#pragma once
// Internal: the contacts of each step as events (a touch began, a trigger was
// left), then their delivery to the components of the objects involved.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Rigidbody.h"

class btCollisionDispatcher;

namespace cv::physics_detail {

struct ColliderRec;

struct ContactEvent {
    enum Kind { TriggerEnter, TriggerExit, CollisionEnter } kind;
    Ref<Collider> a, b;
    Ref<Rigidbody> bodyA, bodyB;       // collisions only
    Vec3 relVel{0};                    // a's velocity minus b's before the step
    std::vector<ContactPoint> points;  // seen from a
};

// Remembers which collider pairs touch, step to step.
class ContactTracker {
public:
    // After a step: the pairs of Bullet's manifolds that began touching (a
    // collision or a trigger entered) and the trigger pairs that no longer
    // touch are added to `out`.
    void Collect(btCollisionDispatcher& dispatcher, std::vector<ContactEvent>& out);
    // A collider leaves the world: its pairs go without an exit.
    void Forget(const ColliderRec& cr);

private:
    struct Pair {
        Ref<Collider> a, b;
        bool trigger = false;
        uint64_t seen = 0;
    };
    std::unordered_map<uint64_t, Pair> pairs_;
    uint64_t step_ = 0;
};

// OnCollisionEnter / OnTriggerEnter / OnTriggerExit on the enabled components
// of both sides' objects (and of their bodies' objects when those differ).
// Objects destroyed meanwhile are skipped.
void DispatchContactEvents(const std::vector<ContactEvent>& events);

}  // namespace cv::physics_detail
