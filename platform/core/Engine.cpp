/*
 * Holds the game world together: scenes own the objects, objects own their components, and Tick
 * moves them and the modules, tasks and scheduled calls forward by one frame. A new component is
 * awoken, enabled and queued for Start, either at once or, while a build is open, when the
 * outermost EndBuild runs. Destroy and LoadScene merely leave a request, which Tick carries out
 * after the frame's game code and drawing are done. Removal from the component lists leaves null
 * holes, because the lists may be in the middle of a walk; compactComponents closes them later.
 * Each BeginBuild needs its EndBuild, or creation work stays held back.
 */
#include "platform/core/Engine.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Notices.h"
#include "platform/core/Random.h"
#include "platform/core/Registry.h"

namespace cv {

namespace {
// Points to the engine constructed last. Get dereferences it without a check, so Exists must be
// true before Get is called.
Engine* g_engine = nullptr;
// Accumulated float frame times drift; a wait due within this is due.
constexpr double kTimeSlack = 1e-5;

// Lists a tree depth first, parents before their children: A with children B and C, where B has
// child D, gives A, B, D, C. destroyObjectNow walks this order backwards to free children first.
void collectSubtree(GameObject* go, std::vector<GameObject*>& out) {
    out.push_back(go);
    for (Transform* c : go->transform().children()) collectSubtree(c->gameObject(), out);
}
}  // namespace

Engine::Engine(const EngineConfig& cfg) : cfg_(cfg) {
    g_engine = this;
    FrameProfiler::current_ = &profiler;
    clock.fixedDeltaTime = cfg.fixedDeltaTime;
    clock.maximumDeltaTime = cfg.maximumDeltaTime;
    Random::InitState(cfg.seed);
    Notices::Clear();
    layerNames[0] = "Default";
    layerNames[1] = "TransparentFX";
    layerNames[2] = "Ignore Raycast";
    layerNames[4] = "Water";
    layerNames[5] = "UI";
    persistent_.persistent_ = true;
    persistent_.name_ = "DontDestroyOnLoad";
    templates_.name_ = "Templates";
    // sceneFor dereferences active_, so an empty scene has to exist before the first object is
    // created, even if no scene has been loaded.
    active_ = std::make_unique<Scene>();
    active_->name_ = "Untitled";
}

Engine::~Engine() {
    // Objects first: modules hold references to their components.
    auto destroyAll = [this](Scene& s) {
        while (!s.objects_.empty()) {
            // destroyObjectNow takes a whole subtree, so climb to the root first. The array is
            // read afresh on each pass because removal reorders it and OnDestroy may add objects.
            GameObject* go = s.objects_.back().get();
            while (go->transform().parent()) go = go->transform().parent()->gameObject();
            destroyObjectNow(go, true);
        }
    };
    if (active_) destroyAll(*active_);
    destroyAll(persistent_);
    destroyAll(templates_);
    tasks_.clear();
    scheduled_.clear();
    modules_.clear();
    // A later engine may have taken over the global pointer; clear it only while it still refers
    // to this one.
    if (g_engine == this) g_engine = nullptr;
    if (FrameProfiler::current_ == &profiler) FrameProfiler::current_ = nullptr;
}

Engine& Engine::Get() { return *g_engine; }
bool Engine::Exists() { return g_engine != nullptr; }

// ------------------------------------------------------------------ objects

GameObject* Engine::newObject(const std::string& name, Transform* parent, Scene& into, bool isTemplate) {
    std::unique_ptr<GameObject> go(new GameObject());
    GameObject* raw = go.get();
    raw->name = name;
    raw->scene_ = &into;
    raw->isTemplate_ = isTemplate;
    // The slot lets removeFromScene and moveToScene find the owning pointer without a search. It
    // must equal the object's index in objects_ at all times.
    raw->sceneSlot_ = into.objects_.size();
    into.objects_.push_back(std::move(go));
    if (parent) {
        raw->transform_.parent_ = parent;
        parent->children_.push_back(&raw->transform_);
    }
    // A new object counts as active by itself, so only its parent can make it inactive here.
    // Templates stay inactive, which keeps their components from being awoken.
    raw->activeInHierarchy_ = !isTemplate && (parent ? parent->gameObject()->activeInHierarchy_ : true);
    // Objects made during a build are marked and queued in creation order. While inBatch_ is set,
    // adoptComponent leaves their components alone, and EndBuild activates them.
    if (buildDepth_ > 0 && !isTemplate) {
        raw->inBatch_ = true;
        buildQueue_.push_back(raw);
    }
    return raw;
}

// A child lives in the same scene as its parent; a root goes to the active scene.
Scene& Engine::sceneFor(Transform* parent) {
    if (parent) return *parent->gameObject()->scene_;
    return *active_;
}

GameObject* Engine::CreateObject(const std::string& name, Transform* parent) {
    Scene& s = sceneFor(parent);
    // A child created under a template becomes a template too, so it isn't awoken inside the
    // template store.
    return newObject(name, parent, s, parent ? parent->gameObject()->isTemplate_ : false);
}

GameObject* Engine::CreateTemplate(const std::string& name, Transform* parent) {
    return newObject(name, parent, templates_, true);
}

GameObject* Engine::FindTemplate(const std::string& name) const {
    GameObject* found = nullptr;
    // The callback can't end the walk, so the check on found keeps the first match. Children are
    // passed over: only the root of a template can be found by name.
    templates_.forEachObject([&](GameObject* o) {
        if (!found && !o->transform().parent() && o->name == name) found = o;
    });
    return found;
}

// Copies one object with its components, then recurses into its children. The map records original
// to copy for objects and components alike, so that Instantiate can later redirect references
// inside the tree.
GameObject* Engine::copyTree(const GameObject* src, Transform* parent, Scene& into, bool asTemplate,
                             std::unordered_map<const Object*, Object*>& map) {
    GameObject* go = newObject(src->name, parent, into, asTemplate);
    go->tag = src->tag;
    go->layer = src->layer;
    go->activeSelf_ = src->activeSelf_;
    // newObject assumed the object itself was active, so this is worked out again with the copied
    // flag. A copy with activeSelf_ false under an active parent changes from true to false here,
    // before its children read it.
    go->activeInHierarchy_ = !asTemplate && go->activeSelf_ && (parent ? parent->gameObject()->activeInHierarchy_ : true);
    go->transform_.localPos_ = src->transform_.localPos_;
    go->transform_.localRot_ = src->transform_.localRot_;
    go->transform_.localScale_ = src->transform_.localScale_;
    map[src] = go;
    for (auto& c : src->components_) {
        if (!c->alive()) continue;
        const ClassInfo* info = c->classInfo();
        // A component that can't be cloned is logged and left out, and the rest of the tree is
        // still copied.
        if (!info || !info->clone) {
            Log::Error("Can't copy component " + c->className() + ": its class is not registered as copyable", src);
            continue;
        }
        auto copy = info->clone(*c);
        map[c.get()] = copy.get();
        go->AddComponent(std::move(copy));
    }
    // Copy the child list first: copying into the same parent must not see its own copies.
    std::vector<Transform*> kids = src->transform_.children_;
    for (Transform* ch : kids) copyTree(ch->gameObject(), &go->transform_, into, asTemplate, map);
    return go;
}

GameObject* Engine::Instantiate(const GameObject* original, Transform* parent) {
    if (!original || !original->alive()) {
        Log::Error("The object you want to instantiate is null.");
        return nullptr;
    }
    // Holds creation work back until the references are redirected and the pose is set; otherwise
    // Awake could see pointers into the original.
    BeginBuild();
    std::unordered_map<const Object*, Object*> map;
    GameObject* root = copyTree(original, parent, sceneFor(parent), false, map);
    root->name = original->name + "(Clone)";
    // Gives null for anything outside the copied tree, which lets remapReferences tell inner
    // references from outer ones.
    const RemapFn remap = [&map](Object* o) -> Object* {
        auto it = map.find(o);
        return it == map.end() ? nullptr : it->second;
    };
    // Runs after the whole tree is copied, because a component may refer to an object that is
    // copied later than itself.
    for (auto& [from, to] : map)
        if (auto* c = dynamic_cast<Component*>(to))
            if (const ClassInfo* info = c->classInfo()) info->remapReferences(*c, remap);
    if (!parent) {
        // A top-level copy keeps the original's world pose.
        root->transform_.localPos_ = original->transform_.position();
        root->transform_.localRot_ = original->transform_.rotation();
        root->transform_.localScale_ = original->transform_.lossyScale();
    }
    // If this is the outermost build, Awake and OnEnable of the copy run here, before the caller
    // receives it. Inside another build they wait for that one to end.
    EndBuild();
    return root;
}

GameObject* Engine::Instantiate(const GameObject* original, const Vec3& position, const Quat& rotation,
                                Transform* parent) {
    if (!original || !original->alive()) {
        Log::Error("The object you want to instantiate is null.");
        return nullptr;
    }
    // Place the copy before its creation work runs, as a scene editor would.
    BeginBuild();
    // The inner call takes the depth from 1 to 2 and back to 1, so its EndBuild runs nothing.
    // Creation work starts at the EndBuild below, once the given pose is in place.
    GameObject* root = Instantiate(original, parent);
    if (root) root->transform_.SetPositionAndRotation(position, rotation);
    EndBuild();
    return root;
}

// Decides when a newly added component gets its creation work. Templates and batched objects do
// nothing here, a live object during a build queues it, and a live object otherwise runs it at
// once. On an inactive object it waits for activateObject.
void Engine::adoptComponent(GameObject& go, Component* c) {
    if (go.isTemplate_ || go.inBatch_) return;
    if (go.activeInHierarchy_ && buildDepth_ > 0) {
        buildAdoptions_.emplace_back(c);
        return;
    }
    if (go.activeInHierarchy_) {
        awakeComponent(*c);
        // Awake is game code and may have disabled or already enabled the component or deactivated
        // its object, so each condition is tested after it.
        if (c->alive() && c->enabled_ && go.activeInHierarchy_ && !c->enableCalled_) enableComponent(*c);
    }
}

void Engine::awakeComponent(Component& c) {
    if (c.awoken_) return;
    // Set before Awake runs, so an activation triggered from inside Awake doesn't awake the
    // component a second time.
    c.awoken_ = true;
    c.compSlot_ = comps_.size();
    comps_.push_back(&c);
    enlistPhases(c);
    c.Awake();
}

// Bit p of phases_ enlists the component in phase p. With phases_ equal to 5 (binary 101) it joins
// lists 0 and 2, for FixedUpdate and LateUpdate, and is not visited for Update.
void Engine::enlistPhases(Component& c) {
    for (int p = 0; p < 3; ++p)
        if (c.phases_ & (1u << p)) {
            c.phaseSlot_[p] = phaseLists_[p].size();
            phaseLists_[p].push_back(&c);
        }
}

// Leaves a hole instead of erasing, so a walk in forEachInPhase keeps its indices. The caller must
// set compsDirty_, or the holes are not closed.
void Engine::delistPhases(Component& c) {
    for (int p = 0; p < 3; ++p) {
        auto& list = phaseLists_[p];
        if ((c.phases_ & (1u << p)) && c.phaseSlot_[p] < list.size() && list[c.phaseSlot_[p]] == &c)
            list[c.phaseSlot_[p]] = nullptr;
    }
}

void Engine::enableComponent(Component& c) {
    if (c.enableCalled_ || c.destroyed_) return;
    if (!c.awoken_) awakeComponent(c);
    // awakeComponent may just have run game code that disabled the component or deactivated its
    // object, so the state is checked again before OnEnable.
    if (!c.alive() || !c.enabled_ || !c.owner_->activeInHierarchy_) return;
    c.enableCalled_ = true;
    c.OnEnable();
    // Start is queued here and run by runPendingStarts. startQueued_ prevents a second entry when
    // a component is switched off and on again before its Start has run.
    if (!c.started_ && !c.startQueued_) {
        c.startQueued_ = true;
        pendingStart_.push_back(&c);
    }
}

void Engine::disableComponent(Component& c) {
    // enableCalled_ pairs the two calls: OnDisable runs only after an OnEnable. It is cleared
    // before the call, so a nested disable does nothing.
    if (!c.enableCalled_) return;
    c.enableCalled_ = false;
    c.OnDisable();
}

void Engine::activateObject(GameObject& go) {
    // Walks by index and rereads the size, because Awake and OnEnable may add components and move
    // the vector's storage. Only this object's own components are handled, not those of its
    // children.
    for (size_t i = 0; i < go.components_.size(); ++i) {
        Component* c = go.components_[i].get();
        if (!go.activeInHierarchy_) return;  // creation work deactivated it again
        if (!c->alive() || c->destroyed_) continue;
        if (!c->awoken_) awakeComponent(*c);
        if (c->alive() && c->enabled_) enableComponent(*c);
    }
}

void Engine::deactivateObject(GameObject& go) {
    for (size_t i = 0; i < go.components_.size(); ++i) {
        Component* c = go.components_[i].get();
        // Tasks stop for good when their object is deactivated and don't continue when it becomes
        // active again. Scheduled calls are left in place and keep running.
        StopTasks(*c);
        disableComponent(*c);
    }
}

void Engine::BeginBuild() { ++buildDepth_; }

void Engine::EndBuild() {
    // Only the outermost build does the work: with two builds open, the first EndBuild lowers the
    // depth to 1 and returns.
    if (--buildDepth_ > 0) return;
    // Creation work may build more; those join the queue and run in turn.
    for (size_t i = 0; i < buildQueue_.size(); ++i) {
        GameObject* go = buildQueue_[i].get();
        if (!go) continue;
        // Cleared before activation, so that a component added by the object's own Awake is
        // adopted at once instead of being ignored. An inactive object also leaves the batch here
        // and waits for its activation.
        go->inBatch_ = false;
        if (go->activeInHierarchy_ && !go->pendingDestroy_) activateObject(*go);
    }
    buildQueue_.clear();
    // Additions to live objects come after the queued objects. Entries that were awoken meanwhile,
    // or whose object is gone or being destroyed, are skipped.
    for (size_t i = 0; i < buildAdoptions_.size(); ++i) {
        Component* c = buildAdoptions_[i].get();
        if (!c || c->awoken_ || !c->owner_ || c->owner_->pendingDestroy_) continue;
        adoptComponent(*c->owner_, c);
    }
    buildAdoptions_.clear();
}

void Engine::Destroy(GameObject* obj, float delay) {
    if (!obj || !obj->alive()) return;
    if (delay > 0) {
        // The deadline is in scaled time, so it doesn't approach while timeScale is 0.
        // Destroy(obj, 2) at time 10 falls due in the first frame that ends at about time 12.
        delayedDestroys_.push_back({obj, clock.time + delay});
        return;
    }
    if (obj->pendingDestroy_) return;
    // Calling this twice in one frame queues the object twice; processDestroys skips the second
    // entry because its Ref has become empty.
    pendingDestroyObjects_.push_back(obj);
}

void Engine::Destroy(Component* comp) {
    if (!comp || !comp->alive()) return;
    pendingDestroyComponents_.push_back(comp);
}

void Engine::DestroyImmediate(GameObject* obj) {
    if (obj && obj->alive()) destroyObjectNow(obj, true);
}

void Engine::DestroyImmediate(Component* comp) { destroyComponentNow(comp); }

void Engine::DontDestroyOnLoad(GameObject* obj) {
    if (!obj || !obj->alive() || obj->isTemplate_) return;
    // A child moved alone would end up in a different scene from its parent, against the rule that
    // sceneFor keeps.
    if (obj->transform().parent()) {
        Log::Warning("DontDestroyOnLoad only works for root objects", obj);
        return;
    }
    moveToScene(*obj, persistent_);
}

void Engine::moveToScene(GameObject& root, Scene& to) {
    std::vector<GameObject*> sub;
    collectSubtree(&root, sub);
    // Each object leaves its old array by letting the last one fill its slot: taking B out of A,
    // B, C, D gives A, D, C, and D's sceneSlot_ becomes 1. Only the owning pointers move, so raw
    // GameObject pointers stay valid, but the order within the scene is not kept.
    for (GameObject* go : sub) {
        Scene& from = *go->scene_;
        if (&from == &to) continue;
        const size_t slot = go->sceneSlot_;
        std::unique_ptr<GameObject> owned = std::move(from.objects_[slot]);
        if (slot + 1 != from.objects_.size()) {
            from.objects_[slot] = std::move(from.objects_.back());
            from.objects_[slot]->sceneSlot_ = slot;
        }
        from.objects_.pop_back();
        go->scene_ = &to;
        go->sceneSlot_ = to.objects_.size();
        to.objects_.push_back(std::move(owned));
    }
}

void Engine::removeFromScene(GameObject* go) {
    Scene& from = *go->scene_;
    const size_t slot = go->sceneSlot_;
    std::unique_ptr<GameObject> owned = std::move(from.objects_[slot]);
    // When the object is itself the last, its pointer has already been moved out; without this
    // test the next lines would dereference null.
    if (slot + 1 != from.objects_.size()) {
        from.objects_[slot] = std::move(from.objects_.back());
        from.objects_[slot]->sceneSlot_ = slot;
    }
    from.objects_.pop_back();
    // Frees the object after the array and slots are consistent again. The caller's pointer is
    // dangling from here on.
    owned.reset();
}

void Engine::destroyComponentNow(Component* c) {
    if (!c || !c->alive()) return;
    GameObject* go = c->owner_;
    StopTasks(*c);
    CancelScheduled(*c, nullptr);
    disableComponent(*c);
    // Only awoken components get OnDestroy. The flag is set before the call, so that a nested
    // destroy can't run it twice.
    if (c->awoken_ && !c->destroyed_) {
        c->destroyed_ = true;
        c->OnDestroy();
    }
    c->destroyed_ = true;
    // Modules are told while the component still exists, so they can drop their references before
    // it is freed below.
    for (auto& m : modules_) m->OnComponentDestroyed(*c);
    c->markDead();
    if (c->awoken_ && c->compSlot_ < comps_.size() && comps_[c->compSlot_] == c) {
        // The slot is emptied, not erased, so the slots of the other components stay correct until
        // compaction.
        comps_[c->compSlot_] = nullptr;
        delistPhases(*c);
        compsDirty_ = true;
    }
    auto& list = go->components_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == c) {
            // Frees the component and invalidates the iterator, so the loop must end here.
            list.erase(it);
            break;
        }
}

