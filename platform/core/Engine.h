#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/FrameProfiler.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Task.h"

namespace cv {

// A subsystem hooked into the frame (physics, media, input). Each is called at
// its place in the frame; see Engine::Tick.
class EngineModule {
public:
    virtual ~EngineModule() = default;
    virtual void BeginFrame() {}              // before the fixed steps: input
    virtual void FixedStep(float /*dt*/) {}   // the physics step
    virtual void DispatchContacts() {}        // contact reports of that step
    virtual void Render() {}                  // drawing
    virtual void EndFrame() {}                // after end-of-frame tasks
    virtual void OnComponentDestroyed(Component&) {}
    virtual void OnObjectDestroyed(GameObject&) {}
    // Where the frame profiler counts this module's time.
    virtual Subsystem subsystem() const { return Subsystem::Other; }
};

struct EngineConfig {
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;  // caps the fixed steps of one frame
    bool headless = true;
    uint64_t seed = 0;
};

// Names of the 32 layers; index 0 is "Default".
class Layers {
public:
    static int NameToLayer(const std::string& name);  // -1 when unnamed
    static std::string LayerToName(int layer);
    static void SetName(int layer, const std::string& name);
    static uint32_t GetMask(std::initializer_list<std::string> names);
    static constexpr uint32_t kAll = 0xFFFFFFFFu;
};

class Engine {
public:
    explicit Engine(const EngineConfig& cfg = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine the game code talks to; set by the constructor.
    static Engine& Get();
    static bool Exists();

    // One frame of dt real seconds (see the frame order in the design notes).
    void Tick(float dt);
    // Run frames of dt until the scaled game time has advanced by seconds.
    void RunFor(float seconds, float dt);
    void RunFrames(int frames, float dt);

    const EngineConfig& config() const { return cfg_; }
    bool headless() const { return cfg_.headless; }

    // Modules, called in the order added.
    template <class T>
    T* AddModule(std::unique_ptr<T> m) {
        T* raw = m.get();
        modules_.push_back(std::move(m));
        return raw;
    }
    template <class T>
    T* GetModule() const {
        for (auto& m : modules_)
            if (auto* t = dynamic_cast<T*>(m.get())) return t;
        return nullptr;
    }

    // Objects. Creation outside a scene build awakens at once.
    GameObject* CreateObject(const std::string& name, Transform* parent = nullptr);
    // An object of the template store: never awakened, kept across loads,
    // copied by Instantiate.
    GameObject* CreateTemplate(const std::string& name, Transform* parent = nullptr);
    GameObject* FindTemplate(const std::string& name) const;
    GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr);
    GameObject* Instantiate(const GameObject* original, const Vec3& position, const Quat& rotation,
                            Transform* parent = nullptr);
    // Destroyed at the end of the frame (or after delay seconds of scaled time).
    void Destroy(GameObject* obj, float delay = 0.0f);
    void Destroy(Component* comp);
    void DestroyImmediate(GameObject* obj);
    // A component that has not run any creation work yet, gone at once (a
    // refused level's additions to objects that stay).
    void DestroyImmediate(Component* comp);
    void DontDestroyOnLoad(GameObject* obj);

    // While building (a scene, a copy) creation work is held back and run in
    // creation order when the outermost build ends.
    void BeginBuild();
    void EndBuild();

    // Scenes.
    void RegisterScene(int buildIndex, const std::string& name, Scenes::Builder build,
                       std::function<bool()> prepare);
    bool IsSceneRegistered(int buildIndex) const { return sceneDefs_.count(buildIndex) != 0; }
    void LoadScene(int buildIndex);
    std::shared_ptr<SceneLoad> LoadSceneAsync(int buildIndex, bool allowActivation);
    // Replace the running scene now (start-up); not from inside a frame.
    bool LoadSceneNow(int buildIndex);
    Scene* activeScene() const { return active_.get(); }
    Scene& persistentScene() { return persistent_; }
    int sceneCount() const { return static_cast<int>(sceneDefs_.size()); }

    // Look-ups.
    template <class F>
    void forEachObject(F&& f, bool includeTemplates = false) const {
        if (active_) active_->forEachObject(f);
        persistent_.forEachObject(f);
        if (includeTemplates) templates_.forEachObject(f);
    }
    // The first live component of a registered class, active ones first.
    Component* FindComponentByClass(const std::string& className) const;
    template <class T>
    T* FindObjectOfType() const {
        T* found = nullptr;
        forEachObject([&](GameObject* o) {
            if (!found && o->activeInHierarchy())
                if (auto* t = o->GetComponent<T>()) found = t;
        });
        return found;
    }

    // Tasks and scheduled calls.
    TaskHandle StartTask(Component& owner, Task task);
    void StopTasks(Component& owner);
    size_t runningTaskCount() const;
    struct ScheduledCall {
        Ref<Component> owner;
        std::string label;
        std::function<void()> fn;
        double next = 0;
        double rate = -1;  // < 0: once
        bool cancelled = false;
    };
    void Schedule(Component& owner, std::function<void()> fn, float delay, float rate, const std::string& label);
    void CancelScheduled(const Component& owner, const std::string* label);
    bool IsScheduled(const Component& owner, const std::string* label) const;

