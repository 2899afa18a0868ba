// The ad manager, the consent question and the loading-advert panel in the
// game's own scenes, on a scripted ad network that decides how every load
// ends; and the whole way from the start-up scene to the city with the
// desktop network when no ad server answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HeadlessGame.h"
#include "TestDirs.h"
#include "platform/ads/DesktopAdNetwork.h"
#include "platform/ads/ScriptedAdNetwork.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/media/Widgets.h"
#include "platform/prefs/Prefs.h"
#include "promo/GoogleAdmobManagerScript.h"
#include "promo/PolicyGDRP.h"
#include "promo/loadingAdvertScript.h"
#include "shell/MainMenu.h"
#include "shell/SavedKeys.h"

using namespace cv;
using promo::GoogleAdmobManagerScript;
using promo::loadingAdvertScript;
using promo::PolicyGDRP;
using Outcome = ads::ScriptedAdNetwork::Outcome;
namespace keys = shell::keys;

namespace {

// Builds a world of its own for each test: a fresh prefs directory, a scripted ad network and a
// headless engine. No scene is loaded yet, so a test can fill the prefs and set load outcomes
// before launch() starts the objects that read them. Some tests also call TearDown() and SetUp()
// themselves to act out a restart with an empty store.
class Adverts : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-adverts");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        network = std::make_shared<ads::ScriptedAdNetwork>();
        // The fixture keeps its own shared pointer to the installed network, so tests can inspect
        // requests and end loads by hand. It goes in before the engine exists, and so before a
        // manager can start and ask for adverts.
        ads::Install(network);
        engine = testgame::HeadlessGame();
    }
    void TearDown() override {
        // The engine goes first, so that scene objects are destroyed while the network, the seats
        // and the prefs are still installed. The directory goes last, once the prefs that live in
        // it are uninstalled.
        engine.reset();
        ads::Install(nullptr);
        shell::ClearSeats();
        Prefs::Install(nullptr);
        std::filesystem::remove_all(dir);
    }
    void tick(int frames = 1) { engine->RunFrames(frames, kDt); }
    // Scaled seconds; frames run while the clock stands still count as nothing.
    void runFor(float seconds) { engine->RunFor(seconds, kDt); }
    // Writes both keys, as a real answer does. Call it before launch(): the ad manager reads the
    // npa value when it starts, and the consent question is decided in the first frames.
    void answered(int npa) {
        Prefs::SetInt(keys::kBool, 1);
        Prefs::SetInt(keys::kNpa, npa);
    }
    // The start-up scene as the game opens it, and its first frames.
    void launch(int frames = 2) {
        // With an answer stored, two frames are enough to pass on to the menu; without one, scene
        // 0 stays active however many frames run.
        ASSERT_TRUE(engine->LoadSceneNow(0));
        tick(frames);
    }
    // On to the menu with the question answered.
    shell::MainMenu& menu() {
        // Waits at most ten frames, so a start-up that is stuck fails the check below instead of
        // hanging. The checks are EXPECT because ASSERT needs a function that returns void, and
        // this one returns a reference.
        for (int i = 0; i < 10 && Scenes::ActiveIndex() != 1; ++i) tick();
        EXPECT_EQ(Scenes::ActiveIndex(), 1);
        EXPECT_TRUE(shell::MainMenu::MainMenuInstance);
        return *shell::MainMenu::MainMenuInstance;
    }
    static GoogleAdmobManagerScript& manager() {
        EXPECT_TRUE(GoogleAdmobManagerScript::Instance);
        return *GoogleAdmobManagerScript::Instance;
    }
    // Looked up afresh on each call, because the consent object outlives its scene and takes over
    // the popup of a reloaded one. Null when there is no instance, which shown() counts as not
    // shown.
    static GameObject* popup() { return PolicyGDRP::Instance ? PolicyGDRP::Instance->GDPR_Popup.get() : nullptr; }
    static bool shown(GameObject* o) { return o && o->activeInHierarchy(); }

    // Sixty frames make one second of unscaled time: tick(30) is half a second, and a loop up to
    // 60 * 5 gives up after five.
    static constexpr float kDt = 1.0f / 60.0f;
    std::filesystem::path dir;
    std::shared_ptr<ads::ScriptedAdNetwork> network;
    std::unique_ptr<Engine> engine;
};