// Works in passes over the whole subtree: disable everything, run every OnDestroy, mark everything
// dead, then free. An OnDestroy can therefore still reach the other objects of the tree, since
// none of them is dead yet.
void Engine::destroyObjectNow(GameObject* root, bool /*notifyParent*/) {
    if (!root || !root->alive()) return;
    std::vector<GameObject*> sub;
    collectSubtree(root, sub);
    std::vector<Ref<GameObject>> refs(sub.begin(), sub.end());
    // Marked across the whole tree before any game code runs, so Destroy calls made by callbacks
    // on these objects are ignored.
    for (GameObject* go : sub) go->pendingDestroy_ = true;
    for (GameObject* go : sub) {
        for (auto& c : go->components_) {
            StopTasks(*c);
            CancelScheduled(*c, nullptr);
            disableComponent(*c);
        }
        go->activeInHierarchy_ = false;
    }
    for (GameObject* go : sub)
        for (size_t i = 0; i < go->components_.size(); ++i) {
            Component* c = go->components_[i].get();
            if (c->awoken_ && !c->destroyed_) {
                c->destroyed_ = true;
                c->OnDestroy();
            }
            c->destroyed_ = true;
        }
    for (GameObject* go : sub) {
        for (auto& c : go->components_) {
            for (auto& m : modules_) m->OnComponentDestroyed(*c);
            c->markDead();
            if (c->awoken_ && c->compSlot_ < comps_.size() && comps_[c->compSlot_] == c.get()) {
                comps_[c->compSlot_] = nullptr;
                delistPhases(*c);
                compsDirty_ = true;
            }
        }
        for (auto& m : modules_) m->OnObjectDestroyed(*go);
        go->markDead();
    }
    // The parent survives, so it must forget this child, or its list would keep a pointer to freed
    // memory.
    if (Transform* p = root->transform_.parent_) {
        auto& sib = p->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &root->transform_), sib.end());
        root->transform_.parent_ = nullptr;
    }
    // Backwards means children before parents: for A with children B and C, the order is C, B, A.
    // The links are cleared first, so no transform in the tree points to one already freed.
    for (auto it = sub.rbegin(); it != sub.rend(); ++it) {
        GameObject* go = *it;
        go->transform_.children_.clear();
        go->transform_.parent_ = nullptr;
        removeFromScene(go);
    }
}

