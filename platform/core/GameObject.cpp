/*
 * Keeps an object's effective active state in step with its own flag, its ancestors and the
 * engine, and attaches components and finds objects by name or tag. SetActive and onParentChanged
 * both end in refreshActive, which recomputes the state, reports a change to the engine and
 * carries the result down to the children.
 */
#include "platform/core/GameObject.h"

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"

namespace cv {

GameObject::GameObject() { transform_.owner_ = this; }

GameObject::~GameObject() {
    // Children are owned by the scene, not by their parent; unlink them.
    for (Transform* c : transform_.children_) c->parent_ = nullptr;
    // The parent's list holds raw pointers, so this entry must go before the transform does.
    if (transform_.parent_) {
        auto& sib = transform_.parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &transform_), sib.end());
    }
    components_.clear();
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    activeSelf_ = value;
    const Transform* p = transform_.parent();
    // A root has no parent and counts as having an active one.
    refreshActive(p ? p->gameObject()->activeInHierarchy_ : true);
}

void GameObject::refreshActive(bool parentActive) {
    // Templates and objects awaiting destruction are inactive whatever the flags say.
    const bool now = !isTemplate_ && !pendingDestroy_ && activeSelf_ && parentActive;
    if (now != activeInHierarchy_) {
        // Stored before the engine is called, so code run by that call already reads the new
        // state. In a batch the state still changes, but the engine is not told here.
        activeInHierarchy_ = now;
        if (!inBatch_ && Engine::Exists()) {
            if (now) Engine::Get().activateObject(*this);
            else Engine::Get().deactivateObject(*this);
        }
    }
    // Indexed, with the size read afresh each pass, because the engine call may lead to changes in
    // the child list that would invalidate iterators.
    for (size_t i = 0; i < transform_.children_.size(); ++i)
        transform_.children_[i]->owner_->refreshActive(activeInHierarchy_);
}

void GameObject::onParentChanged() {
    const Transform* p = transform_.parent();
    // The scene move comes before the refresh, so any activation happens with the object already
    // handed to its parent's scene.
    if (p && !isTemplate_ && p->gameObject()->scene_ != scene_ && Engine::Exists())
        Engine::Get().moveToScene(*this, *p->gameObject()->scene_);
    refreshActive(p ? p->gameObject()->activeInHierarchy_ : true);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> c) {
    if (!c) return nullptr;
    Component* raw = c.get();
    // The owner is set and the component stored before the engine adopts it.
    raw->owner_ = this;
    components_.push_back(std::move(c));
    if (Engine::Exists()) Engine::Get().adoptComponent(*this, raw);
    return raw;
}

Component* GameObject::AddComponentByName(const std::string& className) {
    const ClassInfo* info = Registry::Find(className);
    if (!info || !info->create) {
        Log::Error("Can't add component: no component class named '" + className + "'", this);
        return nullptr;
    }
    return AddComponent(info->create());
}

GameObject* GameObject::Find(const std::string& name) {
    GameObject* found = nullptr;
    // The walk does not stop at a match; testing found keeps the first one.
    Engine::Get().forEachObject([&](GameObject* o) {
        if (!found && o->activeInHierarchy_ && o->name == name) found = o;
    });
    return found;
}

GameObject* GameObject::FindWithTag(const std::string& tag) {
    GameObject* found = nullptr;
    Engine::Get().forEachObject([&](GameObject* o) {
        if (!found && o->activeInHierarchy_ && o->tag == tag) found = o;
    });
    return found;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& tag) {
    std::vector<GameObject*> out;
    Engine::Get().forEachObject([&](GameObject* o) {
        if (o->activeInHierarchy_ && o->tag == tag) out.push_back(o);
    });
    return out;
}

}  // namespace cv
