// The scenes that hold a promotion manager, as the game loads them, served
// by the local promotion server from its committed sample folder.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "TestDirs.h"
#include "content/GameScenes.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Display.h"
#include "platform/media/Media.h"
#include "platform/media/UIModule.h"
#include "platform/media/UrlOpener.h"
#include "platform/physics/PhysicsWorld.h"
#include "promo/IAS_Handler.h"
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

namespace {

std::vector<promo::IAS_Handler*> PromotionButtons(const Engine& engine) {
    std::vector<promo::IAS_Handler*> out;
    engine.forEachObject([&](GameObject* o) {
        if (auto* h = o->GetComponent<promo::IAS_Handler>()) out.push_back(h);
    });
    return out;
}
bool Within(const GameObject* o, const GameObject* ancestor) {
    for (const Transform* t = &o->transform(); t; t = t->parent())
        if (t->gameObject() == ancestor) return true;
    return false;
}
GameObject* AncestorNamed(GameObject* o, const std::string& name) {
    for (Transform* t = &o->transform(); t; t = t->parent())
        if (t->gameObject()->name == name) return t->gameObject();
    return nullptr;
}
bool Overlap(const UIRect& a, const UIRect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

}  // namespace

TEST(PromotionScenes, TheirButtonsShowTheSetsBannersOpenTheirPagesAndCoverNothing) {
    const auto dir = testdirs::Fresh("corvadine-promo-buttons");
    std::string err;
    ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
    promoserver::PromoServer server(promoserver::SampleRoot());
    ASSERT_TRUE(server.Start(0, &err)) << err;
    IAS_Manager::UsePromotionServer(server.origin());
    Log::SetQuiet(true);
    Url::ClearOpened();
    const struct {
        int scene;
        const char* panel;  // the screen the back-screen row is on, opened with the back key
        const char* main;   // what the main set's buttons lie on: nothing else there is covered
    } cases[] = {{1, "Exit Panel", "Menu Canvas"}, {2, "Pause", "Pause"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.scene);
        Assets::Clear();
        shell::ClearSeats();
        Engine engine;
        engine.AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(engine, MediaConfig{}));
        content::RegisterGameScenes();
        ASSERT_TRUE(engine.LoadSceneNow(c.scene));
        IAS_Manager* m = IAS_Manager::Instance.get();
        ASSERT_NE(m, nullptr);
        const auto buttons = PromotionButtons(engine);
        std::multiset<std::pair<bool, int>> positions;
        for (auto* h : buttons) {
            positions.insert({h->backscreen_ad, h->bannerID});
            // Those on hidden screens are set up when first shown.
            if (h->gameObject()->activeInHierarchy()) {
                EXPECT_TRUE(h->TextureIas && h->TextureIas->color.a == 0) << h->name() << " is invisible until its set is ready";
            }
        }
        EXPECT_EQ(positions, (std::multiset<std::pair<bool, int>>{{false, 1}, {false, 2}, {false, 3}, {true, 1}, {true, 2}, {true, 3}}));

        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(m->Main_IASReady && m->Backscreen_IASReady) && std::chrono::steady_clock::now() < until) {
            engine.Tick(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(m->Main_IASReady && m->Backscreen_IASReady);
        GameObject* panel = nullptr;
        engine.forEachObject([&](GameObject* o) {
            if (o->name == c.panel && !o->GetComponent<Button>()) panel = o;
        });
        ASSERT_TRUE(panel);
        panel->SetActive(true);
        engine.Tick(1.0f / 60);  // shown, and the build seen
        engine.Tick(1.0f / 60);  // loaded again for that build
        for (auto* h : buttons) {
            SCOPED_TRACE(h->name());
            ASSERT_TRUE(h->gameObject()->activeInHierarchy());
            const auto& textures = h->backscreen_ad ? m->Backscreen_BannerTextures : m->Main_BannerTextures;
            const auto& urls = h->backscreen_ad ? m->Backscreen_BannerURLs : m->Main_BannerURLs;
            EXPECT_TRUE(h->textureSet);
            ASSERT_TRUE(h->TextureIas->texture);
            EXPECT_EQ(h->TextureIas->texture, textures[h->bannerID - 1]);
            EXPECT_EQ(h->TextureIas->color, Color::White());
            Url::ClearOpened();
            h->GetComponent<Button>()->Press();  // as the level binds it
            EXPECT_EQ(Url::opened(), std::vector<std::string>{urls[h->bannerID - 1]});
        }

        // On a phone of 16:9 and of 20:9, and a 4:3 window.
        auto* ui = engine.GetModule<UIModule>();
        for (auto [w, h] : {std::pair{1280, 720}, {2400, 1080}, {1024, 768}}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            Display::SetSize(w, h);
            for (bool back : {false, true}) {
                // The main set's buttons are looked at with the back screen shut.
                panel->SetActive(back || std::string(c.panel) == c.main);
                ui->Rebuild();
                for (auto* b : buttons) {
                    if (b->backscreen_ad != back) continue;
                    GameObject* scope = AncestorNamed(b->gameObject(), back ? c.panel : c.main);
                    ASSERT_TRUE(scope) << b->name();
                    const UIRect r = ui->ScreenRectOf(*b->gameObject());
                    EXPECT_GT(r.size().x, 0) << b->name();
                    EXPECT_TRUE(r.min.x >= 0 && r.min.y >= 0 && r.max.x <= w && r.max.y <= h) << b->name() << " is on the screen";
                    int others = 0;
                    for (const UIDrawItem& item : ui->drawList()) {
                        if (!item.object || item.color.a == 0 || !Within(item.object, scope)) continue;
                        if (Within(item.object, b->gameObject()) || Within(b->gameObject(), item.object)) continue;
                        ++others;
                        EXPECT_FALSE(Overlap(r, item.rect)) << b->name() << " covers " << item.object->name;
                    }
                    EXPECT_GT(others, 5) << "the screen around " << b->name() << " was looked at";
                }
            }
        }
        Display::SetSize(1280, 720);
    }
    Url::ClearOpened();
    Log::SetQuiet(false);
    IAS_Manager::UsePromotionServer("");
    shell::ClearSeats();
    Prefs::Install(nullptr);
}
