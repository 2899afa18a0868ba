// The promotion manager against a real promotion server on 127.0.0.1: the
// main set's screens, rotation and images, the back screen's distinct and
// shuffled games, the rebuilds and their triggers, the look-ups, and what
// broken feeds and hostile servers leave behind.
#include <set>

#include "PromoFixture.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/media/Texture.h"
#include "shell/SavedKeys.h"

using namespace cv;
using promo::IAS_Manager;
using promoserver::ParseMisbehaviour;

namespace {
// The identifier that the main set has to leave out. The feeds put it in slots of their own, so a
// test can see whether it was filtered or shown.
const std::string kThisGame = "com.Drunwick.Corvadine";
}  // namespace

// Three screens served from the highest down; screen 2 also names this game.
class MainSetTest : public PromoFixture {
protected:
    void SetUp() override {
        PromoFixture::SetUp();
        // The main feed must list its screens from the highest number down; the same slots from
        // screen 1 up are refused as out of order. The letters run backwards too, so the document
        // read back to front gives the candidates as 1a, 1b, 2a, 2b, 2c, 3a, 3b, and "second
        // candidate" means the letter b on screens 1 and 3.
        Serve("/ad/1.json", Feed({Slot("3b", "com.kelvora.c2"), Slot("3a", "com.kelvora.c1"), Slot("2c", "com.drunwick.b2"),
                                  Slot("2b", kThisGame), Slot("2a", "com.drunwick.b1"), Slot("1b", "com.drunwick.a2"),
                                  Slot("1a", "com.drunwick.a1")}));
        // Three distinct games are exactly as many as the back screen wants by default, so the
        // contents of that set are known and just their order varies. The order rule of the main
        // feed does not hold here: these slots run upwards.
        Serve("/ad/back.json", Feed({Slot("1a", "com.drunwick.a1"), Slot("1b", kThisGame), Slot("1c", "com.kelvora.c1")}));
    }
};

// Builds the set once and checks it position by position, then rebuilds it to follow the rotation
// of screen 2. This game stands between that screen's two others, so a filter applied after the
// choice instead of before it would show up here.
TEST_F(MainSetTest, OneGamePerScreenInScreenOrderAndNeverThisGame) {
    // Screen 2 is the one whose position is saved, so it moves on with each build while screens 1
    // and 3 stay at their second candidate.
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd2 = true; });
    ASSERT_TRUE(WaitReady(m));
    ASSERT_EQ(m.Main_BannerURLs.size(), 3u);
    EXPECT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a2")) << "a screen never rotated shows its second candidate";
    EXPECT_EQ(m.Main_BannerURLs[1], Store("com.drunwick.b2"));
    EXPECT_EQ(m.Main_BannerURLs[2], Store("com.kelvora.c2"));
    // The query stays on the image address in this list. The texture cache drops it from its key
    // and treats the number behind the question mark as the picture's timestamp.
    EXPECT_EQ(m.Main_BannerImageURLs[0], server->origin() + "/banners/com.drunwick.a2.png?1");
    EXPECT_EQ(m.MainRootNode->at("slots").front().at("slotid"), "1a") << "the kept document is back to front";
    EXPECT_EQ(m.MainRootNode->size(), 1u);

    // Screen 2 rotates between its two other games only.
    std::set<std::string> screen2;
    // With this game left out, screen 2 has b1 and b2. The first build showed b2 and saved
    // position 1, so the four rebuilds give b1, b2, b1, b2, and the set ends with exactly those
    // two addresses.
    for (int i = 0; i < 4; ++i) {
        RebuildMain(m);
        screen2.insert(m.Main_BannerURLs[1]);
    }
    EXPECT_EQ(screen2, (std::set<std::string>{Store("com.drunwick.b1"), Store("com.drunwick.b2")}));
    // The back screen has no such rule.
    EXPECT_NE(std::find(m.Backscreen_BannerURLs.begin(), m.Backscreen_BannerURLs.end(), Store(kThisGame)),
              m.Backscreen_BannerURLs.end());
    EXPECT_EQ(server->requests("/ad/1.json"), 1u) << "rebuilds reuse the kept document";
}

