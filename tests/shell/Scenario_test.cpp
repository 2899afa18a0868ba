// Whole runs of the real game, headless: from the start-up scene and its
// consent question to the menu, a purchase that survives a restart, the
// launch of the city with and without an advert from the local promotion
// server, and a lap of the drift circuit chosen in the menu and driven by
// the autopilot.
#include <gtest/gtest.h>

#include "GameRun.h"
#include "TestDirs.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/prefs/Prefs.h"
#include "tools/promo-server/PromoServer.h"

namespace fs = std::filesystem;

namespace {
using testgame::GameRun;

// What a player does on a first launch: reads the question, presses Accept.
const char* kAcceptConsent =
    "expect scene == 0\n"
    "wait until active \"Consent Popup\" == true within 1s\n"
    "expect engine timeScale == 0\n"
    "click \"Consent Popup/Card/Accept Button\"\n"
    "wait until scene == 1 within 2s\n";
}  // namespace

TEST_F(GameRun, ABoughtAndRecolouredCarIsStillThereAfterARestart) {
    store()->SetInt("GameScore", 6000);
    ASSERT_EQ(run(std::string(kAcceptConsent) +
                  "expect field MainMenu.gameScore == 6000\n"
                  "call MainMenu.CurrentPanel 1\n"
                  "call MainMenu.NextVehicle\n"
                  "wait 2f\n"
                  "call MainMenu.BuyVehicle\n"
                  "wait 2f\n"
                  "expect pref BoughtVehicle1 == 1\n"
                  "expect pref GameScore == 1000\n"
                  "expect pref CurrentVehicle == 1\n"
                  "call MainMenu.ActiveWheelColor \"Rims Marker\"\n"
                  "call MainMenu.ActiveCurrentColor \"Swatch Blue\"\n"
                  "call MainMenu.ActiveSmokeColor \"Smoke Marker\"\n"
                  "call MainMenu.ActiveCurrentColor \"Swatch Pink\"\n"
                  "wait 2f\n"),
              0)
        << output();
    ASSERT_EQ(run("wait 5f\n"
                  "expect scene == 1\n"  // answered once, never asked again
                  "expect field MainMenu.currentVehicleNumber == 1\n"
                  "expect field MainMenu.gameScore == 1000\n"
                  "wait 2f\n"
                  "expect pref CurrentVehicle == 1\n"),
              0)
        << output();
    auto s = store();
    EXPECT_EQ(s->GetInt("BoughtVehicle1"), 1);
    EXPECT_EQ(s->GetInt("GameScore"), 1000);
    EXPECT_EQ(cv::Prefs::DecodeColor(s->GetString("VehicleWheelsColor1")), cv::Color(0.1f, 0.3f, 0.95f, 1));
    EXPECT_EQ(cv::Prefs::DecodeColor(s->GetString("VehicleSmokeColor1")), cv::Color(1, 0.3f, 0.65f, 0.2f));
    EXPECT_FALSE(s->HasKey("VehicleWheelsColor0"));
}

TEST_F(GameRun, PlayLeadsFromTheMenuIntoTheCity) {
    // The promotion server has no adverts: Play goes straight on.
    ASSERT_EQ(run(std::string(kAcceptConsent) +
                  "call MainMenu.StartGame\n"
                  "wait 1s\n"
                  "expect scene == 1\n"
                  "expect field MainMenu.startingGame == true\n"
                  "wait 4s\n"
                  "expect scene == 2\n"),
              0)
        << output();
    auto s = store();
    EXPECT_EQ(s->GetInt("QualitySettings"), 4);
    EXPECT_EQ(s->GetString("ControlMode"), "Buttons");
    EXPECT_EQ(s->GetInt("BoughtVehicle0"), 1);
    EXPECT_EQ(s->GetInt("CurrentVehicle"), 0);
    EXPECT_TRUE(s->HasKey("GameScore"));
}