void Engine::processDestroys() {
    if (!delayedDestroys_.empty()) {
        for (auto& d : delayedDestroys_)
            if (d.obj && clock.time + kTimeSlack >= d.at) {
                // Objects whose delay has run out join the ordinary queue and are destroyed in
                // this same call.
                pendingDestroyObjects_.push_back(d.obj);
                d.obj = nullptr;
            }
        std::erase_if(delayedDestroys_, [](const DelayedDestroy& d) { return !d.obj; });
    }
    // Destruction work may ask for more destruction; keep going until quiet.
    for (int guard = 0; guard < 16 && (!pendingDestroyComponents_.empty() || !pendingDestroyObjects_.empty()); ++guard) {
        // Takes the queue away before walking it, so requests made by OnDestroy go into a fresh
        // one for the next round. After 16 rounds, whatever is left stays queued for the next
        // frame.
        auto comps = std::move(pendingDestroyComponents_);
        pendingDestroyComponents_.clear();
        for (auto& c : comps)
            if (c) destroyComponentNow(c.get());
        auto objs = std::move(pendingDestroyObjects_);
        pendingDestroyObjects_.clear();
        for (auto& o : objs)
            if (o) destroyObjectNow(o.get(), true);
    }
}

void Engine::compactComponents() {
    if (!compsDirty_) return;
    size_t w = 0;
    // Closes the holes and keeps creation order: A, null, C becomes A, C, with C's slot going from
    // 2 to 1. Slots must be rewritten together with the entries, since destroyComponentNow finds a
    // component by its slot. This must not run during a forEachInPhase walk.
    for (size_t r = 0; r < comps_.size(); ++r)
        if (Component* c = comps_[r]) {
            c->compSlot_ = w;
            comps_[w++] = c;
        }
    comps_.resize(w);
    for (int p = 0; p < 3; ++p) {
        auto& list = phaseLists_[p];
        size_t k = 0;
        for (size_t r = 0; r < list.size(); ++r)
            if (Component* c = list[r]) {
                c->phaseSlot_[p] = k;
                list[k++] = c;
            }
        list.resize(k);
    }
    compsDirty_ = false;
}

