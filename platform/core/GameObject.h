#pragma once
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Transform.h"

namespace cv {

class Component;
class Scene;

// A scene object: name, tag, layer, active flag, transform and components.
// Objects are created through the engine (Engine::CreateObject, Instantiate,
// templates) and owned by their scene.
class GameObject : public Object {
public:
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject() override;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool value);
    bool CompareTag(const std::string& t) const { return tag == t; }
    Scene* scene() const { return scene_; }
    bool isTemplate() const { return isTemplate_; }

    // Components. Adding to an active object outside a scene build calls its
    // creation and enable work at once.
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    Component* AddComponent(std::unique_ptr<Component> c);
    Component* AddComponentByName(const std::string& className);  // nullptr when unknown

    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    // This object first, then its parents.
    template <class T>
    T* GetComponentInParent() const;
    // This object first, then its children depth first; inactive children only
    // when asked.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Scene-wide look-ups over the loaded scenes (active objects only).
    static GameObject* Find(const std::string& name);
    static GameObject* FindWithTag(const std::string& tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);

private:
    friend class Engine;
    friend class Scene;
    friend class Transform;
    friend class Component;
    GameObject();

    template <class T>
    void collectInChildren(std::vector<T*>& out, bool includeInactive) const;
    void refreshActive(bool parentActive);
    void onParentChanged();

    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
    Scene* scene_ = nullptr;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool isTemplate_ = false;
    bool pendingDestroy_ = false;
    bool inBatch_ = false;
    size_t sceneSlot_ = 0;
};

using ObjectRef = Ref<GameObject>;

}  // namespace cv

// The component templates above are defined after Component.
#include "platform/core/Component.h"
