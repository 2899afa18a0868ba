// The installed-game list as the promotion manager fills it from the Android
// bridge's answers: the answer formats the helper gives and gets wrong, a
// table of hostile answers, and the promotion sets leaving installed games
// out (with the re-run for a screen of installed games only), against the
// local promotion server.
#include <fstream>
#include <set>

#include "PromoFixture.h"
#include "platform/android/DesktopJava.h"
#include "platform/android/ScriptedJava.h"
#include "promo/PackageList.h"

using namespace cv;
using cv::android::ScriptedJava;
using Names = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// Placed among screen 2's slots in the main feed, so the tests below can show that the sets never
// offer the running game, even when installed games are let back in.
const std::string kThisGame = "com.Drunwick.Corvadine";

// A bridge has to be installed before a manager is made, because the list is already filled when
// Make returns. Each test therefore scripts its answers first and builds its manager second.
class InstalledAppsTest : public PromoFixture {
protected:
    void SetUp() override {
        PromoFixture::SetUp();
        // Screen 2 also names this game; served from the highest screen down.
        Serve("/ad/1.json", Feed({Slot("3b", "com.kelvora.c2"), Slot("3a", "com.kelvora.c1"), Slot("2c", "com.drunwick.b2"),
                                  Slot("2b", kThisGame), Slot("2a", "com.drunwick.b1"), Slot("1b", "com.drunwick.a2"),
                                  Slot("1a", "com.drunwick.a1")}));
        // Unlike the main feed, this one has no entry for the running game and puts the two
        // kelvora games on screen 2. The expected back sets therefore differ from the main ones
        // for the same installed list.
        Serve("/ad/back.json", Feed({Slot("1a", "com.drunwick.a1"), Slot("1b", "com.drunwick.a2"), Slot("2a", "com.drunwick.b1"),
                                     Slot("2b", "com.kelvora.c1"), Slot("2c", "com.kelvora.c2")}));
    }
    // The device answers these for the maker's two prefixes (nullopt: null).
    ScriptedJava& Answer(std::optional<std::string> drunwick, std::optional<std::string> kelvora) {
        auto java = std::make_unique<ScriptedJava>();
        java->AddClass(promo::JarLoader::kHelperClass);
        java->AnswerText("GetPackageList", "com.drunwick.", std::move(drunwick));
        java->AnswerText("GetPackageList", "com.kelvora.", std::move(kelvora));
        // Taken before the move, which hands over ownership but leaves the object where it is. The
        // reference lets a test count calls or change answers later, and is good only while this
        // bridge stays installed.
        ScriptedJava& ref = *java;
        cv::android::JavaInterop::Install(std::move(java));
        // Runs after the install so that the loader starts over with the new bridge; the table
        // tests come through here once per case in the same process.
        promo::JarLoader::ResetForNewRun();
        return ref;
    }
    // A manager's list for these answers, without waiting for its sets.
    Names InstalledFor(std::optional<std::string> drunwick, std::optional<std::string> kelvora) {
        Answer(std::move(drunwick), std::move(kelvora));
        // Returned by value, so the list can be compared without holding on to the manager.
        return Make("/ad/1.json", "/ad/back.json").InstalledApps;
    }
};