size_t Engine::componentCount() const {
    size_t n = 0;
    for (Component* c : comps_)
        if (c) ++n;
    return n;
}

Component* Engine::FindComponentByClass(const std::string& className) const {
    Component* inactive = nullptr;
    Component* found = nullptr;
    forEachObject([&](GameObject* o) {
        if (found) return;
        for (auto& c : o->components()) {
            if (!c->alive()) continue;
            const ClassInfo* info = c->classInfo();
            if (!info || info->name != className) continue;
            // The first active match wins, while the first inactive one is remembered as a
            // fallback for when the walk finds none active.
            if (c->isActiveAndEnabled()) {
                found = c.get();
                return;
            }
            if (!inactive) inactive = c.get();
        }
    });
    return found ? found : inactive;
}

// ------------------------------------------------------------------- tasks

TaskHandle Engine::StartTask(Component& owner, Task task) {
    if (!task.valid()) return {};
    if (!owner.owner_ || !owner.owner_->activeInHierarchy_ || !owner.alive()) {
        Log::Error("Coroutine couldn't be started because the game object '" +
                       (owner.owner_ ? owner.owner_->name : std::string()) + "' is inactive!",
                   owner.owner_);
        return {};
    }
    auto rec = std::make_shared<TaskRecord>();
    auto h = task.release();
    h.promise().record = rec.get();
    // resumeTask resumes current but tests root to see whether the task has ended, so the two are
    // kept apart.
    rec->root = h;
    rec->current = h;
    rec->owner = &owner;
    tasks_.push_back(rec);
    // The owner holds weak pointers, and those of finished tasks expire. Clearing them out now and
    // then keeps the list short for a component that starts many brief tasks.
    if (owner.tasks_.size() > 8)
        std::erase_if(owner.tasks_, [](const std::weak_ptr<TaskRecord>& w) { return w.expired(); });
    owner.tasks_.push_back(rec);
    resumeTask(rec.get());  // runs up to its first wait, as a direct call would
    return TaskHandle{rec};
}

