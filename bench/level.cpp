// Loading the driving scene headless: reading the level file, building its
// objects and loading the navigation mesh.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "content/LevelLoader.h"
#include "platform/core/Engine.h"
#include "platform/media/Media.h"
#include "platform/physics/PhysicsWorld.h"

static void BM_LoadDrivingScene(benchmark::State& state) {
    const auto path = std::filesystem::path(content::DataRoot()) / "levels" / "driving.json";
    for (auto _ : state) {
        cv::Engine engine;
        engine.AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::InstallMedia(engine, cv::MediaConfig{});
        content::LoadedLevel level;
        std::vector<std::string> errors;
        if (!content::LoadLevelFile(path.string(), level, errors)) state.SkipWithError("the level did not load");
        engine.Tick(0.02f);  // the first physics step builds the static world
    }
    state.counters["level_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["nav_bytes"] =
        static_cast<double>(std::filesystem::file_size(path.parent_path() / "driving.nav"));
}
BENCHMARK(BM_LoadDrivingScene)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
