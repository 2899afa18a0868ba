// Drift scoring: the slide detector on the car's physics step, the drift
// display built from the driving scene's own level file, and a drive in which
// the kit's autopilot drifts and the stored balance grows by what was banked.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DriftScenario.h"
#include "content/LevelLoader.h"
#include "gameplay/DriftCanvusScript.h"
#include "gameplay/DriftDetector.h"
#include "gameplay/Mission_manager.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/kit/CarFactory.h"
#include "platform/media/Animator.h"
#include "platform/media/Media.h"
#include "platform/media/Widgets.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;
using namespace cv;
using gameplay::DriftCanvusScript;
using gameplay::DriftDetector;
using gameplay::Mission_manager;

namespace {

constexpr float kDt = 0.02f;

// A headless engine with physics and the media layer, a real store in a
// temporary folder, and the drift level of the driving scene.
class DriftTest : public ::testing::Test {
protected:
    std::unique_ptr<Engine> engine;
    fs::path dir;
    content::LoadedLevel level;

    void SetUp() override {
        dir = testdirs::Fresh("corvadine-drift");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine = std::make_unique<Engine>();
        engine->AddModule(std::make_unique<PhysicsWorld>());
        MediaConfig media;
        media.dataRoot = content::DataRoot();
        InstallMedia(*engine, media);
    }
    void TearDown() override {
        engine.reset();
        Prefs::Install(nullptr);
        fs::remove_all(dir);
    }

    // Builds the drift level and runs its first frame (the display's start).
    DriftCanvusScript& Load(bool testMode = false) {
        level = {};
        std::vector<std::string> errors;
        const std::string path = (fs::path(content::DataRoot()) / "levels" / "driving_drift.json").string();
        EXPECT_TRUE(content::LoadLevelFile(path, level, errors)) << (errors.empty() ? "" : errors.front());
        DriftCanvusScript* d = level.find("driftCanvas")->GetComponent<DriftCanvusScript>();
        d->testMode = testMode;
        engine->Tick(kDt);
        EXPECT_EQ(DriftCanvusScript::Driftmanage.get(), d);
        return *d;
    }
    Text& text(const char* id) { return *level.find(id)->GetComponent<Text>(); }
    bool shown(const char* id) { return level.find(id)->activeSelf(); }
    DriftDetector& detector() { return *level.find("driftDetector")->GetComponent<DriftDetector>(); }

    // Frames of a slide held at a count, as the detector leaves it.
    void Slide(DriftCanvusScript& d, int count, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            d.canDrift = true;
            d.driftAmount = count;
            engine->Tick(kDt);
        }
    }
    // The grip comes back: the detector clears the count and the permission.
    void EndSlide(DriftCanvusScript& d) {
        d.driftAmount = 0;
        d.canDrift = false;
    }
    // Frames until the display banks (the meter leaves full); how many it took.
    int FramesUntilSettled(DriftCanvusScript& d, int limit = 200) {
        for (int i = 1; i <= limit; ++i) {
            engine->Tick(kDt);
            if (d.meterFill() != 1.0f) return i;
        }
        return -1;
    }
};

CarStep StepOf(float slip, float kmh, bool grounded = true) {
    CarStep s;
    s.rearRightGrounded = grounded;
    s.rearRightHit.sidewaysSlip = grounded ? slip : 0.0f;
    s.speedKmh = kmh;
    s.dt = kDt;
    return s;
}

