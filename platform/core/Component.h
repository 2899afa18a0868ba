#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"

namespace cv {

class Collider;
struct Collision;
class Task;
struct TaskRecord;
struct ClassInfo;

// Handle to a running timed task, for stopping it early.
struct TaskHandle {
    std::weak_ptr<TaskRecord> record;
    bool running() const;
    void Stop();
};

// Base of every behaviour. The engine calls the lifecycle work; fields are
// public, as the scene editor sees them.
class Component : public Object {
public:
    Component() = default;
    Component(const Component& o) : Object(o), enabled_(o.enabled_) {}
    Component& operator=(const Component&) { return *this; }
    ~Component() override;

    GameObject* gameObject() const { return owner_; }
    Transform& transform() const { return owner_->transform(); }
    const std::string& name() const { return owner_->name; }
    const std::string& tag() const { return owner_->tag; }
    bool CompareTag(const std::string& t) const { return owner_->tag == t; }
    template <class T>
    T* GetComponent() const { return owner_->GetComponent<T>(); }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const { return enabled_ && owner_ && owner_->activeInHierarchy() && alive(); }

    // Lifecycle work, called by the frame loop.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(Collision& /*collision*/) {}

    // Timed tasks run on this component; they end when its object is
    // destroyed or deactivated.
    TaskHandle StartTask(Task task);
    void StopAllTasks();

    // Scheduled calls on scaled time, by bound operation name or as a function.
    void Invoke(const std::string& operation, float delay);
    void InvokeRepeating(const std::string& operation, float delay, float rate);
    void Invoke(std::function<void()> fn, float delay, const std::string& label = {});
    void InvokeRepeating(std::function<void()> fn, float delay, float rate, const std::string& label = {});
    void CancelInvoke();
    void CancelInvoke(const std::string& operationOrLabel);
    bool IsInvoking(const std::string& operationOrLabel) const;
    bool IsInvoking() const;

    // The registered class of this component (nullptr when unregistered).
    const ClassInfo* classInfo() const;
    std::string className() const;

private:
    friend class Engine;
    friend class GameObject;
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enableCalled_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyed_ = false;
    size_t compSlot_ = 0;
    std::vector<std::weak_ptr<TaskRecord>> tasks_;
};

// ------------------------------------------------ GameObject's templates

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && c->alive()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && c->alive()) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
        if (auto* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && !isTemplate_) return nullptr;
    if (auto* c = GetComponent<T>()) return c;
    for (Transform* ch : transform_.children())
        if (auto* c = ch->gameObject()->GetComponentInChildren<T>(includeInactive)) return c;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    collectInChildren<T>(out, includeInactive);
    return out;
}

template <class T>
void GameObject::collectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && !isTemplate_) return;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && c->alive()) out.push_back(t);
    for (Transform* ch : transform_.children()) ch->gameObject()->collectInChildren<T>(out, includeInactive);
}

}  // namespace cv
