// Frame loop, timed tasks and preference writes at the sizes the game meets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/prefs/Prefs.h"

using namespace cv;

namespace {
struct Spinner : Component {
    float angle = 0;
    void Update() override { angle += 0.5f; }
};

struct Waiter : Component {
    int woke = 0;
    Task Loop(float period) {
        for (;;) {
            co_await WaitSeconds(period);
            ++woke;
        }
    }
};
}  // namespace

static void BM_FrameWith10kUpdatingComponents(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < 10000; ++i) engine.CreateObject("S")->AddComponent<Spinner>();
    engine.Tick(0.016f);
    for (auto _ : state) engine.Tick(0.016f);
    state.counters["components"] = 10000;
}
BENCHMARK(BM_FrameWith10kUpdatingComponents)->Unit(benchmark::kMicrosecond);

static void BM_FrameWith10kWaitingTasks(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < 10000; ++i) {
        auto* w = engine.CreateObject("W")->AddComponent<Waiter>();
        w->StartTask(w->Loop(0.5f + 0.0001f * i));  // a few wake every frame
    }
    engine.Tick(0.016f);
    for (auto _ : state) engine.Tick(0.016f);
    state.counters["tasks"] = static_cast<double>(engine.runningTaskCount());
}
BENCHMARK(BM_FrameWith10kWaitingTasks)->Unit(benchmark::kMicrosecond);

static void BM_PreferenceWrite(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("corvadine-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string err;
    auto store = PrefsStore::Open((dir / "prefs.db").string(), &err);
    int v = 0;
    for (auto _ : state) store->SetInt("GameScore", ++v);  // each a committed transaction
    store.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PreferenceWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_PreferenceUnchangedWrite(benchmark::State& state) {
    auto store = PrefsStore::Open(":memory:", nullptr);
    store->SetInt("CurrentVehicle", 2);
    for (auto _ : state) store->SetInt("CurrentVehicle", 2);
}
BENCHMARK(BM_PreferenceUnchangedWrite);

BENCHMARK_MAIN();