// ------------------------------------------------------------ ad manager

TEST_F(Adverts, EveryRequestCarriesTheStoredAnswerAsNpa) {
    // A stored value of -1 means that nothing is written, and the request must then carry "0", the
    // same as after Cancel. The expected value is text because request extras are strings;
    // std::stoi turns it back for the manager's integer field.
    const struct { const char* when; int stored; std::string npa; } cases[] = {
        {"before any choice", -1, "0"},
        {"after Accept and a restart", 1, "1"},
        {"after Cancel and a restart", 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // The test framework has already run SetUp() once, so each pass first drops the current
        // world and then builds an empty one. The last pass leaves a complete world for the
        // framework's own TearDown().
        TearDown();
        SetUp();
        if (c.stored >= 0) answered(c.stored);
        launch();
        GoogleAdmobManagerScript& m = manager();
        EXPECT_EQ(m.npaValue, std::stoi(c.npa));
        ASSERT_EQ(network->initialized, std::vector<std::string>{m.appID});
        EXPECT_EQ(m.appID, "ca-app-pub-7302918445161023~5820394417") << "the level's identifier";
        ASSERT_EQ(network->interstitials.size(), 1u);
        ASSERT_EQ(network->banners.size(), 1u);
        EXPECT_EQ(network->interstitial()->adUnitId(), m.interstitialAdId);
        EXPECT_EQ(network->banner()->adUnitId(), m.BannerAd_Id);
        EXPECT_EQ(network->banner()->size(), ads::AdSize::Banner());
        EXPECT_EQ(network->banner()->position(), ads::AdPosition::Top);
        // Compares the whole map, so an additional extra in the request would fail here as well.
        EXPECT_EQ(network->interstitial()->requests.at(0).extras(), (std::map<std::string, std::string>{{"npa", c.npa}}));
        EXPECT_EQ(network->banner()->requests.at(0).extra("npa"), c.npa);
        EXPECT_EQ(manager().adRequestBuild().extra("npa"), c.npa);
    }
}

TEST_F(Adverts, AnAnswerGivenInThisRunReachesTheRequestsFromTheNextLaunchOn) {
    // Has to be set before launch(), because the manager asks for its first interstitial as it
    // starts.
    network->interstitialOutcome = Outcome::Load;
    launch();
    PolicyGDRP::Instance->OnUserClickAccept();
    menu();
    ASSERT_TRUE(network->interstitial()->IsLoaded());
    // Shown and closed directly on the network's object. The close makes the manager build a
    // second request, which still carries the 0 read at start-up although Accept has stored 1 by
    // now.
    network->interstitial()->Show();
    network->interstitial()->Close();
    ASSERT_EQ(network->interstitials.size(), 2u);
    EXPECT_EQ(network->interstitial()->requests.at(0).extra("npa"), "0") << "read once, when the manager started";
}

TEST_F(Adverts, TheTestSwitchPutsInTheNetworksTestIdentifiers) {
    for (bool test : {false, true}) {
        SCOPED_TRACE(test);
        // Fields set between BeginBuild() and EndBuild() are in place before the component's
        // start-up work, as with level data. Set later, they would miss the requests made at the
        // start.
        engine->BeginBuild();
        auto* m = engine->CreateObject("Ads")->AddComponent<GoogleAdmobManagerScript>();
        m->appID = "ca-app-pub-1111111111111111~2222222222";
        m->interstitialAdId = "ca-app-pub-1111111111111111/3333333333";
        m->BannerAd_Id = "ca-app-pub-1111111111111111/4444444444";
        m->Test_Ad_Ids = test;
        engine->EndBuild();
        const ads::TestIdentifiers ids = network->testIdentifiers();
        EXPECT_EQ(m->appID, test ? ids.app : "ca-app-pub-1111111111111111~2222222222");
        EXPECT_EQ(network->interstitial()->adUnitId(), test ? ids.interstitial : "ca-app-pub-1111111111111111/3333333333");
        EXPECT_EQ(network->banner()->adUnitId(), test ? ids.banner : "ca-app-pub-1111111111111111/4444444444");
        // The manager has to be gone before the next pass, since a second one removes itself while
        // the first is alive and would make no requests.
        engine->DestroyImmediate(m->gameObject());
    }
}

TEST_F(Adverts, TheBannerIsLoadedHiddenAndAReplacementStaysHiddenUntilAskedFor) {
    network->bannerOutcome = Outcome::Load;
    launch();
    ads::ScriptedBanner* first = network->banner();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->loaded);
    EXPECT_FALSE(first->visible());
    manager().ShowBanner();
    EXPECT_TRUE(first->visible());
    manager().hidebanner();
    EXPECT_FALSE(first->visible());
    // Shown again so that the banner is visible when it closes. This proves that the replacement
    // does not take over the visible state of the one before it.
    manager().ShowBanner();

    LogCapture log;
    first->Close();  // back from where the banner led
    EXPECT_TRUE(log.contains("HandleAdClosed event received"));
    ASSERT_EQ(network->banners.size(), 2u);
    EXPECT_TRUE(first->destroyed);
    EXPECT_FALSE(network->banner()->visible());
    // The load ends during a frame, so the replacement is checked both before and after it:
    // finishing the load must not bring the banner up either.
    tick();
    EXPECT_TRUE(network->banner()->loaded);
    EXPECT_FALSE(network->banner()->visible());
    manager().ShowBanner();
    EXPECT_TRUE(network->banner()->visible());
}

