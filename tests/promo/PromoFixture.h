#pragma once
// A headless engine with a real preferences file and a real promotion server
// on 127.0.0.1 serving feeds that the test writes. Downloads take real time,
// so the helpers step frames until a set is ready, within a wall-clock bound,
// with game time standing still: however many frames a loaded machine needs,
// the manager's 6 s rebuilds never come in the middle of a wait.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "TestDirs.h"
#include "platform/android/JavaInterop.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/Input.h"
#include "platform/net/Http.h"
#include "platform/prefs/Prefs.h"
#include "promo/IAS_Manager.h"
#include "promo/JarLoader.h"
#include "shell/Collaborators.h"
#include "tools/promo-server/PromoServer.h"

class PromoFixture : public ::testing::Test {
protected:
    using Json = nlohmann::json;
    using Manager = promo::IAS_Manager;

    void SetUp() override {
        dir = testdirs::Fresh("corvadine-promo");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        std::filesystem::create_directories(dir / "www" / "ad");
        std::filesystem::create_directories(dir / "www" / "banners");
        shell::ClearSeats();
        // No Java side unless a case brings one: nothing counts as installed.
        cv::android::JavaInterop::Install(nullptr);
        promo::JarLoader::ResetForNewRun();
        cv::Log::SetQuiet(true);  // the set tasks log every slot they walk
        engine = std::make_unique<cv::Engine>(cv::EngineConfig{.seed = 7});
        engine->AddModule(std::make_unique<cv::InputModule>());
        engine->dataDir = (dir / "data").string();
        cv::Random::InitState(7);
        server = std::make_unique<promoserver::PromoServer>(dir / "www");
        ASSERT_TRUE(server->Start(0, &err)) << err;
    }
    void TearDown() override {
        engine.reset();
        server.reset();
        shell::ClearSeats();
        Manager::UsePromotionServer("");
        cv::android::JavaInterop::Install(nullptr);
        promo::JarLoader::ResetForNewRun();
        cv::Log::SetQuiet(false);
        cv::Prefs::Install(nullptr);
        std::filesystem::remove_all(dir);
    }

    // A store address with the package after "?id=", and its banner.
    static std::string Store(const std::string& package) { return "https://store.example/apps/details?id=" + package; }
    static Json Slot(const std::string& slotid, const std::string& package) {
        return {{"slotid", slotid}, {"adurl", Store(package)}, {"imgurl", "{{origin}}/banners/" + package + ".png?1"}};
    }
    static Json Feed(std::vector<Json> slots) { return {{"slots", slots}}; }

    void Serve(const std::string& path, const std::string& text) {
        std::ofstream(dir / "www" / path.substr(1), std::ios::binary) << text;
    }
    // A feed, and a small banner of its own colour for each image it names on this server.
    void Serve(const std::string& path, const Json& feed) {
        Serve(path, feed.dump());
        const std::string here = "{{origin}}/banners/";
        if (!feed.contains("slots") || !feed["slots"].is_array()) return;
        for (const Json& slot : feed["slots"]) {
            if (!slot.is_object() || !slot.contains("imgurl") || !slot["imgurl"].is_string()) continue;
            const std::string img = slot["imgurl"];
            if (img.rfind(here, 0) != 0) continue;
            const std::string file = img.substr(here.size(), img.find('?') - here.size());
            if (!std::filesystem::exists(dir / "www" / "banners" / file)) ServeBanner(file, BannerColour(file));
        }
    }
    static std::array<uint8_t, 4> BannerColour(const std::string& name) {
        const size_t h = std::hash<std::string>{}(name);
        return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16), 255};
    }
    // An 8 x 4 PNG of one colour as banners/<file>.
    void ServeBanner(const std::string& file, std::array<uint8_t, 4> rgba) {
        std::vector<uint8_t> px;
        for (int i = 0; i < 8 * 4; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
        std::string png, why;
        ASSERT_TRUE(cv::EncodePng(8, 4, px.data(), png, &why)) << why;
        Serve("/banners/" + file, png);
    }
    // Where the manager keeps its image files.
    std::filesystem::path CacheDir() const { return dir / "data" / "promo-cache"; }
    std::string At(const std::string& path) const { return server->origin() + path; }

    // A manager as the level data makes it: fields set before its creation work runs.
    Manager& Make(const std::string& mainPath, const std::string& backPath,
                  const std::function<void(Manager&)>& setup = {}) {
        engine->BeginBuild();
        auto* m = engine->CreateObject("Promotions")->AddComponent<Manager>();
        m->IAS_AdURL = At(mainPath);
        m->IAS_AdURL_Backscreen = At(backPath);
        // Generous: a loaded machine can starve the loopback server for a while.
        // Tests of the time-outs themselves set their own.
        m->feedConnectTimeout = 5;
        m->feedTimeout = 5;
        if (setup) setup(*m);
        engine->EndBuild();
        return *m;
    }

    // Frames until the sets asked for are ready (false when the bound runs out).
    bool WaitReady(const Manager& m, bool main = true, bool back = true, double seconds = 5) {
        return StepUntil([&] { return (!main || m.Main_IASReady) && (!back || m.Backscreen_IASReady); }, seconds);
    }
    bool StepUntil(const std::function<bool()>& done, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        const float scale = cv::Time::timeScale();
        cv::Time::SetTimeScale(0);
        bool met = true;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                met = false;
                break;
            }
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cv::Time::SetTimeScale(scale);
        return met;
    }
    void Frame() { engine->Tick(kDt); }

    // One rebuild of the main set, run to its end.
    void RebuildMain(Manager& m) {
        m.ResetMainBanners();
        ASSERT_TRUE(WaitReady(m, true, false));
    }

    static constexpr float kDt = 1.0f / 60.0f;
    std::filesystem::path dir;
    std::unique_ptr<cv::Engine> engine;
    std::unique_ptr<promoserver::PromoServer> server;
};