// Runs the rotation of screen 1 from several saved positions. A build takes the saved position,
// adds one, wraps it by the number of candidates and shows that candidate; the result goes back to
// the preferences only if the screen's flag is on. With two candidates, no saved value gives 1
// (a2), a saved 1 gives 2, which wraps to 0 (a1), and 57 gives 58, which wraps to 0 as well. With
// the flag off, 57 stays stored and a1 comes up every time.
TEST_F(MainSetTest, RotationMovesOnOnlyWhereItIsSaved) {
    const struct {
        const char* name;
        bool isAd1;
        std::optional<int> saved;           // "IAS_ADSlot_0" before the manager starts
        std::vector<const char*> shown;     // screen 1 over successive builds
        std::vector<std::optional<int>> key;  // the key after each build
    } cases[] = {
        {"not saved: always the second", false, std::nullopt, {"a2", "a2", "a2"}, {std::nullopt, std::nullopt, std::nullopt}},
        {"saved: alternates", true, std::nullopt, {"a2", "a1", "a2"}, {1, 0, 1}},
        {"saved from 1", true, 1, {"a1", "a2", "a1"}, {0, 1, 0}},
        {"a large saved position wraps", true, 57, {"a1", "a2"}, {0, 1}},
        {"a large position unsaved wraps every time", false, 57, {"a1", "a1"}, {57, 57}},
        {"a damaged negative position starts over", true, -5, {"a1", "a2"}, {0, 1}},
    };
    // Screens are numbered from 1 but their keys from 0, so screen 1 owns the key ending in 0. The
    // literal below pins the name, because a changed name would lose the positions that players
    // have already stored.
    const std::string key = shell::IasAdSlotKey(0);
    EXPECT_EQ(key, "IAS_ADSlot_0");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Positions outlive the manager that stored them, so the key written by one case would
        // otherwise be the starting point of the next.
        Prefs::DeleteAll();
        // Has to come before the manager is made, since its first build may already run inside the
        // start and would then miss the value.
        if (c.saved) Prefs::SetInt(key, *c.saved);
        Manager& m = Make("/ad/1.json", "/ad/back.json", [&](Manager& m) { m.isAd1 = c.isAd1; });
        // Waits for the main set alone; the back screen plays no part in these positions.
        ASSERT_TRUE(WaitReady(m, true, false));
        for (size_t build = 0; build < c.shown.size(); ++build) {
            // Build 0 is the one the manager made on starting, so a rebuild is asked for from the
            // second round on.
            if (build > 0) RebuildMain(m);
            EXPECT_EQ(m.Main_BannerURLs[0], Store(std::string("com.drunwick.") + c.shown[build])) << "build " << build;
            if (c.key[build]) {
                // The fallback of -100 matches no expected position, so a missing key fails here
                // instead of passing as a stored 0.
                EXPECT_EQ(Prefs::GetInt(key, -100), *c.key[build]) << "build " << build;
            } else {
                EXPECT_FALSE(Prefs::HasKey(key)) << "build " << build;
            }
            EXPECT_FALSE(Prefs::HasKey(shell::IasAdSlotKey(1))) << "isAd2 is off";
        }
        // Takes the manager away at once, without waiting for a frame, so that it cannot rebuild
        // or store a position while the next case runs.
        engine->DestroyImmediate(m.gameObject());
    }
}

// Screens outside includedScreenIDs keep their place and their address but get the shared
// placeholder in place of a download. The list of textures therefore still has three entries, and
// position 2 still belongs to screen 2.
TEST_F(MainSetTest, ImagesLoadOnlyForTheIncludedScreens) {
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.includedScreenIDs = {1}; });
    ASSERT_TRUE(WaitReady(m));
    ASSERT_EQ(m.Main_BannerTextures.size(), 3u);
    EXPECT_NE(m.Main_BannerTextures[0], Manager::Placeholder());
    // The key is the image address without its "?1", while the address list keeps the query.
    // Looking up the full address here would throw.
    EXPECT_EQ(m.Main_BannerTextures[0], m.CachedTextures.at(server->origin() + "/banners/com.drunwick.a2.png"));
    EXPECT_EQ(m.Main_BannerTextures[1], Manager::Placeholder());
    EXPECT_EQ(m.Main_BannerTextures[2], Manager::Placeholder());
    EXPECT_EQ(m.GetAdURL(3, false), Store("com.kelvora.c2")) << "the address is still served";
}

// All three positions are saved, so every screen alternates between its two games. The builds show
// the second candidates, then the first, then the second again, and from there on each picture
// needed is already in memory.
TEST_F(MainSetTest, RebuildsReuseTheTexturesTheyAlreadyHave) {
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd1 = m.isAd2 = m.isAd3 = true; });
    ASSERT_TRUE(WaitReady(m));
    RebuildMain(m);
    RebuildMain(m);  // every candidate of screens 1 and 2 has been shown once
    const size_t known = m.CachedTextures.size();
    // A copy of the list as it stands after the third build. With a period of two, the fifth build
    // must give the same games again.
    const auto first = m.Main_BannerTextures;
    RebuildMain(m);
    RebuildMain(m);
    EXPECT_EQ(m.CachedTextures.size(), known);
    // The entries are shared pointers, so equality means the very same texture objects and not
    // just equal pixels.
    EXPECT_EQ(m.Main_BannerTextures, first) << "two builds later the same games show the same textures";
}