TEST_F(InstalledAppsTest, TheHelpersAnswersForBothPrefixesInOrder) {
    struct Case {
        const char* what;
        // A null answer and an empty string are separate inputs here, although both must give an
        // empty list.
        std::optional<std::string> drunwick, kelvora;
        Names installed;
        // Counted per prefix: an answer that has text but yields no name logs the line once, so
        // "," for both prefixes gives 2. An answer of "" gives 0, while one made only of blanks
        // gives 1.
        int emptyLines;  // "Installed package array length was 0"
    };
    const std::vector<Case> cases = {
        {"two names each followed by a comma", "com.drunwick.a,com.drunwick.b,", "", {"com.drunwick.a", "com.drunwick.b"}, 0},
        {"blanks before, a comma and a blank after", "   com.drunwick.a, ", "", {"com.drunwick.a"}, 0},
        {"no trailing comma keeps the last name whole", "com.drunwick.game", "", {"com.drunwick.game"}, 0},
        {"no trailing comma after two", "com.drunwick.a,com.drunwick.b", "", {"com.drunwick.a", "com.drunwick.b"}, 0},
        {"a single comma", ",", "", {}, 1},
        {"blank after trimming", " \t\r\n ", "", {}, 1},
        {"a blank piece between", "com.drunwick.a, ,com.drunwick.b,", "", {"com.drunwick.a", "com.drunwick.b"}, 0},
        {"both empty", "", "", {}, 0},
        {"both null", std::nullopt, std::nullopt, {}, 0},
        {"only the second", "", "com.kelvora.x,", {"com.kelvora.x"}, 0},
        {"first prefix first, duplicates kept", "com.drunwick.a,", "com.kelvora.b,com.drunwick.a,",
         {"com.drunwick.a", "com.kelvora.b", "com.drunwick.a"}, 0},
        {"a single comma in each", ",", ",", {}, 2},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that lines from earlier cases are not counted.
        LogCapture log;
        EXPECT_EQ(InstalledFor(c.drunwick, c.kelvora), c.installed) << c.what;
        EXPECT_EQ(log.count("Installed package array length was 0"), c.emptyLines) << c.what;
        // Null is folded into "" here. The text searched for is shorter than the one above, so
        // with nothing from either prefix it rules out other lines that start the same way too.
        if (!c.drunwick.value_or("").size() && !c.kelvora.value_or("").size()) {
            EXPECT_EQ(log.count("Installed package"), 0) << c.what << ": no line about the list";
        }
    }
}

TEST_F(InstalledAppsTest, HostileAnswersAreReadWithinCapsAndKeepOnlyPackageNames) {
    // About 189,000 bytes in all, below the read cap, so this input meets only the limit on names:
    // 10000 - 4096 = 5904 left out.
    std::string many;  // ten thousand names
    for (int i = 0; i < 10000; ++i) many += "com.drunwick.g" + std::to_string(i) + ",";
    // Entries are 96 to 99 bytes long with their comma, so the loop ends after roughly 3,100 of
    // them. That is fewer than 4096 names, which means the byte cap is what stops the reading.
    std::string longAnswer;  // past the read cap, whole names only
    for (int i = 0; longAnswer.size() < 300 * 1024; ++i)
        longAnswer += "com.drunwick." + std::string(80, 'n') + "_" + std::to_string(i) + ",";
    struct Case {
        const char* what;
        std::string answer;
        Names kept;  // empty: checked below by count
        size_t count;
        // Null means the log is not checked for that case.
        const char* warning;
    };
    // The first answer needs the s suffix: built from a plain literal, the string would end at the
    // embedded zero byte and lose the entries after it. In the length case the prefix is 13 bytes,
    // so 242 more make 255, which is kept, and 243 make 256, which is dropped. The megabyte of one
    // letter has no comma within the cap, so no whole name is read from it.
    const std::vector<Case> cases = {
        {"control characters", "com.drunwick.a\x1b[2J,com.drunwick.b\0c,com.drunwick.ok\x7f,com.drunwick.good,"s,
         {"com.drunwick.good"}, 1, "3 entries that are not package names"},
        {"separators inside names", "com.drunwick.a;com.drunwick.b,com.drunwick.c|d,com.drunwick.e f,com.drunwick.g\tg,", {}, 0,
         "4 entries that are not package names"},
        {"paths and commands", "../../prefs.db,/etc/passwd,$(reboot),`id`,%s%n,com.drunwick.x/../y,C:\\x,", {}, 0,
         "7 entries that are not package names"},
        {"not ASCII", "com.drunwick.caf\xC3\xA9,com.drunwick.plain,", {"com.drunwick.plain"}, 1, "1 entry that is not"},
        {"a name of 255 bytes and one of 256", "com.drunwick." + std::string(242, 'n') + ",com.drunwick." + std::string(243, 'n') + ",",
         {"com.drunwick." + std::string(242, 'n')}, 1, "1 entry that is not"},
        {"ten thousand names", many, {}, promo::PackageListLimits{}.maxNames, "more than 4096 names; 5904 left out"},
        {"an answer past the read cap", longAnswer, {}, 0, "longer than 262144 bytes; the rest is not read"},
        {"a megabyte without a comma", std::string(1 << 20, 'a'), {}, 0, "longer than 262144 bytes"},
        {"only commas and blanks", std::string(100000, ',') + "  ,, ,", {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Names got = InstalledFor(c.answer, "");
        if (!c.kept.empty()) {
            EXPECT_EQ(got, c.kept) << c.what;
        }
        // The number of names that fit depends on the cap, so the 0 in that row is not an
        // expectation; the block below measures bytes instead.
        if (std::string(c.what) != "an answer past the read cap") {
            EXPECT_EQ(got.size(), c.count) << c.what;
        }
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning)) << c.what;
        }
        for (const std::string& name : got) EXPECT_TRUE(cv::android::IsPackageName(name)) << c.what << ": " << name;
        if (std::string(c.what) == "an answer past the read cap") {
            // Stops the test here if the list is empty, since front() on an empty vector is
            // undefined.
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.front(), "com.drunwick." + std::string(80, 'n') + "_0");
            size_t bytes = 0;
            // The added 1 is the comma, so the sum is the length of the part of the answer these
            // names came from.
            for (const std::string& name : got) bytes += name.size() + 1;
            EXPECT_LE(bytes, promo::PackageListLimits{}.maxAnswerBytes);
            // An entry takes at most 99 bytes, so a gap of 120 or more would mean that a name
            // which still fitted was left out.
            EXPECT_GT(bytes, promo::PackageListLimits{}.maxAnswerBytes - 120) << "every whole name within the cap";
            // Joined again with commas, the names must equal the start of the answer byte for
            // byte, which also shows that none was skipped or reordered.
            EXPECT_EQ(longAnswer.compare(0, bytes, [&] {
                          std::string joined;
                          for (const std::string& n : got) joined += n + ",";
                          return joined;
                      }()),
                      0)
                << "no name cut short";
        }
    }
    // Both prefixes together stay within the cap of the whole list.
    LogCapture log;
    // A cap applied to each prefix separately would give 8192 here.
    EXPECT_EQ(InstalledFor(many, many).size(), promo::PackageListLimits{}.maxNames);
}

