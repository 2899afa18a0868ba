// What drawing the driving scene costs at each quality level: draw calls,
// distinct batches and the CPU time of building and submitting a frame
// (submit_ms) and of the whole frame with the swap (frame_ms), the city
// running with its traffic round the player's car. Headless counts the same
// submission path without a GPU; the windowed runs need a display (run them
// under xvfb-run) and are skipped without one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/GameScene.h"
#include "platform/core/Engine.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"

namespace {

struct Scene : bench::GameScene {
    bool Open(int sceneIndex, bool windowed, int quality, std::string& why) {
        if (!GameScene::Open("scene", sceneIndex, windowed, why)) return false;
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
