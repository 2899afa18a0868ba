#pragma once
#include <cstddef>
#include <memory>
#include <type_traits>

namespace cv {

// Shared by an engine object and every reference to it; cleared when the
// object is destroyed (or its scene unloaded), so references read absent.
struct LifeToken {
    bool alive = true;
};

// Base of scene objects and components: something references can point at.
class Object {
public:
    Object() : life_(std::make_shared<LifeToken>()) {}
    // A copy is a new object with a life of its own.
    Object(const Object&) : life_(std::make_shared<LifeToken>()) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() { life_->alive = false; }

    bool alive() const { return life_->alive; }
    const std::shared_ptr<LifeToken>& lifeToken() const { return life_; }

protected:
    void markDead() { life_->alive = false; }

private:
    friend class Engine;
    std::shared_ptr<LifeToken> life_;
};

class Transform;
// Whose life a reference follows: an object's own, or for a transform its
// scene object's.
inline const std::shared_ptr<LifeToken>& lifeOf(const Object* o) { return o->lifeToken(); }
const std::shared_ptr<LifeToken>& lifeOf(const Transform* t);

// A reference to an engine object that reads absent (nullptr) once the object
// is gone. Live-instance references ("Instance" of a class) are of this type.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p), life_(p ? lifeOf(p) : nullptr) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : Ref(o.get()) {}

    T* get() const { return (life_ && life_->alive) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    operator T*() const { return get(); }

    Ref& operator=(T* p) { return *this = Ref(p); }
    Ref& operator=(std::nullptr_t) { ptr_ = nullptr; life_.reset(); return *this; }
    // True when set to something that has been destroyed since.
    bool expired() const { return life_ && !life_->alive; }
    // The raw pointer, alive or not; for identity only (remapping, tests).
    T* raw() const { return ptr_; }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<LifeToken> life_;
};

template <class T, class U>
bool operator==(const Ref<T>& a, const Ref<U>& b) { return a.get() == b.get(); }
template <class T, class U>
bool operator==(const Ref<T>& a, const U* b) { return a.get() == b; }
template <class T>
bool operator==(const Ref<T>& a, std::nullptr_t) { return a.get() == nullptr; }

// Class-wide handle to the live component of a class.
template <class T>
using Live = Ref<T>;

}  // namespace cv