// Checks both look-ups at the first and last positions and just outside them. Positions start at
// 1, so 0 and -1 would turn into negative indexes and 4 into one past the end of three entries;
// each has to give a null texture or an empty address.
TEST_F(MainSetTest, LookUpsArePositionsOneToCount) {
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(m));
    // Starts after the sets are built, so the log lines checked below come from the look-ups
    // themselves.
    LogCapture log;
    EXPECT_EQ(m.GetAdTexture(1, false), m.Main_BannerTextures[0]);
    EXPECT_TRUE(log.contains("GetAdTexture requested! bannerIndex:1, isBackscreen:False"));
    EXPECT_TRUE(log.contains("COUNT IS>>>>>>>>>>>>>>3"));
    EXPECT_EQ(m.GetAdTexture(3, true), m.Backscreen_BannerTextures[2]);
    EXPECT_TRUE(log.contains("GetAdTexture requested! bannerIndex:3, isBackscreen:True"));
    for (int outside : {0, -1, 4, 1000}) {
        EXPECT_EQ(m.GetAdTexture(outside, false), nullptr) << outside;
        EXPECT_EQ(m.GetAdTexture(outside, true), nullptr) << outside;
        EXPECT_EQ(m.GetAdURL(outside, false), "") << outside;
    }
    EXPECT_EQ(m.GetAdURL(2, false), m.Main_BannerURLs[1]);
    EXPECT_EQ(m.GetAdURL(1, true), m.Backscreen_BannerURLs[0]);
    EXPECT_TRUE(log.contains("BannerIndex>>>>>>>>>>>2"));
}

// Follows three screens with different outcomes. Screen 1 loses a2 and keeps a1, screen 2 loses
// both its candidates and is run again with installed games allowed, and screen 3 is not touched
// by the list.
TEST_F(MainSetTest, InstalledGamesAreLeftOutUnlessAScreenHasNothingElse) {
    // Screen 2's two other games are installed, and one of screen 1's.
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd1 = m.isAd2 = true; });
    ASSERT_TRUE(WaitReady(m));
    // The list counts from the next build (the first may already be built
    // inside the start when the feed came back that quickly).
    m.InstalledApps = {"com.drunwick.b1", "com.drunwick.b2", "com.drunwick.a2"};
    LogCapture log;
    RebuildMain(m);
    EXPECT_EQ(log.count("All games in slot installed (Main) Screen ID: 2"), 1);
    // The same text without a screen number counts the line for every screen, so a total of 1
    // shows that screens 1 and 3 needed no second run.
    EXPECT_EQ(log.count("All games in slot installed (Main) Screen ID: "), 1);
    std::set<std::string> screen1, screen2;
    // Each round notes what is shown and then rebuilds. Together with the rebuild above that makes
    // five builds since the capture began, which is the count of log lines expected at the end.
    for (int i = 0; i < 4; ++i) {
        screen1.insert(m.Main_BannerURLs[0]);
        screen2.insert(m.Main_BannerURLs[1]);
        RebuildMain(m);
    }
    EXPECT_EQ(screen1, std::set<std::string>{Store("com.drunwick.a1")}) << "screen 1 keeps filtering";
    EXPECT_EQ(screen2, (std::set<std::string>{Store("com.drunwick.b1"), Store("com.drunwick.b2")}))
        << "the re-run chooses among screen 2's installed games, never this game";
    EXPECT_EQ(m.Main_BannerURLs[2], Store("com.kelvora.c2"));
    EXPECT_EQ(log.count("All games in slot installed (Main) Screen ID: 2"), 5) << "once a build";
}

// Replaces the list between builds and then changes the game's own identifier. Both are read
// afresh by the next build; what is on show stays as it is until then.
TEST_F(MainSetTest, AChangedListOfInstalledGamesCountsFromTheNextBuild) {
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(m));
    EXPECT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a2"));
    EXPECT_EQ(m.Backscreen_BannerURLs.size(), 3u);
    // Takes one game from screen 1, one from screen 3 and one from the back screen. The main
    // screens have another candidate to fall back on, while the back screen is left with two games
    // for its three places.
    m.InstalledApps = {"com.drunwick.a2", "com.kelvora.c1"};
    m.ResetPromotions();
    ASSERT_TRUE(WaitReady(m));
    EXPECT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a1"));
    EXPECT_EQ(m.Main_BannerURLs[2], Store("com.kelvora.c2"));
    EXPECT_EQ(m.Backscreen_BannerURLs.size(), 3u) << "topped up with the installed game";
    // With a1 now counted as this game and nothing installed any more, a2 is the one candidate
    // left for screen 1.
    m.BundleID = "com.drunwick.a1";
    m.InstalledApps.clear();
    RebuildMain(m);
    EXPECT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a2"));
}

