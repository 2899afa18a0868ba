// What drawing the driving scene costs at each quality level: draw calls,
// distinct batches and the CPU time of building and submitting a frame
// (submit_ms) and of the whole frame with the swap (frame_ms), the city
// running with its traffic round the player's car. Headless counts the same
// submission path without a GPU; the windowed runs need a display (run them
// under xvfb-run) and are skipped without one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "content/GameScenes.h"
#include "platform/core/Engine.h"
#include "platform/media/Media.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"

namespace {

namespace fs = std::filesystem;

struct Scene {
    fs::path dir;
    std::unique_ptr<cv::Engine> engine;
    ~Scene() {
        engine.reset();
        cv::Prefs::Install(nullptr);
        fs::remove_all(dir);
    }
    bool Open(int sceneIndex, bool windowed, int quality, std::string& why) {
        dir = fs::temp_directory_path() / ("corvadine-bench-scene-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        cv::Prefs::Install(cv::PrefsStore::Open((dir / "prefs.db").string(), &why));
        if (!cv::Prefs::Current()) return false;
        engine = std::make_unique<cv::Engine>();
        engine->AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::MediaConfig cfg;
        cfg.headless = !windowed;
        cfg.audio = false;
        cfg.window.vsync = false;
        if (!cv::InstallMedia(*engine, cfg, &why)) return false;
        content::RegisterGameScenes();
        if (!engine->LoadSceneNow(sceneIndex) || engine->quitRequested) {
            why = "the scene did not load";
            return false;
        }
        cv::QualitySettings::SetQualityLevel(quality);
        engine->RunFor(3.0f, 1.0f / 60);  // traffic out on the streets
        return true;
    }
};

// Arguments: windowed (0/1), quality level (0..5).
void BM_DrivingSceneFrame(benchmark::State& state) {
    const bool windowed = state.range(0) != 0;
    if (windowed) {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) {
            state.SkipWithError("no display (run under xvfb-run)");
            return;
        }
    }
    Scene city;
    std::string why;
    if (!city.Open(2, windowed, static_cast<int>(state.range(1)), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto* render = city.engine->GetModule<cv::RenderModule>();
    double submit = 0, frame = 0, calls = 0, batches = 0, drawn = 0, shadowCalls = 0;
    for (auto _ : state) {
        city.engine->Tick(1.0f / 60);
        const cv::RenderStats& st = render->stats();
        submit += st.submitMs;
        frame += st.frameMs;
        calls += st.drawCalls;
        shadowCalls += st.shadowDrawCalls;
        batches += st.batches;
        drawn += st.objectsDrawn;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["draw_calls"] = calls / n;
    state.counters["batches"] = batches / n;
    state.counters["shadow_calls"] = shadowCalls / n;
    state.counters["objects_drawn"] = drawn / n;
    state.counters["submit_ms"] = submit / n;
    state.counters["frame_ms"] = frame / n;
}

}  // namespace

BENCHMARK(BM_DrivingSceneFrame)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"window", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);
BENCHMARK_MAIN();
