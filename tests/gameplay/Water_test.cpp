// A fall into the water on real physics: a quay, the water's trigger volume
// beyond it over a sea bed, the kit car dropped in, the start point it comes
// back to, and the black screen, camera and effects the water works with.
#include <gtest/gtest.h>

#include "TestDirs.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gameplay/DriftCanvusScript.h"
#include "gameplay/Mission_manager.h"
#include "gameplay/VehicleManager.h"
#include "gameplay/Water_behave.h"
#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/kit/CarFactory.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Input.h"
#include "platform/media/Material.h"
#include "platform/media/Widgets.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/Collaborators.h"
#include "shell/SavedKeys.h"

namespace fs = std::filesystem;
using namespace cv;
using gameplay::Mission_manager;
using gameplay::VehicleManager;
using gameplay::Water_behave;

namespace {

constexpr float kDt = 0.02f;
constexpr float kWait = 2.0f;  // the scene's xtime in these cases
const Vec3 kStart{0, 0.6f, -20};
const Vec3 kOverWater{0, 0.5f, 60};

// Counts the advert requests the water makes.
class AdvertPanel : public shell::LoadingAdvertRole {
public:
    int asked = 0;
    bool ShowLoadingAdvert() override {
        ++asked;
        return true;
    }
};

::testing::AssertionResult Near(const Vec3& a, const Vec3& b, float eps = 1e-3f) {
    if (glm::length(a - b) <= eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// Land north of z = 50 at y = 0, the water south of it down to a sea bed
// 12 m under the surface at y = -3.
class WaterTest : public ::testing::Test {
protected:
    std::unique_ptr<Engine> engine;
    fs::path dir;
    CarController* car = nullptr;
    VehicleManager* vehicles = nullptr;
    Water_behave* water = nullptr;
    ChaseCamera* chase = nullptr;
    AudioSource* cameraSound = nullptr;
    GameObject* blackScreen = nullptr;
    Text* loadingText = nullptr;
    GameObject* splash = nullptr;
    GameObject* split = nullptr;
    std::shared_ptr<AudioClip> sound = AudioClip::Tone(300, 1.5f);
    AdvertPanel advertPanel;
    std::shared_ptr<LifeToken> advertPanelLife = std::make_shared<LifeToken>();

    void SetUp() override {
        dir = testdirs::Fresh("corvadine-water");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        Input::ResetAll();
        shell::ClearSeats();
        engine = std::make_unique<Engine>();
        engine->AddModule(std::make_unique<InputModule>());
        engine->AddModule(std::make_unique<PhysicsWorld>());
        Build();
    }
    void TearDown() override {
        engine.reset();
        shell::ClearSeats();
        Prefs::Install(nullptr);
        fs::remove_all(dir);
    }

    GameObject* object(const std::string& name, Vec3 pos = Vec3(0), Transform* parent = nullptr) {
        GameObject* o = engine->CreateObject(name, parent);
        o->transform().SetPosition(pos);
        return o;
    }
    GameObject* effect(const std::string& name) {
        GameObject* t = engine->CreateTemplate(name);
        engine->CreateTemplate("Burst", &t->transform())->transform().SetLocalPosition({0, 0.4f, 0});
        return t;
    }

    void Build() {
        Engine& e = *engine;
        e.BeginBuild();
        object("Land", {0, -0.5f, 0})->AddComponent<BoxCollider>()->size = {200, 1, 100};
        object("Sea Bed", {0, -15.5f, 150})->AddComponent<BoxCollider>()->size = {200, 1, 200};
        GameObject* volume = object("Water", {0, -9, 150});
        volume->tag = "Water";
        auto* box = volume->AddComponent<BoxCollider>();
        box->isTrigger = true;
        box->size = {200, 12, 200};

        car = CreateKitCar("Player car", kStart);
        car->gameObject()->tag = "Player";
        GameObject* start = object("Start Point", kStart);
        start->transform().SetEulerAngles({0, 90, 0});
        GameObject* cam = object("Camera", {0, 3, -30});
        chase = cam->AddComponent<ChaseCamera>();
        cameraSound = cam->AddComponent<AudioSource>();
        vehicles = object("Vehicles")->AddComponent<VehicleManager>();
        vehicles->WorkingCar = {car->gameObject()};
        vehicles->SmokeMaterial = {std::make_shared<Material>()};
        vehicles->startPoint = &start->transform();
        vehicles->VechicleCamera = chase;

        blackScreen = object("Black Screen");
        blackScreen->AddComponent<Image>()->color = Color::Black();
        loadingText = object("Loading Text", Vec3(0), &blackScreen->transform())->AddComponent<Text>();
        splash = effect("Splash");
        split = effect("Split");

        water = volume->AddComponent<Water_behave>();
        water->splash = splash;
        water->split = split;
        water->blackScreen = blackScreen;
        water->camera = cam;
        water->water_sound = sound;
        water->vehicleManager = vehicles;
        water->LoadingText = loadingText;
        water->xtime = kWait;
        e.EndBuild();
        tick(25);  // the car settles at the start point
    }

    void tick(int frames = 1) { engine->RunFrames(frames, kDt); }
    void runTo(float time) {
        while (Time::time() + 1e-4f < time) tick();
    }
    void runFor(float seconds) { runTo(Time::time() + seconds); }
    // Frames until the condition holds; false after the time runs out.
    bool runUntil(const std::function<bool()>& done, float seconds) {
        const float until = Time::time() + seconds;
        while (!done()) {
            if (Time::time() > until) return false;
            tick();
        }
        return true;
    }

    // Drops the car over the water and runs to the frame of the contact;
    // returns the game time of that frame.
    float DropIn(Vec3 at = kOverWater) {
        Rigidbody* body = car->body();
        car->transform().SetPositionAndRotation(at, Quat(1, 0, 0, 0));
        body->SetVelocity(Vec3(0));
        body->SetAngularVelocity(Vec3(0));
        EXPECT_TRUE(runUntil([&] { return water->respawn_at_mission; }, 3)) << "the car reaches the water";
        return Time::time();
    }
    // Where the start point puts it, or settled on its springs below that.
    bool carAtStart() const {
        const Vec3 p = car->transform().position();
        return Near(Vec3(p.x, 0, p.z), Vec3(kStart.x, 0, kStart.z), 0.05f) && p.y > 0 && p.y <= kStart.y + 0.01f;
    }
    // Copies of the effects alive in the scene.
    int effectCopies() const {
        int n = 0;
        engine->forEachObject([&](GameObject* o) { n += o->name == "Splash(Clone)" || o->name == "Split(Clone)"; });
        return n;
    }
    void seatAdvertPanel() {
        advertPanel.asked = 0;
        shell::Seat<shell::LoadingAdvertRole>::Take(&advertPanel, advertPanelLife);
    }
};

TEST_F(WaterTest, AFallRunsFromSplashToTheStartPointOnItsTimeline) {
    seatAdvertPanel();
    EXPECT_FALSE(blackScreen->activeSelf()) << "the black screen is down until a fall";
    EXPECT_EQ(water->Player.get(), car);

    const float t0 = DropIn();
    const Vec3 entry = car->transform().position();
    // The contact: sound, both effects where the car went in, unrotated; the
    // view held still, the engine off, the screen black.
    ASSERT_EQ(cameraSound->oneShots().size(), 1u);
    EXPECT_EQ(cameraSound->oneShots()[0].clip, sound);
    EXPECT_FLOAT_EQ(cameraSound->oneShots()[0].volumeScale, 0.7f);
    ASSERT_TRUE(water->splash_obj);
    ASSERT_TRUE(water->slpit_obj);
    EXPECT_NE(water->splash_obj.get(), splash) << "a copy, not the template";
    EXPECT_TRUE(Near(water->splash_obj->transform().position(), entry, 1.0f));
    EXPECT_TRUE(Near(water->slpit_obj->transform().position(), entry, 1.0f));
    EXPECT_EQ(water->splash_obj->transform().rotation(), Quat(1, 0, 0, 0));
    EXPECT_FALSE(chase->enabled());
    EXPECT_FALSE(car->engineRunning);
    EXPECT_TRUE(blackScreen->activeSelf());
    EXPECT_FALSE(vehicles->PlayerHitwater);
    const Vec3 heldView = chase->transform().position();

    // (The contact came in the frame's physics step, a frame's time before t0.)
    runTo(t0 + 0.45f);
    EXPECT_TRUE(water->splash_obj);
    runTo(t0 + 0.52f);
    EXPECT_FALSE(water->splash_obj) << "the splash goes after 0.5 s";
    EXPECT_TRUE(water->slpit_obj);
    runTo(t0 + 0.7f);
    EXPECT_TRUE(water->slpit_obj);
    runTo(t0 + 0.77f);
    EXPECT_FALSE(water->slpit_obj) << "the second effect goes after 0.75 s";
    tick();
    EXPECT_EQ(effectCopies(), 0);
    EXPECT_TRUE(vehicles->PlayerHitwater) << "the car counts as sunk";
    EXPECT_FALSE(water->Loading_text);

    // 1.75 s: the car held under, the advert asked for once, the wait begun.
    const float dragBefore = car->body()->drag;
    runUntil([&] { return water->Loading_text; }, 1.2f);
    const float tWait = Time::time();
    EXPECT_NEAR(tWait - t0, 1.75f, 0.05f);
    EXPECT_FLOAT_EQ(car->body()->drag, dragBefore + 20);
    EXPECT_FALSE(water->respawn_at_mission);
    EXPECT_EQ(advertPanel.asked, 1);
    EXPECT_NEAR(water->waitTime, tWait + kWait, 0.05f);
    EXPECT_EQ(chase->transform().position(), heldView) << "the view stays where it was";

    // The text pulses from green to white and back, two seconds round.
    for (int i = 0; i < 10; ++i) {
        tick(5);
        const float w = Water_behave::PulseAt(Time::time());
        EXPECT_EQ(loadingText->color, LerpColor(Color::Green(), Color::White(), w));
    }

    runUntil([&] { return !water->Loading_text; }, kWait);
    EXPECT_NEAR(Time::time() - t0, 1.75f + kWait, 0.05f);
    EXPECT_TRUE(carAtStart());
    EXPECT_NEAR(car->transform().eulerAngles().y, 90, 0.1f);
    EXPECT_FLOAT_EQ(car->body()->drag, VehicleManager::kDrivingDrag);
    EXPECT_FALSE(vehicles->PlayerHitwater);
    EXPECT_FALSE(blackScreen->activeSelf());
    EXPECT_TRUE(car->engineRunning);
    EXPECT_TRUE(chase->enabled());
    EXPECT_LT(glm::length(chase->transform().position() - car->transform().position()), 10.0f)
        << "the camera is back behind the car";
    EXPECT_EQ(advertPanel.asked, 1);
}

TEST(WaterPulse, IsATriangleOfTwoSeconds) {
    const struct { float t, w; } cases[] = {{0, 0}, {0.25f, 0.25f}, {1, 1}, {1.5f, 0.5f}, {2, 0}, {3, 1}, {10.75f, 0.75f}};
    for (auto& c : cases) EXPECT_NEAR(Water_behave::PulseAt(c.t), c.w, 1e-4f) << c.t;
}

TEST_F(WaterTest, OnlyTheCollidersTaggedPlayerSetItOff) {
    // A box of the traffic's, then the player's car carrying another tag
    // (its cabin collider's, say), both all the way down to the sea bed.
    GameObject* crate = object("Crate", kOverWater + Vec3(10, 0, 0));
    crate->tag = "TrafficCar";
    crate->AddComponent<Rigidbody>()->mass = 500;
    crate->AddComponent<BoxCollider>()->size = {2, 1, 4};
    car->gameObject()->tag = "Player_1";
    car->transform().SetPosition(kOverWater);
    runFor(3);
    EXPECT_LT(crate->transform().position().y, -10) << "it went in";
    EXPECT_LT(car->transform().position().y, -10);
    EXPECT_FALSE(water->respawn_at_mission);
    EXPECT_FALSE(blackScreen->activeSelf());
    EXPECT_TRUE(chase->enabled());
    EXPECT_TRUE(car->engineRunning);
    EXPECT_TRUE(cameraSound->oneShots().empty());
    EXPECT_FALSE(water->splash_obj);
    EXPECT_FALSE(vehicles->PlayerHitwater);
}

TEST_F(WaterTest, WithNoWaitTheCarIsBackOnTheFrameAfterReSpawn) {
    water->xtime = 0;
    DropIn();
    runUntil([&] { return water->Loading_text; }, 2);
    ASSERT_TRUE(water->Loading_text) << "ReSpawn ran this frame";
    EXPECT_FALSE(carAtStart());
    tick();
    EXPECT_FALSE(water->Loading_text);
    EXPECT_TRUE(carAtStart());
    EXPECT_FALSE(blackScreen->activeSelf());
}

TEST_F(WaterTest, TheSkipButtonPutsTheCarBackNowAndEndsTheFall) {
    // Pressed during the wait, and pressed before it (the button is on the
    // black screen from the contact on).
    const struct { const char* when; float after; } cases[] = {{"during the wait", 2.2f}, {"before the car sank", 0.3f},
                                                               {"between sinking and the wait", 1.2f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.when);
        TearDown();
        SetUp();
        seatAdvertPanel();
        DropIn();
        runFor(c.after);
        ASSERT_TRUE(water->FallUnderWay());
        CallOperation(*water, "LoadingTextFalse", nullptr);
        EXPECT_TRUE(carAtStart());
        EXPECT_FALSE(water->Loading_text);
        EXPECT_FALSE(water->FallUnderWay());
        EXPECT_FALSE(blackScreen->activeSelf());
        EXPECT_TRUE(car->engineRunning);
        EXPECT_TRUE(chase->enabled());
        // Nothing of the fall comes after: no second respawn, no brake, no
        // effects left behind.
        runFor(kWait + 2);
        EXPECT_LT(car->transform().position().z, 0) << "still on land by the start point";
        EXPECT_FLOAT_EQ(car->body()->drag, VehicleManager::kDrivingDrag);
        EXPECT_FALSE(blackScreen->activeSelf());
        EXPECT_EQ(effectCopies(), 0);
        EXPECT_LE(advertPanel.asked, 1);
    }
}

TEST_F(WaterTest, TheSkipButtonWithNoFallOnlyLiftsTheOverlayAndFreesTheCamera) {
    blackScreen->SetActive(true);
    chase->SetFollowing(false);
    const Vec3 before = car->transform().position();
    CallOperation(*water, "LoadingTextFalse", nullptr);
    EXPECT_FALSE(blackScreen->activeSelf());
    EXPECT_TRUE(chase->enabled());
    EXPECT_TRUE(car->engineRunning);
    EXPECT_TRUE(Near(car->transform().position(), before));
    EXPECT_FALSE(vehicles->PlayerHitwater);
}

TEST_F(WaterTest, APausedGameHoldsTheFallWhereItIs) {
    // Paused just after the contact, and again in the middle of the wait.
    const float t0 = DropIn();
    Time::SetTimeScale(0);
    engine->RunFor(5, kDt);
    EXPECT_TRUE(water->splash_obj) << "the scheduled steps stand still";
    EXPECT_FALSE(vehicles->PlayerHitwater);
    EXPECT_TRUE(blackScreen->activeSelf());
    Time::SetTimeScale(1);
    runUntil([&] { return water->Loading_text; }, 2);
    EXPECT_NEAR(Time::time() - t0, 1.75f, 0.05f) << "game time went on where it stopped";
    runFor(kWait / 2);
    const Color pulse = loadingText->color;
    Time::SetTimeScale(0);
    engine->RunFor(5, kDt);
    EXPECT_TRUE(water->Loading_text) << "the wait stands still";
    EXPECT_FALSE(carAtStart());
    EXPECT_EQ(loadingText->color, pulse);
    Time::SetTimeScale(1);
    runUntil([&] { return !water->Loading_text; }, kWait);
    EXPECT_NEAR(Time::time() - t0, 1.75f + kWait, 0.05f);
    EXPECT_TRUE(carAtStart());
}

TEST_F(WaterTest, ASecondContactStartsTheSequenceAgain) {
    // Once while the effects of the first are alive, once during the wait:
    // the car is back 1.75 s + xtime after the last contact, held under by
    // one step of drag for each wait begun.
    const struct { const char* when; float after; int waits; } cases[] = {{"with the effects alive", 0.6f, 1},
                                                                         {"during the wait", 2.5f, 2}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.when);
        TearDown();
        SetUp();
        seatAdvertPanel();
        DropIn();
        runFor(c.after);
        GameObject* firstSplit = water->slpit_obj.get();
        // The car leaves the water (a bounce) and is back in the next step.
        Collider* body = car->GetComponent<Collider>();
        water->OnTriggerEnter(*body);
        const float t1 = Time::time();
        EXPECT_EQ(cameraSound->oneShotsStarted(), 2);
        ASSERT_TRUE(water->splash_obj);
        EXPECT_NE(water->slpit_obj.get(), firstSplit);
        EXPECT_FALSE(water->Loading_text) << "the wait begins again later";
        EXPECT_TRUE(blackScreen->activeSelf());

        runUntil([&] { return !water->FallUnderWay(); }, 1.75f + kWait + 1);
        EXPECT_NEAR(Time::time() - t1, 1.75f + kWait, 0.05f);
        EXPECT_TRUE(carAtStart());
        EXPECT_FLOAT_EQ(car->body()->drag, VehicleManager::kDrivingDrag);
        EXPECT_EQ(advertPanel.asked, c.waits);
        runFor(1);
        EXPECT_EQ(effectCopies(), 0) << "no effect of either fall is left";
        EXPECT_TRUE(carAtStart()) << "nothing of the first fall comes after";
        EXPECT_FLOAT_EQ(car->body()->drag, VehicleManager::kDrivingDrag);
    }
}

TEST_F(WaterTest, AnEmptyTanksBrakeIsRaisedOnceAndTheFallEnds) {
    // An empty tank sets 200, above the 150 past which the raise is one step.
    DropIn();
    car->body()->drag = 200;
    runUntil([&] { return water->Loading_text; }, 2);
    EXPECT_FLOAT_EQ(car->body()->drag, 220);
    runUntil([&] { return !water->Loading_text; }, kWait + 0.1f);
    EXPECT_TRUE(carAtStart());
    EXPECT_FLOAT_EQ(car->body()->drag, VehicleManager::kDrivingDrag);
}

TEST_F(WaterTest, WithNoAdvertPanelTheRequestIsSkipped) {
    DropIn();
    runUntil([&] { return !water->FallUnderWay(); }, 1.75f + kWait + 0.1f);
    EXPECT_TRUE(carAtStart());
    EXPECT_EQ(advertPanel.asked, 0);
}

TEST_F(WaterTest, AFallDuringAMissionEndsItAsFailed) {
    engine->BeginBuild();
    GameObject* display = object("Drift display");
    auto* drift = display->AddComponent<gameplay::DriftCanvusScript>();
    auto* missions = object("Missions")->AddComponent<Mission_manager>();
    missions->Vehicle_Manager_instance = vehicles;
    missions->Mission_fail_panel = object("Fail panel");
    missions->Mission_fail_panel->SetActive(false);
    missions->Mission_Complete_panel = object("Complete panel");
    missions->Mission_Complete_panel->SetActive(false);
    missions->Fail_text = object("Fail text")->AddComponent<Text>();
    missions->Display_time = object("Time bar")->AddComponent<Slider>();
    missions->Mission_time = {40, 40, 40, 40, 40};
    missions->total_Drift_coins = {100, 100, 100, 100, 100};
    engine->EndBuild();
    tick();
    ASSERT_EQ(Mission_manager::instance.get(), missions);
    Prefs::SetInt(shell::keys::kGameScore, 500);
    missions->Mission_Index = 2;
    missions->IS_Mission_Active = true;
    missions->Total_time = 30;
    missions->startTime = 40;
    drift->Misison_points = 400;  // well past what the mission asks

    DropIn();
    EXPECT_FALSE(missions->IS_Mission_Active);
    EXPECT_FALSE(missions->Misison_Pass);
    EXPECT_FALSE(missions->Check_Mission_Status());
    EXPECT_TRUE(missions->Mission_fail_panel->activeSelf());
    EXPECT_FALSE(missions->Mission_Complete_panel->activeSelf());
    EXPECT_EQ(missions->Fail_text->text, Water_behave::kMissionLostText);
    EXPECT_FALSE(missions->Display_time->gameObject()->activeSelf());
    EXPECT_EQ(drift->Misison_points, 0) << "the counter starts afresh next run";

    // The respawn still goes to the start point, and nothing is paid.
    runUntil([&] { return !water->FallUnderWay(); }, 1.75f + kWait + 0.1f);
    EXPECT_TRUE(carAtStart());
    EXPECT_EQ(Prefs::GetInt(shell::keys::kGameScore), 500);
    EXPECT_TRUE(missions->Mission_fail_panel->activeSelf()) << "the panel is seen once the screen clears";

    // Without a running mission a fall leaves the manager alone.
    missions->Mission_fail_panel->SetActive(false);
    missions->Fail_text->text = "";
    DropIn();
    EXPECT_FALSE(missions->Mission_fail_panel->activeSelf());
    EXPECT_EQ(missions->Fail_text->text, "");
}

}  // namespace