// Allowing installed games does not help a screen that names nothing but this game, so the second
// run comes out empty as well. The build has to stop there, leave a hole at that position and
// carry on with the other screens.
TEST_F(MainSetTest, AScreenOfOnlyThisGameStaysEmptyWithoutEndlessReRuns) {
    Serve("/ad/own.json", Feed({Slot("3a", "com.kelvora.c1"), Slot("2b", kThisGame), Slot("2a", kThisGame), Slot("1a", "com.drunwick.a1")}));
    // Starts before the manager is made, because the line about the empty screen comes from the
    // first build.
    LogCapture log;
    Manager& m = Make("/ad/own.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(m));
    ASSERT_EQ(m.Main_BannerURLs.size(), 3u) << "position p stays screen p";
    EXPECT_EQ(m.GetAdURL(1, false), Store("com.drunwick.a1"));
    EXPECT_EQ(m.GetAdURL(2, false), "");
    // An empty screen gives a null texture and not the placeholder, which stands for a game whose
    // picture was not asked for.
    EXPECT_EQ(m.GetAdTexture(2, false), nullptr);
    EXPECT_EQ(m.GetAdURL(3, false), Store("com.kelvora.c1"));
    RebuildMain(m);
    RebuildMain(m);
    EXPECT_EQ(log.count("Promotion screen 2 has no game to show"), 1) << "named once, not every build";
    // At most one task may still be running after three builds, so the empty screen has not left
    // behind a chain of further runs.
    EXPECT_LE(engine->runningTaskCount(), 1u);
}

// ------------------------------------------------------------ back screen

class BackscreenTest : public PromoFixture {};

TEST_F(BackscreenTest, DistinctGamesInAnOrderThatChangesOnRebuilds) {
    // Six slots, four games: two stand twice (once behind a different store address).
    Json feed = Feed({Slot("1a", "com.drunwick.a"), Slot("1b", "com.drunwick.b"), Slot("1c", "com.drunwick.a"),
                      Slot("2a", "com.kelvora.c"), Slot("2b", "com.drunwick.d"), Slot("2c", "com.kelvora.c")});
    // Slot 2c gets another host and an extra parameter but keeps the id of slot 2a. Games are told
    // apart by the id in the address, which ends at the next "&", so this slot must still count as
    // a duplicate.
    feed["slots"][5]["adurl"] = "https://other.example/app?id=com.kelvora.c&ref=x";
    Serve("/ad/main.json", Feed({Slot("1a", "com.drunwick.a")}));
    Serve("/ad/back.json", feed);
    LogCapture log;
    Manager& m = Make("/ad/main.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(m));
    EXPECT_EQ(log.count("test>>>>>>"), 3);
    EXPECT_TRUE(log.contains("test>>>>>>3"));
    // Whole lists go into the set, so two builds count as different as soon as two games have
    // changed places.
    std::set<std::vector<std::string>> orders;
    for (int build = 0; build < 8; ++build) {
        ASSERT_EQ(m.Backscreen_BannerURLs.size(), 4u);
        ASSERT_EQ(m.Backscreen_BannerImageURLs.size(), 4u);
        // All four distinct games keep their addresses, so there can be more addresses than
        // textures. A position beyond the third has an address but no picture.
        EXPECT_EQ(m.Backscreen_BannerTextures.size(), 3u) << "images for the first Backscreen_AdLimit only";
        std::set<std::string> ids;
        for (size_t i = 0; i < 4; ++i) {
            ids.insert(std::string(promo::StoreIdentifier(m.Backscreen_BannerURLs[i])));
            // The lists were shuffled in step.
            const std::string package = m.Backscreen_BannerImageURLs[i].substr(m.Backscreen_BannerImageURLs[i].rfind('/') + 1);
            // Every picture is named after its game, so the file name in the image list must match
            // the identifier at the same index of the address list. Shuffling one list without the
            // other would pair a picture with the wrong store page.
            EXPECT_EQ(package, std::string(promo::StoreIdentifier(m.Backscreen_BannerURLs[i])) + ".png?1");
        }
        EXPECT_EQ(ids.size(), 4u) << "no identifier twice";
        orders.insert(m.Backscreen_BannerURLs);
        m.ResetBackscreenBanners();
        // The back screen is the set being rebuilt, so the wait asks for that one alone.
        ASSERT_TRUE(WaitReady(m, false, true));
    }
    // Four games can stand in 24 orders, and a shuffle may repeat one. Asking for four different
    // orders in eight builds leaves room for repeats and still fails for a fixed order.
    EXPECT_GE(orders.size(), 4u) << "the order changes from build to build";
}

TEST_F(BackscreenTest, InstalledGamesTopUpAShortSetAndAFeedTooSmallServesWhatItHas) {
    Serve("/ad/main.json", Feed({Slot("1a", "com.drunwick.a")}));
    Serve("/ad/back.json", Feed({Slot("1a", "com.drunwick.a"), Slot("1b", "com.drunwick.b"), Slot("1c", "com.drunwick.c"),
                                 Slot("1d", "com.drunwick.d")}));
    Serve("/ad/two.json", Feed({Slot("1a", "com.drunwick.a"), Slot("1b", "com.drunwick.b"), Slot("1c", "com.drunwick.a")}));

    Manager& topped = Make("/ad/main.json", "/ad/back.json");
    // With a and c left out, b and d remain for three places. The re-run adds both installed games
    // and does not stop at the third, so all four addresses are there while pictures are loaded
    // for three.
    topped.InstalledApps = {"com.drunwick.a", "com.drunwick.c"};
    ASSERT_TRUE(WaitReady(topped));
    std::set<std::string> got(topped.Backscreen_BannerURLs.begin(), topped.Backscreen_BannerURLs.end());
    EXPECT_EQ(got.size(), 4u) << "the re-run adds the installed games not yet in";
    EXPECT_EQ(topped.Backscreen_BannerTextures.size(), 3u);

    LogCapture log;
    // The feed has three slots but a stands in two of them, so no re-run can find a third game.
    // The set becomes ready with two, and position 3 gives nothing.
    Manager& small = Make("/ad/main.json", "/ad/two.json");
    ASSERT_TRUE(WaitReady(small));
    EXPECT_EQ(small.Backscreen_BannerURLs.size(), 2u);
    EXPECT_EQ(small.Backscreen_BannerTextures.size(), 2u);
    EXPECT_EQ(small.GetAdTexture(3, true), nullptr);
    // A second build meets the same shortage, which shows that the line about it is written once
    // for the manager and not once for each build.
    small.ResetBackscreenBanners();
    ASSERT_TRUE(WaitReady(small));
    EXPECT_EQ(log.count("Promotion back screen has 2 distinct games of the 3 wanted"), 1);
}

// ------------------------------------------------------------- rebuilds

TEST_F(MainSetTest, RebuildsComeOnTheirScheduleOnKeyGAndOnTheMenusRequest) {
    // One banner comes slowly, over more frames than 6 s of them: the wait
    // holds game time still, so the schedule below starts from 0 however
    // long the downloads took.
    server->Misbehave("/banners/com.kelvora.c1.png", *ParseMisbehaviour("trickle:4", nullptr));
    // Screen 1 is made to rotate so that a rebuild can be seen in what is shown as well as in the
    // time of the last update.
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd1 = true; });
    ASSERT_TRUE(WaitReady(m));
    EXPECT_EQ(Time::time(), 0.0f);
    const float mainAt = m.MainLastUpdated, backAt = m.BackscreenLastUpdated;
    // Screen 1 alternates between two games whose banners are both in
    // memory now (the back screen shows the other), so every rebuild below
    // is look-ups only and ends in its own frame.
    ASSERT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a2"));
    ASSERT_TRUE(m.CachedTextures.count(At("/banners/com.drunwick.a1.png")));

    // Key G: the main set only, at once.
    Input::TapKey(Key::G);
    Frame();
    Frame();
    EXPECT_TRUE(m.Main_IASReady);
    // One step on from a2. Two rebuilds for one key press would have brought a2 back.
    EXPECT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a1"));
    EXPECT_GT(m.MainLastUpdated, mainAt);
    // The back screen keeps its old time, so the key did not reach that set.
    EXPECT_EQ(m.BackscreenLastUpdated, backAt);

    // The menus: both sets, through the seat.
    ASSERT_EQ(shell::Seat<shell::PromotionsRole>::Live(), &m);
    const float mainG = m.MainLastUpdated;
    shell::ask::ResetPromotions();
    Frame();
    EXPECT_GT(m.MainLastUpdated, mainG);
    EXPECT_GT(m.BackscreenLastUpdated, backAt);

    // Its own schedule: every 6 s from 6 s after it started.
    const float mainMenu = m.MainLastUpdated;
    // Guards the steps that follow: the frames spent so far must leave room before the first
    // scheduled rebuild, or the next wait would have a negative length.
    ASSERT_LT(Time::time(), 5.8f);
    // Runs up to 5.9 s counted from zero, whatever the frames above have used. The next 0.2 s
    // cross the mark at 6 s, and a further 6 s, from about 6.1 to 12.1, cross the one at 12 s.
    engine->RunFor(5.9f - Time::time(), kDt);
    EXPECT_EQ(m.MainLastUpdated, mainMenu) << "not before 6 s";
    engine->RunFor(0.2f, kDt);
    EXPECT_GT(m.MainLastUpdated, mainMenu);
    const float firstScheduled = m.MainLastUpdated;
    engine->RunFor(6.0f, kDt);
    EXPECT_GT(m.MainLastUpdated, firstScheduled);

    // Gone with its object: the seat is empty and the menus' request does nothing.
    engine->Destroy(m.gameObject());
    Frame();
    EXPECT_EQ(shell::Seat<shell::PromotionsRole>::Live(), nullptr);
    EXPECT_FALSE(IAS_Manager::Instance);
    // With nobody in the seat the request has to return quietly; this line passes by not crashing.
    shell::ask::ResetPromotions();
}

