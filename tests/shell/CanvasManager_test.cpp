// The driving scene's canvas: the fuel that drains only while the car moves
// and stops it when empty, refuelling, pause by button and back key, the
// control schemes, and what it asks of missions, adverts and promotions.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/kit/CarFactory.h"
#include "platform/kit/Dashboard.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Input.h"
#include "platform/media/Widgets.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/CanvasManager.h"
#include "FakeCollaborators.h"

namespace fs = std::filesystem;
using namespace cv;
using shell::CanvasManager;

namespace {

constexpr float kDt = 0.02f;

// A kit car on a long road, its dashboard and controls, and a canvas with
// every object the manager names.
class CanvasTest : public ::testing::Test {
protected:
    Engine engine;
    fs::path dir;
    CarController* car = nullptr;
    GameObject* dashboard = nullptr;
    MobileControls* controls = nullptr;
    GameObject *pausePanel = nullptr, *fuelUI = nullptr, *refuelPanel = nullptr, *goButton = nullptr, *terrain = nullptr;
    GameObject *buttonsPanel = nullptr, *tiltPanel = nullptr, *wheelPanel = nullptr;
    std::vector<GameObject*> offers;
    GameObject *marks[3] = {}, *hints = nullptr;
    Image *fuel = nullptr, *refuelBar = nullptr;
    CanvasManager* canvas = nullptr;