TEST_F(InstalledAppsTest, TheSetsLeaveInstalledGamesOut) {
    Answer("com.drunwick.a2,", "com.kelvora.c1,");
    // Screen 2's flag is left unset, so it stays on its first usable entry, b2, and b1 must not
    // turn up in the main set.
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd1 = m.isAd3 = true; });
    EXPECT_EQ(m.InstalledApps, (Names{"com.drunwick.a2", "com.kelvora.c1"}));
    LogCapture log;
    ASSERT_TRUE(WaitReady(m));
    EXPECT_EQ(log.count("All games in slot installed (Main)"), 0);
    std::set<std::string> main, back;
    // Several rounds are gathered into sets, so the comparisons below fail both for a game that
    // never appears and for one that should not. Each reset is waited for before the banners are
    // read again.
    for (int i = 0; i < 4; ++i) {
        main.insert(m.Main_BannerURLs.begin(), m.Main_BannerURLs.end());
        back.insert(m.Backscreen_BannerURLs.begin(), m.Backscreen_BannerURLs.end());
        m.ResetPromotions();
        ASSERT_TRUE(WaitReady(m));
    }
    EXPECT_EQ(main, (std::set<std::string>{Store("com.drunwick.a1"), Store("com.drunwick.b2"), Store("com.kelvora.c2")}))
        << "screens 1 and 3 rotate among their games that are not installed";
    // The back feed's five games less a2 and c1, which are installed.
    EXPECT_EQ(back, (std::set<std::string>{Store("com.drunwick.a1"), Store("com.drunwick.b1"), Store("com.kelvora.c2")}));
}