TEST_F(MainSetTest, ThePromotionServerSettingRepointsTheFeeds) {
    EXPECT_EQ(IAS_Manager::Repoint("http://promo.example:80/ad/1.json?x=1", "http://127.0.0.1:5000"),
              "http://127.0.0.1:5000/ad/1.json?x=1");
    // The server setting may carry a path of its own, which goes in front of the feed's path. Its
    // closing slash and the path's leading slash become one.
    EXPECT_EQ(IAS_Manager::Repoint("https://promo.example/ad/1.json", "http://127.0.0.1:5000/promo/"),
              "http://127.0.0.1:5000/promo/ad/1.json");
    // An address without a path gets "/", so the result is still a complete address.
    EXPECT_EQ(IAS_Manager::Repoint("https://promo.example", "http://127.0.0.1:5000"), "http://127.0.0.1:5000/");
    EXPECT_EQ(IAS_Manager::Repoint("https://promo.example/a", ""), "https://promo.example/a");

    // Set before the manager is made, because the addresses are rewritten as it starts. Names
    // under "invalid" are reserved and do not resolve, so the sets can become ready below only if
    // both addresses were changed.
    IAS_Manager::UsePromotionServer(server->origin());
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) {
        m.IAS_AdURL = "http://promo.invalid/ad/1.json";
        m.IAS_AdURL_Backscreen = "http://promo.invalid/ad/back.json";
    });
    EXPECT_EQ(m.IAS_AdURL, server->origin() + "/ad/1.json");
    ASSERT_TRUE(WaitReady(m));
}

