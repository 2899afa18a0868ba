// Rebuilding both promotion sets from a kept feed of 200 slots, as the
// manager does every 5 to 7 s: the selection passes, the shuffle and the
// image pass over textures already loaded (none may be made again): every
// banner of both feeds is downloaded, decoded and cached once beforehand.
// The feeds are downloaded once, from a real promotion server on 127.0.0.1,
// before anything is timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/Texture.h"
#include "platform/prefs/Prefs.h"
#include "promo/IAS_Manager.h"
#include "tools/promo-server/PromoServer.h"

using namespace cv;
namespace fs = std::filesystem;

namespace {

// 200 slots: the main feed has 8 screens of 25 candidates, the back-screen
// feed 200 slots naming `distinct` games.
nlohmann::json Feed(bool main, int distinct) {
    nlohmann::json slots = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        const int screen = main ? 8 - i / 25 : 1 + i % 9;
        const int game = main ? i : i % distinct;
        // Padded: the candidate rules compare by substring, so "game1" would hide "game10".
        char package[32];
        std::snprintf(package, sizeof package, "com.drunwick.game%03d", game);
        slots.push_back({{"slotid", std::to_string(screen) + static_cast<char>('a' + i % 25)},
                         {"adurl", std::string("https://store.example/apps/details?id=") + package},
                         {"imgurl", std::string("{{origin}}/banners/") + package + ".png?3"}});
    }
    return {{"slots", slots}};
}

struct Setup {
    fs::path dir;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<promoserver::PromoServer> server;
    promo::IAS_Manager* manager = nullptr;

    Setup(int distinct, bool saveRotation) {
        dir = fs::temp_directory_path() / ("corvadine-bench-promo-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "www" / "ad");
        std::ofstream(dir / "www/ad/1.json") << Feed(true, 0).dump();
        std::ofstream(dir / "www/ad/back.json") << Feed(false, distinct).dump();
        // A small banner for every game: what the maps hold is real pictures.
        fs::create_directories(dir / "www" / "banners");
        const std::vector<uint8_t> px(8 * 4 * 4, 200);
        std::string png;
        EncodePng(8, 4, px.data(), png, nullptr);
        for (int i = 0; i < 200; ++i) {
            char name[48];
            std::snprintf(name, sizeof name, "com.drunwick.game%03d.png", i);
            std::ofstream(dir / "www" / "banners" / name, std::ios::binary) << png;
        }
        std::string err;
        Prefs::Install(PrefsStore::Open((dir / "prefs.db").string(), &err));
        Log::SetQuiet(true);
        engine = std::make_unique<Engine>();
        engine->dataDir = (dir / "data").string();
        server = std::make_unique<promoserver::PromoServer>(dir / "www");
        server->Start(0, &err);
        engine->BeginBuild();
        manager = engine->CreateObject("Promotions")->AddComponent<promo::IAS_Manager>();
        manager->IAS_AdURL = server->origin() + "/ad/1.json";
        manager->IAS_AdURL_Backscreen = server->origin() + "/ad/back.json";
        manager->isAd1 = manager->isAd2 = manager->isAd3 = manager->isAd4 = manager->isAd5 = saveRotation;
        engine->EndBuild();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(manager->Main_IASReady && manager->Backscreen_IASReady) && std::chrono::steady_clock::now() < until) {
            engine->Tick(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Every image of both feeds is loaded once, as rebuilds would over time.
        std::vector<std::string> images;
        for (const auto& feed : {*manager->MainRootNode, *manager->BackscreenRootNode})
            for (const auto& slot : feed["slots"]) images.push_back(slot["imgurl"].get<std::string>());
        bool loaded = false;
        manager->StartTask(LoadAll(*manager, std::move(images), loaded));
        const auto loadUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!loaded && std::chrono::steady_clock::now() < loadUntil) {
            engine->Tick(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        Rebuild();
    }
    ~Setup() {
        engine.reset();
        server.reset();
        Prefs::Install(nullptr);
        Log::SetQuiet(false);
        fs::remove_all(dir);
    }
    static Task LoadAll(promo::IAS_Manager& m, std::vector<std::string> images, bool& loaded) {
        promo::IAS_Manager::BannerImage image;
        for (const std::string& url : images) co_await m.LoadBannerImage(url, false, image);
        loaded = true;
    }
    bool ready() const { return manager->Main_IASReady && manager->Backscreen_IASReady; }
    void Rebuild() {
        manager->ResetPromotions();
        engine->Tick(1.0f / 60);  // the sets become ready at the end of the frame
    }
};

uint64_t TexturesMadeSoFar() { return Texture().id(); }

// `installed` games in the list, one in ten of them a game of the feeds (as
// the device may answer; the list holds at most 4096).
void RebuildBoth(benchmark::State& state, int distinct, bool saveRotation, bool forgetCandidates, int installed = 0) {
    Setup s(distinct, saveRotation);
    if (!s.ready()) {
        state.SkipWithError("the feeds did not load");
        return;
    }
    for (int i = 0; i < installed; ++i) {
        char package[32];
        std::snprintf(package, sizeof package, "com.drunwick.game%03d", i % 10 == 0 ? i / 10 % 200 : 1000 + i);
        s.manager->InstalledApps.push_back(package);
    }
    s.Rebuild();
    const uint64_t before = TexturesMadeSoFar();
    int round = 0;
    for (auto _ : state) {
        // Another list of installed games each time: nothing known is reused.
        if (forgetCandidates) {
            const std::string other = "com.kelvora.other" + std::to_string(++round);
            if (s.manager->InstalledApps.size() > 1) s.manager->InstalledApps.back() = other;
            else s.manager->InstalledApps.assign(1, other);
        }
        s.Rebuild();
        if (!s.ready()) state.SkipWithError("a rebuild did not finish in its frame");
    }
    // One id goes to each probe.
    state.counters["textures_made"] = static_cast<double>(TexturesMadeSoFar() - before - 1);
    size_t pictures = 0;
    for (const auto& [key, texture] : s.manager->CachedTextures) pictures += texture != nullptr;
    state.counters["pictures_in_memory"] = static_cast<double>(pictures);
    state.counters["main"] = static_cast<double>(s.manager->Main_BannerURLs.size());
    state.counters["backscreen"] = static_cast<double>(s.manager->Backscreen_BannerURLs.size());
}

// An empty frame of the same engine, to tell the rebuild from the frame around it.
void EmptyFrame(benchmark::State& state) {
    Setup s(40, false);
    for (auto _ : state) s.engine->Tick(1.0f / 60);
}

}  // namespace

// The candidate answers kept between rebuilds, and worked out every time.
BENCHMARK_CAPTURE(RebuildBoth, backscreen_40_games, 40, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildBoth, backscreen_40_games_recomputed, 40, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildBoth, backscreen_200_games, 200, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildBoth, backscreen_200_games_recomputed, 200, false, true)->Unit(benchmark::kMicrosecond);
// With many installed games: the candidate answers kept, and worked out with the whole list.
BENCHMARK_CAPTURE(RebuildBoth, installed_100, 40, false, false, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildBoth, installed_100_recomputed, 40, false, true, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildBoth, installed_4096, 40, false, false, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildBoth, installed_4096_recomputed, 40, false, true, 4096)->Unit(benchmark::kMicrosecond);
// Every screen's rotation written to the preferences store as it moves.
BENCHMARK_CAPTURE(RebuildBoth, backscreen_40_games_rotation_saved, 40, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
