// The frame loop walks, per phase, only the components whose class does work
// in it, in creation order, and keeps doing so as components come and go; a
// component whose class cannot be known is walked in every phase, which is
// harmless. The moved list that the render grid reads, and the frame
// profiler's figures, are here too: both are the frame loop's bookkeeping.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"
#include "platform/core/FrameProfiler.h"
#include "platform/core/Registry.h"

using namespace cv;

namespace {

std::vector<std::string> g_log;

struct Idle : Component {};
struct Steps : Component {
    std::string id;
    void FixedUpdate() override { g_log.push_back(id + ".Fixed"); }
};
struct Frames : Component {
    std::string id;
    void Update() override { g_log.push_back(id + ".Update"); }
};
struct Late : Component {
    std::string id;
    void LateUpdate() override { g_log.push_back(id + ".Late"); }
};
// Work inherited from a base class counts; so does work declared private.
struct FramesToo : Frames {};
class Hidden : public Component {
public:
    std::string id;

private:
    void Update() override { g_log.push_back(id + ".Update"); }
};
struct Registered : Component {
    int updates = 0;
    void Update() override { ++updates; }
};
REGISTER_COMPONENT(Registered, FIELDS(updates));

template <class T>
T* Add(Engine& e, const std::string& id) {
    auto* c = e.CreateObject(id)->AddComponent<T>();
    c->id = id;
    return c;
}

class PhaseLists : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    Engine engine{EngineConfig{0.02f}};
};

}  // namespace

TEST_F(PhaseLists, EachPhaseWalksOnlyTheClassesThatWorkInIt) {
    static_assert(Component::PhasesOf<Idle>() == 0);
    static_assert(Component::PhasesOf<Steps>() == kFixedUpdatePhase);
    static_assert(Component::PhasesOf<FramesToo>() == kUpdatePhase);
    // Private work is found too, or at worst walked in every phase: never missed.
    static_assert(Component::PhasesOf<Hidden>() & kUpdatePhase);
    const size_t hiddenElsewhere = Component::PhasesOf<Hidden>() == kAllPhases ? 1 : 0;
    for (int i = 0; i < 50; ++i) engine.CreateObject("Idle")->AddComponent<Idle>();
    Add<Steps>(engine, "s");
    Add<Frames>(engine, "f");
    Add<Late>(engine, "l");
    Add<FramesToo>(engine, "g");
    Add<Hidden>(engine, "h");
    EXPECT_EQ(engine.phaseListSize(0), 1 + hiddenElsewhere);  // s
    EXPECT_EQ(engine.phaseListSize(1), 3u);                   // f, g, h
    EXPECT_EQ(engine.phaseListSize(2), 1 + hiddenElsewhere);  // l
    engine.Tick(0.02f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"s.Fixed", "f.Update", "g.Update", "h.Update", "l.Late"}));
}

TEST_F(PhaseLists, CreationOrderHoldsThroughDestructionAndLateArrivals) {
    Frames* a = Add<Frames>(engine, "a");
    Frames* b = Add<Frames>(engine, "b");
    Add<Frames>(engine, "c");
    engine.Tick(0.02f);
    Destroy(a->gameObject());
    engine.Tick(0.02f);  // a goes at the end of this frame
    g_log.clear();
    Add<Frames>(engine, "d");
    engine.Tick(0.02f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b.Update", "c.Update", "d.Update"}));
    EXPECT_EQ(engine.phaseListSize(1), 3u);  // the hole was compacted away
    // Switched off and on again: skipped while off, back in its old place.
    b->SetEnabled(false);
    g_log.clear();
    engine.Tick(0.02f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"c.Update", "d.Update"}));
    b->SetEnabled(true);
    b->gameObject()->SetActive(false);
    b->gameObject()->SetActive(true);
    g_log.clear();
    engine.Tick(0.02f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b.Update", "c.Update", "d.Update"}));
}

TEST_F(PhaseLists, RegisteredCopiesAndUnknownTypesAreWalkedWhereTheyWork) {
    GameObject* byName = engine.CreateObject("ByName");
    auto* made = static_cast<Registered*>(byName->AddComponentByName("Registered"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->phases(), kUpdatePhase);
    GameObject* copy = engine.Instantiate(byName);
    auto* copied = copy->GetComponent<Registered>();
    EXPECT_EQ(copied->phases(), kUpdatePhase);
    // Handed over as a plain component: every phase, and still only its own work runs.
    auto* opaque = static_cast<Steps*>(engine.CreateObject("Opaque")->AddComponent(std::unique_ptr<Component>(new Steps)));
    opaque->id = "o";
    EXPECT_EQ(opaque->phases(), kAllPhases);
    engine.Tick(0.02f);
    EXPECT_EQ(made->updates, 1);
    EXPECT_EQ(copied->updates, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"o.Fixed"}));
    EXPECT_EQ(engine.phaseListSize(0), 1u);
    EXPECT_EQ(engine.phaseListSize(1), 3u);
}

// ------------------------------------------------------------ moved transforms

