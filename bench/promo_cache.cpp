// The promotion image cache. A cold start: a new manager (empty maps) loads
// 30 banners whose files are in the cache, each read and decoded in the
// background while the frames go on, one after another as the sets load
// them; beside it the same files read and decoded on the main thread, the
// floor of the work and what a frame would have to carry without the
// background. And the warm case that every rebuild is: 30 banners already in
// memory, nothing but look-ups.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/files/DataFolder.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/Texture.h"
#include "platform/prefs/Prefs.h"
#include "promo/IAS_ImageCache.h"
#include "promo/IAS_Manager.h"
#include "tools/promo-server/SampleFeed.h"

using namespace cv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBanners = 30;

// Nothing answers here: the managers' feeds fail at once and their sets stay
// empty, so only the loads below touch the cache.
constexpr const char* kNowhere = "http://127.0.0.1:9/";

std::string Url(int i, bool jpeg) {
    char name[64];
    std::snprintf(name, sizeof name, "%sbanners/banner%02d.%s?1", kNowhere, i, jpeg ? "jpg" : "png");
    return name;
}

struct Cache {
    fs::path dir;
    std::unique_ptr<Engine> engine;
    promo::IAS_Manager* manager = nullptr;
    size_t bytes = 0;

    explicit Cache(bool jpeg) {
        dir = fs::temp_directory_path() / ("corvadine-bench-promo-cache-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        std::string err;
        Prefs::Install(PrefsStore::Open((dir / "prefs.db").string(), &err));
        Log::SetQuiet(true);
        engine = std::make_unique<Engine>();
        engine->dataDir = (dir / "data").string();
        auto folder = files::DataFolder::Open(engine->dataDir, promo::kImageCacheFolder, &err);
        // The sample banners (512 x 256), as many times as needed.
        const auto& games = promoserver::SampleGames();
        for (int i = 0; i < kBanners; ++i) {
            const auto px = promoserver::BannerPixels(games[i % games.size()]);
            std::string out;
            if (jpeg) EncodeJpeg(promoserver::kBannerWidth, promoserver::kBannerHeight, px.data(), promoserver::kBannerJpegQuality, out, &err);
            else EncodePng(promoserver::kBannerWidth, promoserver::kBannerHeight, px.data(), out, &err);
            bytes += out.size();
            folder->Write(promo::CacheFileNameFor(promo::SplitImageURL(Url(i, jpeg)).key, 1).FullFilename, out, &err);
        }
    }
    ~Cache() {
        engine.reset();
        Prefs::Install(nullptr);
        Log::SetQuiet(false);
        fs::remove_all(dir);
    }
    void NewManager() {
        if (manager) engine->DestroyImmediate(manager->gameObject());
        engine->BeginBuild();
        manager = engine->CreateObject("Promotions")->AddComponent<promo::IAS_Manager>();
        manager->IAS_AdURL = manager->IAS_AdURL_Backscreen = std::string(kNowhere) + "ad/1.json";
        engine->EndBuild();
    }
};

// Banners from..to-1, one after another, as one set's image pass loads them.
Task LoadRange(promo::IAS_Manager& m, bool jpeg, int from, int to, bool isBackscreen, int& loaded) {
    promo::IAS_Manager::BannerImage image;
    for (int i = from; i < to; ++i) {
        co_await m.LoadBannerImage(Url(i, jpeg), isBackscreen, image);
        loaded += image.texture != nullptr;
    }
}

Task LookUpAll(promo::IAS_Manager& m, const std::vector<std::string>& urls, size_t& found) {
    promo::IAS_Manager::BannerImage image;
    for (const std::string& url : urls) {
        co_await m.LoadBannerImage(url, false, image);
        found += image.texture != nullptr;
    }
}

// The loader as the sets use it, frames running while it waits: all 30 in
// one set, or split between the two sets that load side by side.
void ColdStart(benchmark::State& state, bool jpeg, bool twoSets) {
    Cache c(jpeg);
    double longestFrame = 0, frames = 0;
    int loaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.NewManager();
        c.engine->Tick(1.0f / 60);  // its feeds fail and it settles
        loaded = 0;
        state.ResumeTiming();
        if (twoSets) {
            c.manager->StartTask(LoadRange(*c.manager, jpeg, 0, kBanners / 2, false, loaded));
            c.manager->StartTask(LoadRange(*c.manager, jpeg, kBanners / 2, kBanners, true, loaded));
        } else {
            c.manager->StartTask(LoadRange(*c.manager, jpeg, 0, kBanners, false, loaded));
        }
        while (static_cast<int>(c.manager->CachedTextures.size()) < kBanners) {
            const auto t0 = Clock::now();
            c.engine->Tick(1.0f / 60);
            longestFrame = std::max(longestFrame, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            ++frames;
            // Frames as fast as they come, but leaving the core to the loads
            // between them, as a frame loop waiting for the display would.
            std::this_thread::yield();
        }
    }
    if (loaded != kBanners) state.SkipWithError("not every banner came from its file");
    state.counters["longest_frame_ms"] = longestFrame;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["file_kB"] = static_cast<double>(c.bytes) / 1024.0 / kBanners;
}

// The same files read and decoded straight on the calling thread.
void ReadAndDecodeOnly(benchmark::State& state, bool jpeg) {
    Cache c(jpeg);
    std::string err;
    auto folder = files::DataFolder::Open(c.engine->dataDir, promo::kImageCacheFolder, &err);
    std::vector<std::string> names;
    for (int i = 0; i < kBanners; ++i) names.push_back(promo::CacheFileNameFor(promo::SplitImageURL(Url(i, jpeg)).key, 1).FullFilename);
    for (auto _ : state) {
        for (const std::string& name : names) {
            std::string bytes;
            folder->Read(name, promo::kImageMaxBytes, bytes, &err);
            auto t = DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), promo::kBannerLimits, &err);
            benchmark::DoNotOptimize(t);
        }
    }
}

