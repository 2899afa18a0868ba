// Promotion buttons against a real promotion server on 127.0.0.1: invisible
// until their set is ready, the banner of their position after that, one
// reload a frame after each build of their own set, and a press that opens
// the shown game's store page, never anything that is not a web page.
#include <algorithm>

#include "PromoFixture.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/media/UrlOpener.h"
#include "platform/media/Widgets.h"
#include "promo/IAS_Handler.h"

using namespace cv;
using promo::IAS_Handler;
using promoserver::ParseMisbehaviour;

namespace {

// How often a button looked up its picture.
int Lookups(const LogCapture& log, int bannerID, bool backscreen) {
    return log.count("GetAdTexture requested! bannerIndex:" + std::to_string(bannerID) +
                     ", isBackscreen:" + (backscreen ? "True" : "False"));
}

}  // namespace

// Two screens of two games each served from the highest down, and a back
// screen of three games.
class ButtonTest : public PromoFixture {
protected:
    void SetUp() override {
        PromoFixture::SetUp();
        Url::ClearOpened();
        Serve("/ad/1.json", Feed({Slot("2b", "com.drunwick.b2"), Slot("2a", "com.drunwick.b1"), Slot("1b", "com.drunwick.a2"),
                                  Slot("1a", "com.drunwick.a1")}));
        Serve("/ad/back.json", Feed({Slot("1a", "com.kelvora.c1"), Slot("1b", "com.kelvora.c2"), Slot("1c", "com.kelvora.c3")}));
    }
    void TearDown() override {
        Url::ClearOpened();
        PromoFixture::TearDown();
    }

    // A button as the level data makes it: a raw image that catches presses,
    // the button, and the handler, its fields set before its creation work.
    IAS_Handler& Button(const std::string& name, int bannerID, bool backscreen) {
        engine->BeginBuild();
        GameObject* go = engine->CreateObject(name);
        go->AddComponent<RawImage>();
        auto* button = go->AddComponent<cv::Button>();
        button->onClick.calls.push_back(WidgetCall{go, "IAS_Handler", "FncBtnPress", ""});
        auto* h = go->AddComponent<IAS_Handler>();
        h->bannerID = bannerID;
        h->backscreen_ad = backscreen;
        engine->EndBuild();
        return *h;
    }
    static void Press(IAS_Handler& h) { h.GetComponent<cv::Button>()->Press(); }
    // The manager of this fixture's feeds; screen 1 rotates on every build.
    Manager& Promotions() {
        return Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd1 = true; });
    }
    static bool Transparent(const IAS_Handler& h) {
        return !h.textureSet && h.TextureIas && !h.TextureIas->texture && h.TextureIas->color.a == 0;
    }
};

TEST_F(ButtonTest, InvisibleUntilItsSetIsReadyThenTheBannerOfItsPosition) {
    Manager& m = Promotions();
    const struct {
        const char* name;
        int bannerID;
        bool backscreen;
    } cases[] = {{"Main 1", 1, false}, {"Main 2", 2, false}, {"Back 1", 1, true}, {"Back 3", 3, true}};
    std::vector<IAS_Handler*> buttons;
    for (auto& c : cases) buttons.push_back(&Button(c.name, c.bannerID, c.backscreen));
    {
        LogCapture log;
        for (IAS_Handler* h : buttons) {
            EXPECT_TRUE(Transparent(*h)) << h->name();
            Press(*h);
            EXPECT_TRUE(log.contains(h->name() + ": I am clicked.")) << h->name();
        }
        EXPECT_TRUE(Url::opened().empty()) << "before the set is ready a press only writes its line";
    }
    ASSERT_TRUE(WaitReady(m));
    Frame();
    Frame();
    for (size_t i = 0; i < buttons.size(); ++i) {
        IAS_Handler& h = *buttons[i];
        SCOPED_TRACE(h.name());
        const auto& textures = cases[i].backscreen ? m.Backscreen_BannerTextures : m.Main_BannerTextures;
        const auto& urls = cases[i].backscreen ? m.Backscreen_BannerURLs : m.Main_BannerURLs;
        EXPECT_TRUE(h.textureSet);
        ASSERT_TRUE(h.TextureIas->texture);
        EXPECT_EQ(h.TextureIas->texture, textures[cases[i].bannerID - 1]);
        EXPECT_EQ(h.TextureIas->color, Color::White()) << "opaque";
        Url::ClearOpened();
        Press(h);
        ASSERT_EQ(Url::opened().size(), 1u);
        EXPECT_EQ(Url::opened()[0], urls[cases[i].bannerID - 1]);
    }
    // The second main button shows screen 2's game and opens its store page.
    EXPECT_EQ(buttons[1]->TextureIas->texture, m.CachedTextures.at(server->origin() + "/banners/com.drunwick.b2.png"));
    Url::ClearOpened();
    Press(*buttons[1]);
    EXPECT_EQ(Url::opened(), std::vector<std::string>{Store("com.drunwick.b2")});
}

