#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace cv {

class GameObject;

// Position, rotation and scale of a scene object in its parent's space.
// Y is up, +Z forward; Euler angles are degrees.
class Transform {
public:
    GameObject* gameObject() const { return owner_; }
    Transform* parent() const { return parent_; }
    Transform* root();
    const std::vector<Transform*>& children() const { return children_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int i) const;
    Transform* Find(const std::string& childName) const;  // direct child by name; "a/b" walks down
    // Parent to p (nullptr = scene root). With worldPositionStays the world
    // pose is kept, else the local one.
    void SetParent(Transform* p, bool worldPositionStays = true);
    bool IsChildOf(const Transform* other) const;  // true for itself too
    int GetSiblingIndex() const;

    const Vec3& localPosition() const { return localPos_; }
    const Quat& localRotation() const { return localRot_; }
    const Vec3& localScale() const { return localScale_; }
    void SetLocalPosition(const Vec3& p) { localPos_ = p; touch(); }
    void SetLocalRotation(const Quat& q) { localRot_ = glm::normalize(q); touch(); }
    void SetLocalScale(const Vec3& s) { localScale_ = s; touch(); }
    Vec3 localEulerAngles() const { return math::EulerAngles(localRot_); }
    void SetLocalEulerAngles(const Vec3& e) { SetLocalRotation(math::Euler(e)); }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    Vec3 eulerAngles() const { return math::EulerAngles(rotation()); }
    void SetPosition(const Vec3& p);
    void SetRotation(const Quat& q);
    void SetEulerAngles(const Vec3& e) { SetRotation(math::Euler(e)); }
    void SetPositionAndRotation(const Vec3& p, const Quat& q);

    Vec3 forward() const { return rotation() * math::kForward; }
    Vec3 right() const { return rotation() * math::kRight; }
    Vec3 up() const { return rotation() * math::kUp; }
    void SetForward(const Vec3& f) { SetRotation(math::LookRotation(f)); }

    Mat4 localToWorldMatrix() const;
    Mat4 worldToLocalMatrix() const;
    Vec3 TransformPoint(const Vec3& p) const;
    Vec3 InverseTransformPoint(const Vec3& p) const;
    Vec3 TransformDirection(const Vec3& d) const { return rotation() * d; }
    Vec3 InverseTransformDirection(const Vec3& d) const { return glm::inverse(rotation()) * d; }
    Vec3 TransformVector(const Vec3& v) const;
    Vec3 InverseTransformVector(const Vec3& v) const;

    void Translate(const Vec3& d, bool worldSpace = false);
    void Rotate(const Vec3& eulerDegrees, bool worldSpace = false);
    void RotateAround(const Vec3& point, const Vec3& axis, float degrees);
    void LookAt(const Vec3& target, const Vec3& up = math::kUp);

    // Bumped on every change of this transform or an ancestor's; the physics
    // layer compares it to spot teleports.
    uint64_t version() const;
    // This transform's own share of version(): a walk down the hierarchy
    // adds these up instead of walking up from every transform.
    uint64_t localVersion() const { return version_; }

    // A system that keeps its own copy of world poses (the renderers' grid)
    // watches the transforms it copied. A change of a watched transform, or
    // of any transform above one, puts the changed transform on the moved
    // list once, until the list is taken; nothing that does not move is ever
    // looked at. Watch and Unwatch come in pairs.
    void Watch();
    void Unwatch();
    bool watched() const { return watchSelf_ > 0; }
    // Whether this transform or one below it is watched.
    bool watchedBelow() const { return watchBelow_ > 0; }
    static const std::vector<Transform*>& Moved();
    static void ClearMoved();

    Transform() = default;
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform();

private:
    friend class GameObject;
    friend class Engine;
    void touch() {
        ++version_;
        if (watchBelow_ && !queued_) queueMoved();
    }
    void queueMoved();
    void addWatchAbove(int64_t n);

    GameObject* owner_ = nullptr;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPos_{0};
    Quat localRot_{1, 0, 0, 0};
    Vec3 localScale_{1};
    uint64_t version_ = 0;
    uint32_t watchSelf_ = 0, watchBelow_ = 0;
    bool queued_ = false;
};

}  // namespace cv
