// Frame loop, timed tasks and preference writes at the sizes the game meets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>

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

namespace {
std::filesystem::path benchDir(const char* what) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("corvadine-bench-" + std::string(what) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A frame whose only work is one changed preference, the way banking coins
// writes "GameScore".
struct Banker : Component {
    std::function<void(int)> write;
    int coins = 0;
    void Update() override { write(++coins); }
};

// The other design: the commit synced inside the frame.
struct SyncedInFrame {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    explicit SyncedInFrame(const std::filesystem::path& file) {
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs VALUES ('GameScore', ?1);", -1, &st, nullptr);
    }
    void write(int v) {
        sqlite3_bind_int(st, 1, v);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    ~SyncedInFrame() {
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
};
}  // namespace

// What a write costs the caller: committed (an application crash loses
// nothing) but not synced; the store's thread syncs it.
static void BM_PreferenceWrite(benchmark::State& state) {
    const auto dir = benchDir("write");
    std::string err;
    auto store = PrefsStore::Open((dir / "prefs.db").string(), &err);
    int v = 0;
    for (auto _ : state) store->SetInt("GameScore", ++v);
    store.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PreferenceWrite)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

// From the write to the disk: what a power loss would still lose.
static void BM_PreferenceWriteUntilDurable(benchmark::State& state) {
    const auto dir = benchDir("durable");
    std::string err;
    auto store = PrefsStore::Open((dir / "prefs.db").string(), &err);
    int v = 0;
    for (auto _ : state) {
        store->SetInt("GameScore", ++v);
        store->Flush(std::chrono::milliseconds(10000));
    }
    store.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PreferenceWriteUntilDurable)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

// Frames that each write a changed value, side by side: through the store,
// synced inside the frame instead, and through the store while another
// program holds the file locked (the write is kept; the frame doesn't wait).
static void BM_FrameWritingAPreference(benchmark::State& state) {
    const int design = static_cast<int>(state.range(0));
    const auto dir = benchDir("frame");
    const auto file = dir / "prefs.db";
    std::string err;
    auto store = PrefsStore::Open(file.string(), &err);
    std::unique_ptr<SyncedInFrame> synced;
    sqlite3* holder = nullptr;
    if (design == 1) synced = std::make_unique<SyncedInFrame>(dir / "synced.db");
    if (design == 2) {
        sqlite3_open(file.c_str(), &holder);
        sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    }
    {
        Engine engine;
        auto* b = engine.CreateObject("Bank")->AddComponent<Banker>();
        if (design == 1) b->write = [&](int v) { synced->write(v); };
        else b->write = [&](int v) { store->SetInt("GameScore", v); };
        engine.Tick(0.016f);
        for (auto _ : state) engine.Tick(0.016f);
    }
    state.SetLabel(design == 0 ? "store" : design == 1 ? "synced in the frame" : "store, file locked");
    if (holder) {
        sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
    synced.reset();
    store.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FrameWritingAPreference)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

static void BM_PreferenceUnchangedWrite(benchmark::State& state) {
    auto store = PrefsStore::Open(":memory:", nullptr);
    store->SetInt("CurrentVehicle", 2);
    for (auto _ : state) store->SetInt("CurrentVehicle", 2);
}
BENCHMARK(BM_PreferenceUnchangedWrite);

BENCHMARK_MAIN();
