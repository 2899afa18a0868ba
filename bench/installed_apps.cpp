// The installed-game list: reading the Android side's answer (a few names,
// the most a list keeps, and an answer past that), asking a scripted Java
// side through the bridge for both prefixes, and rebuilding both promotion
// sets of 200 slots with that many installed games, the candidate answers
// kept and worked out again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/android/ScriptedJava.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"
#include "promo/IAS_Manager.h"
#include "promo/JarLoader.h"
#include "promo/PackageList.h"
#include "tools/promo-server/PromoServer.h"

using namespace cv;
namespace fs = std::filesystem;

namespace {

// Padded, so no name is a part of another.
std::string Package(const char* prefix, int i) {
    char name[48];
    std::snprintf(name, sizeof name, "%sgame%05d", prefix, i);
    return name;
}

std::string Answer(int names, const char* prefix = "com.drunwick.", int from = 0) {
    std::string out;
    for (int i = 0; i < names; ++i) out += Package(prefix, from + i) + ",";
    return out;
}

void ReadAnswer(benchmark::State& state) {
    Log::SetQuiet(true);
    const std::string answer = Answer(static_cast<int>(state.range(0)));
    std::vector<std::string> names;
    for (auto _ : state) {
        names.clear();
        promo::AppendPackageList(answer, names);
        benchmark::DoNotOptimize(names.data());
    }
    state.counters["kept"] = static_cast<double>(names.size());
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    Log::SetQuiet(false);
}

// What UpdateInstalledPackages does: the two questions and their answers read.
void AskBothPrefixes(benchmark::State& state) {
    Engine engine;
    auto java = std::make_unique<android::ScriptedJava>();
    java->AddClass(promo::JarLoader::kHelperClass);
    const int n = static_cast<int>(state.range(0));
    java->AnswerText("GetPackageList", "com.drunwick.", Answer(n / 2));
    java->AnswerText("GetPackageList", "com.kelvora.", Answer(n - n / 2, "com.kelvora."));
    android::JavaInterop::Install(std::move(java));
    promo::JarLoader::ResetForNewRun();
    std::vector<std::string> names;
    for (auto _ : state) {
        names.clear();
        for (const char* prefix : promo::kMakerPackagePrefixes)
            promo::AppendPackageList(promo::JarLoader::GetPackageList(prefix), names);
    }
    state.counters["kept"] = static_cast<double>(names.size());
    android::JavaInterop::Install(nullptr);
    promo::JarLoader::ResetForNewRun();
}

nlohmann::json Feed(bool main) {
    nlohmann::json slots = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        const int screen = main ? 8 - i / 25 : 1 + i % 9;
        const std::string package = Package("com.drunwick.", i);
        slots.push_back({{"slotid", std::to_string(screen) + static_cast<char>('a' + i % 25)},
                         {"adurl", "https://store.example/apps/details?id=" + package},
                         {"imgurl", "http://127.0.0.1/banners/" + package + ".png?3"}});
    }
    return {{"slots", slots}};
}

// Both sets rebuilt with `installed` names in the list, one in ten of them a
// game of the feeds; `changing`: the list differs every time, so no
// candidate answer is reused.
void RebuildWithInstalled(benchmark::State& state, bool changing) {
    const int installed = static_cast<int>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("corvadine-bench-installed-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "www" / "ad");
    std::ofstream(dir / "www/ad/1.json") << Feed(true).dump();
    std::ofstream(dir / "www/ad/back.json") << Feed(false).dump();
    std::string err;
    Prefs::Install(PrefsStore::Open((dir / "prefs.db").string(), &err));
    Log::SetQuiet(true);
    {
        Engine engine;
        promoserver::PromoServer server(dir / "www");
        server.Start(0, &err);
        engine.BeginBuild();
        auto* m = engine.CreateObject("Promotions")->AddComponent<promo::IAS_Manager>();
        m->IAS_AdURL = server.origin() + "/ad/1.json";
        m->IAS_AdURL_Backscreen = server.origin() + "/ad/back.json";
        engine.EndBuild();
        for (int i = 0; i < installed; ++i) m->InstalledApps.push_back(Package("com.drunwick.", i % 10 == 0 ? i / 10 : 1000 + i));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(m->Main_IASReady && m->Backscreen_IASReady) && std::chrono::steady_clock::now() < until) {
            engine.Tick(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!(m->Main_IASReady && m->Backscreen_IASReady)) {
            state.SkipWithError("the feeds did not load");
        } else {
            int round = 0;
            for (auto _ : state) {
                if (changing && installed > 0) m->InstalledApps.back() = Package("com.kelvora.", ++round);
                m->ResetPromotions();
                engine.Tick(1.0f / 60);
                if (!(m->Main_IASReady && m->Backscreen_IASReady)) state.SkipWithError("a rebuild did not finish in its frame");
            }
        }
    }
    Prefs::Install(nullptr);
    Log::SetQuiet(false);
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(ReadAnswer)->Arg(10)->Arg(100)->Arg(4096)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AskBothPrefixes)->Arg(10)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildWithInstalled, kept, false)->Arg(0)->Arg(100)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildWithInstalled, recomputed, true)->Arg(0)->Arg(100)->Arg(4096)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