void Engine::StopTasks(Component& owner) {
    for (auto& w : owner.tasks_)
        if (auto r = w.lock()) r->stopped = true;
    owner.tasks_.clear();
}

size_t Engine::runningTaskCount() const {
    size_t n = 0;
    for (auto& r : tasks_)
        if (!r->finished && !r->stopped) ++n;
    return n;
}

void Engine::resumeTask(TaskRecord* rec) {
    // Reset before resuming, so that an old wait doesn't carry over. A task that suspends with
    // None is ready on the next frame.
    rec->wait = WaitKind::None;
    rec->running = true;
    rec->current.resume();
    rec->running = false;
    if (rec->root.done()) rec->finished = true;
}

void Engine::runTasks(bool endOfFrame) {
    inEndOfFramePhase_ = endOfFrame;
    const long long frame = clock.frameCount;
    // The count is fixed up front: a task started during this pass has already run to its first
    // wait in StartTask and is not looked at until the next pass.
    const size_t n = tasks_.size();
    bool anyDone = false;
    for (size_t i = 0; i < n; ++i) {
        // Records are only erased after this loop, so a raw pointer is safe
        // even when a resumed task starts others.
        TaskRecord* rec = tasks_[i].get();
        if (rec->finished || rec->stopped) {
            anyDone = true;
            continue;
        }
        Component* owner = rec->owner.get();
        // A task whose owner is destroyed or inactive is stopped for good, not paused.
        if (!owner || !owner->owner_->activeInHierarchy_) {
            rec->stopped = true;
            anyDone = true;
            continue;
        }
        bool ready = false;
        if (rec->wait == WaitKind::EndOfFrame) {
            // A wait from an earlier frame needs just the end-of-frame pass. One made during this
            // same frame is resumed in it only if its wakeAt is 0.0.
            ready = endOfFrame && (rec->yieldFrame < frame || rec->wakeAt == 0.0);
        } else if (!endOfFrame && rec->yieldFrame < frame) {
            // Reached only in a later frame than the one that yielded, so even a wait of zero
            // seconds costs a frame. With wakeAt 0.1 and clock.time 0.099995, the slack makes the
            // task ready now instead of one frame later.
            switch (rec->wait) {
                case WaitKind::Seconds: ready = clock.time + kTimeSlack >= rec->wakeAt; break;
                case WaitKind::SecondsRealtime: ready = clock.unscaledTime + kTimeSlack >= rec->wakeAt; break;
                // An empty condition is not ready, whereas a missing operation in the next case
                // counts as done.
                case WaitKind::Until: ready = rec->until && rec->until(); break;
                case WaitKind::Operation: ready = !rec->operation || rec->operation->isDone(); break;
                default: ready = true; break;  // next frame, or an await we don't know
            }
        }
        if (ready) {
            resumeTask(rec);
            if (rec->finished) anyDone = true;
        }
    }
    inEndOfFramePhase_ = false;
    // A record still marked running is kept even when stopped, because erasing it could free a
    // coroutine that is on the call stack.
    if (anyDone)
        std::erase_if(tasks_, [](const std::shared_ptr<TaskRecord>& r) { return (r->finished || r->stopped) && !r->running; });
}