TEST_F(ButtonTest, ASetThatNeverBecomesReadyLeavesItInvisibleAndPressesOpenNothing) {
    server->Misbehave("/ad/1.json", *ParseMisbehaviour("status:404", nullptr));
    Manager& m = Promotions();
    IAS_Handler& main = Button("Main 1", 1, false);
    IAS_Handler& back = Button("Back 1", 1, true);
    ASSERT_TRUE(WaitReady(m, false, true));
    ASSERT_TRUE(StepUntil([&] { return server->requests("/ad/1.json") > 0; }, 5));
    engine->RunFrames(30, kDt);
    EXPECT_FALSE(m.Main_IASReady);
    EXPECT_TRUE(Transparent(main));
    EXPECT_TRUE(back.textureSet) << "the other set is not held up";
    LogCapture log;
    Press(main);
    EXPECT_TRUE(log.contains("Main 1: I am clicked."));
    EXPECT_FALSE(log.contains("BannerIndex>>>>>>>>>>>")) << "no look-up in a set that is not ready";
    EXPECT_TRUE(Url::opened().empty());
}

TEST_F(ButtonTest, EachBuildOfItsOwnSetReloadsItOnceAFrameLater) {
    Manager& m = Promotions();
    IAS_Handler& main = Button("Main 1", 1, false);
    IAS_Handler& back = Button("Back 1", 1, true);
    ASSERT_TRUE(WaitReady(m));
    engine->RunFrames(3, kDt);
    const auto before = main.TextureIas->texture;
    const auto backBefore = back.TextureIas->texture;
    ASSERT_EQ(before, m.CachedTextures.at(server->origin() + "/banners/com.drunwick.a2.png"));

    LogCapture log;
    m.ResetMainBanners();
    // While the set rebuilds the button keeps what it shows. The rebuild
    // downloads a banner, in as many frames as the machine needs: game time
    // stands still meanwhile, or the manager's 6 s rebuild could come too.
    Time::SetTimeScale(0);
    while (!m.Main_IASReady) {
        Frame();
        EXPECT_EQ(main.TextureIas->texture, before);
        EXPECT_TRUE(main.textureSet);
    }
    Time::SetTimeScale(1);
    EXPECT_EQ(Lookups(log, 1, false), 0);
    Frame();  // the button sees the new build
    EXPECT_EQ(main.TextureIas->texture, before);
    EXPECT_EQ(Lookups(log, 1, false), 0);
    Frame();  // and loads it: the picture is looked up twice
    EXPECT_EQ(main.TextureIas->texture, m.CachedTextures.at(server->origin() + "/banners/com.drunwick.a1.png"));
    EXPECT_EQ(Lookups(log, 1, false), 2);
    engine->RunFrames(20, kDt);
    EXPECT_EQ(Lookups(log, 1, false), 2) << "one reload per build";
    EXPECT_EQ(Lookups(log, 1, true), 0) << "a build of the main set leaves the back screen's button alone";
    EXPECT_EQ(back.TextureIas->texture, backBefore);

    // A back-screen build reloads only the back-screen button.
    log.clear();
    m.ResetBackscreenBanners();
    ASSERT_TRUE(WaitReady(m, false, true));
    engine->RunFrames(20, kDt);
    EXPECT_EQ(Lookups(log, 1, true), 2);
    EXPECT_EQ(Lookups(log, 1, false), 0);
    EXPECT_EQ(back.TextureIas->texture, m.Backscreen_BannerTextures[0]);

    // Game time stands still while paused: a build that ends then is still
    // one reload, not one a frame.
    Time::SetTimeScale(0);
    log.clear();
    m.ResetMainBanners();
    ASSERT_TRUE(WaitReady(m, true, false));
    engine->RunFrames(20, kDt);
    Time::SetTimeScale(1);
    EXPECT_EQ(Lookups(log, 1, false), 2);
    EXPECT_EQ(main.TextureIas->texture, m.CachedTextures.at(server->origin() + "/banners/com.drunwick.a2.png"));
}