// --------------------------------------------------------- bad outside input

TEST_F(MainSetTest, AFailedDownloadLeavesTheSetNotReadyAndRebuildsDoNothing) {
    server->Misbehave("/ad/1.json", *ParseMisbehaviour("status:404", nullptr));
    LogCapture log;
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    // Waits for the back screen only. The main set will not become ready, and its failure may be
    // reported later than this, so the log is awaited separately.
    ASSERT_TRUE(WaitReady(m, false, true));
    ASSERT_TRUE(StepUntil([&] { return log.contains("Promotion feed (main) not loaded"); }, 3));
    EXPECT_EQ(log.count("Promotion feed (main) not loaded from " + At("/ad/1.json") + ": HTTP status 404"), 1);
    // Tries every way to ask for a rebuild: the direct call, the key, the menus, and with 13 s of
    // game time the scheduled rebuilds at 6 s and 12 s. Without a kept document each of them must
    // leave the set as it is.
    m.ResetMainBanners();
    Input::TapKey(Key::G);
    shell::ask::ResetPromotions();
    engine->RunFor(13, kDt);
    EXPECT_FALSE(m.Main_IASReady);
    EXPECT_TRUE(m.Main_BannerURLs.empty());
    EXPECT_FALSE(m.MainRootNode);
    EXPECT_EQ(server->requests("/ad/1.json"), 1u) << "never downloaded again";
    EXPECT_EQ(log.count("Promotion feed (main)"), 1);
    EXPECT_TRUE(m.Backscreen_IASReady) << "the other set goes on";
    EXPECT_FALSE(m.CacheCleanedThisSession) << "the clean-up waits for both sets";
}

