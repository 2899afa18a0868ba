// The desktop ad network against a real promotion server on 127.0.0.1: what
// a load asks the server, what comes on screen and how the player gets rid
// of it, and every way the document or its pictures can be wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "TestDirs.h"
#include "platform/ads/DesktopAdNetwork.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/media/Display.h"
#include "platform/media/Input.h"
#include "platform/media/Media.h"
#include "platform/media/UIModule.h"
#include "platform/media/UrlOpener.h"
#include "platform/media/Widgets.h"
#include "tools/promo-server/PromoServer.h"
#include "tools/promo-server/SampleFeed.h"

namespace fs = std::filesystem;
using namespace cv;
using namespace cv::ads;
using Json = nlohmann::json;

namespace {

// What the game sees of one advert.
struct Heard {
    // Counters and not flags, so that an event told twice fails a test that expects one.
    int loaded = 0, opening = 0, closed = 0, leaving = 0;
    std::vector<std::string> failures;
    // The callbacks capture this, so a Heard must stay where it is for as long as the advert can
    // still report to it.
    void listen(AdEvents& e) {
        e.loaded = [this] { ++loaded; };
        e.failedToLoad = [this](const std::string& m) { failures.push_back(m); };
        e.opening = [this] { ++opening; };
        e.closed = [this] { ++closed; };
        e.leavingApplication = [this] { ++leaving; };
    }
    // A failure ends the wait too; otherwise a failed load would run until the time limit.
    bool settled() const { return loaded > 0 || !failures.empty(); }
};

// Sees whether the back key still reads as pressed after the adverts' turn.
struct KeyProbe : Component {
    int escapes = 0;
    void Update() override {
        if (Input::GetKeyDown(Key::Escape)) ++escapes;
    }
};

// Each test gets a folder of its own behind a real local server, an engine with the media layer,
// and a network pointed at that server. Tests change the served files or the server's behaviour,
// then run frames until the outcome arrives.
class DesktopAds : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-ads");
        fs::create_directories(dir / "www" / "ads");
        // Only the pictures are copied; the document is written by serve() further down, so a test
        // can replace it without touching them.
        for (const auto* g : promoserver::AdvertisedGames())
            for (const std::string& f : {promoserver::InterstitialFile(*g), promoserver::AdBannerFile(*g)})
                fs::copy_file(promoserver::SampleRoot() / "ads" / f, dir / "www" / "ads" / f);
        engine = std::make_unique<Engine>();
        ASSERT_TRUE(InstallMedia(*engine, MediaConfig{}));
        // Input and Url are reached through static calls, not through the engine, so whatever an
        // earlier test left in them is cleared here.
        Input::ResetAll();
        Url::ClearOpened();
        server = std::make_unique<promoserver::PromoServer>(dir / "www");
        std::string why;
        // Port 0 asks the system for any free port, so parallel runs do not collide. The address
        // is therefore known only after the start, and origin() supplies it.
        ASSERT_TRUE(server->Start(0, &why)) << why;
        serve(promoserver::AdDocument());
        network = std::make_shared<DesktopAdNetwork>();
        network->Initialize("ca-app-pub-0000000000000000~0000000000", {server->origin() + "/ads/house.json"});
    }
    void TearDown() override {
        // The engine goes while the server it may be downloading from is still up, and the folder
        // goes last, when nothing serves from it.
        engine.reset();
        server.reset();
        fs::remove_all(dir);
    }
    void serve(const Json& doc) { serve("/ads/house.json", doc.dump()); }
    void serve(const std::string& path, const std::string& body) {
        // substr(1) drops the leading slash, because appending an absolute path with / would
        // replace the served folder: dir / "/ads/x" is just "/ads/x".
        std::ofstream(dir / "www" / path.substr(1), std::ios::binary) << body;
    }
    // Advances the game by a sixtieth of a second, however much real time has passed.
    void frame() { engine->Tick(1.0f / 60); }
    // Frames until done() holds, within a wall-clock bound (downloads take real time).
    bool until(const std::function<bool()>& done, double seconds = 5) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the clock, so one that already holds runs no frame and
        // cannot time out.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Expects only that some outcome came, so the caller has to check which. The advert keeps
    // reporting into h afterwards, through the frames the test runs.
    std::shared_ptr<InterstitialAd> loadInterstitial(Heard& h, const std::string& npa = "0") {
        auto ad = network->CreateInterstitial("ca-app-pub-0000000000000000/1111111111");
        h.listen(ad->events);
        ad->LoadAd(AdRequestBuilder().AddExtra("npa", npa).Build());
        EXPECT_TRUE(until([&] { return h.settled(); }));
        return ad;
    }
    // Null for an object that is hidden as well as for one that does not exist; a test that needs
    // the difference calls GameObject::Find itself.
    static GameObject* shown(const char* name) {
        GameObject* o = GameObject::Find(name);
        return o && o->activeInHierarchy() ? o : nullptr;
    }
    // Searches direct children only, and o must not be null.
    static GameObject* childOf(GameObject* o, const std::string& name) {
        for (Transform* t : o->transform().children())
            if (t->gameObject()->name == name) return t->gameObject();
        return nullptr;
    }

    fs::path dir;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<promoserver::PromoServer> server;
    std::shared_ptr<DesktopAdNetwork> network;
};