void Engine::Schedule(Component& owner, std::function<void()> fn, float delay, float rate, const std::string& label) {
    auto s = std::make_shared<ScheduledCall>();
    s->owner = &owner;
    s->label = label;
    s->fn = std::move(fn);
    // A negative delay counts as zero. The due time is in scaled time, so scheduled calls stand
    // still while timeScale is 0.
    s->next = clock.time + std::max(0.0f, delay);
    s->rate = rate;
    scheduled_.push_back(std::move(s));
}

// Without a label, all calls of the owner are cancelled. Entries are marked and not erased, since
// a call may cancel others, or itself, while runScheduled is walking the list.
void Engine::CancelScheduled(const Component& owner, const std::string* label) {
    for (auto& s : scheduled_)
        if (s->owner.raw() == &owner && (!label || s->label == *label)) s->cancelled = true;
}

bool Engine::IsScheduled(const Component& owner, const std::string* label) const {
    for (auto& s : scheduled_)
        if (!s->cancelled && s->owner.raw() == &owner && (!label || s->label == *label)) return true;
    return false;
}

void Engine::runScheduled() {
    const size_t n = scheduled_.size();
    bool anyDone = false;
    for (size_t i = 0; i < n; ++i) {
        // The copied pointer keeps the entry alive and reachable when its function schedules more
        // calls and the vector moves its storage. Those new calls wait for the next frame.
        std::shared_ptr<ScheduledCall> s = scheduled_[i];
        // A repeating call catches up a few periods at most, never spirals.
        for (int k = 0; k < 8 && !s->cancelled; ++k) {
            if (!s->owner) {
                s->cancelled = true;
                break;
            }
            if (clock.time + kTimeSlack < s->next) break;
            // State is updated before the call, so a one-time call no longer counts as scheduled
            // while it runs. A repeating one advances from its due time, not from now: with rate
            // 0.1, next 1.0 and clock.time 1.35 it runs four times and is next due at 1.4. The
            // minimum period of 1e-4 keeps next moving even at rate 0.
            if (s->rate < 0) s->cancelled = true;
            else s->next += std::max(static_cast<double>(s->rate), 1e-4);
            s->fn();
        }
        if (s->cancelled) anyDone = true;
    }
    if (anyDone) std::erase_if(scheduled_, [](const std::shared_ptr<ScheduledCall>& s) { return s->cancelled; });
}

