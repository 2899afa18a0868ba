// The drift missions on a small street of their own: five sites with markers,
// start gates and finishes, the kit car on real physics, the canvas that
// shows the offers and the drift display that keeps the mission counter.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "gameplay/DriftCanvusScript.h"
#include "gameplay/DriftDetector.h"
#include "gameplay/Mission_Controller.h"
#include "gameplay/Mission_manager.h"
#include "gameplay/Player_Script.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/kit/CarFactory.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/media/Input.h"
#include "platform/media/Material.h"
#include "platform/media/Widgets.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"
#include "shell/CanvasManager.h"

using namespace cv;
using gameplay::DriftCanvusScript;
using gameplay::Mission_Controller;
using gameplay::Mission_manager;

namespace {

// One frame is 20 ms, so the frame counts below turn into seconds at 50 a second: tick(50) is 1 s
// and 350 frames are 7 s.
constexpr float kDt = 0.02f;
constexpr int kMissions = Mission_manager::kMissionCount;

// Site m lies on its own street along +Z at x = 100 m: the marker at
// z = -700, the start 20 m on, the finish 230 m after the start and the end
// pose beside the street short of the marker. The car waits at z = -800 on street 0.
class MissionTest : public ::testing::Test {
protected:
    // The order matters. The preference store is installed before the engine exists, so that
    // components reading saved values find the temporary one, and both modules are added before
    // build() creates bodies and colliders. Input is static state that an earlier test may have
    // left behind, hence the reset.
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-missions");
        std::string err;
        auto store = PrefsStore::Open((dir / "prefs.db").string(), &err);
        ASSERT_TRUE(store) << err;
        Prefs::Install(std::move(store));
        Input::ResetAll();
        engine = std::make_unique<Engine>();
        engine->AddModule(std::make_unique<InputModule>());
        engine->AddModule(std::make_unique<PhysicsWorld>());
        build();
        tick(50);  // the car settles on its springs
    }
    // The engine goes first, while its components can still reach the preferences. The store is
    // uninstalled next, before the directory holding its database is deleted.
    void TearDown() override {
        engine.reset();
        Prefs::Install(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Without a parent the object stands at the root of the scene. The parents used here stay at
    // the origin, so a child's position reads the same in local and in world terms.
    GameObject* object(const std::string& name, Vec3 pos = Vec3(0), Transform* parent = nullptr) {
        GameObject* o = engine->CreateObject(name, parent);
        o->transform().SetPosition(pos);
        return o;
    }
    // Markers, start gates and finishes are all built here and differ only in name, tag, place,
    // size and parent; each gets its own trigger box and Mission_Controller.
    GameObject* trigger(const std::string& name, const std::string& tag, Vec3 pos, Vec3 size, Transform* parent) {
        GameObject* o = object(name, pos, parent);
        o->tag = tag;
        auto* box = o->AddComponent<BoxCollider>();
        box->isTrigger = true;
        box->size = size;
        o->AddComponent<Mission_Controller>();
        return o;
    }
    // Each widget sits on an object of its own, so a test can read its visibility from that
    // object's activeSelf() without a neighbour affecting it.
    template <class T>
    T* widget(const std::string& name, bool shown = true) {
        GameObject* o = object(name);
        auto* w = o->AddComponent<T>();
        o->SetActive(shown);
        return w;
    }

    // Everything is wired between BeginBuild and EndBuild, because components are added first and
    // get their references afterwards. Moving a component's setup past EndBuild would let it start
    // with fields still empty.
    void build() {
        engine->BeginBuild();
        // The box is 1 m thick and centred at y = -0.5, so its top is the ground at y = 0. It
        // reaches 1000 m each way, well past the fifth street at x = 400.
        GameObject* road = object("Road", {0, -0.5f, 0});
        road->AddComponent<BoxCollider>()->size = {2000, 1, 2000};

        car = CreateKitCar("Player car", {0, 0.3f, -800});
        car->gameObject()->tag = "Player_1";
        car->gameObject()->AddComponent<gameplay::Player_Script>();
        GameObject* cameraObj = object("Camera");
        camera = cameraObj->AddComponent<ChaseCamera>();
        // Starts in a mode other than Chase, so that the switch made on accepting a mission can be
        // seen.
        camera->mode = ChaseCamera::Mode::Top;
        auto* vehicles = object("Vehicles")->AddComponent<gameplay::VehicleManager>();
        vehicles->WorkingCar = {car->gameObject()};
        vehicles->VechicleCamera = camera;
        vehicles->SmokeMaterial = {std::make_shared<Material>()};

        GameObject* display = object("Drift display");
        drift = display->AddComponent<DriftCanvusScript>();
        display->AddComponent<gameplay::DriftDetector>()->car = car;
        // Outside a mission the balance is visible and the two mission texts are hidden; closing a
        // result panel has to bring back this same state.
        drift->TotalDriftCoinsText = widget<Text>("Balance");
        drift->Mission_drift_points = widget<Text>("Mission points", false);
        drift->Bonus_percentAge_text = widget<Text>("Bonus", false);

        canvas = object("Canvas")->AddComponent<shell::CanvasManager>();

        GameObject* managerObj = object("Missions");
        manager = managerObj->AddComponent<Mission_manager>();
        manager->Vehicle_Manager_instance = vehicles;
        manager->Canvas_manager_instance = canvas;
        for (int m = 0; m < kMissions; ++m) {
            // Indexes count from 0, names and tags from 1: m = 2 is "Mission_3" at x = 200, with
            // its marker at z = -700, start at z = -680, finish at z = -450 and end pose at (206,
            // 0.3, -710).
            const float x = 100.0f * m;
            const std::string n = std::to_string(m + 1);
            group[m] = object("Mission " + n);
            // The box covers 2 m to each side of the centre, so marker 1 begins at z = -702 for a
            // car coming up the street. Being a child of the group, it also disappears when the
            // group is switched off.
            marker[m] = trigger("Marker " + n, "Mission_" + n, {x, 1.5f, -700}, {4, 3, 4}, &group[m]->transform());
            start[m] = object("Start " + n, {x, 0.3f, -680}, &group[m]->transform());
            // Not under the group: the group goes while the mission runs.
            objective[m] = object("Objective " + n);
            // Centred on the start pose, so a car moved there by accepting the mission is already
            // inside the gate and need not drive through it.
            trigger("Start Gate " + n, "Start_point", {x, 1.5f, -680}, {10, 3, 2}, &objective[m]->transform());
            finish[m] = trigger("Finish " + n, "Finish_Point", {x, 1.5f, -450}, {14, 4, 3}, &objective[m]->transform());
            objective[m]->SetActive(false);
            // 6 m to the side of a marker that reaches only 2 m, and turned to face back down the
            // street, so a car handed back here does not set off the offer again.
            end[m] = object("End " + n, {x + 6, 0.3f, -710}, &group[m]->transform());
            end[m]->transform().SetEulerAngles({0, 180, 0});
            offer[m] = object("Offer " + n);
            offer[m]->SetActive(false);
            // These seven lists run in parallel: entry m of each belongs to mission m, so a new
            // site has to add one entry to every list.
            manager->Mission_Objects.push_back(marker[m]);
            manager->Mission_Strt_points.push_back(start[m]);
            manager->Mission_Objectives.push_back(objective[m]);
            manager->Mission_end_points.push_back(end[m]);
            manager->Offer_panels.push_back(offer[m]);
            // Defaults of 40 s and 300 points; tests that need other values overwrite the entry
            // before they accept the mission.
            manager->Mission_time.push_back(40);
            manager->total_Drift_coins.push_back(300);
        }
        manager->Mission_Complete_panel = complete = object("Complete");
        manager->Mission_fail_panel = fail = object("Fail");
        complete->SetActive(false);
        fail->SetActive(false);
        manager->Display_time = bar = widget<Slider>("Time bar", false);
        manager->FillingImage = fill = widget<Image>("Time fill");
        // The fill has to be of the Filled type for its fillAmount to stand for the share of time
        // left.
        fill->type = Image::Type::Filled;
        manager->Time_left_text = timeLeft = widget<Text>("Time left");
        manager->Complete_text = completeText = widget<Text>("Complete text");
        manager->Fail_text = failText = widget<Text>("Fail text");
        engine->EndBuild();
    }

    void tick(int frames = 1) { engine->RunFrames(frames, kDt); }
    Rigidbody* body() const { return car->body(); }
    // Throttle towards a speed while frames pass.
    void driveFor(int frames, float kmh) {
        for (int i = 0; i < frames; ++i) {
            // Full throttle from 5 km/h below the target, then falling off in proportion: for a
            // target of 40, a car at 38 gets 0.4 and one at 40 or more gets 0. It never brakes, so
            // an overshoot just coasts down.
            car->input.throttle = math::Clamp((kmh - car->forwardSpeedKmh()) * 0.2f, 0.0f, 1.0f);
            tick();
        }
        // Clears the pedals, or the last throttle would keep acting in the frames a test runs
        // afterwards.
        car->input = DriverInput{};
    }
    // Both velocities are cleared along with the pose; otherwise the car would carry its old speed
    // and spin on from the new place. A yaw of 0 faces +Z, towards the finish.
    void place(Vec3 pos, float yaw = 0) {
        car->transform().SetPosition(pos);
        car->transform().SetEulerAngles({0, yaw, 0});
        body()->SetVelocity(Vec3(0));
        body()->SetAngularVelocity(Vec3(0));
    }
    // Accepts mission m as its offer panel would.
    void accept(int m) {
        // The index is set by hand because no marker was entered; the operation is then called by
        // name, as a button does. A failed ASSERT here leaves only this helper, and the calling
        // test goes on.
        manager->Mission_Index = m;
        ASSERT_TRUE(CallOperation(*manager, "Misison_NO", nullptr));
    }

    std::filesystem::path dir;
    // Owns the whole scene. The raw pointers below point into it and are dead once TearDown resets
    // it.
    std::unique_ptr<Engine> engine;
    CarController* car = nullptr;
    ChaseCamera* camera = nullptr;
    DriftCanvusScript* drift = nullptr;
    shell::CanvasManager* canvas = nullptr;
    Mission_manager* manager = nullptr;
    // Indexed by mission from 0 and without initial values: build() fills every entry before a
    // test body runs.
    GameObject *group[kMissions], *marker[kMissions], *start[kMissions], *objective[kMissions], *finish[kMissions],
        *end[kMissions], *offer[kMissions];
    GameObject *complete = nullptr, *fail = nullptr;
    Slider* bar = nullptr;
    Image* fill = nullptr;
    Text *timeLeft = nullptr, *completeText = nullptr, *failText = nullptr;
};

TEST_F(MissionTest, OneManagerPerSceneAndItHandsTheOfferPanelsToTheCanvas) {
    EXPECT_EQ(Mission_manager::instance.get(), manager);
    ASSERT_EQ(canvas->Mission_panels.size(), static_cast<size_t>(kMissions));
    EXPECT_EQ(canvas->Mission_panels[2].get(), offer[2]);

    // Held as a Ref because it reads as null once the object is destroyed, where a raw pointer
    // would dangle. The tick gives the removal a frame to take effect.
    Ref<GameObject> second = object("Second missions");
    second->AddComponent<Mission_manager>();
    tick();
    EXPECT_FALSE(second) << "a second manager removes its own object";
    EXPECT_EQ(Mission_manager::instance.get(), manager);

    GameObject* first = manager->gameObject();
    engine->Destroy(first);
    tick();
    // The static instance must clear itself with its object, since the shell's questions go
    // through it and have to get "no mission" and -1 instead of a dead manager.
    EXPECT_FALSE(Mission_manager::instance);
    EXPECT_FALSE(shell::ask::MissionRunning()) << "an absent manager runs no mission";
    EXPECT_EQ(shell::ask::TakeMissionOffer(), -1);
}

// Driving into marker 1 offers mission 1 at once, and the ramp brings the
// car to a standstill; from drag 0.05 the ramp needs 17 frames.
TEST_F(MissionTest, AMarkerStopsTheCarAndOffersItsMission) {
    driveFor(300, 40);  // to z = -720 or so, still short of the marker
    // Makes sure the loop below sees the moment of entry: the marker's box begins at z = -702, and
    // the car must not have touched it yet.
    ASSERT_LT(car->transform().position().z, -703.0f);
    ASSERT_FALSE(offer[0]->activeSelf());
    int frames = 0;
    // Stops on the very frame the trigger is raised, or after 4 s if the car never arrives. The
    // throttle is left at 0.4 afterwards, so the rising drag has to stop the car against its own
    // engine.
    while (!manager->player_trigger && frames < 200) {
        car->input.throttle = 0.4f;
        tick();
        ++frames;
    }
    ASSERT_TRUE(manager->player_trigger) << "the car never reached the marker";
    EXPECT_EQ(manager->Mission_Index, 0);
    // The flag is set for the entered mission alone; accepting or turning down goes by it together
    // with Mission_Index.
    EXPECT_TRUE(manager->Mission_bools[0]);
    EXPECT_FALSE(manager->Mission_bools[1]);
    tick();
    EXPECT_TRUE(offer[0]->activeSelf()) << "the car's own script offers without waiting for the stop";
    EXPECT_FALSE(offer[1]->activeSelf());

    // The first offer is hidden and the ramp restarted from a known drag, so that its length and
    // the second offer can be checked exactly.
    offer[0]->SetActive(false);
    body()->drag = 0.05f;
    manager->player_trigger = true;
    // The drag climbs by 3 a frame: 0.05 + 16 * 3 = 48.05 still leaves the ramp running, and the
    // 17th step brings it to 51.05 and ends it. The check comes before the tick, so frame 17 looks
    // at the state after 16 steps.
    for (int f = 1; f <= 17; ++f) {
        EXPECT_TRUE(manager->player_trigger) << "frame " << f;
        tick();
    }
    EXPECT_FALSE(manager->player_trigger);
    EXPECT_NEAR(body()->drag, 51.05f, 1e-3f);
    // The offer that follows the stop appears one frame after the ramp has ended.
    tick();
    EXPECT_TRUE(offer[0]->activeSelf()) << "the stop raises the offer again";
    tick(50);
    EXPECT_LT(car->speedKmh(), 1.0f);
    EXPECT_GT(body()->drag, 50.0f) << "the car is held until the mission starts or is turned down";
}

TEST_F(MissionTest, AcceptingMovesTheCarToTheStartAndStartsTheClock) {
    // The drag a finished marker ramp leaves behind; accepting must release it, or the car could
    // not leave the start.
    body()->drag = 51;
    offer[1]->SetActive(true);
    manager->Mission_time[1] = 25;
    accept(1);
    EXPECT_TRUE(manager->IS_Mission_Active);
    EXPECT_EQ(body()->drag, 0.0f);
    // Compared exactly, which works only because no frame has passed since the move; after a tick,
    // physics would have shifted the car a little.
    EXPECT_EQ(car->transform().position(), start[1]->transform().position());
    EXPECT_TRUE(objective[1]->activeSelf());
    EXPECT_FALSE(offer[1]->activeSelf());
    // The marker is switched off itself as well as its group. The objective lies outside the
    // group, so the gate and the finish stay active during the run.
    EXPECT_FALSE(marker[1]->activeSelf());
    EXPECT_FALSE(group[1]->activeSelf());
    EXPECT_EQ(camera->mode, ChaseCamera::Mode::Chase);
    EXPECT_TRUE(bar->gameObject()->activeSelf());
    EXPECT_EQ(bar->maxValue, 25.0f);
    EXPECT_EQ(drift->Misison_points, 0) << "nothing scored yet";
    EXPECT_EQ(drift->Mission_Points_required, 300);
    EXPECT_EQ(drift->Mission_drift_points->text, "Drift Points: 0 / 300");
    EXPECT_EQ(timeLeft->text, "25 s");

    tick(50);  // one second
    // 50 frames of 0.02 s take 1 s off the 25; the tolerance of 0.03 s covers one frame more or
    // less.
    EXPECT_NEAR(manager->Total_time, 24.0f, 0.03f);
    EXPECT_EQ(timeLeft->text, "24 s") << "whole seconds, rounded up";
    EXPECT_NEAR(bar->value(), 24.0f, 0.03f);
    // startTime keeps the full limit while Total_time runs down, and their ratio drives the bar:
    // 24 / 25 = 0.96 gives a green of 0.96, a red of 0.04 and a fill of 0.96.
    EXPECT_EQ(manager->startTime, 25.0f);
    EXPECT_NEAR(fill->color.g, 24.0f / 25.0f, 0.01f);
    EXPECT_NEAR(fill->color.r, 1.0f / 25.0f, 0.01f);
    EXPECT_NEAR(fill->fillAmount, 24.0f / 25.0f, 0.01f);
    EXPECT_TRUE(manager->Start_point_Pass) << "the start gate stands at the start pose";

    // Markers of other sites don't count while the mission runs.
    manager->MarkerEntered(3, true);
    // Entering marker 4 would otherwise switch the running mission to index 3 and start braking
    // the car.
    EXPECT_EQ(manager->Mission_Index, 1);
    EXPECT_FALSE(manager->player_trigger);
}

// The mission's result is what the run scored (the slides banked plus the
// one under way as it ends) and the bonus, the share above the requirement
// in percent; it passes when the result reaches the requirement, the fifth
// mission like the others. A pass pays the result at once; a run with no
// drift scores nothing and fails.
TEST_F(MissionTest, TheResultIsTheScorePlusTheBonusAndOnlyAPassPays) {
    // The bonus is worth as many points as its percentage. With 750 scored of 500 required, the
    // surplus of 250 is 50% of 500, so 50 points are added and 800 are paid. Exactly 500 of 500
    // gives 0%, and the panel then leaves the bonus out. A failed run keeps its plain score in the
    // collected field.
    const struct Case {
        int mission, required, banked, pending;
        bool pass;
        int collected;
        const char* panelText;
    } cases[] = {
        {0, 300, 0, 0, false, 0, "0 of 300 drift points"},     // nothing drifted
        {0, 500, 40, 0, false, 40, "40 of 500 drift points"},  // part of the way
        {0, 500, 440, 60, true, 500, "500 drift points\nReward: 500 coins"},  // the slide cut short counts
        {2, 500, 750, 0, true, 800, "750 drift points + 50% bonus\nReward: 800 coins"},
        {4, 400, 0, 0, false, 0, "0 of 400 drift points"},  // the fifth mission too
        {4, 400, 600, 0, true, 650, "600 drift points + 50% bonus\nReward: 650 coins"},
        {4, 2500, 2000, 0, false, 2000, "2,000 of 2,500 drift points"},
    };
    // Runs on through the cases, which share one scene: the three passes raise it from 1000 to
    // 1500, 2300 and 2950.
    int balance = 1000;
    Prefs::SetInt("GameScore", balance);
    // The display keeps its own count beside the stored one, so both have to start from the same
    // balance.
    drift->totalDriftCoins = balance;
    for (const Case& c : cases) {
        SCOPED_TRACE("mission " + std::to_string(c.mission + 1) + ", scored " + std::to_string(c.banked + c.pending));
        // Removed for each case, or the 1 written by an earlier pass would still be there when a
        // later run fails.
        Prefs::DeleteKey(shell::keys::kCurrentLevelUnlocked);
        manager->total_Drift_coins[c.mission] = c.required;
        accept(c.mission);
        tick();
        // Set after accept(), which starts the count at 0. Banked slides are in Misison_points,
        // and the slide still under way is in totalEarnCoins; the result has to include both.
        drift->Misison_points = c.banked;
        drift->totalEarnCoins = c.pending;
        manager->Total_time = -1;
        manager->Update();  // this frame's end, before the display counts again
        EXPECT_FALSE(manager->IS_Mission_Active);
        EXPECT_EQ(manager->Misison_Pass, c.pass);
        // The answer must still hold after the run has ended, because the panels are chosen and
        // closed by it.
        EXPECT_EQ(manager->Check_Mission_Status(), c.pass);
        EXPECT_EQ(manager->Total_Drift_coins_Collected, c.collected);
        if (c.pass) balance += c.collected;
        EXPECT_EQ(drift->totalDriftCoins, balance) << "a pass is paid as the run ends, a fail pays nothing";
        EXPECT_EQ(Prefs::GetInt("GameScore"), balance);
        EXPECT_FALSE(drift->Once) << "nothing left waiting";
        // The counters are emptied in the same call that pays, so the display finds nothing to pay
        // again in its next update.
        EXPECT_EQ(drift->Misison_points, 0);
        EXPECT_EQ(drift->totalEarnCoins, 0);
        EXPECT_EQ(drift->bonus_Percentage, 0);
        EXPECT_FALSE(drift->Bonus_drift);
        EXPECT_EQ(complete->activeSelf(), c.pass);
        EXPECT_EQ(fail->activeSelf(), !c.pass);
        EXPECT_EQ(Prefs::GetInt(shell::keys::kCurrentLevelUnlocked), c.pass ? 1 : 0) << "a pass opens the drift circuit";
        EXPECT_EQ((c.pass ? completeText : failText)->text, c.panelText);
        EXPECT_FALSE(bar->gameObject()->activeSelf()) << "no time bar left standing over the result";

        // Each result has its own closing operation, but both must put the site, the texts and the
        // car back the same way, ready for the next case.
        ASSERT_TRUE(CallOperation(*manager, c.pass ? "Mission_complete" : "Mission_Fail", nullptr));
        EXPECT_FALSE(complete->activeSelf());
        EXPECT_FALSE(fail->activeSelf());
        EXPECT_FALSE(bar->gameObject()->activeSelf());
        EXPECT_FALSE(objective[c.mission]->activeSelf());
        EXPECT_TRUE(marker[c.mission]->activeSelf());
        EXPECT_TRUE(group[c.mission]->activeSelf());
        EXPECT_FALSE(manager->Mission_bools[c.mission]);
        EXPECT_FALSE(manager->Misison_Pass);
        EXPECT_TRUE(drift->TotalDriftCoinsText->gameObject()->activeSelf());
        EXPECT_FALSE(drift->Mission_drift_points->gameObject()->activeSelf());
        EXPECT_FALSE(drift->Bonus_percentAge_text->gameObject()->activeSelf());
        EXPECT_EQ(car->transform().position(), end[c.mission]->transform().position());
        EXPECT_EQ(body()->drag, 0.0f);
        tick();
        EXPECT_EQ(Prefs::GetInt("GameScore"), balance) << "closing pays nothing more";
    }
}

// Whoever closes the complete panel, and when, the reward is in the balance
// exactly once: closed in the frame the run ends (after the manager, as the
// autopilot does) or by its button in the next frame.
TEST_F(MissionTest, TheRewardIsPaidOnceHoweverSoonThePanelCloses) {
    // Closes the complete panel from its own Update as soon as it sees it open, and notes the
    // frame. closedAt stays -1 if that never happens.
    struct Closer : Component {
        Mission_manager* manager = nullptr;
        GameObject* panel = nullptr;
        int closedAt = -1;
        void Update() override {
            if (panel->activeSelf()) {
                closedAt = static_cast<int>(Time::frameCount());
                CallOperation(*manager, "Mission_complete", nullptr);
            }
        }
    };
    auto* button = object("Continue", Vec3(0), &complete->transform())->AddComponent<Button>();
    // Names the target component and its operation as text, so a press takes the same route as a
    // button wired in the scene.
    button->onClick.calls.push_back({manager->gameObject(), "Mission_manager", "Mission_complete", ""});
    // Both orders run in one scene, so the second pass also starts from whatever the first left
    // behind.
    for (bool sameFrame : {true, false}) {
        SCOPED_TRACE(sameFrame ? "closed in the same frame" : "closed in the next frame");
        Prefs::SetInt("GameScore", 200);
        drift->totalDriftCoins = 200;
        manager->total_Drift_coins[1] = 300;
        accept(1);
        tick();
        // Made after the manager, so it runs after it within a frame.
        Closer* closer = nullptr;
        if (sameFrame) {
            closer = object("Closer")->AddComponent<Closer>();
            closer->manager = manager;
            closer->panel = complete;
        }
        // 360 of 300 is a surplus of 20%, so the reward is 360 + 20 = 380.
        drift->Misison_points = 360;
        // Less than one frame's 0.02 s, so the manager's own countdown ends the run within the
        // next tick, with the other components updating around it.
        manager->Total_time = 0.001f;
        tick();
        EXPECT_FALSE(manager->IS_Mission_Active);
        if (sameFrame) {
            EXPECT_EQ(closer->closedAt, static_cast<int>(Time::frameCount())) << "closed in the frame the run ended";
            EXPECT_FALSE(complete->activeSelf());
        } else {
            ASSERT_TRUE(complete->activeSelf());
            button->Press();
            EXPECT_FALSE(complete->activeSelf());
        }
        EXPECT_EQ(Prefs::GetInt("GameScore"), 200 + 380);
        // Two more seconds, enough for a late second payment to show up in the balance.
        tick(100);
        EXPECT_EQ(drift->totalDriftCoins, 200 + 380) << "paid once";
        EXPECT_EQ(Prefs::GetInt("GameScore"), 200 + 380);
        // Without this the closer would shut the panel in the second pass before the button could
        // be pressed. The tick after it carries out the removal.
        if (closer) engine->Destroy(closer->gameObject());
        tick();
    }
}

// The fail panel's retry starts the same mission again from its start, with
// the clock and the count afresh.
TEST_F(MissionTest, RetryStartsTheFailedMissionAgain) {
    manager->Mission_time[2] = 30;
    accept(2);
    tick();
    // 120 of the 300 points needed, so the run fails; it also gives the retry a count that it has
    // to reset.
    drift->Misison_points = 120;
    manager->Total_time = -1;
    tick();
    ASSERT_TRUE(fail->activeSelf());
    // Moves the car between two streets, clear of the triggers, so that finding it at the start
    // afterwards proves the retry put it there.
    place({50, 0.3f, -760});
    ASSERT_TRUE(CallOperation(*manager, "Retry_mission", nullptr));
    EXPECT_FALSE(fail->activeSelf());
    EXPECT_TRUE(manager->IS_Mission_Active);
    EXPECT_EQ(manager->Mission_Index, 2);
    EXPECT_TRUE(manager->Mission_bools[2]);
    EXPECT_EQ(manager->Total_time, 30.0f);
    EXPECT_EQ(drift->Misison_points, 0);
    EXPECT_TRUE(bar->gameObject()->activeSelf());
    EXPECT_TRUE(objective[2]->activeSelf());
    EXPECT_FALSE(group[2]->activeSelf());
    EXPECT_EQ(car->transform().position(), start[2]->transform().position());

    // A running mission is not restarted by it.
    tick(50);
    ASSERT_TRUE(CallOperation(*manager, "Retry_mission", nullptr));
    // One second has gone from the 30; a restart would have put the clock back to 30.
    EXPECT_NEAR(manager->Total_time, 29.0f, 0.05f);
}

TEST_F(MissionTest, TheFinishEndsTheRunAndStopsTheCarWithoutAnotherOffer) {
    // Well above the 7 s driven below, so that only the finish can end this run.
    manager->Mission_time[0] = 60;
    accept(0);
    // Placed before any frame has passed, so the car spends no time in the start gate; the finish,
    // 48.5 m ahead, has to end the run without that.
    place({0, 0.3f, -500});
    driveFor(350, 50);
    EXPECT_FALSE(manager->IS_Mission_Active) << "the finish ended the run";
    EXPECT_FALSE(manager->Finish_point_pass);
    EXPECT_TRUE(fail->activeSelf()) << "nothing was drifted";
    EXPECT_GT(body()->drag, 50.0f);
    // The throttle was fully open up to the last frame, with the car far below 50 km/h, so the
    // drag alone is holding it.
    EXPECT_LT(car->speedKmh(), 1.0f);
    EXPECT_FALSE(offer[0]->activeSelf()) << "stopping at the finish is no marker stop";
    EXPECT_FALSE(manager->Mission_trigger);

    ASSERT_TRUE(CallOperation(*manager, "Abort_mission", nullptr));
    EXPECT_FALSE(fail->activeSelf());
    EXPECT_EQ(body()->drag, 0.0f);
    EXPECT_EQ(car->transform().position(), end[0]->transform().position());
    // Gives the physics time to report a contact with the marker, should the end pose touch it.
    tick(20);
    EXPECT_FALSE(offer[0]->activeSelf()) << "the end pose lies clear of the marker";
    EXPECT_EQ(body()->drag, 0.0f);
}

// A finish line met outside a run (here one left standing in the street)
// neither stops the car nor ends the next mission at once.
TEST_F(MissionTest, AFinishCrossedWithoutARunningMissionIsIgnored) {
    // 40 m in front of the waiting car and well before marker 1, whose own stop would blur the
    // result.
    trigger("Stray finish", "Finish_Point", {0, 1.5f, -760}, {14, 4, 3}, nullptr);
    body()->drag = 0.05f;
    driveFor(350, 40);
    ASSERT_GT(car->transform().position().z, -755.0f) << "the car crossed the line";
    EXPECT_FALSE(manager->Finish_point_pass);
    EXPECT_FALSE(manager->player_trigger);
    // An exact match shows that not even one step of the ramp was added.
    EXPECT_EQ(body()->drag, 0.05f);
    EXPECT_FALSE(manager->Mission_trigger);
    for (GameObject* o : offer) EXPECT_FALSE(o->activeSelf());

    // A crossing remembered from before would end this mission within its first frames.
    accept(2);
    tick(5);
    EXPECT_TRUE(manager->IS_Mission_Active);
    EXPECT_FALSE(fail->activeSelf());
}

// Turning an offer down also moves the car to the mission's end pose, and a
// ramp still running from the marker stops braking it.
TEST_F(MissionTest, TurningAnOfferDownHandsTheCarBack) {
    // Sets by hand what driving into marker 4 would leave: the open offer, the index, the flag and
    // the running ramp.
    offer[3]->SetActive(true);
    manager->Mission_Index = 3;
    manager->Mission_bools[3] = true;
    manager->player_trigger = true;
    // Only part of the ramp, which takes about 17 frames to finish, so it is still braking when
    // the offer is turned down.
    tick(5);
    ASSERT_TRUE(CallOperation(*manager, "Abort_mission", nullptr));
    EXPECT_FALSE(offer[3]->activeSelf());
    EXPECT_FALSE(manager->Mission_bools[3]);
    EXPECT_FALSE(manager->player_trigger);
    EXPECT_EQ(car->transform().position(), end[3]->transform().position());
    // Longer than a whole ramp, so one that was still running would have raised the drag and
    // brought the offer back by now.
    tick(30);
    EXPECT_EQ(body()->drag, 0.0f);
    EXPECT_FALSE(offer[3]->activeSelf());
}

TEST_F(MissionTest, ATimeLimitOfZeroEndsTheMissionOnItsFirstFrame) {
    manager->Mission_time[0] = 0;
    accept(0);
    // Accepting alone does not judge the time; the end is found in the manager's next update.
    EXPECT_TRUE(manager->IS_Mission_Active);
    tick();
    EXPECT_FALSE(manager->IS_Mission_Active);
    EXPECT_TRUE(fail->activeSelf()) << "no time to drift";
    // The share of time left would be 0 / 0 here, so an empty red bar is expected in place of an
    // undefined value.
    EXPECT_EQ(fill->color, Color::Red());
    EXPECT_EQ(fill->fillAmount, 0.0f);

    // A paused game holds a mission of 0 s at 0 without ending it.
    ASSERT_TRUE(CallOperation(*manager, "Mission_Fail", nullptr));
    // With no time passing, a clock at 0 is not enough to end the run; the first tick after the
    // pause does it.
    Time::SetTimeScale(0);
    accept(0);
    tick(3);
    EXPECT_TRUE(manager->IS_Mission_Active);
    EXPECT_EQ(fill->color, Color::Red());
    // The time scale is static, so it is put back here and later tests do not run paused.
    Time::SetTimeScale(1);
    tick();
    EXPECT_FALSE(manager->IS_Mission_Active);
}

// The whole round on real physics: the autopilot drives into marker 1,
// the offer's button starts the mission, the autopilot drifts down the
// street to the finish, and the complete panel's button closes it with the
// reward in "GameScore".
TEST_F(MissionTest, DriveInAcceptDriftAndCollectTheReward) {
    Prefs::SetInt("GameScore", 500);
    drift->totalDriftCoins = 500;
    // Builds a button under the given panel that calls the named operation on the manager, so the
    // test presses what a player would.
    auto button = [&](GameObject* panel, const char* op) {
        auto* b = object(std::string(op) + " button", Vec3(0), &panel->transform())->AddComponent<Button>();
        b->onClick.calls.push_back({manager->gameObject(), "Mission_manager", op, ""});
        return b;
    };
    Button* acceptButton = button(offer[0], "Misison_NO");
    Button* continueButton = button(complete, "Mission_complete");
    manager->Mission_time[0] = 40;
    manager->total_Drift_coins[0] = 100;

    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    // The waypoint lies 10 m beyond the marker's centre, so the car is still driving when it
    // enters the box.
    pilot->SetPath({{0, 0, -690}}, false);
    pilot->targetSpeedKmh = 40;
    int frames = 0;
    // Waits up to 30 s; the assertion after it tells a late offer from a missing one.
    for (; !offer[0]->activeSelf() && frames < 1500; ++frames) tick();
    ASSERT_TRUE(offer[0]->activeSelf()) << "no offer after " << frames << " frames";
    pilot->StopDriving();
    tick(60);
    EXPECT_LT(car->speedKmh(), 1.0f) << "the marker stopped the car";

    acceptButton->Press();
    ASSERT_TRUE(manager->IS_Mission_Active);
    EXPECT_FALSE(offer[0]->activeSelf());
    // The last waypoint is 50 m past the finish, so the car does not slow down for its goal before
    // crossing the line.
    pilot->SetPath({{0, 0, -640}, {0, 0, -400}}, false);
    pilot->targetSpeedKmh = 60;
    pilot->driftHoldTime = 1.5f;
    pilot->driftEntryTime = 0.3f;
    pilot->driftSlideAngle = 22;
    pilot->StartDriving();
    int side = 1;
    // The cap of 45 s is longer than the 40 s limit, so the mission ends by itself in any case;
    // the check on the frame count then shows that it was the finish and not the clock.
    for (frames = 0; manager->IS_Mission_Active && frames < 50 * 45; ++frames) {
        // A new slide starts only when the last one is over and the car is above 40 km/h.
        // Alternating sides keeps it from drifting off to one side and missing the finish, which
        // is 14 m wide.
        if (pilot->driftPhase() == CarAutopilot::DriftPhase::None && car->forwardSpeedKmh() > 40) {
            pilot->Drift(side);
            side = -side;
        }
        tick();
    }
    ASSERT_FALSE(manager->IS_Mission_Active);
    EXPECT_LT(frames * kDt, 40.0f) << "the run ended at the finish";
    EXPECT_GE(pilot->driftCount, 2);
    ASSERT_TRUE(complete->activeSelf()) << "collected " << manager->Total_Drift_coins_Collected;
    EXPECT_FALSE(fail->activeSelf());
    EXPECT_GE(manager->Total_Drift_coins_Collected, 100);
    EXPECT_EQ(Prefs::GetInt("GameScore"), 500 + manager->Total_Drift_coins_Collected) << "paid as the run ends";
    EXPECT_FALSE(drift->Once) << "paid once";

    pilot->StopDriving();
    continueButton->Press();
    EXPECT_FALSE(complete->activeSelf());
    EXPECT_EQ(car->transform().position(), end[0]->transform().position());
    tick(100);
    EXPECT_GE(Prefs::GetInt("GameScore"), 500 + manager->Total_Drift_coins_Collected) << "no second pay-out, nothing taken";
    // A second payment would add at least the 100 points required, far more than the 5 allowed
    // here.
    EXPECT_LE(Prefs::GetInt("GameScore"), 500 + manager->Total_Drift_coins_Collected + 5);
    EXPECT_TRUE(drift->TotalDriftCoinsText->gameObject()->activeSelf());
}

}  // namespace