// One sample banner decoded from memory: the checked decoder beside the
// engine's plain PNG reader (libpng's simplified interface, which stops at
// the pixels and never sees whether the file is whole).
void DecodeBanner(benchmark::State& state, int kind) {
    const auto px = promoserver::BannerPixels(promoserver::SampleGames()[0]);
    std::string bytes, err;
    if (kind == 2) EncodeJpeg(promoserver::kBannerWidth, promoserver::kBannerHeight, px.data(), promoserver::kBannerJpegQuality, bytes, &err);
    else EncodePng(promoserver::kBannerWidth, promoserver::kBannerHeight, px.data(), bytes, &err);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (auto _ : state) {
        auto t = kind == 1 ? Texture::DecodePng(data, bytes.size(), &err) : DecodeImage(data, bytes.size(), promo::kBannerLimits, &err);
        if (!t) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(t);
    }
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(px.size()), benchmark::Counter::kIsIterationInvariantRate,
                                                    benchmark::Counter::OneK::kIs1024);
}

// A rebuild's share: 30 banners the maps already hold.
void InMemory(benchmark::State& state) {
    Cache c(false);
    c.NewManager();
    c.engine->Tick(1.0f / 60);
    int loaded = 0;
    c.manager->StartTask(LoadRange(*c.manager, false, 0, kBanners, false, loaded));
    while (static_cast<int>(c.manager->CachedTextures.size()) < kBanners) c.engine->Tick(1.0f / 60);
    std::vector<std::string> urls;
    for (int i = 0; i < kBanners; ++i) urls.push_back(Url(i, false));
    size_t found = 0;
    int round = 0;
    for (auto _ : state) {
        // The 30 loads run to their end inside this one start: nothing waits.
        c.manager->StartTask(LookUpAll(*c.manager, urls, found));
        if (++round % 1024 == 0) {
            state.PauseTiming();
            c.engine->Tick(1.0f / 60);  // lets the finished tasks go
            state.ResumeTiming();
        }
    }
    if (found != static_cast<size_t>(kBanners) * round) state.SkipWithError("not in memory");
    state.counters["per_banner_ns"] =
        benchmark::Counter(static_cast<double>(kBanners), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(ColdStart, png_30_one_set, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColdStart, png_30_two_sets, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColdStart, jpeg_30_one_set, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColdStart, jpeg_30_two_sets, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReadAndDecodeOnly, png_30, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndDecodeOnly, jpeg_30, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeBanner, png_checked, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeBanner, png_simplified, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeBanner, jpeg_checked, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(InMemory)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
