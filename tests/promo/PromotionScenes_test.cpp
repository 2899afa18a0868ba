// The scenes that hold a promotion manager, as the game loads them, served
// by the local promotion server from its committed sample folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestDirs.h"
#include "content/GameScenes.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Media.h"
#include "platform/physics/PhysicsWorld.h"
#include "promo/IAS_Manager.h"
#include "shell/Collaborators.h"
#include "tools/promo-server/PromoServer.h"
#include "tools/promo-server/SampleFeed.h"

using namespace cv;
using promo::IAS_Manager;

TEST(PromotionScenes, TheMenuAndTheDrivingSceneEachShowTheSampleFeedsPromotions) {
    const auto dir = testdirs::Fresh("corvadine-promo-scenes");
    std::string err;
    ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
    promoserver::PromoServer server(promoserver::SampleRoot());
    ASSERT_TRUE(server.Start(0, &err)) << err;
    IAS_Manager::UsePromotionServer(server.origin());
    Log::SetQuiet(true);
    for (int scene : {1, 2}) {
        SCOPED_TRACE(scene);
        Assets::Clear();
        shell::ClearSeats();
        Engine engine;
        engine.AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(engine, MediaConfig{}));
        content::RegisterGameScenes();
        ASSERT_TRUE(engine.LoadSceneNow(scene));
        IAS_Manager* m = IAS_Manager::Instance.get();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(shell::Seat<shell::PromotionsRole>::Live(), m);
        EXPECT_EQ(m->IAS_AdURL, server.origin() + "/ad/1.json");
        EXPECT_EQ(m->IAS_AdURL_Backscreen, server.origin() + "/ad/backscreen.json");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(m->Main_IASReady && m->Backscreen_IASReady) && std::chrono::steady_clock::now() < until) {
            engine.Tick(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(m->Main_IASReady && m->Backscreen_IASReady);
        ASSERT_EQ(m->Main_BannerURLs.size(), 3u);
        EXPECT_EQ(m->Main_BannerURLs[2], promoserver::StoreAddress("com.drunwick.skylinerush"))
            << "screen 3's other game is this one";
        EXPECT_EQ(m->Backscreen_BannerURLs.size(), 5u) << "six slots, one game twice";
        EXPECT_EQ(m->Backscreen_BannerTextures.size(), 3u);
    }
    Log::SetQuiet(false);
    IAS_Manager::UsePromotionServer("");
    shell::ClearSeats();
    Prefs::Install(nullptr);
}
