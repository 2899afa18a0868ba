#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Task.h"

namespace cv {

class GameObject;

// One loaded scene: the objects it owns. The engine also holds a scene for
// objects kept across loads and a store of templates.
class Scene {
public:
    int buildIndex() const { return buildIndex_; }
    const std::string& name() const { return name_; }
    bool persistent() const { return persistent_; }
    std::vector<GameObject*> rootObjects() const;
    size_t objectCount() const { return objects_.size(); }
    template <class F>
    void forEachObject(F&& f) const {
        for (auto& o : objects_) f(o.get());
    }

private:
    friend class Engine;
    int buildIndex_ = -1;
    std::string name_;
    bool persistent_ = false;
    std::vector<std::unique_ptr<GameObject>> objects_;
};

// Progress of an asynchronous scene load. Progress rises to 0.9 and stays
// there while activation is held back; once allowed, the scene replaces the
// running one at the end of that frame and the load is done.
class SceneLoad : public AsyncOperation {
public:
    bool allowSceneActivation = true;
    bool isDone() const override { return done_; }
    float progress() const override { return progress_; }
    int buildIndex() const { return index_; }

private:
    friend class Engine;
    int index_ = -1;
    float progress_ = 0;
    bool done_ = false;
    bool cancelled_ = false;
};

// Scenes by build index.
class Scenes {
public:
    using Builder = std::function<void()>;
    // The builder creates the scene's objects; a prepare step (reading files)
    // may run while an asynchronous load is in progress.
    static void Register(int buildIndex, const std::string& name, Builder build, std::function<bool()> prepare = {});
    static bool IsRegistered(int buildIndex);
    static void Load(int buildIndex);  // takes effect at the end of the frame
    static std::shared_ptr<SceneLoad> LoadAsync(int buildIndex, bool allowActivation = true);
    static int ActiveIndex();
    static std::string ActiveName();
    static int Count();
};

}  // namespace cv
