// The installed-game list: reading the Android side's answer (a few names,
// the most a list keeps, and an answer past that) and asking a scripted Java
// side through the bridge for both prefixes. Rebuilds with many installed
// games are in bench_promo.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/android/ScriptedJava.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "promo/JarLoader.h"
#include "promo/PackageList.h"

using namespace cv;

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

}  // namespace

BENCHMARK(ReadAnswer)->Arg(10)->Arg(100)->Arg(4096)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AskBothPrefixes)->Arg(10)->Arg(4096)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