TEST_F(DriftTest, DetectorCountsHeldSlidesAndClearsWhenTheGripReturns) {
    DriftCanvusScript& d = Load();
    DriftDetector& det = detector();
    d.canDrift = true;
    struct Row {
        const char* what;
        float slip, kmh;
        bool grounded;
        bool allowBefore;  // the display's timer has set canDrift
        float angle;
        int count;
        bool canDrift;
    };
    const Row rows[] = {
        {"first sliding step is not counted", 0.4f, 30, true, true, 0, 0, true},
        {"held slide counts and steers", 0.4f, 30, true, true, 0.3f, 1, true},
        {"sliding the other way still counts", -0.5f, 30, true, true, -0.375f, 2, true},
        {"below 1 km/h the count stops rising", 0.3f, 0.5f, true, true, 0, 2, true},
        {"and rises again above it", 0.3f, 30, true, true, 0.225f, 3, true},
        {"slip of exactly 0.25 ends the slide", 0.25f, 30, true, true, 0.1875f, 0, false},
        {"a new slide needs a sliding step first", 0.4f, 30, true, false, 0, 0, false},
        {"and the display's permission", 0.4f, 30, true, false, 0, 0, false},
        {"once allowed it counts", 0.4f, 30, true, true, 0.3f, 1, true},
        {"a wheel in the air ends the slide", 0.9f, 30, false, true, 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.allowBefore) d.canDrift = true;
        CarStep s = StepOf(r.slip, r.kmh, r.grounded);
        s.driftAngle = 0.5f;  // whatever is there, the detector decides
        det.Step(s);
        EXPECT_NEAR(s.driftAngle, r.angle, 1e-5f);
        EXPECT_EQ(d.driftAmount, r.count);
        EXPECT_EQ(d.canDrift, r.canDrift);
    }
}

TEST_F(DriftTest, DetectorStillSteersWithoutADisplay) {
    auto* det = engine->CreateObject("Detector")->AddComponent<DriftDetector>();
    ASSERT_FALSE(DriftCanvusScript::Driftmanage);
    const std::pair<float, float> slipsAndAngles[] = {{0.4f, 0}, {0.4f, 0.3f}, {0.2f, 0.15f}, {0.4f, 0}};
    for (auto [slip, angle] : slipsAndAngles) {
        CarStep s = StepOf(slip, 40);
        det->Step(s);
        EXPECT_NEAR(s.driftAngle, angle, 1e-5f) << "slip " << slip;
    }
}