    // Time state (read through Time).
    struct Clock {
        double time = 0, unscaledTime = 0, fixedTime = 0, realtimeSinceStart = 0;
        float deltaTime = 0, unscaledDeltaTime = 0, fixedDeltaTime = 0.02f, timeScale = 1;
        float maximumDeltaTime = 1.0f / 3.0f;
        double accumulator = 0;
        long long frameCount = 0;
        bool inFixed = false;
    } clock;

    // Application state.
    bool quitRequested = false;
    int exitCode = 0;  // the process's exit code once quit is requested
    int targetFrameRate = -1;
    int sleepTimeout = -2;  // -1: never sleep, -2: system setting
    std::string dataDir;
    std::array<std::string, 32> layerNames;

    bool inEndOfFramePhase() const { return inEndOfFramePhase_; }
    void moveToScene(GameObject& root, Scene& to);

    // Where the frames' time goes (the F3 overlay, --profile, benchmarks).
    FrameProfiler profiler;

    // For tests and diagnostics.
    size_t componentCount() const;
    // Components the frame loop walks in a phase (0 FixedUpdate, 1 Update,
    // 2 LateUpdate), live or not yet compacted away.
    size_t phaseListSize(int phase) const { return phaseLists_[static_cast<size_t>(phase)].size(); }
    std::function<void(const std::string&)> onFrameEnd;  // unused by game code

private:
    friend class GameObject;
    friend class Component;

    GameObject* newObject(const std::string& name, Transform* parent, Scene& into, bool isTemplate);
    GameObject* copyTree(const GameObject* src, Transform* parent, Scene& into, bool asTemplate,
                         std::unordered_map<const Object*, Object*>& map);
    void adoptComponent(GameObject& go, Component* c);
    void awakeComponent(Component& c);
    void activateObject(GameObject& go);    // object became active in hierarchy
    void deactivateObject(GameObject& go);  // object became inactive in hierarchy
    void enableComponent(Component& c);
    void disableComponent(Component& c);
    void runPendingStarts();
    void runTasks(bool endOfFrame);
    void runScheduled();
    void processDestroys();
    void processSceneChange();
    void destroyObjectNow(GameObject* go, bool notifyParent);
    void destroyComponentNow(Component* c);
    void compactComponents();
    void resumeTask(TaskRecord* rec);
    Scene& sceneFor(Transform* parent);
    void removeFromScene(GameObject* go);
    void buildScene(int index);

    // Walks the components that override one phase, in creation order; those
    // created during the walk wait for the next one.
    template <class F>
    void forEachInPhase(int phase, F&& f) {
        const std::vector<Component*>& list = phaseLists_[phase];
        const size_t n = list.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = list[i];
            if (c && c->started_ && c->enabled_ && c->owner_->activeInHierarchy_) f(c);
        }
    }
    void enlistPhases(Component& c);
    void delistPhases(Component& c);

    EngineConfig cfg_;
    std::vector<std::unique_ptr<EngineModule>> modules_;
    std::vector<Component*> comps_;  // awakened, in creation order; nullptr holes compacted per frame
    // Per phase (FixedUpdate, Update, LateUpdate), the awakened components
    // whose class overrides it, in creation order, holes compacted likewise.
    std::array<std::vector<Component*>, 3> phaseLists_;
    bool compsDirty_ = false;
    std::vector<Ref<Component>> pendingStart_;
    std::vector<std::shared_ptr<TaskRecord>> tasks_;
    std::vector<std::shared_ptr<ScheduledCall>> scheduled_;
    std::vector<Ref<GameObject>> pendingDestroyObjects_;
    std::vector<Ref<Component>> pendingDestroyComponents_;
    struct DelayedDestroy { Ref<GameObject> obj; double at; };
    std::vector<DelayedDestroy> delayedDestroys_;
    int buildDepth_ = 0;
    std::vector<Ref<GameObject>> buildQueue_;
    // Components added during a build to objects already live: their
    // creation work waits for the build's end like everything else built.
    std::vector<Ref<Component>> buildAdoptions_;
    bool inFrame_ = false;
    bool inEndOfFramePhase_ = false;

    struct SceneDef { std::string name; Scenes::Builder build; std::function<bool()> prepare; };
    std::map<int, SceneDef> sceneDefs_;
    std::unique_ptr<Scene> active_;
    Scene persistent_;
    Scene templates_;
    std::optional<int> pendingLoad_;
    std::shared_ptr<SceneLoad> pendingAsync_;
};

// Shorthands for game code.
GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr);
GameObject* Instantiate(const GameObject* original, const Vec3& position, const Quat& rotation,
                        Transform* parent = nullptr);
void Destroy(GameObject* obj, float delay = 0.0f);
void Destroy(Component* comp);
void DontDestroyOnLoad(GameObject* obj);

}  // namespace cv
