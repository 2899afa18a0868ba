#pragma once
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace cv {

class Collider;
class GameObject;
class Rigidbody;

// One point of a collision contact, in world space.
struct ContactPoint {
    Vec3 point{0};
    Vec3 normal{0};            // from the other collider towards this one
    float separation = 0;      // negative while penetrating
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// The report handed to OnCollisionEnter, seen from the receiving object. The
// pointers stay valid for the duration of the call only.
struct Collision {
    Collider* collider = nullptr;        // the other collider
    Rigidbody* rigidbody = nullptr;      // its body, nullptr for a static collider
    GameObject* gameObject = nullptr;    // the body's object when it has one, else the collider's
    GameObject* root = nullptr;          // top of gameObject's hierarchy
    std::string tag;                     // gameObject's tag
    int layer = 0;                       // gameObject's layer
    Vec3 relativeVelocity{0};            // this side's velocity minus the other's, just before the step
    std::vector<ContactPoint> contacts;  // at least one

    int contactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int i) const { return contacts.at(static_cast<size_t>(i)); }
};

}  // namespace cv