TEST_F(InstalledAppsTest, AScreenOfInstalledGamesOnlyIsFilledByTheReRun) {
    // Screen 2's games other than this one are installed, and one of screen 1's.
    Answer("com.drunwick.b1,com.drunwick.b2,com.drunwick.a2,", "");
    // Listening before the manager starts: a feed already downloaded by the
    // time its task awaits it is built at once, inside the start.
    LogCapture log;
    // Screen 2's flag is set so that it rotates, letting both of its installed games be seen over
    // the rounds.
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd2 = true; });
    ASSERT_TRUE(WaitReady(m));
    EXPECT_EQ(log.count("All games in slot installed (Main) Screen ID: 2"), 1);
    // The same text without a number: a total of 1 means that no other screen logged it.
    EXPECT_EQ(log.count("All games in slot installed (Main) Screen ID: "), 1);
    std::set<std::string> screen1, screen2, screen3;
    for (int i = 0; i < 4; ++i) {
        screen1.insert(m.Main_BannerURLs[0]);
        screen2.insert(m.Main_BannerURLs[1]);
        screen3.insert(m.Main_BannerURLs[2]);
        RebuildMain(m);
    }
    // The re-run lifts the filter for screen 2 alone; a2 is installed and still must not appear
    // here.
    EXPECT_EQ(screen1, std::set<std::string>{Store("com.drunwick.a1")}) << "screen 1 keeps filtering";
    // The running game is the one entry on this screen not listed as installed, yet the screen
    // counts as having nothing to offer.
    EXPECT_EQ(screen2, (std::set<std::string>{Store("com.drunwick.b1"), Store("com.drunwick.b2")}))
        << "installed games, never this game";
    EXPECT_EQ(screen3, std::set<std::string>{Store("com.kelvora.c2")}) << "screen 3 keeps filtering (never rotated)";
    // Leaving out a2 and b1 still leaves three games in the back feed, so no installed game is
    // needed to fill it.
    const std::set<std::string> back(m.Backscreen_BannerURLs.begin(), m.Backscreen_BannerURLs.end());
    EXPECT_EQ(back, (std::set<std::string>{Store("com.drunwick.a1"), Store("com.kelvora.c1"), Store("com.kelvora.c2")}));
}

TEST_F(InstalledAppsTest, TheListIsAskedForOnceAndTheNextManagerAsksAgain) {
    ScriptedJava& java = Answer("com.drunwick.a2,", "");
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(m));
    RebuildMain(m);
    RebuildMain(m);
    // Two rebuilds have happened by now, and they must work from the stored list.
    EXPECT_EQ(java.calls().size(), 2u) << "one question per prefix when the manager is first enabled";
    m.SetEnabled(false);
    m.SetEnabled(true);
    // Switching the manager off and on again keeps the list it already has.
    EXPECT_EQ(java.calls().size(), 2u);
    // The feed lists a2 ahead of a1 for this screen, so a1 in first place shows that the filter
    // was applied.
    EXPECT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a1"));

    // Installed since: the next manager (the next scene's) notices.
    java.AnswerText("GetPackageList", "com.drunwick.", "com.drunwick.a1,com.drunwick.a2,");
    LogCapture log;
    // With a1 and a2 both installed, screen 1 has nothing left, which gives the single line
    // counted below.
    Manager& next = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.isAd1 = true; });
    EXPECT_EQ(next.InstalledApps, (Names{"com.drunwick.a1", "com.drunwick.a2"}));
    ASSERT_TRUE(WaitReady(next));
    EXPECT_EQ(log.count("All games in slot installed (Main) Screen ID: 1"), 1);
}

TEST_F(InstalledAppsTest, OnTheDesktopTheDataDirectorysListIsWhatIsInstalled) {
    engine->dataDir = dir.string();
    cv::android::JavaInterop::Install(std::make_unique<cv::android::DesktopJava>(promo::JarLoader::kHelperClass));
    EXPECT_TRUE(Make("/ad/1.json", "/ad/back.json").InstalledApps.empty()) << "no file: nothing installed";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the next manager is made. The kelvora name is written first on purpose: the list must
    // follow the order of the prefixes and not that of the file.
    std::ofstream(dir / cv::android::DesktopJava::kInstalledAppsFile) << "# my games\ncom.kelvora.c2\ncom.drunwick.a2\n";
    // A second manager is needed because the first one took its list before the file existed.
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    EXPECT_EQ(m.InstalledApps, (Names{"com.drunwick.a2", "com.kelvora.c2"})) << "the maker's first prefix first";
    ASSERT_TRUE(WaitReady(m));
    EXPECT_EQ(m.Main_BannerURLs[0], Store("com.drunwick.a1"));
    // c2 leads screen 3 in the feed; being installed, it gives way to c1.
    EXPECT_EQ(m.Main_BannerURLs[2], Store("com.kelvora.c1"));
}

}  // namespace
