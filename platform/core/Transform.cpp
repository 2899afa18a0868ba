/*
 * Computes world poses on demand by walking up the parent chain; only the local pose is stored, so
 * a change to a parent needs no update of its children. World setters convert back into the
 * parent's space and end in touch(), which bumps a version counter and, if something at or below
 * the transform is watched, queues it on one shared moved list. The watch counts must therefore
 * stay correct through reparenting. Readers take the list with Moved() and then empty it with
 * ClearMoved().
 */
#include "platform/core/Transform.h"

#include <algorithm>

#include "platform/core/GameObject.h"

namespace cv {

const std::shared_ptr<LifeToken>& lifeOf(const Transform* t) { return t->gameObject()->lifeToken(); }

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

Transform* Transform::GetChild(int i) const {
    return (i >= 0 && i < childCount()) ? children_[i] : nullptr;
}

Transform* Transform::Find(const std::string& path) const {
    const auto slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (Transform* c : children_) {
        if (c->owner_->name != head) continue;
        if (slash == std::string::npos) return c;
        // A match whose subtree lacks the rest does not end the search: for "a/b" with two
        // children named a, the second is tried when the first has no b.
        if (Transform* deeper = c->Find(path.substr(slash + 1))) return deeper;
    }
    return nullptr;
}

bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

int Transform::GetSiblingIndex() const {
    if (!parent_) return 0;
    auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
    return static_cast<int>(it - parent_->children_.begin());
}

Vec3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPos_) : localPos_;
}

Quat Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRot_ : localRot_;
}

// Multiplies scales axis by axis and ignores rotation, so under a rotated, unevenly scaled parent
// it only approximates the real world scale.
Vec3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

void Transform::SetPosition(const Vec3& p) {
    localPos_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    touch();
}

void Transform::SetRotation(const Quat& q) {
    localRot_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
    touch();
}

void Transform::SetPositionAndRotation(const Vec3& p, const Quat& q) {
    SetPosition(p);
    SetRotation(q);
}

Mat4 Transform::localToWorldMatrix() const {
    Mat4 m = glm::translate(Mat4(1), localPos_) * glm::mat4_cast(localRot_) * glm::scale(Mat4(1), localScale_);
    return parent_ ? parent_->localToWorldMatrix() * m : m;
}

Mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vec3 Transform::TransformPoint(const Vec3& p) const {
    Vec3 local = localPos_ + localRot_ * (localScale_ * p);
    return parent_ ? parent_->TransformPoint(local) : local;
}

Vec3 Transform::InverseTransformPoint(const Vec3& p) const {
    Vec3 inParent = parent_ ? parent_->InverseTransformPoint(p) : p;
    Vec3 v = glm::inverse(localRot_) * (inParent - localPos_);
    // A zero scale cannot be undone; that axis gives 0 instead of a division by zero.
    return {localScale_.x != 0 ? v.x / localScale_.x : 0, localScale_.y != 0 ? v.y / localScale_.y : 0,
            localScale_.z != 0 ? v.z / localScale_.z : 0};
}

Vec3 Transform::TransformVector(const Vec3& v) const {
    Vec3 local = localRot_ * (localScale_ * v);
    return parent_ ? parent_->TransformVector(local) : local;
}

Vec3 Transform::InverseTransformVector(const Vec3& v) const {
    Vec3 inParent = parent_ ? parent_->InverseTransformVector(v) : v;
    Vec3 r = glm::inverse(localRot_) * inParent;
    return {localScale_.x != 0 ? r.x / localScale_.x : 0, localScale_.y != 0 ? r.y / localScale_.y : 0,
            localScale_.z != 0 ? r.z / localScale_.z : 0};
}

void Transform::Translate(const Vec3& d, bool worldSpace) {
    SetPosition(position() + (worldSpace ? d : TransformDirection(d)));
}

void Transform::Rotate(const Vec3& e, bool worldSpace) {
    const Quat q = math::Euler(e);
    // On the left q turns about world axes, on the right about the transform's own.
    if (worldSpace) SetRotation(q * rotation());
    else SetLocalRotation(localRot_ * q);
}

void Transform::RotateAround(const Vec3& point, const Vec3& axis, float degrees) {
    const Quat q = math::AngleAxis(degrees, axis);
    SetPosition(point + q * (position() - point));
    SetRotation(q * rotation());
}

void Transform::LookAt(const Vec3& target, const Vec3& up) {
    const Vec3 d = target - position();
    // A target practically at the position gives no direction, so the rotation is kept.
    if (glm::dot(d, d) > 1e-12f) SetRotation(math::LookRotation(d, up));
}

uint64_t Transform::version() const {
    // The sum changes whenever one counter in the chain goes up, so comparing one number covers
    // every ancestor.
    uint64_t v = version_;
    for (const Transform* t = parent_; t; t = t->parent_) v += t->version_;
    return v;
}

namespace {
std::vector<Transform*>& movedList() {
    static std::vector<Transform*> list;
    return list;
}
}  // namespace

Transform::~Transform() {
    // The entry is nulled rather than erased, so readers of Moved() must skip null pointers.
    if (queued_) std::replace(movedList().begin(), movedList().end(), this, static_cast<Transform*>(nullptr));
}

void Transform::queueMoved() {
    queued_ = true;
    movedList().push_back(this);
}

const std::vector<Transform*>& Transform::Moved() { return movedList(); }

void Transform::ClearMoved() {
    for (Transform* t : movedList())
        if (t) t->queued_ = false;
    movedList().clear();
}

void Transform::addWatchAbove(int64_t n) {
    for (Transform* t = parent_; t; t = t->parent_) t->watchBelow_ = static_cast<uint32_t>(t->watchBelow_ + n);
}

void Transform::Watch() {
    ++watchSelf_;
    ++watchBelow_;
    addWatchAbove(1);
}

void Transform::Unwatch() {
    if (watchSelf_ == 0) return;
    --watchSelf_;
    --watchBelow_;
    addWatchAbove(-1);
}

void Transform::SetParent(Transform* p, bool worldPositionStays) {
    if (p == parent_) return;
    if (p && p->IsChildOf(this)) return;  // would make a cycle
    // Read before the links change, because these walk the old parent chain.
    const Vec3 wp = position();
    const Quat wr = rotation();
    const Vec3 ws = lossyScale();
    // The whole subtree's watches leave the old ancestors here and join the new ones after
    // relinking: with 3 watches at or below this transform, each old ancestor loses 3 and each new
    // one gains 3.
    if (watchBelow_) addWatchAbove(-static_cast<int64_t>(watchBelow_));
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = p;
    if (p) p->children_.push_back(this);
    if (watchBelow_) addWatchAbove(watchBelow_);
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        const Vec3 ps = p ? p->lossyScale() : Vec3(1);
        // World scale 2 under a parent of scale 4 gives local scale 0.5; on a zero parent axis the
        // world value is used as it is.
        localScale_ = {ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z};
    }
    touch();
    owner_->onParentChanged();
}

}  // namespace cv