TEST_F(Adverts, ANewInterstitialAfterEachCloseAndNoRetryAfterAFailure) {
    launch();
    // No outcome is set in this test, so loads stay pending until the test ends them by hand. This
    // pointer keeps the first advert in reach, since network->interstitial() gives the newest one.
    ads::ScriptedInterstitial* first = network->interstitial();
    LogCapture log;
    EXPECT_FALSE(manager().is_adLoaded());
    manager().ShowInterstitialAd();
    EXPECT_FALSE(first->shown) << "nothing loaded, nothing shown";
    first->FinishLoading();
    EXPECT_TRUE(manager().is_adLoaded());
    EXPECT_TRUE(shell::ask::InterstitialLoaded());
    manager().ShowInterstitialAd();
    EXPECT_TRUE(first->shown);
    // An advert counts as used up as soon as it is shown, not only when it is closed.
    EXPECT_FALSE(manager().is_adLoaded());
    tick();
    first->LeaveApplication();
    first->Close();
    ASSERT_EQ(network->interstitials.size(), 2u) << "the next one is asked for at once";
    EXPECT_TRUE(first->destroyed);
    EXPECT_TRUE(network->interstitial()->loading);

    network->interstitial()->FailLoading("No fill");
    // Half a second of frames, to catch a retry that comes late and not only one made at once.
    tick(30);
    EXPECT_EQ(network->interstitials.size(), 2u) << "a failed load is not tried again";
    EXPECT_FALSE(manager().is_adLoaded());
    const std::vector<std::string> expected = {
        "HandleAdLoaded event received",
        "HandleAdOpened event received",
        "HandleAdLeavingApplication event received",
        "HandleAdClosed event received",
        "HandleFailedToReceiveAd event received with message: No fill",
    };
    // Keeps just the lines that begin with "Handle", in order. The banner's load is still pending
    // and writes none, so the list is the interstitials' alone.
    std::vector<std::string> lines;
    for (const LogEntry& e : log.entries())
        if (e.message.rfind("Handle", 0) == 0) lines.push_back(e.message);
    EXPECT_EQ(lines, expected);
}

TEST_F(Adverts, ASecondManagerInALaterSceneRemovesItselfAndTheFirstLivesOn) {
    answered(1);
    launch();
    GoogleAdmobManagerScript* first = GoogleAdmobManagerScript::Instance.get();
    ASSERT_NE(first, nullptr);
    menu();
    EXPECT_EQ(GoogleAdmobManagerScript::Instance.get(), first) << "kept across the load";
    // LoadScene() takes effect in a following frame, unlike LoadSceneNow(), hence the tick. The
    // stored answer lets the start-up pass on to the menu again.
    engine->LoadScene(0);  // the start-up scene again, with its own manager
    tick();
    menu();
    EXPECT_EQ(GoogleAdmobManagerScript::Instance.get(), first);
    EXPECT_EQ(shell::Seat<shell::AdvertsRole>::Live(), first);
    EXPECT_EQ(network->initialized.size(), 1u) << "the copy never started";
    EXPECT_EQ(network->interstitials.size(), 1u);
    int managers = 0;
    // Counts components across the objects, since the instance pointer alone would not reveal a
    // copy that stayed behind.
    engine->forEachObject([&](GameObject* o) { managers += o->GetComponent<GoogleAdmobManagerScript>() ? 1 : 0; });
    EXPECT_EQ(managers, 1);
}