TEST_F(DesktopAds, AnInterstitialLoadsFromTheDocumentWithTheRequestInItsQuery) {
    Heard h;
    auto ad = network->CreateInterstitial("ca-app-pub-0000000000000000/1111111111");
    // Listening starts before the load, so an event told from inside LoadAd would be counted and
    // caught by the check for 0.
    h.listen(ad->events);
    ad->LoadAd(AdRequestBuilder().AddExtra("npa", "1").Build());
    EXPECT_EQ(h.loaded, 0) << "nothing is told from inside the call";
    ASSERT_TRUE(until([&] { return h.settled(); }));
    ASSERT_TRUE(h.failures.empty()) << h.failures[0];
    EXPECT_EQ(h.loaded, 1);
    EXPECT_TRUE(ad->IsLoaded());
    // The server's own record of the request shows that the consent value, the format and the unit
    // really went out.
    auto q = server->lastQuery("/ads/house.json");
    EXPECT_EQ(q["npa"], "1");
    EXPECT_EQ(q["format"], "interstitial");
    EXPECT_EQ(q["unit"], "ca-app-pub-0000000000000000/1111111111");
    // The picture is fetched as part of the load, and the exact count also catches a second
    // download of it.
    EXPECT_EQ(server->requests("/ads/harbourdrift_interstitial.png"), 1u);
    EXPECT_EQ(GameObject::Find(DesktopAdNetwork::kInterstitialObject), nullptr) << "loaded, not shown";

    // The next load takes the next advert of the document.
    Heard h2;
    // The same network object is used again, so its place in the document carries over from
    // harbourdrift to desertrally.
    auto next = loadInterstitial(h2);
    EXPECT_EQ(h2.loaded, 1);
    EXPECT_EQ(server->requests("/ads/desertrally_interstitial.png"), 1u);
}