TEST_F(DriftTest, SlideCountShowsCoinsAndStepsUpTheMultiplier) {
    DriftCanvusScript& d = Load();
    ASSERT_EQ(d.drift_Speed, 10.0f);
    Animator& pulse = *level.find("driftMultiplier")->GetComponent<Animator>();
    Transform& meter = level.find("driftMeter")->transform();
    struct Row {
        int count;
        const char* shown;
        const char* multiplier;
        int earned, total;
        bool pulses;  // the multiplier text replays its animation
    };
    // One slide growing longer; each step up needs the one below it.
    const Row rows[] = {
        {11, "1", "1X", 1, 1, false},
        {160, "150", "1X", 150, 150, false},
        {161, "151", "2X", 151, 302, true},
        {310, "300", "2X", 300, 600, false},
        {311, "301", "3X", 301, 903, true},
        {400, "390", "3X", 390, 1170, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        const int plays = pulse.playCount();
        Slide(d, r.count);
        EXPECT_EQ(text("driftCount").text, r.shown);
        EXPECT_EQ(text("driftMultiplier").text, r.multiplier);
        EXPECT_TRUE(shown("driftMultiplier"));
        EXPECT_EQ(d.earnCoins, r.earned);
        EXPECT_EQ(d.totalEarnCoins, r.total);
        EXPECT_EQ(pulse.playCount() - plays, r.pulses ? 1 : 0);
        EXPECT_EQ(d.meterFill(), 1.0f);
        EXPECT_FLOAT_EQ(d.timerDrift, 1.0f);
    }
    // The meter spins while the slide lasts: half a second of it.
    const Quat before = meter.localRotation();
    Slide(d, 400, 25);
    const Quat turned = glm::inverse(before) * meter.localRotation();
    const Vec3 e = math::EulerAngles(turned);
    EXPECT_NEAR(std::remainder(e.z - (-250.0f), 360.0f), 0.0f, 0.5f);
}

TEST_F(DriftTest, FreeDriveBanksATenthOfTheSlideASecondAfterIt) {
    struct Row {
        int count;  // slide length reached
        int worth;  // coins after the multiplier
        int banked;
    };
    for (const Row r : {Row{45, 35, 3}, Row{19, 9, 0}, Row{200, 380, 38}}) {
        SCOPED_TRACE(r.worth);
        Prefs::SetInt("GameScore", 120);
        DriftCanvusScript& d = Load();
        Animator& pop = *level.find("bankedCopy")->GetComponent<Animator>();
        const int pops = pop.playCount();
        Slide(d, r.count, 3);
        ASSERT_EQ(d.totalEarnCoins, r.worth);
        EndSlide(d);
        const int frames = FramesUntilSettled(d);
        // Not before a full second without sliding, and not much later.
        EXPECT_GE(frames * kDt, 1.0f - 1e-4f);
        EXPECT_LE(frames * kDt, 1.0f + 2 * kDt);
        EXPECT_EQ(d.totalDriftCoins, 120 + r.banked);
        EXPECT_EQ(Prefs::GetInt("GameScore"), 120 + r.banked);
        EXPECT_EQ(d.totalEarnCoins, 0);
        EXPECT_EQ(d.earnCoins, 0);
        EXPECT_TRUE(shown("bankedCopy"));
        EXPECT_EQ(text("bankedCopy").text, std::to_string(r.count - 10));
        EXPECT_EQ(pop.playCount(), pops + 1);
        EXPECT_EQ(text("driftCount").text, "");
        EXPECT_FALSE(shown("driftMultiplier"));
        EXPECT_EQ(level.find("driftMeter")->GetComponent<Image>()->fillAmount, 0.0f);
        // Banked once only, and the copy goes after 1.15 s.
        engine->RunFor(1.0f, kDt);
        EXPECT_TRUE(shown("bankedCopy"));
        EXPECT_EQ(text("balanceText").text, std::to_string(120 + r.banked));
        engine->RunFor(0.2f, kDt);
        EXPECT_FALSE(shown("bankedCopy"));
        EXPECT_EQ(Prefs::GetInt("GameScore"), 120 + r.banked);
        engine->Destroy(level.find("driftCanvas"));
        engine->Destroy(level.find("driftDetector"));
        engine->Tick(kDt);
    }
}

// In a mission the counter adds up the points of each banked slide; from
// the requirement on it is in bonus mode, the bonus the share above it.
TEST_F(DriftTest, MissionCounterCountsUpThenIntoBonus) {
    LogCapture quiet;  // the bare manager warns about its empty mission lists
    auto* mission = engine->CreateObject("Missions")->AddComponent<Mission_manager>();
    DriftCanvusScript& d = Load();
    const int balance = d.totalDriftCoins;
    mission->IS_Mission_Active = true;
    mission->Total_time = mission->startTime = 1e6f;
    d.StartMissionCount(500);
    EXPECT_EQ(text("missionPointsText").text, "Drift Points: 0 / 500");
    engine->Tick(kDt);
    EXPECT_FALSE(shown("balanceText"));
    EXPECT_TRUE(shown("missionPointsText"));
    EXPECT_FALSE(shown("missionBonusText"));

    // Slides worth 150, 150, 100 and 100: the last meets the requirement exactly.
    for (auto [count, total] : {std::pair{160, 150}, std::pair{160, 300}, std::pair{110, 400}, std::pair{110, 500}}) {
        SCOPED_TRACE(total);
        Slide(d, count, 2);
        EndSlide(d);
        FramesUntilSettled(d);
        const bool bonusMode = total >= 500;
        EXPECT_EQ(d.Misison_points, total);
        EXPECT_EQ(d.Bonus_drift, bonusMode);
        EXPECT_EQ(shown("missionBonusText"), bonusMode);
        EXPECT_EQ(text("missionPointsText").text, "Drift Points: " + std::to_string(total) + " / 500");
    }
    EXPECT_EQ(d.bonus_Percentage, 0);

    // Two more slides of 125 each: 750 in all, 50 % over the requirement.
    for (int expected : {625, 750}) {
        Slide(d, 135, 2);
        ASSERT_EQ(d.totalEarnCoins, 125);
        EndSlide(d);
        FramesUntilSettled(d);
        EXPECT_EQ(d.Misison_points, expected);
    }
    EXPECT_EQ(d.bonus_Percentage, 50);
    EXPECT_EQ(text("missionBonusText").text, "Bonus:50%");
    EXPECT_EQ(text("missionPointsText").text, "Drift Points: 750 / 500");
    EXPECT_EQ(d.totalDriftCoins, balance) << "mission slides are not banked";
    EXPECT_EQ(Prefs::GetInt("GameScore"), balance);

    // A fresh mission starts the count again, bonus and all.
    d.StartMissionCount(300);
    EXPECT_EQ(d.Misison_points, 0);
    EXPECT_FALSE(d.Bonus_drift);
    EXPECT_EQ(d.bonus_Percentage, 0);
    EXPECT_FALSE(shown("missionBonusText"));
    EXPECT_EQ(text("missionPointsText").text, "Drift Points: 0 / 300");

    // A reward waiting (Once) is paid once when the manager reports a pass.
    mission->IS_Mission_Active = false;
    mission->Misison_Pass = true;
    mission->Total_Drift_coins_Collected = 800;
    d.Once = true;
    engine->RunFrames(3, kDt);
    EXPECT_FALSE(d.Once);
    EXPECT_EQ(d.totalDriftCoins, balance + 800);
    EXPECT_EQ(Prefs::GetInt("GameScore"), balance + 800);
}

// The slide a mission's end cuts short is handed to the mission: its coins
// are taken as they stand, and it banks nothing more once the run is over.
TEST_F(DriftTest, TheSlideTakenAtAMissionsEndBanksNothingMore) {
    LogCapture quiet;
    auto* mission = engine->CreateObject("Missions")->AddComponent<Mission_manager>();
    Prefs::SetInt("GameScore", 40);
    DriftCanvusScript& d = Load();
    mission->IS_Mission_Active = true;
    mission->Total_time = mission->startTime = 1e6f;
    d.StartMissionCount(100);
    Slide(d, 90, 3);
    ASSERT_EQ(d.totalEarnCoins, 80);
    EXPECT_EQ(d.TakePendingCoins(), 80);
    EXPECT_EQ(d.TakePendingCoins(), 0) << "taken once";
    mission->IS_Mission_Active = false;
    Slide(d, 200, 20);  // the slide goes on after the end
    EXPECT_EQ(d.totalEarnCoins, 0);
    EndSlide(d);
    FramesUntilSettled(d);
    EXPECT_EQ(d.totalDriftCoins, 40);
    EXPECT_EQ(Prefs::GetInt("GameScore"), 40);

    // The next slide in free drive banks as usual.
    Slide(d, 45, 3);
    EXPECT_EQ(d.totalEarnCoins, 35);
    EndSlide(d);
    FramesUntilSettled(d);
    EXPECT_EQ(d.totalDriftCoins, 43);
}

TEST_F(DriftTest, SlideLastsAsLongAsTheSlipStaysHighEvenWhenSlowing) {
    Prefs::SetInt("GameScore", 7);
    DriftCanvusScript& d = Load();
    DriftDetector& det = detector();
    // One detector step per frame; the car slows from 40 km/h to a stop
    // while the rear keeps sliding.
    int countAtStop = -1;
    for (int i = 0; i < 400; ++i) {
        const float kmh = std::max(0.0f, 40.0f - i * 0.2f);
        CarStep s = StepOf(i % 2 ? 0.3f : -0.3f, kmh);
        det.Step(s);
        engine->Tick(kDt);
        if (kmh <= 1 && countAtStop < 0) countAtStop = d.driftAmount;
    }
    EXPECT_GT(countAtStop, 150);
    EXPECT_EQ(d.driftAmount, countAtStop) << "a standing car's slide no longer counts";
    EXPECT_TRUE(d.canDrift);
    EXPECT_EQ(d.meterFill(), 1.0f);
    EXPECT_EQ(d.totalDriftCoins, 7) << "nothing is banked while the slide lasts";
    const int worth = d.totalEarnCoins;
    EXPECT_GT(worth, 0);

    CarStep grip = StepOf(0.1f, 0);
    det.Step(grip);
    EXPECT_EQ(d.driftAmount, 0);
    FramesUntilSettled(d);
    EXPECT_EQ(d.totalDriftCoins, 7 + worth / 10);
}

TEST_F(DriftTest, StartSetsUpTheSceneAndTestModeResetsTheBalance) {
    LogCapture quiet;  // the bare vehicle manager has no cars to bring out
    CarController* parked = CreateKitCar("Parked", {10, 0.3f, 0});
    CarController* player = CreateKitCar("Player", {-10, 0.3f, 0});
    auto* vehicles = engine->CreateObject("Vehicles")->AddComponent<gameplay::VehicleManager>();
    vehicles->CurrentPlayer = player;

    struct Row {
        bool testMode;
        int stored;  // -1: no key
        int balance;
        const char* shown;  // grouped in thousands
    };
    for (const Row r : {Row{true, 1234, 10000000, "10,000,000"}, Row{false, 1234, 1234, "1,234"},
                        Row{true, -1, 10000000, "10,000,000"}, Row{true, 5, 10000000, "10,000,000"},
                        Row{false, -1, 0, "0"}, Row{false, 999, 999, "999"}}) {
        SCOPED_TRACE(std::to_string(r.testMode) + " " + std::to_string(r.stored));
        if (r.stored < 0) Prefs::DeleteKey("GameScore");
        else Prefs::SetInt("GameScore", r.stored);
        engine->sleepTimeout = Screen::kSystemSetting;
        player->SetGripHandling();
        DriftCanvusScript& d = Load(r.testMode);
        EXPECT_EQ(d.totalDriftCoins, r.balance);
        EXPECT_EQ(Prefs::GetInt("GameScore"), r.balance);
        EXPECT_EQ(text("balanceText").text, r.shown);
        EXPECT_EQ(Screen::sleepTimeout(), Screen::kNeverSleep);
        EXPECT_EQ(player->handling, HandlingMode::Drift);
        EXPECT_EQ(parked->handling, HandlingMode::Grip);
        EXPECT_EQ(detector().hookedCar(), player);
        EXPECT_TRUE(static_cast<bool>(player->onPhysicsStep));
        engine->Destroy(level.find("driftCanvas"));
        engine->Destroy(level.find("driftDetector"));
        engine->Tick(kDt);
        EXPECT_FALSE(DriftCanvusScript::Driftmanage);
    }
}

// The kit's autopilot laps a square on a flat road, throwing the car into a
// drift at every corner; the detector on the car feeds the display, which
// banks into the store.
TEST_F(DriftTest, AutopilotDriftsAndTheStoredBalanceGrowsByWhatWasBanked) {
    GameObject* road = engine->CreateObject("Road");
    road->transform().SetPosition({0, -0.5f, 0});
    road->AddComponent<BoxCollider>()->size = {2000, 1, 2000};
    CarController* car = CreateKitCar("Car", {0, 0.3f, 0});
    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    pilot->SetPath({{0, 0, 80}, {80, 0, 80}, {80, 0, -80}, {-80, 0, -80}, {-80, 0, 0}}, true);
    pilot->targetSpeedKmh = 60;
    pilot->driftAtCorners = true;
    Prefs::SetInt("GameScore", 500);
    DriftCanvusScript& d = Load();
    ASSERT_EQ(detector().hookedCar(), car);
    EXPECT_EQ(car->handling, HandlingMode::Drift);

    const drift_test::DriftDrive run = drift_test::DriveAndWatchBanks(*engine, 90, kDt);
    EXPECT_GE(pilot->driftCount, 3);
    EXPECT_GT(run.longestSlide, 40);
    EXPECT_GE(run.banks, 2);
    EXPECT_GT(run.banked, 0);
    EXPECT_TRUE(run.mirrored);
    EXPECT_EQ(run.startScore, 500);
    EXPECT_EQ(run.other, 0);
    EXPECT_EQ(run.endScore, 500 + run.banked);
    EXPECT_EQ(d.totalDriftCoins, run.endScore);
}

}  // namespace
