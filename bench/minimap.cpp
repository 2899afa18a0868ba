// The corner map's cost in the driving scene as the game loads it: the map's
// own work each frame (taking the view, placing the ground, markers, coins and
// traffic), and whole frames with the map shown and hidden side by side,
// headless and, under xvfb-run, in a window where the UI pass really draws it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gameplay/MiniMap.h"
#include "bench/GameScene.h"
#include "platform/core/Engine.h"
#include "platform/media/Camera.h"
#include "platform/media/RenderModule.h"

namespace {

struct City : bench::GameScene {
    gameplay::MiniMap* map = nullptr;

    bool Open(bool windowed, std::string& why, float warmUp = 3.0f) {
        if (!GameScene::Open("minimap", 2, windowed, why)) return false;
        engine->RunFor(warmUp, 1.0f / 60);  // traffic out on the streets
        map = engine->FindObjectOfType<gameplay::MiniMap>();
        if (!map) why = "no mini-map in the driving scene";
        return map != nullptr;
    }
    void Show(bool on) {
        map->mapPlane->SetActive(on);
        map->SetEnabled(on);
    }
};

void BM_MiniMapOwnWork(benchmark::State& state) {
    City city;
    std::string why;
    if (!city.Open(false, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) city.map->LateUpdate();
    const auto& c = city.map->counts();
    state.counters["ground_tris_gathered"] = static_cast<double>(city.map->groundTriangleCount());
    state.counters["ground_tris_drawn"] = c.ground;
    state.counters["coins"] = c.coins;
    state.counters["traffic"] = c.traffic;
}

// Arguments: windowed (0/1), map shown (0/1).
void BM_DrivingFrame(benchmark::State& state) {
    const bool windowed = state.range(0) != 0;
    if (windowed) {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) {
            state.SkipWithError("no display (run under xvfb-run)");
            return;
        }
    }
    City city;
    std::string why;
    if (!city.Open(windowed, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    city.Show(state.range(1) != 0);
    city.engine->Tick(1.0f / 60);
    auto* render = city.engine->GetModule<cv::RenderModule>();
    double frameMs = 0;
    for (auto _ : state) {
        city.engine->Tick(1.0f / 60);
        frameMs += render->stats().frameMs;
    }
    state.counters["draw_ms"] = frameMs / static_cast<double>(state.iterations());
    state.counters["ui_items"] = render->stats().uiItems;
}

// The UI pass alone in a window (the cameras switched off), so the map's
// share of the drawing is not lost in the city's. Argument: map shown.
void BM_UIPassWindowed(benchmark::State& state) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    City city;
    std::string why;
    if (!city.Open(true, why, 0.5f)) {
        state.SkipWithError(why.c_str());
        return;
    }
    city.Show(state.range(0) != 0);
    city.engine->Tick(1.0f / 60);  // the map draws once
    for (cv::Camera* c : std::vector<cv::Camera*>(cv::Camera::allCameras())) c->SetEnabled(false);
    auto* render = city.engine->GetModule<cv::RenderModule>();
    render->DrawFrame(true);
    double frameMs = 0;
    for (auto _ : state) {
        render->DrawFrame(true);
        frameMs += render->stats().frameMs;
    }
    state.counters["draw_ms"] = frameMs / static_cast<double>(state.iterations());
    state.counters["ui_items"] = render->stats().uiItems;
}

}  // namespace

BENCHMARK(BM_UIPassWindowed)->ArgName("map")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiniMapOwnWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrivingFrame)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"window", "map"})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