// ------------------------------------------------------------------- frame

void Engine::runPendingStarts() {
    // A Start may enable further components, which go into a new list for the next round. After 64
    // rounds the remainder waits for the next call.
    for (int guard = 0; guard < 64 && !pendingStart_.empty(); ++guard) {
        auto list = std::move(pendingStart_);
        pendingStart_.clear();
        for (auto& r : list) {
            Component* c = r.get();
            if (!c) continue;
            // Cleared before the checks, so that a component skipped for being inactive can be
            // queued again by enableComponent.
            c->startQueued_ = false;
            if (c->started_) continue;
            if (!c->isActiveAndEnabled() || c->owner_->inBatch_) continue;  // queued again when enabled
            // forEachInPhase visits only started components, so Start comes before a component's
            // first FixedUpdate, Update or LateUpdate.
            c->started_ = true;
            c->Start();
        }
    }
}

void Engine::Tick(float dt) {
    // A Tick called by game code from inside a frame is ignored.
    if (inFrame_) return;
    inFrame_ = true;
    dt = std::max(0.0f, dt);
    ++clock.frameCount;
    profiler.BeginFrame(clock.frameCount);
    clock.unscaledDeltaTime = dt;
    clock.unscaledTime += dt;
    // The cap applies to scaled time only: with dt 0.5, a maximum of 1/3 and timeScale 1, game
    // time moves by about 0.333 while unscaledTime moves by the full 0.5.
    const float scaled = std::min(dt, clock.maximumDeltaTime) * clock.timeScale;
    // Each module's time goes to its own subsystem; game code's to components.
    auto modules = [this](auto&& call) {
        for (auto& m : modules_) {
            ProfileScope scope(m->subsystem());
            call(*m);
        }
    };

    modules([](EngineModule& m) { m.BeginFrame(); });

    // Fixed steps.
    {
        ProfileScope scope(Subsystem::Components);
        runPendingStarts();
    }
    // At timeScale 0 there are no fixed steps, but Update and LateUpdate below still run, with
    // deltaTime 0.
    if (clock.timeScale > 0) {
        clock.accumulator += scaled;
        const float fdt = clock.fixedDeltaTime;
        // With the default values, 0.333 / 0.02 is about 16.7, which gives at most 17 steps per
        // frame.
        const int maxSteps = std::max(1, static_cast<int>(std::ceil(clock.maximumDeltaTime / fdt)));
        int steps = 0;
        // Time too short for a step is carried over: 0.015 left plus 0.03 new makes two steps of
        // 0.02 and leaves 0.005. The tiny margin stops rounding from delaying a step that is due.
        while (clock.accumulator + 1e-7 >= fdt && steps < maxSteps) {
            clock.inFixed = true;
            clock.fixedTime += fdt;
            {
                ProfileScope scope(Subsystem::Components);
                forEachInPhase(0, [](Component* c) { c->FixedUpdate(); });
            }
            modules([fdt](EngineModule& m) { m.FixedStep(fdt); });
            modules([](EngineModule& m) { m.DispatchContacts(); });
            clock.inFixed = false;
            clock.accumulator -= fdt;
            ++steps;
            ProfileScope scope(Subsystem::Components);
            runPendingStarts();
        }
        // When the step limit is hit, whole steps still owed are dropped and only the fraction is
        // kept, so a slow frame doesn't burden the ones after it.
        if (steps == maxSteps && clock.accumulator >= fdt) clock.accumulator = std::fmod(clock.accumulator, fdt);
    }

    // Set after the fixed steps, so during those clock.time and clock.deltaTime still hold the
    // previous frame's values.
    clock.deltaTime = scaled;
    clock.time += scaled;

    {
        ProfileScope scope(Subsystem::Components);
        runPendingStarts();
        forEachInPhase(1, [](Component* c) { c->Update(); });
        runScheduled();
        runTasks(false);
        // Components enabled during Update, by scheduled calls or by tasks get their Start here
        // and so take part in this frame's LateUpdate.
        runPendingStarts();
        forEachInPhase(2, [](Component* c) { c->LateUpdate(); });
    }
    modules([](EngineModule& m) { m.Render(); });
    {
        ProfileScope scope(Subsystem::Components);
        runTasks(true);
    }
    modules([](EngineModule& m) { m.EndFrame(); });
    // The phase walks are over, so objects can be freed now. Compaction comes last to close the
    // holes left by both destruction and a scene change.
    processDestroys();
    processSceneChange();
    compactComponents();
    inFrame_ = false;
    profiler.EndFrame();
}

