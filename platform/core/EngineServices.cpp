// The static faces of the engine that game code calls (time, scenes, layers,
// application), all reading the running engine.
#include <algorithm>

#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"

namespace cv {

namespace {
// Fetched from the engine at each call and returned by reference, so the setters below write
// straight into the running clock.
Engine::Clock& C() { return Engine::Get().clock; }
}  // namespace

// Inside a fixed step this gives the fixed step length, so the same movement code works from
// either kind of update. time() and timeAsDouble() switch on the same flag, which keeps the step
// and the clock it adds up to in agreement.
float Time::deltaTime() { return C().inFixed ? C().fixedDeltaTime : C().deltaTime; }
float Time::unscaledDeltaTime() { return C().unscaledDeltaTime; }
float Time::fixedDeltaTime() { return C().fixedDeltaTime; }
// The floor keeps the step above zero: 0 or a negative dt becomes 0.0001 s. A NaN also ends up at
// the floor, because std::max returns its first argument when the comparison fails.
void Time::SetFixedDeltaTime(float dt) { C().fixedDeltaTime = std::max(1e-4f, dt); }
float Time::timeScale() { return C().timeScale; }
void Time::SetTimeScale(float s) { C().timeScale = std::max(0.0f, s); }
// Narrowing to float costs precision as the clock grows: around 131072 s neighbouring floats are
// 1/64 s apart. timeAsDouble() keeps the full value.
float Time::time() { return static_cast<float>(C().inFixed ? C().fixedTime : C().time); }
double Time::timeAsDouble() { return C().inFixed ? C().fixedTime : C().time; }
float Time::unscaledTime() { return static_cast<float>(C().unscaledTime); }
float Time::fixedTime() { return static_cast<float>(C().fixedTime); }
long long Time::frameCount() { return C().frameCount; }
float Time::maximumDeltaTime() { return C().maximumDeltaTime; }
bool Time::inFixedStep() { return C().inFixed; }

// Raises a flag and returns, so the code after the call still runs.
void Application::Quit() { Engine::Get().quitRequested = true; }
bool Application::isQuitting() { return Engine::Get().quitRequested; }
int Application::targetFrameRate() { return Engine::Get().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { Engine::Get().targetFrameRate = fps; }
std::string Application::persistentDataPath() { return Engine::Get().dataDir; }
bool Application::isHeadless() { return Engine::Get().headless(); }

int Screen::sleepTimeout() { return Engine::Get().sleepTimeout; }
void Screen::SetSleepTimeout(int v) { Engine::Get().sleepTimeout = v; }

void Scenes::Register(int index, const std::string& name, Builder build, std::function<bool()> prepare) {
    Engine::Get().RegisterScene(index, name, std::move(build), std::move(prepare));
}
bool Scenes::IsRegistered(int index) { return Engine::Get().IsSceneRegistered(index); }
void Scenes::Load(int index) { Engine::Get().LoadScene(index); }
std::shared_ptr<SceneLoad> Scenes::LoadAsync(int index, bool allow) { return Engine::Get().LoadSceneAsync(index, allow); }
int Scenes::ActiveIndex() {
    Scene* s = Engine::Get().activeScene();
    // -1 stands for no active scene; ActiveName() gives an empty string in the same case.
    return s ? s->buildIndex() : -1;
}
std::string Scenes::ActiveName() {
    Scene* s = Engine::Get().activeScene();
    return s ? s->name() : std::string();
}
int Scenes::Count() { return Engine::Get().sceneCount(); }

// The pointers are borrowed from objects_, which keeps ownership, and they come in the order of
// that list.
std::vector<GameObject*> Scene::rootObjects() const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (!o->transform().parent()) out.push_back(o.get());
    return out;
}

int Layers::NameToLayer(const std::string& name) {
    auto& names = Engine::Get().layerNames;
    // An empty name never matches, so a layer left unnamed cannot be found by accident. When two
    // layers share a name, the lower index wins.
    for (int i = 0; i < 32; ++i)
        if (!name.empty() && names[i] == name) return i;
    return -1;
}
std::string Layers::LayerToName(int layer) {
    return (layer >= 0 && layer < 32) ? Engine::Get().layerNames[layer] : std::string();
}
void Layers::SetName(int layer, const std::string& name) {
    if (layer >= 0 && layer < 32) Engine::Get().layerNames[layer] = name;
}
// Unknown names add no bit, so a list of nothing but unknown names gives 0. Layers 3 and 5 give 8
// | 32 = 40. The shift is on an unsigned 1 so that layer 31 can use the top bit.
uint32_t Layers::GetMask(std::initializer_list<std::string> names) {
    uint32_t m = 0;
    for (auto& n : names)
        if (int l = NameToLayer(n); l >= 0) m |= 1u << l;
    return m;
}

GameObject* Instantiate(const GameObject* o, Transform* parent) { return Engine::Get().Instantiate(o, parent); }
GameObject* Instantiate(const GameObject* o, const Vec3& p, const Quat& r, Transform* parent) {
    return Engine::Get().Instantiate(o, p, r, parent);
}
void Destroy(GameObject* obj, float delay) { Engine::Get().Destroy(obj, delay); }
void Destroy(Component* comp) { Engine::Get().Destroy(comp); }
void DontDestroyOnLoad(GameObject* obj) { Engine::Get().DontDestroyOnLoad(obj); }

}  // namespace cv
