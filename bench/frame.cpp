// The whole frame of the driving scene headless, as the game loads it, with
// the player's car driven round the city by the autopilot and the traffic
// grown from the default 24 cars to what the city holds. Each frame is timed
// on its own: p50_ms, p99_ms and worst_ms are per frame; the subsystem
// benchmark reads the frame profiler; the soak runs ten minutes of game time
// and reports how much the heap grew between the first and the last minute.
//
//   build/bench/bench_frame --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/AutopilotDirector.h"
#include "content/GameScenes.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Media.h"
#include "platform/media/RenderModule.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficQUEB.h"

namespace {

namespace fs = std::filesystem;
constexpr float kFrame = 1.0f / 60;

struct DrivingScene {
    fs::path dir;
    std::unique_ptr<cv::Engine> engine;

    bool Open(int cars, std::string& why) {
        dir = fs::temp_directory_path() / ("corvadine-bench-frame-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        cv::Prefs::Install(cv::PrefsStore::Open((dir / "prefs.db").string(), &why));
        if (!cv::Prefs::Current()) return false;
        cv::Log::SetQuiet(true);
        cv::EngineConfig cfg;
        cfg.seed = 0x5eed;
        engine = std::make_unique<cv::Engine>(cfg);
        engine->dataDir = dir.string();
        engine->AddModule(std::make_unique<cv::PhysicsWorld>());
        engine->AddModule(std::make_unique<app::AutopilotDirector>(cfg.seed));
        cv::MediaConfig media;
        media.audio = false;
        if (!cv::InstallMedia(*engine, media, &why)) return false;
        content::RegisterGameScenes();
        if (!engine->LoadSceneNow(2) || engine->quitRequested) {
            why = "the driving scene did not load";
            return false;
        }
        auto* start = engine->FindObjectOfType<traffic::TrafficQUEB>();
        if (!start) {
            why = "no traffic start-up in the driving scene";
            return false;
        }
        start->Number_of_IA_cars = cars + 1;  // it spawns one fewer than this
        // The car up to speed, traffic graded round it.
        engine->RunFor(6.0f, kFrame);
        return true;
    }
    int trafficCars() const {
        auto* m = traffic::TrafficLaneManager::Instance.get();
        return m ? m->TotalAIVehicles : 0;
    }
    ~DrivingScene() {
        engine.reset();
        cv::Prefs::Install(nullptr);
        cv::Log::SetQuiet(false);
        fs::remove_all(dir);
    }
};

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

void BM_DrivingScene(benchmark::State& state) {
    DrivingScene scene;
    std::string why;
    if (!scene.Open(static_cast<int>(state.range(0)), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // Wall time, and the thread's own CPU time: on a shared machine the
    // wall's 99th percentile is mostly other programs taking the core.
    std::vector<double> frames, cpu;
    frames.reserve(4096);
    cpu.reserve(4096);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuMs();
        scene.engine->Tick(kFrame);
        cpu.push_back(ThreadCpuMs() - c0);
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["cars"] = scene.trafficCars();
    // What Bullet holds: dormant traffic out of its world pairs with nothing.
    if (auto* physics = scene.engine->GetModule<cv::PhysicsWorld>()) {
        btDiscreteDynamicsWorld& world = physics->bulletWorld();
        state.counters["bodies"] = physics->bodyCount();
        state.counters["colliders"] = physics->colliderCount();
        state.counters["parked"] = physics->parkedBodyCount();
        state.counters["bullet_objects"] = world.getNumCollisionObjects();
        state.counters["pairs"] = world.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs();
    }
    state.counters["p50_ms"] = Percentile(frames, 0.5);
    state.counters["p99_ms"] = Percentile(frames, 0.99);
    state.counters["worst_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["cpu_p50_ms"] = Percentile(cpu, 0.5);
    state.counters["cpu_p99_ms"] = Percentile(cpu, 0.99);
}
BENCHMARK(BM_DrivingScene)->ArgName("cars")->Arg(24)->Arg(250)->Arg(1000)->Arg(2000)->Iterations(1200)->Unit(benchmark::kMillisecond);

// The same frames with the profiler on: mean milliseconds per subsystem.
void BM_DrivingSceneBySubsystem(benchmark::State& state) {
    DrivingScene scene;
    std::string why;
    if (!scene.Open(static_cast<int>(state.range(0)), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    cv::FrameProfiler& p = scene.engine->profiler;
    p.SetRecording(true);
    for (auto _ : state) scene.engine->Tick(kFrame);
    for (size_t i = 0; i < cv::kSubsystemCount; ++i) {
        const auto s = static_cast<cv::Subsystem>(i);
        std::string name = cv::SubsystemName(s);
        std::replace(name.begin(), name.end(), ' ', '_');
        state.counters[name] = p.SubsystemFigures(s).mean;
    }
    state.counters["frame_p50"] = p.FrameFigures().median;
    state.counters["frame_p99"] = p.FrameFigures().p99;
    p.SetRecording(false);
}
BENCHMARK(BM_DrivingSceneBySubsystem)->ArgName("cars")->Arg(24)->Arg(1000)->Arg(2000)->Iterations(1200)->Unit(benchmark::kMillisecond);

// The render pass with its grid and testing every renderer, side by side.
void BM_DrivingSceneCulling(benchmark::State& state) {
    DrivingScene scene;
    std::string why;
    if (!scene.Open(static_cast<int>(state.range(0)), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto* render = scene.engine->GetModule<cv::RenderModule>();
    render->useGrid = state.range(1) != 0;
    for (auto _ : state) scene.engine->Tick(kFrame);
    state.counters["drawn"] = render->stats().objectsDrawn;
    state.counters["moved"] = render->stats().movedTransforms;
    state.counters["rebinned"] = render->stats().renderersMoved;
    state.counters["renderers"] = static_cast<double>(render->gridRenderers());
    state.counters["cells"] = static_cast<double>(render->gridCells());
    render->useGrid = true;
}
BENCHMARK(BM_DrivingSceneCulling)->ArgNames({"cars", "grid"})->ArgsProduct({{24, 1000}, {0, 1}})->Iterations(600)->Unit(benchmark::kMillisecond);

// 1,000 rays and 1,000 sphere casts over the shipped city, as the wheels,
// the traffic's road probes and the AI's look-ahead cast them: from above
// the streets, down and ahead, up to 100 m.
void BM_CityCasts(benchmark::State& state) {
    DrivingScene scene;
    std::string why;
    if (!scene.Open(24, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    cv::Physics::earlyOutCasts = state.range(1) != 0;
    const bool sphere = state.range(0) != 0;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> x(-440, 440), z(-700, 430), h(0.5f, 30), d(-1, 1);
    std::vector<cv::Vec3> from, dir;
    for (int i = 0; i < 1000; ++i) {
        from.emplace_back(x(rng), h(rng), z(rng));
        dir.emplace_back(d(rng), d(rng) - 0.3f, d(rng));
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (size_t i = 0; i < from.size(); ++i) {
            cv::RaycastHit hit;
            hits += sphere ? cv::Physics::SphereCast(from[i], 0.5f, dir[i], hit, 100.0f, cv::Physics::kDefaultRaycastLayers)
                           : cv::Physics::Raycast(from[i], dir[i], hit, 100.0f, cv::Physics::kDefaultRaycastLayers);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    cv::Physics::earlyOutCasts = true;
}
BENCHMARK(BM_CityCasts)->ArgNames({"sphere", "earlyOut"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Ten minutes of game time: the heap after the first minute and at the end.
void BM_DrivingSceneSoak(benchmark::State& state) {
    for (auto _ : state) {
        DrivingScene scene;
        std::string why;
        if (!scene.Open(static_cast<int>(state.range(0)), why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        scene.engine->RunFor(60.0f, kFrame);
        const size_t after1 = HeapInUse();
        size_t peak = after1;
        for (int minute = 1; minute < 10; ++minute) {
            scene.engine->RunFor(60.0f, kFrame);
            peak = std::max(peak, HeapInUse());
        }
        const size_t after10 = HeapInUse();
        state.counters["heap_1min_MB"] = static_cast<double>(after1) / 1048576.0;
        state.counters["heap_10min_MB"] = static_cast<double>(after10) / 1048576.0;
        state.counters["heap_peak_MB"] = static_cast<double>(peak) / 1048576.0;
        state.counters["growth_KB"] = (static_cast<double>(after10) - static_cast<double>(after1)) / 1024.0;
        state.counters["cars"] = scene.trafficCars();
    }
}
BENCHMARK(BM_DrivingSceneSoak)->ArgName("cars")->Arg(24)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