// Gives the same broken text to both sets of a fresh manager and checks which of them refuse it,
// what the log says, and that a rebuild changes neither outcome.
TEST_F(MainSetTest, BrokenFeedsAreRefusedWithTheProblemNamed) {
    // Screen 2 stands before screen 1, as the main set needs it. A feed made from this one by a
    // single change is therefore refused for that change and not for its order.
    const Json good = Feed({Slot("2a", "com.drunwick.b"), Slot("1a", "com.drunwick.a")});
    auto with = [&](const std::string& slotid) { return Feed({Slot(slotid, "com.drunwick.a")}).dump(); };
    Json noEquals = good;
    // Index 0 is slot 1 in the messages, and index 1 below is slot 2: slots are counted from 1 in
    // document order.
    noEquals["slots"][0]["adurl"] = "https://store.example/apps/com.drunwick.b";
    Json noImage = good;
    noImage["slots"][1].erase("imgurl");
    // The order of screens is checked from the last slot to the first and must count 1, 2, 3
    // without gaps, while messages give the slot's place from the front. For 1a, 2a the check
    // meets screen 2 in slot 2 with nothing before it; for 3a, 1a it meets screen 1 and then
    // screen 3 in slot 1; for 1b, 2a, 1a it meets 1, 2 and then 1 again.
    const struct {
        const char* name;
        std::string text;
        // The sets differ in what they need. A wrong order of screens stops just the main set, and
        // a store address without "=" stops just the back screen, which needs the identifier
        // behind it to find duplicates.
        bool mainReady, backReady;
        const char* says;
    } cases[] = {
        {"not JSON", "<html>promotions</html>", false, false, "not JSON"},
        {"cut short", R"({"slots": [{"slotid": "1a")", false, false, "not JSON"},
        {"too large", R"({"slots": [], "pad": ")" + std::string(5000, 'x') + "\"}", false, false, "larger than 4096 bytes"},
        {"too deep", "{\"slots\": []," + std::string("\"x\":") + std::string(40, '[') + std::string(40, ']') + "}", false, false,
         "nested deeper than 32 levels"},
        {"not an object", "[1, 2]", false, false, "not a JSON object"},
        {"no slots", R"({"slot": []})", false, false, "no \"slots\" array"},
        {"slots not a list", R"({"slots": {"slotid": "1a"}})", false, false, "no \"slots\" array"},
        {"a slot not an object", R"({"slots": ["1a"]})", false, false, "slot 1 is not an object"},
        {"slotid too short", with("1"), false, false, "is shorter than two characters"},
        {"slotid a number", R"({"slots": [{"slotid": 12, "adurl": "a=b", "imgurl": ""}]})", false, false, "no text \"slotid\""},
        {"screen 0", with("0a"), false, false, "no screen number 1 to 9"},
        {"screen a letter", with("xa"), false, false, "no screen number 1 to 9"},
        {"no image", noImage.dump(), false, false, "slot 2 has no text \"imgurl\""},
        {"screens in document order", Feed({Slot("1a", "com.drunwick.a"), Slot("2a", "com.drunwick.b")}).dump(), false, true,
         "screens out of order: screen 2 (slot 2) after none"},
        {"a gap", Feed({Slot("3a", "com.drunwick.c"), Slot("1a", "com.drunwick.a")}).dump(), false, true,
         "screens out of order: screen 3 (slot 1) after screen 1"},
        {"a screen twice", Feed({Slot("1b", "com.drunwick.c"), Slot("2a", "com.drunwick.b"), Slot("1a", "com.drunwick.a")}).dump(),
         false, true, "screens out of order: screen 1 (slot 1) after screen 2"},
        {"back screen address without =", noEquals.dump(), true, false, "slot 1: \"adurl\" has no \"=\""},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each case keeps the server's request count separate, so the
        // expected two are this manager's.
        const std::string path = "/ad/broken" + std::to_string(n++) + ".json";
        Serve(path, c.text);
        LogCapture log;
        // The limit is lowered so that 5000 characters of padding are enough to pass it.
        Manager& m = Make(path, path, [](Manager& m) { m.feedMaxBytes = 4096; });
        const int refusals = (c.mainReady ? 0 : 1) + (c.backReady ? 0 : 1);
        // A refusal and a finished build can come in either order, so the wait covers both: the
        // expected number of refusals and readiness of each set that should accept the feed.
        ASSERT_TRUE(StepUntil([&] {
            return log.count("Promotion feed") == refusals && (!c.mainReady || m.Main_IASReady) &&
                   (!c.backReady || m.Backscreen_IASReady);
        }, 3)) << log.count("Promotion feed");
        for (const LogEntry& e : log.entries())
            if (e.message.find("Promotion feed") != std::string::npos) {
                EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
            }
        m.ResetPromotions();
        engine->RunFor(0.5f, kDt);
        EXPECT_EQ(m.Main_IASReady, c.mainReady);
        EXPECT_EQ(m.Backscreen_IASReady, c.backReady);
        EXPECT_EQ(log.count("Promotion feed"), refusals) << "one line for each refused set";
        // One request for each of the two sets. The rebuild above fetched nothing again, whether
        // the set was accepted or refused.
        EXPECT_EQ(server->requests(path), 2u);
        engine->DestroyImmediate(m.gameObject());
    }
}