TEST(MovedTransforms, OnlyWatchedTreesAreListedOnceEachUntilTaken) {
    Engine engine;
    Transform::ClearMoved();
    GameObject* car = engine.CreateObject("Car");
    GameObject* body = engine.CreateObject("Body", &car->transform());
    GameObject* wheel = engine.CreateObject("Wheel", &body->transform());
    GameObject* tree = engine.CreateObject("Tree");
    wheel->transform().Watch();
    EXPECT_TRUE(car->transform().watchedBelow());
    EXPECT_FALSE(car->transform().watched());
    EXPECT_FALSE(tree->transform().watchedBelow());

    tree->transform().SetPosition({1, 0, 0});  // nobody watches it
    car->transform().SetPosition({0, 0, 5});
    car->transform().SetPosition({0, 0, 6});   // listed once
    wheel->transform().SetLocalPosition({1, 0, 0});
    EXPECT_EQ(Transform::Moved(), (std::vector<Transform*>{&car->transform(), &wheel->transform()}));
    Transform::ClearMoved();
    EXPECT_TRUE(Transform::Moved().empty());
    car->transform().SetPosition({0, 0, 7});
    EXPECT_EQ(Transform::Moved().size(), 1u);
    Transform::ClearMoved();

    // Moved under the tree: the counts follow it.
    body->transform().SetParent(&tree->transform());
    EXPECT_FALSE(car->transform().watchedBelow());
    EXPECT_TRUE(tree->transform().watchedBelow());
    Transform::ClearMoved();
    car->transform().SetPosition({0, 0, 8});
    EXPECT_TRUE(Transform::Moved().empty());
    tree->transform().SetPosition({2, 0, 0});
    EXPECT_EQ(Transform::Moved().size(), 1u);

    // A listed transform that is destroyed leaves a hole, never a dangling entry.
    engine.DestroyImmediate(tree);
    for (Transform* t : Transform::Moved()) EXPECT_EQ(t, nullptr);
    Transform::ClearMoved();
    EXPECT_FALSE(car->transform().watchedBelow());
}

// ------------------------------------------------------------------ profiler

TEST(FrameProfilerTest, FiguresOfRecordedFramesAndTheirReport) {
    FrameProfiler p;
    p.SetRecording(true);
    // 100 frames of 1..100 ms, physics a tenth of each, the rest traffic.
    for (int i = 1; i <= 100; ++i) {
        FrameProfiler::Frame f;
        f.number = 1000 + i;
        f.totalMs = static_cast<float>(i);
        f.ms[static_cast<size_t>(Subsystem::Physics)] = 0.1f * static_cast<float>(i);
        f.ms[static_cast<size_t>(Subsystem::Traffic)] = 0.9f * static_cast<float>(i);
        p.Record(f);
    }
    const auto total = p.FrameFigures();
    EXPECT_DOUBLE_EQ(total.median, 50);
    EXPECT_DOUBLE_EQ(total.p99, 99);
    EXPECT_DOUBLE_EQ(total.worst, 100);
    EXPECT_EQ(total.worstFrame, 1100);
    EXPECT_NEAR(total.mean, 50.5, 1e-9);
    EXPECT_NEAR(p.SubsystemFigures(Subsystem::Physics).p99, 9.9, 1e-5);

    const auto doc = nlohmann::json::parse(p.ReportJson());
    EXPECT_EQ(doc["frames"], 100);
    EXPECT_EQ(doc["frame"]["worstFrame"], 1100);
    ASSERT_EQ(doc["subsystems"].size(), kSubsystemCount);
    EXPECT_EQ(doc["subsystems"][0]["name"], "traffic");  // costliest first
    EXPECT_EQ(doc["subsystems"][1]["name"], "physics");
    EXPECT_NEAR(doc["subsystems"][0]["share"].get<double>(), 0.9, 1e-6);
    EXPECT_EQ(p.Recent().size(), 100u);
    EXPECT_EQ(p.Last()->number, 1100);
}

TEST(FrameProfilerTest, AnEngineFrameIsSplitByScopesAndAddsUp) {
    struct Busy : Component {
        void Update() override {
            ProfileScope traffic(Subsystem::Traffic);
            volatile double x = 0;
            for (int i = 0; i < 20000; ++i) x = x + i;
        }
    };
    Engine engine;
    engine.CreateObject("Busy")->AddComponent<Busy>();
    engine.Tick(0.02f);
    EXPECT_EQ(engine.profiler.Last(), nullptr);  // off: nothing timed
    engine.profiler.SetEnabled(true);
    engine.Tick(0.02f);
    const FrameProfiler::Frame* f = engine.profiler.Last();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->number, engine.clock.frameCount);
    EXPECT_GT(f->ms[static_cast<size_t>(Subsystem::Traffic)], 0.0f);
    float sum = 0;
    for (float ms : f->ms) sum += ms;
    EXPECT_NEAR(sum, f->totalMs, 1e-3f + f->totalMs * 1e-4f);
    EXPECT_EQ(engine.profiler.recordedFrames(), 0u);  // shown, not recorded
}
