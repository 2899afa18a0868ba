// The whole game drives itself: start-up, menu, Play, then the autopilot
// drifts round the city while the drift display banks into the store.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "DriftScenario.h"
#include "app/Game.h"
#include "app/Options.h"
#include "gameplay/DriftCanvusScript.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;

namespace {

// Runs the game end to end in two ways, each on a fresh directory. One case steps an engine in
// this process and compares the balance with the banks it watched; the other starts the built
// executable and reads the store it leaves behind.
class DriftCity : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-driftcity");
    }
    void TearDown() override {
        cv::Prefs::Install(nullptr);
        fs::remove_all(dir);
    }
};

TEST_F(DriftCity, AutopilotDriftsInTheCityAndTheBalanceGrowsByWhatWasBanked) {
    app::Options o;
    o.headless = true;
    o.autopilot = true;
    o.dataDir = (dir / "data").string();
    o.seed = 7;
    std::string error;
    auto engine = app::MakeGameEngine(o, &error);
    ASSERT_TRUE(engine) << error;
    ASSERT_TRUE(engine->LoadSceneNow(0));
    const float dt = o.frameTime;
    // At most 1800 frames, ending as soon as the drift display exists.
    for (int i = 0; i < 60 * 30 && !gameplay::DriftCanvusScript::Driftmanage; ++i) engine->Tick(dt);
    ASSERT_EQ(cv::Scenes::ActiveIndex(), 2);
    ASSERT_TRUE(gameplay::DriftCanvusScript::Driftmanage);

    const drift_test::DriftDrive run = drift_test::DriveAndWatchBanks(*engine, 110, dt);
    EXPECT_GE(run.banks, 1);
    EXPECT_GT(run.banked, 0);
    EXPECT_TRUE(run.mirrored);
    // Coins gained outside banks are counted apart, so a pickup on the way does not upset the sum.
    EXPECT_EQ(run.endScore, run.startScore + run.banked + run.other);
    // The engine goes before TearDown uninstalls the store and deletes its directory.
    engine.reset();
}

TEST_F(DriftCity, HeadlessAutopilotRunOnAFreshDataDirEndsWithCoins) {
    const fs::path data = dir / "data";
    const std::string cmd = std::string(CORVADINE_EXE) + " --headless --autopilot --seconds 120 --data-dir " +
                            data.string() + " > " + (dir / "out.txt").string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    // The exit code only has meaning after a normal exit, so a run killed by a signal stops here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string err;
    // Opened once the process has ended, so the coins found are those that reached the disk.
    auto store = cv::PrefsStore::Open((data / "prefs.db").string(), &err);
    ASSERT_TRUE(store) << err;
    EXPECT_GT(store->GetInt("GameScore"), 0);
}

}  // namespace
