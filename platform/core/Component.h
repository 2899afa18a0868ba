#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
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

// The per-frame phases a class does work in. The frame loop walks only the
// components that override a phase, so one that does nothing each frame
// costs nothing each frame.
enum ComponentPhase : uint8_t { kFixedUpdatePhase = 1, kUpdatePhase = 2, kLateUpdatePhase = 4, kAllPhases = 7 };

// Base of every behaviour. The engine calls the lifecycle work; fields are
// public, as the scene editor sees them.
class Component : public Object {
public:
    Component() = default;
    Component(const Component& o) : Object(o), kindTag_(o.kindTag_), enabled_(o.enabled_), phases_(o.phases_) {}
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

    // The phases T overrides, read from its declarations. A phase declared
    // private or through an overload set counts as overridden.
    template <class T>
    static constexpr uint8_t PhasesOf();
    // A component made where its class was known says which phases it needs
    // (AddComponent<T>, the registry); any other is walked in every phase.
    void SetPhases(uint8_t phases) { phases_ = phases; }
    uint8_t phases() const { return phases_; }

    // Set by the constructors of a family of classes so the frame's hot
    // loops can tell its members apart without a cast (the widgets).
    uint8_t kindTag() const { return kindTag_; }

protected:
    uint8_t kindTag_ = 0;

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
    uint8_t phases_ = kAllPhases;
    size_t compSlot_ = 0;
    size_t phaseSlot_[3] = {0, 0, 0};
    std::vector<std::weak_ptr<TaskRecord>> tasks_;
};

template <class T>
constexpr uint8_t Component::PhasesOf() {
    using Base = void (Component::*)();
    uint8_t m = 0;
    if constexpr (requires { &T::FixedUpdate; }) {
        if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), Base>) m |= kFixedUpdatePhase;
    } else {
        m |= kFixedUpdatePhase;
    }
    if constexpr (requires { &T::Update; }) {
        if constexpr (!std::is_same_v<decltype(&T::Update), Base>) m |= kUpdatePhase;
    } else {
        m |= kUpdatePhase;
    }
    if constexpr (requires { &T::LateUpdate; }) {
        if constexpr (!std::is_same_v<decltype(&T::LateUpdate), Base>) m |= kLateUpdatePhase;
    } else {
        m |= kLateUpdatePhase;
    }
    return m;
}

// ------------------------------------------------ GameObject's templates

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    c->SetPhases(Component::PhasesOf<T>());
    return static_cast<T*>(AddComponent(std::move(c)));
}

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