TEST_F(DesktopAds, AShownInterstitialCoversTheGameUntilItsCloseButtonIsClicked) {
    Heard h;
    auto ad = loadInterstitial(h);
    ASSERT_TRUE(ad->IsLoaded());
    // Starts from a known running clock, so the 0 while the advert is up and the 1 after it closes
    // are both the advert's doing.
    Time::SetTimeScale(1);
    ad->Show();
    EXPECT_FALSE(ad->IsLoaded()) << "an interstitial is shown once";
    // The overlay is up as soon as Show() returns, but the event is not told until a frame has
    // run.
    EXPECT_EQ(h.opening, 0);
    GameObject* overlay = shown(DesktopAdNetwork::kInterstitialObject);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(DesktopAdNetwork::InterstitialOnScreen(), overlay);
    EXPECT_EQ(Time::timeScale(), 0.0f) << "the game stands still behind it";
    GameObject* picture = childOf(overlay, DesktopAdNetwork::kPicture);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetComponent<RawImage>()->texture->width, promoserver::kInterstitialWidth);
    frame();
    EXPECT_EQ(h.opening, 1);

    // A click beside the close button, on the dimmed backdrop, does nothing.
    auto* ui = engine->GetModule<UIModule>();
    // Press and release fall in separate frames, as a real click would. The point (5, 5) lies near
    // a corner of the screen, away from the button.
    Input::TouchDown(0, {5, 5});
    frame();
    Input::TouchUp(0, {5, 5});
    frame();
    frame();
    EXPECT_NE(shown(DesktopAdNetwork::kInterstitialObject), nullptr);

    // The position is taken from the layout, so the click follows the button wherever it is
    // placed. The size check comes first because an empty rectangle would give a centre that hits
    // nothing.
    const UIRect close = ui->ScreenRectOf(*childOf(overlay, DesktopAdNetwork::kCloseButton));
    ASSERT_GT(close.size().x, 0);
    Input::TouchDown(0, close.center());
    frame();
    Input::TouchUp(0, close.center());
    frame();
    EXPECT_EQ(shown(DesktopAdNetwork::kInterstitialObject), nullptr);
    EXPECT_EQ(DesktopAdNetwork::InterstitialOnScreen(), nullptr);
    EXPECT_EQ(Time::timeScale(), 1.0f);
    // The overlay has already gone by now; the closed event is allowed one more frame to arrive.
    frame();
    EXPECT_EQ(h.closed, 1);
    EXPECT_EQ(h.leaving, 0);
    EXPECT_TRUE(Url::opened().empty());
    ad->Show();
    EXPECT_EQ(shown(DesktopAdNetwork::kInterstitialObject), nullptr) << "not again";
}

TEST_F(DesktopAds, TheBackKeyClosesTheInterstitialAndNothingElseSeesIt) {
    Heard h;
    auto ad = loadInterstitial(h);
    auto* probe = engine->CreateObject("Probe")->AddComponent<KeyProbe>();
    // Half speed tells putting the old scale back apart from simply setting it to 1.
    Time::SetTimeScale(0.5f);
    ad->Show();
    frame();
    Input::TapKey(Key::Escape);
    frame();
    EXPECT_EQ(shown(DesktopAdNetwork::kInterstitialObject), nullptr);
    EXPECT_EQ(probe->escapes, 0) << "the pause menu behind would have opened";
    EXPECT_EQ(Time::timeScale(), 0.5f) << "the clock as it was";
    frame();
    EXPECT_EQ(h.closed, 1);
    // The same probe has to count this press, which proves that the 0 above came from the advert
    // taking the key and not from a probe that never ran.
    Input::TapKey(Key::Escape);
    frame();
    EXPECT_EQ(probe->escapes, 1) << "with no advert up the key is the game's again";
}

TEST_F(DesktopAds, ClickingTheAdvertOpensItsPageAndClosesIt) {
    Heard h;
    auto ad = loadInterstitial(h);
    ad->Show();
    GameObject* overlay = shown(DesktopAdNetwork::kInterstitialObject);
    ASSERT_NE(overlay, nullptr);
    // Press() works the button directly, so this test does not depend on where the picture is laid
    // out.
    childOf(overlay, DesktopAdNetwork::kPicture)->GetComponent<Button>()->Press();
    frame();
    ASSERT_EQ(Url::opened().size(), 1u);
    // A fresh network starts with the document's first advert, so the page must be harbourdrift's.
    EXPECT_EQ(Url::opened()[0], promoserver::StoreAddress("com.drunwick.harbourdrift"));
    EXPECT_EQ(h.leaving, 1);
    EXPECT_EQ(h.closed, 1);
    EXPECT_EQ(shown(DesktopAdNetwork::kInterstitialObject), nullptr);
}