// ------------------------------------------------------------ consent

TEST_F(Adverts, TheFirstLaunchAsksWithTimeStoppedAndAcceptGoesOnToTheMenu) {
    // Five frames, where an answered start-up leaves after two, so that staying in scene 0 means
    // waiting and not merely being slow.
    launch(5);
    EXPECT_EQ(Scenes::ActiveIndex(), 0) << "the start-up waits for the answer";
    ASSERT_TRUE(PolicyGDRP::Instance);
    EXPECT_TRUE(PolicyGDRP::Instance->asking());
    EXPECT_TRUE(shown(popup()));
    EXPECT_EQ(Time::timeScale(), 0.0f);
    EXPECT_FALSE(Prefs::HasKey(keys::kBool));
    EXPECT_FALSE(Prefs::HasKey(keys::kNpa));

    // As the player presses it.
    Button* accept = nullptr;
    // Pressing the scene's own button, found by its name, also tests how the level data wires it
    // to the consent component.
    for (Button* b : popup()->GetComponentsInChildren<Button>())
        if (b->gameObject()->name == "Accept Button") accept = b;
    ASSERT_NE(accept, nullptr);
    accept->Press();
    EXPECT_EQ(Prefs::GetInt(keys::kBool), 1);
    EXPECT_EQ(Prefs::GetInt(keys::kNpa), 1);
    EXPECT_EQ(PolicyGDRP::Instance->NpaValue, 1);
    EXPECT_FALSE(shown(popup()));
    EXPECT_EQ(Time::timeScale(), 1.0f);
    tick();
    EXPECT_EQ(Scenes::ActiveIndex(), 1);
    EXPECT_FALSE(PolicyGDRP::Instance->asking());
}