// Starts one manager for each kind of misbehaviour and lets their downloads run side by side.
// Every one must end in a single refusal line for each set, within the time-out or at the size or
// redirect limit.
TEST_F(MainSetTest, HostileServersEndTheDownloadWithinItsTimeOut) {
    const char* behaviours[] = {"trickle:100", "never-end", "silent", "status:500", "redirect:file:///etc/passwd",
                                "redirect:ftp://127.0.0.1/ad/1.json", "redirect:/ad/loop", "endless"};
    // This path redirects to itself, so the behaviour that leads to it can end only through the
    // limit on redirects.
    server->Misbehave("/ad/loop", *ParseMisbehaviour("redirect:/ad/loop", nullptr));
    LogCapture log;
    std::vector<Manager*> managers;
    // Taken before the first manager is made, so the time measured below includes starting them
    // all.
    const auto started = std::chrono::steady_clock::now();
    int n = 0;
    for (const char* b : behaviours) {
        std::string why;
        const std::string path = "/ad/hostile" + std::to_string(n++) + ".json";
        server->Misbehave(path, *ParseMisbehaviour(b, &why));
        managers.push_back(&Make(path, path, [](Manager& m) {
            m.feedMaxBytes = 64 * 1024;
            m.feedConnectTimeout = 1;
            m.feedTimeout = 1;
        }));
        // One manager's two requests reach the server before the next starts.
        for (int i = 0; i < 500 && server->requests(path) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Eight behaviours with two sets each make sixteen refusal lines.
    const int expected = 2 * static_cast<int>(managers.size());
    ASSERT_TRUE(StepUntil([&] { return log.count("Promotion feed") == expected; }, 4)) << log.count("Promotion feed");
    // One time-out of 1 s plus 2 s of slack has to cover all sixteen downloads together, not each
    // of them.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1.0 + 2.0);
    for (Manager* m : managers) {
        EXPECT_FALSE(m->Main_IASReady);
        EXPECT_FALSE(m->Backscreen_IASReady);
    }
    for (const char* says : {"timed out", "HTTP status 500", "neither http nor https", "more than 5 redirects", "larger than 65536 bytes"})
        EXPECT_TRUE(log.contains(says)) << says;
    // The log line alone does not show that a transfer has let go of its connection, so the number
    // in flight must fall to zero too.
    EXPECT_TRUE(StepUntil([] { return net::HttpTransfersInFlight() == 0; }, 2));
}

TEST_F(MainSetTest, NoServerAnsweringIsOneLineForEachSetAndTheGamePlaysOn) {
    // Read while the server still runs, because the messages expected below name its address.
    const std::string gone = server->origin();
    server->Stop();
    LogCapture log;
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(StepUntil([&] { return log.count("Promotion feed") == 2; }, 3));
    // Seven seconds take in the scheduled rebuild at 6 s, which must neither add a line nor try
    // the feeds again.
    engine->RunFor(7, kDt);
    EXPECT_EQ(log.count("Promotion feed (main) not loaded from " + gone + "/ad/1.json"), 1);
    EXPECT_EQ(log.count("Promotion feed (backscreen) not loaded from " + gone + "/ad/back.json"), 1);
    EXPECT_EQ(log.count("Promotion feed"), 2);
    EXPECT_FALSE(m.Main_IASReady || m.Backscreen_IASReady);
}

TEST_F(MainSetTest, BothSetsReadyRunTheCleanUpOnce) {
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    Frame();  // game time moves on before the wait holds it: each set is marked with it
    ASSERT_TRUE(WaitReady(m));
    // Cleaning up is tied to both sets having become ready; a manager with one failed feed leaves
    // this flag false.
    EXPECT_TRUE(m.CacheCleanedThisSession);
    EXPECT_GT(m.MainLastUpdated, 0.0f);
    // Equality is possible because the wait holds game time still: both builds finish at the same
    // game time that is read here.
    EXPECT_EQ(m.MainLastUpdated, Time::time());
    EXPECT_EQ(m.BackscreenLastUpdated, Time::time());
    EXPECT_EQ(IAS_Manager::Instance.get(), &m);
}

// Sends one request that can be answered and one with an address that is not http. Neither result
// is handed back, so the test looks at the server's count and at what is left running.
TEST_F(MainSetTest, ProcessRequestAsksAndLetsTheAnswerGo) {
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(m));
    m.ProcessRequest(At("/ping"));
    m.ProcessRequest("file:///etc/passwd");
    ASSERT_TRUE(StepUntil([&] { return server->requests("/ping") == 1 && net::HttpTransfersInFlight() == 0; }, 3));
    // The task behind each request has to end as well, including the one for the file address,
    // which reaches no server.
    EXPECT_TRUE(StepUntil([&] { return engine->runningTaskCount() == 0; }, 1));
}
