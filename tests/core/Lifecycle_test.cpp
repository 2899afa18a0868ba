// The frame loop's promises to game code: call order, timing under a time
// scale, scenes, kept objects and references that go absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"

using namespace cv;

namespace {

// Drives an Engine by hand with chosen frame lengths and checks which callbacks it makes, in what
// order and how often. Recorder components append names to the shared g_calls list, while Ticker
// and the structs local to some tests keep their own counts or logs. A test builds its objects,
// advances the engine with Tick, RunFrames or a scene load, then reads the record; clearing the
// list between steps sets where the next comparison begins. The static Instance references belong
// to the whole process, not to one engine.
std::vector<std::string> g_calls;

struct Recorder : Component {
    std::string id;
    Ref<GameObject> spawnTemplate;  // when set, instantiated in the first Update
    bool spawned = false;
    void Awake() override { g_calls.push_back(id + ".Awake"); }
    void OnEnable() override { g_calls.push_back(id + ".OnEnable"); }
    void Start() override { g_calls.push_back(id + ".Start"); }
    void FixedUpdate() override { g_calls.push_back(id + ".FixedUpdate"); }
    void Update() override {
        g_calls.push_back(id + ".Update");
        // The flag is set before the copy is made, so one template gives one copy however many
        // frames follow. Since "spawned" is logged after Instantiate returns, its place in the
        // list shows which of the copy's callbacks ran inside that call.
        if (spawnTemplate && !spawned) {
            spawned = true;
            Instantiate(spawnTemplate.get());
            g_calls.push_back("spawned");
        }
    }
    void LateUpdate() override { g_calls.push_back(id + ".LateUpdate"); }
    void OnDisable() override { g_calls.push_back(id + ".OnDisable"); }
    void OnDestroy() override { g_calls.push_back(id + ".OnDestroy"); }
};

struct Ticker : Component {
    int fixed = 0, frames = 0, invoked = 0;
    // -1 means the task has not resumed yet; the pause test compares against it.
    float resumedAt = -1;
    void FixedUpdate() override { ++fixed; }
    void Update() override { ++frames; }
    void Ping() { ++invoked; }
    Task WaitThenMark(float s) {
        co_await WaitSeconds(s);
        resumedAt = Time::time();
    }
};

// Singleton that survives scene loads; a later copy removes itself.
struct Keeper : Component {
    static Live<Keeper> Instance;
    int awakeCount = 0;
    void Awake() override {
        // An absent Instance lets the newcomer claim the role, so only a second living Keeper
        // takes this branch.
        if (Instance && Instance.get() != this) {
            Destroy(gameObject());
            // Destroy leaves the object alive until the end of the frame, so without this return
            // the duplicate would go on to overwrite Instance and keep itself across loads.
            return;
        }
        Instance = this;
        DontDestroyOnLoad(gameObject());
    }
};
Live<Keeper> Keeper::Instance;

// The counterpart to Keeper: it never asks to be kept, so unloading its scene must make Instance
// read absent.
struct SceneMember : Component {
    static Live<SceneMember> Instance;
    void Awake() override { Instance = this; }
};
Live<SceneMember> SceneMember::Instance;

}  // namespace

REGISTER_COMPONENT(Recorder, FIELDS(id, spawnTemplate));
// Ping is listed as an operation because the pause test schedules it by name.
REGISTER_COMPONENT(Ticker, FIELDS(fixed, frames), OPERATIONS(Ping));
REGISTER_COMPONENT(Keeper);
REGISTER_COMPONENT(SceneMember);