TEST_F(GameRun, TheDriftCircuitChosenInTheMenuALapByTheAutopilotAndBackToTheMenu) {
    {
        auto s = store();
        s->SetInt("CurrentLevelUnlocked", 1);  // as a passed city mission leaves it
        s->SetInt("GameScore", 100);
    }
    ASSERT_EQ(run("wait until scene == MainMenu within 2s\n"
                  "call MainMenu.CurrentPanel 2\n"
                  "wait 2f\n"  // laid out on screen
                  "click \"Level 2\"\n"
                  "expect pref CurrentLevelNumber == 1\n"
                  "wait until scene == DriftCourse within 8s\n"
                  "expect field GameUI.gameStarted == false\n"
                  "expect active Countdown == true\n"
                  "wait until field GameUI.gameStarted == true within 5s\n"
                  "expect field DriftCourse.started == true\n"
                  "wait until field GameUI.finishShown == true within 80s\n"
                  "expect active \"Finish Panel\" == true\n"
                  "expect field DriftCourse.gatesPassed == 6\n"
                  "expect pref BestTime3 > 0\n"
                  "wait until scene == MainMenu within 8s\n"
                  "wait 2f\n",
                  "--autopilot"),
              0)
        << output();
    // What the finish panel showed, as the autopilot read it off.
    const std::string out = output();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(course finished: time (\d+):(\d+\.\d+), penalty (\d+):(\d+\.\d+), (\d) stars, a new best, (\d+) drift coins)")))
        << out;
    const double lap = std::stoi(m[1]) * 60 + std::stod(m[2]), penalty = std::stoi(m[3]) * 60 + std::stod(m[4]);
    const int stars = std::stoi(m[5]), coins = std::stoi(m[6]);
    EXPECT_GT(lap, 25);
    EXPECT_LT(lap, 70);
    EXPECT_GT(coins, 0) << "the autopilot drifts through the corners";
    EXPECT_NE(out.find("autopilot: back in the menu, balance " + std::to_string(100 + coins)), std::string::npos) << out;

    auto s = store();
    EXPECT_NEAR(s->GetFloat("BestTime3"), lap + penalty, 0.021) << "the panel shows hundredths cut off";
    EXPECT_EQ(s->GetInt("LevelStars3"), stars);
    EXPECT_GE(stars, 1);
    EXPECT_EQ(s->GetInt("GameScore"), 100 + coins) << "the run's coins are added at the finish, once";
    EXPECT_EQ(s->GetInt("CurrentLevelUnlocked"), 2);
    EXPECT_EQ(s->GetInt("CurrentLevelNumber"), 1);
}

TEST_F(GameRun, AFirstLaunchAsksForConsentAndPlayShowsAnInterstitialFromTheLocalServer) {
    serve(promoserver::SampleRoot());
    ASSERT_EQ(run(std::string(kAcceptConsent) +
                  "expect pref Bool == 1\n"
                  "expect pref npa == 1\n"
                  "expect engine timeScale == 1\n"
                  "wait until field GoogleAdmobManagerScript.interstitialReady == true within 60s\n"
                  "wait until active \"Banner Advert\" == false within 60s\n"  // loaded, and hidden until a screen asks
                  "click \"Main Panel/Play Button\"\n"
                  "click \"Level Panel/Level 1\"\n"
                  "click \"Level Panel/Start Button\"\n"
                  "wait 5f\n"
                  "expect active \"Loading Advert\" == true\n"
                  "wait until active \"Interstitial Advert\" == true within 4s\n"
                  "expect engine timeScale == 0\n"
                  "wait 1s\n"
                  "expect scene == MainMenu\n"  // the game waits behind the advert
                  "click \"Interstitial Advert/Close\"\n"
                  "wait 2f\n"
                  "expect engine timeScale == 1\n"
                  "wait until scene == Driving within 8s\n"
                  "wait 2f\n"
                  "expect active \"Banner Advert/Picture\" == true\n"),
              0)
        << output();
    const std::string out = output();
    EXPECT_NE(out.find("Ad Call here QUEB\n"), std::string::npos) << out;
    EXPECT_NE(out.find("HandleAdOpened event received"), std::string::npos) << out;
    EXPECT_NE(out.find("HandleAdClosed event received"), std::string::npos) << out;
    EXPECT_EQ(out.find("HandleFailedToReceiveAd"), std::string::npos) << out;
    // The answer is read when the manager starts: this run's requests went out before it.
    EXPECT_EQ(server->lastQuery("/ads/house.json")["npa"], "0");
    EXPECT_GE(server->requests("/ads/house.json"), 3u) << "an interstitial, a banner, and the next interstitial after the close";

    // The next launch goes straight on and asks with the answer given.
    ASSERT_EQ(run("wait 5f\n"
                  "expect scene == MainMenu\n"
                  "wait until field GoogleAdmobManagerScript.interstitialReady == true within 60s\n"),
              0)
        << output();
    EXPECT_EQ(server->lastQuery("/ads/house.json")["npa"], "1");
}