TEST_F(Adverts, CancelStoresItsAnswerAndAnsweredOrHalfWrittenStoresAreNotAsked) {
    launch();
    CallOperation(*PolicyGDRP::Instance, "OnUserClickCancel", nullptr);  // as a script reaches it
    tick();
    EXPECT_EQ(Scenes::ActiveIndex(), 1);
    EXPECT_EQ(Prefs::GetInt(keys::kBool), 1);
    EXPECT_EQ(Prefs::GetInt(keys::kNpa), 0);

    // In the second case Bool is present but 0. That must not bring the question up, and the value
    // must still be 0 afterwards.
    const struct { const char* store; std::function<void()> fill; } cases[] = {
        {"answered", [] { Prefs::SetInt(keys::kBool, 1); Prefs::SetInt(keys::kNpa, 0); }},
        {"npa written, Bool still 0", [] { Prefs::SetInt(keys::kNpa, 1); Prefs::SetInt(keys::kBool, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        TearDown();
        SetUp();
        c.fill();
        launch(1);
        EXPECT_FALSE(shown(popup()));
        EXPECT_FALSE(PolicyGDRP::Instance->asking());
        EXPECT_EQ(Time::timeScale(), 1.0f);
        tick();
        EXPECT_EQ(Scenes::ActiveIndex(), 1);
        // The first letter of the label picks the expected value: "answered" starts with 'a' and
        // expects 1, "npa written..." expects 0. Renaming a label can therefore change what is
        // checked.
        EXPECT_EQ(Prefs::GetInt(keys::kBool), c.store[0] == 'a' ? 1 : 0) << "nothing written without an answer";
    }
}

TEST_F(Adverts, AReloadedStartUpPassesOnButAfterAnEraseTheQuestionComesBack) {
    launch();
    PolicyGDRP* first = PolicyGDRP::Instance.get();
    first->OnUserClickAccept();
    menu();

    // The level HUD's way back: straight on.
    engine->LoadScene(0);
    tick(3);
    EXPECT_EQ(Scenes::ActiveIndex(), 1);
    EXPECT_EQ(PolicyGDRP::Instance.get(), first);

    // The erase: every key goes, the answer too; the reloaded scene asks.
    Prefs::DeleteAll();
    engine->LoadScene(0);
    tick(3);
    ASSERT_EQ(Scenes::ActiveIndex(), 0);
    // The first component survives and the reloaded scene's copy goes, yet the popup in use must
    // be the new scene's, as the checks below require.
    EXPECT_EQ(PolicyGDRP::Instance.get(), first) << "the copy yielded";
    int consents = 0;
    engine->forEachObject([&](GameObject* o) { consents += o->GetComponent<PolicyGDRP>() ? 1 : 0; });
    EXPECT_EQ(consents, 1);
    ASSERT_TRUE(shown(popup())) << "the reloaded scene's popup";
    EXPECT_EQ(popup()->scene()->buildIndex(), 0);
    EXPECT_EQ(Time::timeScale(), 0.0f);
    Button* cancel = nullptr;
    for (Button* b : popup()->GetComponentsInChildren<Button>())
        if (b->gameObject()->name == "Cancel Button") cancel = b;
    ASSERT_NE(cancel, nullptr);
    LogCapture log;
    cancel->Press();  // reaches the first component through the reloaded scene's button
    // The streamed message is evaluated only when the check fails, and then the log holds at least
    // one entry, so front() is valid.
    EXPECT_FALSE(log.contains("UI call")) << log.entries().front().message;
    EXPECT_EQ(Prefs::GetInt(keys::kNpa), 0);
    tick(2);
    EXPECT_EQ(Scenes::ActiveIndex(), 1);
}

// ------------------------------------------------------------ loading advert

TEST_F(Adverts, WithoutAnInterstitialPlayStartsTheGameAtOnceAndShowsTheBanner) {
    answered(1);
    launch();
    shell::MainMenu& m = menu();
    ASSERT_TRUE(loadingAdvertScript::Instance);
    GameObject* panel = loadingAdvertScript::Instance->LoadingAdvert.get();
    ASSERT_NE(panel, nullptr);
    LogCapture log;
    // Asked without an advert loaded (the water respawn asks without looking).
    loadingAdvertScript::Instance->ShowLoading_Advert();
    EXPECT_TRUE(log.contains("Ad Call here QUEB else "));
    // The text counted here is also the beginning of the "else" line above. A count of 1 therefore
    // means that only the "else" line was written; the long path would have added a second.
    EXPECT_EQ(log.count("Ad Call here QUEB"), 1) << "the short path only";
    EXPECT_FALSE(shown(panel));
    EXPECT_TRUE(network->banner()->visible());
    EXPECT_TRUE(m.startingGame) << "the game starts at once";
    // Longer than the 3.2 seconds the panel's path takes, so an advert or a further request that
    // was merely delayed would show up here.
    runFor(4);
    EXPECT_EQ(network->interstitial()->requests.size(), 1u);
    EXPECT_FALSE(network->interstitial()->shown);
}

TEST_F(Adverts, PlayWithAnInterstitialShowsThePanelTheAdvertThenStartsTheGame) {
    answered(1);
    network->interstitialOutcome = Outcome::Load;
    network->bannerOutcome = Outcome::Load;
    launch();
    shell::MainMenu& m = menu();
    ASSERT_TRUE(manager().is_adLoaded());
    GameObject* panel = loadingAdvertScript::Instance->LoadingAdvert.get();
    // Put up beforehand, so that the checks can see the panel hide the banner and bring it back
    // afterwards.
    manager().ShowBanner();
    LogCapture log;
    m.StartGame();
    EXPECT_TRUE(log.contains("Ad Call here QUEB"));
    EXPECT_FALSE(log.contains("Ad Call here QUEB else "));
    EXPECT_TRUE(shown(panel));
    EXPECT_FALSE(network->banner()->visible());
    EXPECT_FALSE(m.startingGame);
    m.StartGame();  // pressed again while the panel is up: one advert all the same
    // The steps add up around the two deadlines: at 2.9 s the advert is not yet shown, at 3.05 s
    // it is shown with the panel still up, and at 3.25 s the panel is gone and the game starts.
    runFor(2.9f);
    EXPECT_FALSE(network->interstitial()->shown);
    runFor(0.15f);
    EXPECT_TRUE(network->interstitial()->shown);
    EXPECT_TRUE(shown(panel));
    EXPECT_FALSE(m.startingGame);
    runFor(0.2f);
    EXPECT_FALSE(shown(panel));
    EXPECT_TRUE(network->banner()->visible());
    EXPECT_TRUE(m.startingGame);
    // The scripted advert stays open until it is closed here, so the game start checked above does
    // not wait for the close. Closing brings the request for the next interstitial.
    network->interstitial()->Close();
    EXPECT_EQ(network->interstitials.size(), 2u);
    for (int i = 0; i < 300 && Scenes::ActiveIndex() != 2; ++i) tick();
    EXPECT_EQ(Scenes::ActiveIndex(), 2);
}

TEST_F(Adverts, InTheDrivingSceneThePanelShowsAboutThreeSecondsAroundTheAdvertAndNothingLoads) {
    answered(1);
    network->interstitialOutcome = Outcome::Load;
    launch();
    menu();
    ASSERT_TRUE(engine->LoadSceneNow(2));
    tick();
    ASSERT_TRUE(loadingAdvertScript::Instance);
    GameObject* panel = loadingAdvertScript::Instance->LoadingAdvert.get();
    ASSERT_NE(panel, nullptr);
    // The panel has to be the driving scene's own, not one left over from the menu.
    EXPECT_EQ(panel->scene()->buildIndex(), 2);
    EXPECT_TRUE(network->banner()->visible()) << "the in-game canvas shows it";
    ASSERT_TRUE(shell::ask::InterstitialLoaded());
    ASSERT_TRUE(shell::ask::ShowLoadingAdvert());  // the refuel hand-back's call
    const double from = Time::timeAsDouble();
    double shownAt = -1, hiddenAt = -1;
    // Runs until the panel is first seen hidden, or for five seconds at most. A time that is never
    // recorded stays at -1 and fails the comparison below.
    for (int i = 0; i < 60 * 5 && hiddenAt < 0; ++i) {
        tick();
        // Uses front() to stay with the first interstitial, whatever is requested later, and
        // records only the first frame in which it is shown.
        if (shownAt < 0 && network->interstitials.front()->shown) shownAt = Time::timeAsDouble() - from;
        if (!shown(panel)) hiddenAt = Time::timeAsDouble() - from;
    }
    // The tolerance of 0.05 s is three frames, since a deadline can only be noticed on a frame
    // boundary.
    EXPECT_NEAR(shownAt, 3.0, 0.05);
    EXPECT_NEAR(hiddenAt, 3.2, 0.05);
    EXPECT_TRUE(network->banner()->visible());
    runFor(3);
    EXPECT_EQ(Scenes::ActiveIndex(), 2) << "no scene change from the driving scene";
}

TEST_F(Adverts, WithNoAdServerAnsweringTheGamePlaysOnAndPlayStillStarts) {
    // The desktop network pointed at a port nothing listens on.
    ads::DesktopAdSettings s;
    s.server = "http://127.0.0.1:9";
    // Replaces the fixture's scripted network and must come before launch(), so that the manager
    // makes its requests through this one.
    ads::Install(std::make_shared<ads::DesktopAdNetwork>(s));
    LogCapture log;
    launch();
    ASSERT_TRUE(PolicyGDRP::Instance->asking());
    // The deadline is wall-clock time, because a real connection does not fail in step with
    // simulated frames. Game time would not do in any case: it stands still while the question is
    // up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.count("HandleFailedToReceiveAd") < 2 && std::chrono::steady_clock::now() < until) {
        tick();
        // Gives the connection attempts real time to fail; without the pause the loop would spin
        // through frames at full speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(log.count("HandleFailedToReceiveAd event received with message: the ad server did not answer: "), 2)
        << "the interstitial's and the banner's, while the question is up";
    PolicyGDRP::Instance->OnUserClickAccept();
    shell::MainMenu& m = menu();
    m.StartGame();
    EXPECT_TRUE(m.startingGame) << "no advert: straight on";
    EXPECT_FALSE(shown(loadingAdvertScript::Instance->LoadingAdvert.get()));
    // Five seconds of frames for the start sequence to reach the driving scene; the loop stops
    // early once it is there.
    for (int i = 0; i < 60 * 5 && Scenes::ActiveIndex() != 2; ++i) tick();
    EXPECT_EQ(Scenes::ActiveIndex(), 2);
}

}  // namespace