// The test framework builds a new fixture, and so a new Engine, for each test. g_calls is global
// and would carry entries over, hence the clearing in SetUp.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    Engine engine;
    // Gives the first match only. A missing entry yields -1, which is less than every real
    // position.
    static int indexOf(const std::string& s) {
        for (size_t i = 0; i < g_calls.size(); ++i)
            if (g_calls[i] == s) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(EngineTest, LifecycleOrderWithinAFrameAndForACopyMadeDuringIt) {
    GameObject* tmpl = engine.CreateTemplate("Spawnable");
    tmpl->AddComponent<Recorder>()->id = "copy";
    // No callback runs between BeginBuild and EndBuild, so id and spawnTemplate can be filled in
    // before Awake reads id.
    engine.BeginBuild();
    GameObject* a = engine.CreateObject("A");
    auto* rec = a->AddComponent<Recorder>();
    rec->id = "a";
    rec->spawnTemplate = tmpl;
    EXPECT_TRUE(g_calls.empty()) << "creation work waits for the end of the build";
    engine.EndBuild();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a.Awake", "a.OnEnable"})) << "templates are never awakened";

    g_calls.clear();
    engine.Tick(0.02f);
    // Start, one fixed step, the frame; the copy is awakened at once and
    // started before its first after-frame call in the same frame.
    const std::vector<std::string> expected = {"a.Start",        "a.FixedUpdate", "a.Update",       "copy.Awake",
                                               "copy.OnEnable",  "spawned",       "copy.Start",     "a.LateUpdate",
                                               "copy.LateUpdate"};
    EXPECT_EQ(g_calls, expected);
    ASSERT_NE(GameObject::Find("Spawnable(Clone)"), nullptr);

    g_calls.clear();
    // The copy missed the fixed step and Update of the frame it was made in; from this frame on it
    // takes part in both.
    engine.Tick(0.02f);
    EXPECT_LT(indexOf("a.FixedUpdate"), indexOf("a.Update"));
    EXPECT_LT(indexOf("copy.FixedUpdate"), indexOf("copy.Update"));
    EXPECT_EQ(indexOf("copy.Start"), -1) << "Start runs once";

    g_calls.clear();
    Destroy(a);
    EXPECT_TRUE(a->alive()) << "destruction waits for the end of the frame";
    engine.Tick(0.02f);
    // Presence is checked first, because a missing entry's -1 would also satisfy the comparison
    // that follows. By now the object is gone, so the checks read only recorded strings and never
    // the pointer a.
    EXPECT_GE(indexOf("a.LateUpdate"), 0);
    EXPECT_LT(indexOf("a.LateUpdate"), indexOf("a.OnDisable"));
    EXPECT_LT(indexOf("a.OnDisable"), indexOf("a.OnDestroy"));
}

TEST_F(EngineTest, InactiveObjectsWaitForTheirFirstActivation) {
    GameObject* go = engine.CreateObject("Sleeper");
    // Deactivated before the component is added, so even Awake is held back, not just the
    // per-frame calls.
    go->SetActive(false);
    go->AddComponent<Recorder>()->id = "s";
    engine.Tick(0.02f);
    EXPECT_TRUE(g_calls.empty());
    go->SetActive(true);
    engine.Tick(0.02f);
    EXPECT_EQ(g_calls[0], "s.Awake");
    EXPECT_EQ(g_calls[1], "s.OnEnable");
    EXPECT_EQ(g_calls[2], "s.Start");
    g_calls.clear();
    go->SetActive(false);
    // OnDisable runs inside SetActive itself, before any further Tick.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s.OnDisable"}));
    engine.Tick(0.02f);
    EXPECT_EQ(g_calls.size(), 1u) << "no per-frame work while inactive";
}

TEST_F(EngineTest, FixedStepsFollowScaledTime) {
    GameObject* go = engine.CreateObject("T");
    auto* t = go->AddComponent<Ticker>();
    // 0.05 s frames at the 0.02 s step: 2 or 3 steps a frame, 5 per 0.1 s.
    engine.RunFrames(20, 0.05f);
    // 20 frames of 0.05 s make 1 s, and 1 / 0.02 gives 50 steps.
    EXPECT_EQ(t->fixed, 50);
    EXPECT_EQ(t->frames, 20);
    Time::SetTimeScale(0.5f);
    t->fixed = 0;
    engine.RunFrames(20, 0.05f);
    // At half scale the same frames are worth 0.5 s of game time, so 25 steps.
    EXPECT_EQ(t->fixed, 25);
    // A long hitch runs a capped number of steps instead of spiralling.
    Time::SetTimeScale(1.0f);
    t->fixed = 0;
    engine.Tick(5.0f);
    // Without a cap, 5 s at 0.02 s a step would mean 250 steps in one frame.
    EXPECT_LE(t->fixed, 17);
}

TEST_F(EngineTest, TimeScaleZeroHaltsFixedStepsWaitsAndScheduledCalls) {
    GameObject* go = engine.CreateObject("T");
    auto* t = go->AddComponent<Ticker>();
    t->StartTask(t->WaitThenMark(1.0f));
    t->Invoke("Ping", 0.5f);
    // Adding 100 lets one counter hold two tallies: the remainder by 100 counts Ping and the
    // quotient counts the repeats, so 401 means one Ping and four repeats.
    t->InvokeRepeating([t] { t->invoked += 100; }, 0.25f, 0.25f, "repeat");
    // Stops short of the earliest deadline, 0.25 s, so the task and both scheduled calls are still
    // pending when time is halted.
    engine.RunFrames(10, 0.02f);  // 0.2 s
    Time::SetTimeScale(0.0f);
    const int fixedBefore = t->fixed;
    const int invokedBefore = t->invoked;
    engine.RunFrames(300, 0.02f);  // 6 s of paused real time
    EXPECT_EQ(t->fixed, fixedBefore);
    EXPECT_EQ(t->invoked, invokedBefore);
    EXPECT_EQ(t->resumedAt, -1.0f);
    EXPECT_EQ(t->frames, 310) << "per-frame work goes on while paused";
    Time::SetTimeScale(1.0f);
    engine.RunFrames(45, 0.02f);  // to 1.1 s of game time
    // The wait ends on a frame boundary, so the tolerance is a little over one 0.02 s frame.
    EXPECT_NEAR(t->resumedAt, 1.0f, 0.021f);
    EXPECT_EQ(t->invoked % 100, 1) << "the single call ran once";
    EXPECT_EQ(t->invoked / 100, 4) << "repeating at 0.25, 0.5, 0.75, 1.0";
    t->CancelInvoke("repeat");
    // Another second of game time would have added four repeats, at 1.25, 1.5, 1.75 and 2.0, had
    // the cancel not worked.
    engine.RunFrames(50, 0.02f);
    EXPECT_EQ(t->invoked / 100, 4);
}

TEST_F(EngineTest, AsyncLoadHoldsAtNinetyPercentUntilActivationIsAllowed) {
    int built = 0;
    Scenes::Register(1, "One", [&] { ++built; engine.CreateObject("InOne"); });
    Scenes::Register(2, "Two", [&] { engine.CreateObject("InTwo"); });
    engine.LoadSceneNow(1);
    // Passing false holds the switch back until allowSceneActivation is set on the returned
    // operation. Until then the old scene stays active with its objects findable.
    auto op = Scenes::LoadAsync(2, false);
    for (int i = 0; i < 30; ++i) engine.Tick(0.02f);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(Scenes::ActiveIndex(), 1);
    EXPECT_NE(GameObject::Find("InOne"), nullptr);
    op->allowSceneActivation = true;
    // One frame is enough to finish: the old scene's objects go, the new ones are built and
    // progress jumps from 0.9 to 1.
    engine.Tick(0.02f);
    EXPECT_TRUE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(Scenes::ActiveIndex(), 2);
    EXPECT_EQ(GameObject::Find("InOne"), nullptr);
    EXPECT_NE(GameObject::Find("InTwo"), nullptr);
}

TEST_F(EngineTest, KeptObjectSurvivesLoadsAndALaterCopyRemovesItself) {
    Scenes::Register(0, "Startup", [&] {
        engine.CreateObject("Keeper")->AddComponent<Keeper>();
        engine.CreateObject("Member")->AddComponent<SceneMember>();
    });
    Scenes::Register(1, "Menu", [&] { engine.CreateObject("MenuThing"); });
    engine.LoadSceneNow(0);
    // Kept to compare identity after later loads; an equal pointer shows that the first Keeper was
    // retained.
    Keeper* first = Keeper::Instance.get();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(SceneMember::Instance);

    Scenes::Load(1);
    engine.Tick(0.02f);
    EXPECT_EQ(Keeper::Instance.get(), first);
    EXPECT_FALSE(SceneMember::Instance) << "a reference into an unloaded scene reads absent";
    EXPECT_TRUE(SceneMember::Instance.expired());

    Scenes::Load(0);  // the start-up scene again: its copy of the keeper goes
    engine.Tick(0.02f);
    // The duplicate Keeper only asks for its own destruction in Awake, and that request waits for
    // a frame end. The extra frame makes sure it is gone before keepers are counted.
    engine.Tick(0.02f);
    EXPECT_EQ(Keeper::Instance.get(), first);
    int keepers = 0;
    engine.forEachObject([&](GameObject* o) { keepers += o->GetComponent<Keeper>() != nullptr; });
    EXPECT_EQ(keepers, 1);
    EXPECT_TRUE(SceneMember::Instance) << "the scene's own objects are back";
}

TEST_F(EngineTest, TasksEndWithTheirObject) {
    struct Counter : Component {
        int n = 0;
        Task Count() {
            // The loop never finishes by itself, so the task can end only by the engine dropping
            // it.
            for (;;) {
                ++n;
                co_await NextFrame{};
            }
        }
    };
    GameObject* go = engine.CreateObject("Counting");
    auto* c = go->AddComponent<Counter>();
    c->StartTask(c->Count());
    engine.RunFrames(5, 0.02f);
    // The first pass runs inside StartTask, before any frame, and five frames add one each: 1 + 5
    // = 6.
    EXPECT_EQ(c->n, 6);
    go->SetActive(false);  // deactivation ends the task for good
    go->SetActive(true);
    engine.RunFrames(5, 0.02f);
    EXPECT_EQ(c->n, 6);
    c->StartTask(c->Count());
    // Only the new task counts; the one ended by deactivation is no longer held.
    EXPECT_EQ(engine.runningTaskCount(), 1u);
    Destroy(go);
    engine.Tick(0.02f);
    EXPECT_EQ(engine.runningTaskCount(), 0u);

    // Starting a task on an inactive object is refused.
    LogCapture log;
    GameObject* off = engine.CreateObject("Off");
    auto* c2 = off->AddComponent<Counter>();
    off->SetActive(false);
    EXPECT_FALSE(c2->StartTask(c2->Count()).running());
}

TEST_F(EngineTest, NestedTasksAndOperationsResumeInOrder) {
    struct Seq : Component {
        std::vector<std::string> log;
        std::shared_ptr<SceneLoad> load;
        Task Inner() {
            log.push_back("inner-begin");
            co_await WaitSeconds(0.1f);
            log.push_back("inner-end");
        }
        // Awaiting Inner runs it at once up to its own first wait, and Outer continues only when
        // Inner has finished.
        Task Outer() {
            log.push_back("outer-begin");
            co_await Inner();
            log.push_back("after-inner");
            co_await EndOfFrame{};
            log.push_back("end-of-frame");
            // load is null until the test assigns it, so the condition checks the pointer before
            // asking whether the load is done.
            co_await WaitUntil([this] { return load && load->isDone(); });
            log.push_back("loaded");
        }
    };
    Scenes::Register(3, "Three", [] {});
    GameObject* go = engine.CreateObject("Seq");
    // Loading scene 3 would otherwise destroy this object, and its task would end before it could
    // log "loaded".
    DontDestroyOnLoad(go);
    auto* s = go->AddComponent<Seq>();
    s->StartTask(s->Outer());
    EXPECT_EQ(s->log, (std::vector<std::string>{"outer-begin", "inner-begin"}));
    // The 0.1 s wait takes about five 0.02 s frames; the sixth leaves room for rounding in the
    // summed time.
    engine.RunFrames(6, 0.02f);
    EXPECT_EQ(s->log.back(), "end-of-frame");
    s->load = Scenes::LoadAsync(3);
    engine.RunFrames(3, 0.02f);
    EXPECT_EQ(s->log.back(), "loaded");
}

TEST_F(EngineTest, InstantiatePointsInternalReferencesAtTheCopy) {
    struct Linker : Component {
        Ref<GameObject> child;
        Ref<GameObject> outside;
        float speed = 0;
    };
    // A struct local to a test is registered by hand here. The clone function copies members as
    // they are, so child would still point at the template's wheel; redirecting it is what
    // Instantiate has to add.
    Registry::Add([] {
        ClassInfo ci;
        ci.name = "Linker";
        ci.type = typeid(Linker);
        ci.clone = [](const Component& c) { return std::make_unique<Linker>(static_cast<const Linker&>(c)); };
        RecordBuilder<Linker> b(ci);
        b.field("child", &Linker::child);
        b.field("outside", &Linker::outside);
        b.field("speed", &Linker::speed);
        return ci;
    }());
    GameObject* other = engine.CreateObject("Other");
    GameObject* tmpl = engine.CreateTemplate("Car");
    GameObject* wheel = engine.CreateTemplate("Wheel", &tmpl->transform());
    wheel->transform().SetLocalPosition({1, 0, 0});
    auto* l = tmpl->AddComponent<Linker>();
    l->child = wheel;
    l->outside = other;
    l->speed = 7.5f;
    // The wheel's local offset (1, 0, 0) turned by yaw 90 becomes (0, 0, -1), and adding the
    // copy's position gives (10, 0, -1).
    GameObject* copy = Instantiate(tmpl, Vec3(10, 0, 0), math::Euler(0, 90, 0));
    auto* cl = copy->GetComponent<Linker>();
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->speed, 7.5f);
    // other lies outside the template's tree, so this reference must stay as it was.
    EXPECT_EQ(cl->outside.get(), other);
    ASSERT_TRUE(cl->child);
    EXPECT_NE(cl->child.get(), wheel);
    EXPECT_EQ(cl->child->transform().parent(), &copy->transform());
    // Yaw 90 turns the child's +X offset to -Z.
    const Vec3 p = cl->child->transform().position();
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.z, -1, 1e-4);
}