    void SetUp() override {
        Input::ResetAll();
        shell::ClearSeats();
        Time::SetTimeScale(1);
        dir = testdirs::Fresh("corvadine-canvas");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine.AddModule(std::make_unique<InputModule>());
        engine.AddModule(std::make_unique<PhysicsWorld>());

        engine.BeginBuild();
        GameObject* road = engine.CreateObject("Road");
        road->transform().SetPosition({0, -0.5f, 0});
        road->AddComponent<BoxCollider>()->size = {40, 1, 4000};
        car = CreateKitCar("Car", {0, 0.3f, -1900});
        car->acceptPlayerInput = false;  // the test drives
        terrain = engine.CreateObject("Terrain");
        terrain->SetActive(false);
        GameObject* ui = engine.CreateObject("Canvas");
        ui->AddComponent<Canvas>();
        dashboard = engine.CreateObject("Dashboard", &ui->transform());
        dashboard->AddComponent<Dashboard>()->car = car;
        GameObject* controlsObj = engine.CreateObject("Controls", &ui->transform());
        controls = controlsObj->AddComponent<MobileControls>();
        buttonsPanel = engine.CreateObject("Buttons", &controlsObj->transform());
        tiltPanel = engine.CreateObject("Tilt", &controlsObj->transform());
        wheelPanel = engine.CreateObject("Wheel", &controlsObj->transform());
        controls->steerButtonsPanel = buttonsPanel;
        controls->tiltPanel = tiltPanel;
        controls->steeringWheelPanel = wheelPanel;
        pausePanel = engine.CreateObject("Pause", &ui->transform());
        pausePanel->SetActive(false);
        fuelUI = engine.CreateObject("Fuel", &ui->transform());
        fuel = engine.CreateObject("Level", &fuelUI->transform())->AddComponent<Image>();
        fuel->type = Image::Type::Filled;
        fuel->color = Color::Green();
        refuelPanel = engine.CreateObject("Refuel", &ui->transform());
        refuelPanel->SetActive(false);
        refuelBar = engine.CreateObject("Bar", &refuelPanel->transform())->AddComponent<Image>();
        refuelBar->type = Image::Type::Filled;
        refuelBar->fillAmount = 0;
        goButton = engine.CreateObject("Go", &refuelPanel->transform());
        goButton->SetActive(false);
        canvas = ui->AddComponent<CanvasManager>();
        for (int m = 0; m < 5; ++m) {
            offers.push_back(engine.CreateObject("Offer " + std::to_string(m), &ui->transform()));
            offers.back()->SetActive(false);
            canvas->Mission_panels.push_back(offers.back());
        }
        canvas->Pause_panel = pausePanel;
        canvas->dashBoard = dashboard;
        canvas->controlsPanel = controlsObj;
        canvas->mobileControls = controls;
        canvas->Fuel_UI = fuelUI;
        canvas->Fuelimg = fuel;
        canvas->Refuelingimg = refuelBar;
        canvas->RefuelPanel = refuelPanel;
        canvas->Refuel_GO_BUTTON = goButton;
        canvas->Main_terrain = terrain;
        canvas->lerptime = 2;
        for (int k = 0; k < 3; ++k) {
            marks[k] = engine.CreateObject("Mark " + std::to_string(k), &pausePanel->transform());
            canvas->controlChoiceMarks.push_back(marks[k]);
        }
        hints = engine.CreateObject("Key Hints", &ui->transform());
        hints->SetActive(false);
        canvas->keyHintsPanel = hints;
        engine.EndBuild();
        Frames(50);  // the car settles on its springs
        fuel->fillAmount = 1;  // the drop onto them is over 2 km/h for a moment
    }
    void TearDown() override {
        shell::ClearSeats();
        Time::SetTimeScale(1);
        Prefs::Install(nullptr);
        fs::remove_all(dir);
        Input::ResetAll();
    }
    void Frames(int n) { engine.RunFrames(n, kDt); }
    // One frame with the throttle held to a speed; returns the game time the
    // canvas saw the car above the drain threshold in that frame.
    float Drive(float kmh) {
        car->input.throttle = math::Clamp((kmh - car->forwardSpeedKmh()) * 0.2f, 0.0f, 1.0f);
        car->input.brake = 0;
        engine.Tick(kDt);
        return car->speedKmh() > CanvasManager::kDrainSpeedKmh ? Time::deltaTime() : 0.0f;
    }
    // Drives until the tank runs dry; the driving time it took.
    float DriveUntilEmpty(float kmh = 60, float limit = 200) {
        float driven = 0;
        for (float t = 0; t < limit && !canvas->refuelBool; t += kDt) driven += Drive(kmh);
        return driven;
    }
};

TEST_F(CanvasTest, StartShowsTheTerrainAndTheBannerAndRefreshesPromotionsEveryFiveSeconds) {
    // Built without collaborators: nothing to show, nothing to refresh.
    EXPECT_TRUE(terrain->activeSelf());
    Frames(300);

    engine.Destroy(canvas->gameObject());
    Frames(1);
    int banners = 0, resets = 0;
    FakeCollaborators side;
    side.showBanner = [&] { ++banners; };
    side.resetPromotions = [&] { ++resets; };
    side.Seat();
    engine.BeginBuild();
    auto* second = engine.CreateObject("Canvas 2")->AddComponent<CanvasManager>();
    engine.EndBuild();
    Frames(1);
    EXPECT_EQ(banners, 1);
    engine.RunFor(4.9f, kDt);
    EXPECT_EQ(resets, 0);
    engine.RunFor(0.2f, kDt);
    EXPECT_EQ(resets, 1);
    engine.RunFor(10.0f, kDt);
    EXPECT_EQ(resets, 3);
    // Paused, the schedule stands still.
    second->Pause();
    engine.RunFrames(600, kDt);
    EXPECT_EQ(resets, 3);
    EXPECT_EQ(banners, 1);
}

TEST_F(CanvasTest, StandingStillNeverDrains) {
    car->input.handbrake = true;
    Frames(30 * 50);
    EXPECT_LE(car->speedKmh(), CanvasManager::kDrainSpeedKmh);
    EXPECT_EQ(static_cast<float>(fuel->fillAmount), 1.0f);
    EXPECT_FALSE(canvas->refuelBool);
}

TEST_F(CanvasTest, NinetySecondsOfDrivingEmptiesTheTankAndStopsTheCar) {
    const float driven = DriveUntilEmpty();
    EXPECT_NEAR(driven, CanvasManager::kTankSeconds, 2 * kDt);
    EXPECT_TRUE(canvas->refuelBool);
    EXPECT_EQ(static_cast<float>(fuel->fillAmount), 0.0f);
    EXPECT_TRUE(refuelPanel->activeSelf());
    EXPECT_FLOAT_EQ(car->body()->drag, CanvasManager::kEmptyDrag);
    // Empty, the gauge reads red; the throttle can't move the car.
    EXPECT_EQ(fuel->color, Color::Red());
    for (int i = 0; i < 50; ++i) Drive(60);
    EXPECT_LT(car->speedKmh(), 1.0f);
}

TEST_F(CanvasTest, HalfwayTheGaugeHasTurnedByLerptime) {
    float driven = 0;
    while (driven < 45) driven += Drive(60);
    // lerptime 2 over a level of about 5 (half a tank times ten).
    EXPECT_NEAR(canvas->time2lerp, 5, 0.05f);
    const Color expect = LerpColor(Color::Green(), Color::Red(), 2 / canvas->time2lerp);
    EXPECT_EQ(fuel->color, expect);
    // Colour by lerptime alone: zero keeps green even on an empty tank.
    EXPECT_EQ(CanvasManager::GaugeColor(0, 0), Color::Green());
    EXPECT_EQ(CanvasManager::GaugeColor(2, 0), Color::Red());
    EXPECT_EQ(CanvasManager::GaugeColor(2, 10), LerpColor(Color::Green(), Color::Red(), 0.2f));
}

TEST_F(CanvasTest, RefuellingFillsTheBarIn3Point6AndTheGaugeIn4Point8Seconds) {
    DriveUntilEmpty();
    float barFullAt = -1, gaugeFullAt = -1;
    for (float t = kDt; t < 6; t += kDt) {
        Drive(60);  // refuelling runs whether or not the car is asked to move
        if (barFullAt < 0 && refuelBar->fillAmount == 1.0f) barFullAt = t;
        if (gaugeFullAt < 0 && fuel->fillAmount == 1.0f) {
            gaugeFullAt = t;
            EXPECT_TRUE(goButton->activeSelf());
        }
        if (gaugeFullAt < 0) {
            EXPECT_FALSE(goButton->activeSelf()) << t;
        }
    }
    EXPECT_NEAR(barFullAt, 3.6f, 1.5f * kDt);
    EXPECT_NEAR(gaugeFullAt, 4.8f, 1.5f * kDt);
    EXPECT_EQ(refuelBar->color, fuel->color);
    EXPECT_FLOAT_EQ(car->body()->drag, CanvasManager::kEmptyDrag);  // held until the player goes on
}

TEST_F(CanvasTest, RefuelToGamePlayShowsAnAdvertOnlyWhenOneIsLoaded) {
    const struct { const char* ads; bool hooked; bool loaded; int adverts; } cases[] = {
        {"no ad manager", false, false, 0},
        {"nothing loaded", true, false, 0},
        {"an advert loaded", true, true, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.ads);
        DriveUntilEmpty(20);
        engine.RunFor(5, kDt);
        ASSERT_TRUE(goButton->activeSelf());
        int adverts = 0;
        FakeCollaborators side;
        if (c.hooked) {
            side.interstitialLoaded = [&] { return c.loaded; };
            side.showLoadingAdvert = [&] { return ++adverts > 0; };
        }
        side.Seat();
        canvas->Refuel_ToGamePlay();
        EXPECT_EQ(adverts, c.adverts);
        EXPECT_FALSE(canvas->refuelBool);
        EXPECT_FALSE(refuelPanel->activeSelf());
        EXPECT_FALSE(goButton->activeSelf());
        EXPECT_EQ(static_cast<float>(refuelBar->fillAmount), 0.0f);
        EXPECT_FLOAT_EQ(car->body()->drag, CanvasManager::kDrivingDrag);
        // A full tank again, and the car drives on.
        EXPECT_EQ(static_cast<float>(fuel->fillAmount), 1.0f);
        for (int i = 0; i < 150; ++i) Drive(40);
        EXPECT_GT(car->speedKmh(), 20);
    }
}

TEST_F(CanvasTest, ARunningMissionHidesTheGaugeAndFreezesIt) {
    float driven = 0;
    while (driven < 30) driven += Drive(60);
    const float level = fuel->fillAmount;
    bool running = true;
    FakeCollaborators missions;
    missions.missionRunning = [&] { return running; };
    missions.Seat();
    for (float t = 0; t < 120; t += kDt) Drive(60);  // longer than a full tank
    EXPECT_FALSE(fuelUI->activeSelf());
    EXPECT_EQ(static_cast<float>(fuel->fillAmount), level);
    EXPECT_FALSE(canvas->refuelBool);

    running = false;
    Drive(60);
    EXPECT_TRUE(fuelUI->activeSelf());
    EXPECT_LT(static_cast<float>(fuel->fillAmount), level);
    EXPECT_GT(static_cast<float>(fuel->fillAmount), level - 2 * kDt / CanvasManager::kTankSeconds);
}

TEST_F(CanvasTest, AWaitingOfferShowsItsMissionPanelOnce) {
    int waiting = 3;
    FakeCollaborators missions;
    missions.takeMissionOffer = [&] {
        const int m = waiting;
        waiting = -1;
        return m;
    };
    missions.Seat();
    Frames(1);
    for (int m = 0; m < 5; ++m) EXPECT_EQ(offers[m]->activeSelf(), m == 3) << m;
    offers[3]->SetActive(false);
    Frames(5);
    EXPECT_FALSE(offers[3]->activeSelf());
    // A mission without a panel is named in the log, and nothing breaks.
    LogCapture log;
    waiting = 7;
    Frames(1);
    EXPECT_TRUE(log.contains("CanvasManager: no offer panel for mission 7"));
}

TEST_F(CanvasTest, EscapeTwiceReturnsToTheGameAtTimeScaleOne) {
    for (int i = 0; i < 50; ++i) Drive(50);
    Input::TapKey(Key::Escape);
    Frames(1);
    EXPECT_EQ(Time::timeScale(), 0.0f);
    EXPECT_TRUE(pausePanel->activeSelf());
    EXPECT_FALSE(dashboard->activeSelf());
    EXPECT_FALSE(controls->gameObject()->activeSelf());
    // Paused, a moving car burns no fuel.
    const float level = fuel->fillAmount;
    Frames(100);
    EXPECT_EQ(static_cast<float>(fuel->fillAmount), level);

    Input::TapKey(Key::Escape);
    Frames(1);
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_FALSE(pausePanel->activeSelf());
    EXPECT_TRUE(dashboard->activeSelf());
    EXPECT_TRUE(controls->gameObject()->activeSelf());

    // The buttons do the same.
    canvas->Pause();
    EXPECT_EQ(Time::timeScale(), 0.0f);
    canvas->Resume();
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_FALSE(pausePanel->activeSelf());
}

TEST_F(CanvasTest, AControlChoiceIsStoredAndTheKitSwitchesAtOnce) {
    struct Case { const char* operation; int scheme; GameObject* panel; };
    const Case cases[] = {
        {"CarControlsSteering", 2, wheelPanel},
        {"CarControlsAccl", 1, tiltPanel},
        {"CarControlsButtons", 0, buttonsPanel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        ASSERT_TRUE(CallOperation(*canvas, c.operation, nullptr));
        EXPECT_EQ(Prefs::GetInt("SteeringControl", -1), c.scheme);
        EXPECT_EQ(controls->controlScheme, c.scheme);
        for (GameObject* p : {buttonsPanel, tiltPanel, wheelPanel}) EXPECT_EQ(p->activeSelf(), p == c.panel);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(marks[k]->activeSelf(), k == c.scheme) << "the choice in use is marked";
    }
    // A scheme chosen elsewhere (the menu) is the one marked when paused.
    Prefs::SetInt("SteeringControl", 1);
    canvas->Pause();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(marks[k]->activeSelf(), k == 1);
    canvas->Resume();
}

// The keys are shown on the first drive, for a while or until dismissed,
// and never again once that is stored.
TEST_F(CanvasTest, TheKeysShowOnTheFirstDriveOnly) {
    EXPECT_TRUE(hints->activeSelf()) << "a fresh store: the first drive";
    EXPECT_EQ(Prefs::GetInt("KeyHintsShown"), 1) << "stored as it shows";
    engine.RunFor(canvas->keyHintsSeconds - 2, kDt);
    EXPECT_TRUE(hints->activeSelf());
    engine.RunFor(2.1f, kDt);
    EXPECT_FALSE(hints->activeSelf()) << "gone after its time";

    struct Drive { bool stored; bool dismiss; bool shownAfter; };
    for (const Drive d : {Drive{false, true, false}, Drive{true, false, false}}) {
        SCOPED_TRACE(d.stored ? "a later drive" : "dismissed");
        if (!d.stored) Prefs::DeleteKey("KeyHintsShown");
        GameObject* panel = engine.CreateObject("Hints again");
        GameObject* ui = engine.CreateObject("Canvas again");
        auto* again = ui->AddComponent<CanvasManager>();
        again->keyHintsPanel = panel;
        Frames(1);
        EXPECT_EQ(panel->activeSelf(), !d.stored);
        if (d.dismiss) {
            ASSERT_TRUE(CallOperation(*again, "HideKeyHints", nullptr));
        }
        Frames(5);
        EXPECT_EQ(panel->activeSelf(), d.shownAfter);
        EXPECT_EQ(Prefs::GetInt("KeyHintsShown"), 1);
        engine.Destroy(ui);
        Frames(1);
    }
}

TEST_F(CanvasTest, MainMenuLoadsTheMenu) {
    Scenes::Register(1, "Menu", [] { Engine::Get().CreateObject("Menu"); });
    canvas->MainMenu();
    Frames(1);
    EXPECT_EQ(Scenes::ActiveIndex(), 1);
}

}  // namespace