TEST_F(DesktopAds, TheBannerLoadsHiddenAndIsShownAndHiddenOnRequest) {
    Heard h;
    auto banner = network->CreateBanner("ca-app-pub-0000000000000000/2222222222", AdSize::Banner(), AdPosition::Top);
    h.listen(banner->events);
    banner->LoadAd(AdRequestBuilder().AddExtra("npa", "0").Build());
    // Hide() comes before the load has finished and must still hold when the picture arrives.
    banner->Hide();
    ASSERT_TRUE(until([&] { return h.settled(); }));
    ASSERT_TRUE(h.failures.empty()) << h.failures[0];
    EXPECT_EQ(server->lastQuery("/ads/house.json")["format"], "banner");
    EXPECT_EQ(server->requests("/ads/harbourdrift_banner.png"), 1u) << "named beside the document";
    EXPECT_EQ(shown(DesktopAdNetwork::kBannerObject), nullptr);
    banner->Show();
    GameObject* strip = shown(DesktopAdNetwork::kBannerObject);
    ASSERT_NE(strip, nullptr);
    frame();
    const UIRect r = engine->GetModule<UIModule>()->ScreenRectOf(*childOf(strip, DesktopAdNetwork::kPicture));
    // Screen y grows upwards here, so the strip's upper edge is max.y and has to meet the
    // display's height.
    EXPECT_NEAR(r.max.y, static_cast<float>(Display::height()), 0.5f) << "on top of the screen";
    EXPECT_GT(r.size().x, r.size().y * 5) << "a strip";
    EXPECT_NEAR(r.center().x * 2, r.min.x + r.max.x, 0.01f);
    banner->Hide();
    EXPECT_EQ(shown(DesktopAdNetwork::kBannerObject), nullptr);

    banner->Show();
    childOf(strip, DesktopAdNetwork::kPicture)->GetComponent<Button>()->Press();
    frame();
    // Two shows and one click lie behind these counts, so opening is not told once for each show.
    EXPECT_EQ(h.opening, 1);
    EXPECT_EQ(h.leaving, 1);
    EXPECT_EQ(Url::opened().size(), 1u);
}

TEST_F(DesktopAds, EveryBadAnswerEndsInAFailedLoadWithItsReason) {
    // The file is there and downloads, so the load gets as far as reading the picture before it
    // fails.
    serve("/ads/notpng.png", "GIF89a this is not a picture");
    {
        // 4100 by 2 pixels at 4 bytes each is only 32,800 bytes, so it is the width and not the
        // amount of data that makes this picture too large.
        std::vector<uint8_t> wide(4100 * 2 * 4, 200);
        std::string why;
        ASSERT_TRUE(WritePng((dir / "www" / "ads" / "wide.png").string(), 4100, 2, wide.data(), &why)) << why;
    }
    // Wraps a single entry as a whole document, which is why the expected messages name
    // interstitials[0].
    const auto inter = [](const Json& e) { return Json{{"interstitials", Json::array({e})}}; };
    // Each arrange runs only when its case comes up, because the cases overwrite the same
    // document. reason holds just the start of the expected message.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    } cases[] = {
        {"document missing", [&] { server->Misbehave("/ads/house.json", *promoserver::ParseMisbehaviour("status:404", nullptr)); },
         "the ad server did not answer: HTTP status 404"},
        {"not JSON", [&] { serve("/ads/house.json", "{\"interstitials\": [ nope"); }, "the ad document is not valid: "},
        {"not an object", [&] { serve(Json::array({1, 2})); }, "the ad document is not valid: it is not an object"},
        {"no interstitials", [&] { serve(Json{{"banners", Json::array()}}); }, "the ad document has no interstitials"},
        {"entry without a picture", [&] { serve(inter({{"adurl", "https://x.example/"}})); },
         "the ad document is not valid: interstitials[0] has no image"},
        {"picture elsewhere than the web", [&] { serve(inter({{"image", "file:///etc/passwd"}})); },
         "the ad document is not valid: interstitials[0] has an image that is not a web address"},
        {"page elsewhere than the web", [&] { serve(inter({{"image", "a.png"}, {"adurl", "javascript:alert(1)"}})); },
         "the ad document is not valid: interstitials[0] has an adurl that is not a web address"},
        {"picture missing", [&] { serve(inter({{"image", "/ads/none.png"}})); },
         "the advert picture could not be downloaded: HTTP status 404"},
        {"picture not a PNG", [&] { serve(inter({{"image", "notpng.png"}})); }, "the advert picture could not be read: "},
        {"picture too large", [&] { serve(inter({{"image", "wide.png"}})); }, "the advert picture could not be read: "},
        {"document too large", [&] { server->Misbehave("/ads/house.json", *promoserver::ParseMisbehaviour("huge:1048576", nullptr)); },
         "the ad server did not answer: the response is larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Good behaviour and a good document come back before each case; otherwise the first
        // case's 404 would answer for all the later ones.
        server->Behave("/ads/house.json");
        serve(promoserver::AdDocument());
        c.arrange();
        Heard h;
        auto ad = loadInterstitial(h);
        ASSERT_EQ(h.failures.size(), 1u);
        // rfind with position 0 matches only at the start, making this a prefix test. Reasons that
        // end in a colon and a blank leave the detail after it open.
        EXPECT_EQ(h.failures[0].rfind(c.reason, 0), 0u) << h.failures[0];
        EXPECT_EQ(h.loaded, 0);
        EXPECT_FALSE(ad->IsLoaded());
        ad->Show();
        // Find is used instead of shown(), so even a hidden overlay left by the failed advert
        // would be noticed.
        EXPECT_EQ(GameObject::Find(DesktopAdNetwork::kInterstitialObject), nullptr);
    }
}

