// Loading the driving scene headless: reading the level file, building its
// objects and loading the navigation mesh.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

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
BENCHMARK(BM_LoadDrivingScene)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);

// Reading the city's text into a document, side by side: the loader's reader
// (limits on size, values and nesting, JSON pointers for its messages) and
// the library's own parser with none.
static void BM_ReadCityText(benchmark::State& state) {
    const auto path = std::filesystem::path(content::DataRoot()) / "levels" / "driving.json";
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const bool checked = state.range(0) == 1;
    for (auto _ : state) {
        nlohmann::json doc;
        std::vector<std::string> errors;
        if (checked) content::ParseLevelText(text, "driving.json", doc, errors);
        else doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(checked ? "level reader" : "library parser");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadCityText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