TEST_F(ButtonTest, APositionOutsideItsSetShowsNothingAndOpensNothing) {
    Manager& m = Promotions();
    const struct {
        int bannerID;
        bool backscreen;
    } cases[] = {{0, false}, {3, false}, {-1, false}, {4, true}, {0, true}};
    std::vector<IAS_Handler*> buttons;
    for (auto& c : cases)
        buttons.push_back(&Button("Outside " + std::to_string(c.bannerID) + (c.backscreen ? " back" : " main"), c.bannerID,
                                  c.backscreen));
    IAS_Handler& inside = Button("Inside", 2, false);
    ASSERT_TRUE(WaitReady(m));
    LogCapture log;
    engine->RunFrames(30, kDt);
    for (size_t i = 0; i < buttons.size(); ++i) {
        IAS_Handler& h = *buttons[i];
        SCOPED_TRACE(h.name());
        EXPECT_TRUE(Transparent(h));
        // The set stays as it is until its next build: asking again every
        // frame would only fill the log.
        EXPECT_LE(Lookups(log, cases[i].bannerID, cases[i].backscreen), 1);
        Press(h);
        EXPECT_TRUE(log.contains(h.name() + ": I am clicked."));
    }
    EXPECT_TRUE(Url::opened().empty());
    EXPECT_TRUE(inside.textureSet);

    // The next build is asked again.
    log.clear();
    RebuildMain(m);
    engine->RunFrames(3, kDt);
    EXPECT_EQ(Lookups(log, 3, false), 1);
    EXPECT_TRUE(Transparent(*buttons[1]));
}

TEST_F(ButtonTest, StoreAddressesThatAreNotWebPagesAreNeverOpened) {
    const std::vector<std::string> hostile = {
        "javascript:alert(document.cookie)//?id=com.drunwick.a1",
        "JavaScript:alert(1)//?id=com.drunwick.a1",
        "file:///etc/passwd?id=com.drunwick.a1",
        "https://store.example/apps/details?id=com.drunwick.a1\r\nFAKE: opened",
        "https://store.example/apps/details?id=com.drunwick.a1\x01",
        "https://store.example/apps/details?id=com.drunwick.a1\x7f",
        "https://store.example/apps/details?id=com.drunwick.a1 --new-window",
        "https:///apps/details?id=com.drunwick.a1",
        "http://?id=com.drunwick.a1",
        "intent://details?id=com.drunwick.a1#Intent;scheme=market;end",
        "market://details?id=com.drunwick.a1",
        "mailto:x@example.com?id=com.drunwick.a1",
        "/apps/details?id=com.drunwick.a1",
        "; xdg-open /bin/sh ?id=com.drunwick.a1",
    };
    // Each address alone on its screen, on a main and a back-screen feed.
    for (size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(i);
        Json slot = Slot("1a", "com.drunwick.a1");
        slot["adurl"] = hostile[i];
        const std::string path = "/ad/hostile" + std::to_string(i) + ".json";
        Serve(path, Feed({slot}));
        Manager& m = Make(path, path, [](Manager& m) { m.Backscreen_AdLimit = 1; });
        IAS_Handler& main = Button("Main", 1, false);
        IAS_Handler& back = Button("Back", 1, true);
        ASSERT_TRUE(WaitReady(m));
        Frame();
        ASSERT_EQ(m.GetAdURL(1, false), hostile[i]) << "the feed took it as it is";
        LogCapture log;
        Press(main);
        Press(back);
        EXPECT_TRUE(Url::opened().empty());
        EXPECT_EQ(log.count("Not opening"), 2);
        for (const LogEntry& e : log.entries())
            EXPECT_TRUE(std::none_of(e.message.begin(), e.message.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
                << "an address from outside never writes raw control characters: " << e.message;
        for (auto* o : {main.gameObject(), back.gameObject(), m.gameObject()}) engine->DestroyImmediate(o);
    }
    // The same feed with a store page is opened.
    Serve("/ad/good.json", Feed({Slot("1a", "com.drunwick.a1")}));
    Manager& m = Make("/ad/good.json", "/ad/good.json", [](Manager& m) { m.Backscreen_AdLimit = 1; });
    IAS_Handler& main = Button("Main", 1, false);
    ASSERT_TRUE(WaitReady(m));
    Press(main);
    EXPECT_EQ(Url::opened(), std::vector<std::string>{Store("com.drunwick.a1")});
}