TEST_F(DesktopAds, NoServerNoAddressOrNoInitialiseFailsToo) {
    // Read now, because the next line destroys the server; the failure message is later searched
    // for this number.
    const int port = server->port();
    server.reset();  // nothing listens there now
    Heard dead;
    auto ad = loadInterstitial(dead);
    ASSERT_EQ(dead.failures.size(), 1u);
    EXPECT_EQ(dead.failures[0].rfind("the ad server did not answer: ", 0), 0u) << dead.failures[0];
    EXPECT_NE(dead.failures[0].find(std::to_string(port)), std::string::npos) << dead.failures[0];

    // Initialize is left out on purpose, so the load must fail for that reason before any address
    // matters.
    network = std::make_shared<DesktopAdNetwork>();
    Heard early;
    auto before = loadInterstitial(early);
    EXPECT_EQ(early.failures, std::vector<std::string>{"the ad network is not initialised"});
    // An empty address still counts as initialised, and the failure has a reason of its own.
    network->Initialize("app", {""});
    Heard nowhere;
    auto none = loadInterstitial(nowhere);
    EXPECT_EQ(nowhere.failures, std::vector<std::string>{"the ad network has no address for its adverts"});
}

TEST_F(DesktopAds, AnotherServerTakesTheDocumentsPathAndADestroyedAdvertSaysNothing) {
    DesktopAdSettings s;
    // The trailing slash checks the joining: the address expected below has a single slash before
    // "ads".
    s.server = server->origin() + "/";
    network = std::make_shared<DesktopAdNetwork>(s);
    // Names under .invalid are reserved and never resolve, so only the path of this address can be
    // of use.
    network->Initialize("app", {"http://promo.invalid:8765/ads/house.json"});
    EXPECT_EQ(network->documentAddress(), server->origin() + "/ads/house.json");
    // With no server given the address stays as it is. Otherwise the scheme, host and port are
    // replaced and the query is kept, with a "/" put in where the address had no path.
    EXPECT_EQ(Repoint("http://a.example/x?y=1", ""), "http://a.example/x?y=1");
    EXPECT_EQ(Repoint("http://a.example?y=1", "http://b.example:9"), "http://b.example:9/?y=1");

    Heard h;
    auto ad = network->CreateInterstitial("unit");
    h.listen(ad->events);
    ad->LoadAd(AdRequest());
    // Destroyed straight after the request, before any frame could deliver its outcome.
    ad->Destroy();
    // Silence cannot be waited for with until(), so a fixed 30 frames with 2 ms pauses, at least
    // 60 ms in all, give a late answer its chance to show up.
    for (int i = 0; i < 30; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(h.settled());
    EXPECT_FALSE(ad->IsLoaded());
}

}  // namespace