void Engine::RunFor(float seconds, float dt) {
    // Counts unscaled time, so neither timeScale nor the frame cap changes the number of frames: 1
    // second at dt 0.25 gives 4. A dt above zero is needed for the loop to end without a quit
    // request.
    const double until = clock.unscaledTime + seconds;
    while (clock.unscaledTime + kTimeSlack < until && !quitRequested) Tick(dt);
}

void Engine::RunFrames(int frames, float dt) {
    for (int i = 0; i < frames && !quitRequested; ++i) Tick(dt);
}

// ------------------------------------------------------------------ scenes

void Engine::RegisterScene(int index, const std::string& name, Scenes::Builder build, std::function<bool()> prepare) {
    // Registering an index again replaces its earlier definition.
    sceneDefs_[index] = SceneDef{name, std::move(build), std::move(prepare)};
}

void Engine::LoadScene(int index) {
    if (!sceneDefs_.count(index)) {
        Log::Error("Scene with build index " + std::to_string(index) +
                   " couldn't be loaded because it has not been added to the build settings");
        return;
    }
    // Only noted here; processSceneChange builds the scene at the end of the frame. With several
    // requests in one frame, the last one wins.
    pendingLoad_ = index;
}

std::shared_ptr<SceneLoad> Engine::LoadSceneAsync(int index, bool allowActivation) {
    auto op = std::make_shared<SceneLoad>();
    op->index_ = index;
    op->allowSceneActivation = allowActivation;
    if (!sceneDefs_.count(index)) {
        Log::Error("Scene with build index " + std::to_string(index) +
                   " couldn't be loaded because it has not been added to the build settings");
        // The caller gets an operation object even on failure, marked as cancelled, so there is no
        // null to check for.
        op->cancelled_ = true;
        return op;
    }
    // Only one background load is pending at a time; a newer one cancels an unfinished older one.
    if (pendingAsync_ && !pendingAsync_->done_) pendingAsync_->cancelled_ = true;
    pendingAsync_ = op;
    return op;
}

bool Engine::LoadSceneNow(int index) {
    if (!sceneDefs_.count(index)) {
        Log::Error("Scene with build index " + std::to_string(index) + " is not registered");
        return false;
    }
    buildScene(index);
    return true;
}

void Engine::buildScene(int index) {
    auto& def = sceneDefs_.at(index);
    // Unload: everything of the running scene goes, with its references.
    if (active_) {
        // OnDestroy may create new objects in the scene being unloaded, so the sweep is repeated,
        // up to 8 times.
        for (int guard = 0; guard < 8 && active_->objects_.size(); ++guard) {
            // Roots are collected first because destruction reorders objects_. They are held as
            // Refs because destroying one root may lead to another being destroyed as well.
            std::vector<Ref<GameObject>> roots;
            for (auto& o : active_->objects_)
                if (!o->transform().parent()) roots.push_back(o.get());
            for (auto& r : roots)
                if (r) destroyObjectNow(r.get(), true);
        }
    }
    auto scene = std::make_unique<Scene>();
    scene->buildIndex_ = index;
    scene->name_ = def.name;
    // Anything left behind (made during unloading) goes with the old scene.
    active_ = std::move(scene);
    compactComponents();
    // The new scene is already active, so the builder's objects land in it. Their Awake calls wait
    // until the builder has finished, when all of them exist.
    BeginBuild();
    if (def.build) def.build();
    EndBuild();
}

void Engine::processSceneChange() {
    if (pendingLoad_) {
        const int index = *pendingLoad_;
        // Cleared before building, so a LoadScene made by the new scene's own creation work is
        // kept for the next frame.
        pendingLoad_.reset();
        // A direct load takes precedence and cancels a background load that is still unfinished.
        if (pendingAsync_ && !pendingAsync_->done_) {
            pendingAsync_->cancelled_ = true;
            pendingAsync_.reset();
        }
        buildScene(index);
        return;
    }
    if (pendingAsync_ && !pendingAsync_->done_ && !pendingAsync_->cancelled_) {
        auto op = pendingAsync_;
        // A background load takes at least two frames: the first prepares it and sets progress to
        // 0.9, and a later one builds it. It stays at 0.9 for as long as allowSceneActivation is
        // false.
        if (op->progress_ < 0.9f) {
            auto& def = sceneDefs_.at(op->index_);
            if (def.prepare && !def.prepare()) {
                Log::Error("Scene " + std::to_string(op->index_) + " could not be prepared");
                op->cancelled_ = true;
                pendingAsync_.reset();
                return;
            }
            op->progress_ = 0.9f;
        } else if (op->allowSceneActivation) {
            buildScene(op->index_);
            op->progress_ = 1.0f;
            op->done_ = true;
            pendingAsync_.reset();
        }
    }
}

}  // namespace cv
