// The city's small parts on real physics: coin pickups collected by the
// player's car (and only by it), street lights the player knocks over,
// spinners, the sky camera, key shortcuts and per-layer draw distances.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestDirs.h"
#include "gameplay/DriftCanvusScript.h"
#include "gameplay/GiftCollector.h"
#include "gameplay/LimitRenderDistance.h"
#include "gameplay/RealSky.h"
#include "gameplay/RunButton.h"
#include "gameplay/StreetLight.h"
#include "gameplay/rotate.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/media/Camera.h"
#include "platform/media/Input.h"
#include "platform/media/Material.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"
#include "platform/media/Widgets.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;
using namespace cv;
using gameplay::GiftCollector;

namespace {

constexpr float kDt = 1.0f / 60;

class Props : public ::testing::Test {
protected:
    std::unique_ptr<Engine> engine;
    fs::path dir;

    void SetUp() override {
        dir = testdirs::Fresh("corvadine-props");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine = std::make_unique<Engine>();
        engine->AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(*engine, MediaConfig{}));
        Layers::SetName(12, "Props");
        Layers::SetName(13, "StreetLights");
    }
    void TearDown() override {
        engine.reset();
        Input::ResetAll();
        Prefs::Install(nullptr);
        fs::remove_all(dir);
    }

    GameObject* Make(const std::string& name, Vec3 at, Transform* parent = nullptr) {
        GameObject* o = engine->CreateObject(name, parent);
        o->transform().SetPosition(at);
        return o;
    }
    // A pickup as the city has it: the whole, and its trigger below it.
    GameObject* Pickup(Vec3 at) {
        GameObject* whole = Make("Pickup", at);
        GameObject* trigger = Make("Coin", at, &whole->transform());
        trigger->tag = "Coin";
        auto* sphere = trigger->AddComponent<SphereCollider>();
        sphere->radius = 1.2f;
        sphere->isTrigger = true;
        trigger->AddComponent<GiftCollector>();
        return whole;
    }
    // A gravity-free box car that keeps its speed; the player's has a second
    // collider (its cabin) with a tag of its own, as the real cars do.
    GameObject* Car(const std::string& tag, Vec3 at, Vec3 velocity, bool withCabin) {
        GameObject* car = Make("Car", at);
        car->tag = tag;
        auto* body = car->AddComponent<Rigidbody>();
        body->mass = 1200;
        body->useGravity = false;
        body->SetVelocity(velocity);
        car->AddComponent<BoxCollider>()->size = {1.8f, 1.2f, 4.2f};
        if (withCabin) {
            // As long as the body, so both reach a pickup in the same step.
            GameObject* cabin = Make("Cabin", at + Vec3(0, 0.3f, 0), &car->transform());
            cabin->tag = tag + "_1";
            cabin->AddComponent<BoxCollider>()->size = {1.5f, 0.6f, 4.2f};
        }
        return car;
    }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / kDt)); ++i) engine->Tick(kDt);
    }
};

TEST_F(Props, TwoPickupsInARowRaiseTheStoredBalanceByAHundredAndStayHidden) {
    Prefs::SetInt("GameScore", 30);
    GameObject* display = Make("Drift Display", {0, 0, 0});
    auto* drift = display->AddComponent<gameplay::DriftCanvusScript>();
    GameObject* first = Pickup({0, 1, 10});
    GameObject* second = Pickup({0, 1, 16});
    // Body and cabin both reach each trigger in the same physics step.
    GameObject* car = Car("Player", {0, 1, -4}, {0, 0, 20}, /*withCabin=*/true);
    engine->Tick(kDt);
    ASSERT_EQ(drift->totalDriftCoins, 30);
    ASSERT_EQ(GiftCollector::All().size(), 2u);

    Run(1.5f);
    ASSERT_GT(car->transform().position().z, 25) << "the car drove through both";
    EXPECT_EQ(Prefs::GetInt("GameScore"), 130);
    EXPECT_EQ(drift->totalDriftCoins, 130) << "the display shows what is stored";
    EXPECT_FALSE(first->activeSelf());
    EXPECT_FALSE(second->activeSelf());
    EXPECT_TRUE(GiftCollector::All().empty());

    // Back through where they stood: nothing more.
    car->GetComponent<Rigidbody>()->SetVelocity({0, 0, -20});
    Run(1.5f);
    EXPECT_EQ(Prefs::GetInt("GameScore"), 130);
}

TEST_F(Props, APickupWithoutTheDriftDisplayStillPaysIntoTheStore) {
    Prefs::SetInt("GameScore", 7);
    GameObject* coin = Pickup({0, 1, 8});
    Car("Player", {0, 1, 0}, {0, 0, 15}, false);
    Run(1.0f);
    EXPECT_EQ(Prefs::GetInt("GameScore"), 57);
    EXPECT_FALSE(coin->activeSelf());
}

TEST_F(Props, TrafficTouchingAPickupLeavesIt) {
    Prefs::SetInt("GameScore", 500);
    GameObject* coin = Pickup({0, 1, 8});
    // A traffic car knocked loose (a free body) and one on its lane (moved
    // by its transform, as the traffic manager moves them).
    Car("TrafficCar", {0, 1, 0}, {0, 0, 15}, true);
    GameObject* onRails = Make("On Rails", {0, 1, 20});
    onRails->tag = "TrafficCar";
    auto* body = onRails->AddComponent<Rigidbody>();
    body->isKinematic = true;
    onRails->AddComponent<BoxCollider>()->size = {1.8f, 1.2f, 4.2f};
    for (int i = 0; i < 90; ++i) {
        onRails->transform().SetPosition({0, 1, 20 - i * 0.3f});
        engine->Tick(kDt);
    }
    EXPECT_EQ(Prefs::GetInt("GameScore"), 500);
    EXPECT_TRUE(coin->activeSelf());
    EXPECT_EQ(GiftCollector::All().size(), 1u);
}

// A light as the city places it: a free body without gravity a hair above
// the ground, with a 6 m post.
GameObject* Light(Engine& e, Vec3 base) {
    GameObject* l = e.CreateObject("Street Light");
    l->transform().SetPosition(base + Vec3(0, 3.05f, 0));
    l->layer = 13;
    l->AddComponent<BoxCollider>()->size = {0.3f, 6, 0.3f};
    auto* body = l->AddComponent<Rigidbody>();
    body->mass = 150;
    body->useGravity = false;
    body->angularDrag = 0.2f;
    l->AddComponent<gameplay::StreetLight>();
    return l;
}

GameObject* Ground(Engine& e) {
    GameObject* g = e.CreateObject("Ground");
    g->transform().SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>()->size = {200, 1, 200};
    return g;
}

TEST_F(Props, AStreetLightHitByThePlayerFallsAndStaysDown) {
    Ground(*engine);
    GameObject* light = Light(*engine, {0, 0, 12});
    GameObject* car = Car("Player", {0, 0.9f, 0}, {0, 0, 12}, true);
    Run(0.5f);  // standing untouched, it does not drift
    EXPECT_NEAR(light->transform().position().y, 3.05f, 1e-3f);
    EXPECT_FALSE(light->GetComponent<Rigidbody>()->useGravity);

    Run(1.0f);  // the hit
    EXPECT_TRUE(light->GetComponent<Rigidbody>()->useGravity);
    // The car stops, out of the way of the falling post.
    auto* body = car->GetComponent<Rigidbody>();
    body->isKinematic = true;
    car->transform().SetPosition({20, 0.9f, 0});
    Run(3.0f);
    const Vec3 lying = light->transform().position();
    EXPECT_LT(light->transform().up().y, 0.3f) << "the post lies on the ground";
    EXPECT_LT(lying.y, 0.6f);
    Run(2.0f);
    EXPECT_LT(glm::length(light->transform().position() - lying), 0.05f) << "and stays there";
}

TEST_F(Props, AStreetLightHitByTrafficKeepsItsGravityOff) {
    Ground(*engine);
    GameObject* light = Light(*engine, {0, 0, 12});
    Car("TrafficCar", {0, 0.9f, 0}, {0, 0, 12}, true);
    Run(3.0f);
    EXPECT_FALSE(light->GetComponent<Rigidbody>()->useGravity);
    EXPECT_GT(light->transform().position().y, 2.5f) << "it has not fallen";
}

TEST_F(Props, RotateTurnsAQuarterTurnASecondAboutItsOwnYWhateverTheFrameRate) {
    for (float dt : {1.0f / 20, 1.0f / 60, 1.0f / 144, 0.03f}) {
        GameObject* o = Make("Spinner", {0, 0, 0});
        const Quat tilted = math::Euler(90, 0, 0);  // its own y lies along the world's z
        o->transform().SetRotation(tilted);
        o->AddComponent<gameplay::rotate>()->axis = {0, 90, 0};
        engine->Tick(0);  // started, no time passed
        const int frames = static_cast<int>(std::lround(1.0f / dt));
        for (int i = 0; i < frames; ++i) engine->Tick(dt);
        const Quat expected = tilted * math::Euler(0, 90, 0);
        EXPECT_NEAR(std::fabs(glm::dot(o->transform().rotation(), expected)), 1.0f, 1e-4f) << "dt " << dt;
        Destroy(o);
        engine->Tick(0);
    }
}

TEST_F(Props, TheSkyTakesTheCameraRotationAndKeepsItsPlace) {
    GameObject* cam = Make("Main Camera", {10, 4, -9});
    GameObject* sky = Make("Sky Camera", {0, -2000, 0});
    auto* real = sky->AddComponent<gameplay::RealSky>();
    engine->Tick(kDt);  // unassigned: nothing happens
    EXPECT_NEAR(std::fabs(glm::dot(sky->transform().rotation(), Quat(1, 0, 0, 0))), 1.0f, 1e-6f);
    real->mainCamera = cam;
    for (float yaw : {30.0f, 175.0f, -60.0f}) {
        cam->transform().SetRotation(math::Euler(12, yaw, 0));
        engine->Tick(kDt);
        EXPECT_NEAR(std::fabs(glm::dot(sky->transform().rotation(), cam->transform().rotation())), 1.0f, 1e-5f) << yaw;
        EXPECT_EQ(sky->transform().position(), Vec3(0, -2000, 0));
    }
}

TEST_F(Props, AKeyPressesItsButtonOnceUnlessTheButtonIsGreyedOut) {
    GameObject* o = Make("Reset", {0, 0, 0});
    auto* button = o->AddComponent<Button>();
    int presses = 0;
    button->onClick.AddListener([&](const Json&) { ++presses; });
    auto* shortcut = o->AddComponent<gameplay::RunButton>();
    FieldContext ctx;
    ASSERT_TRUE(SetField(*shortcut, "keyPress", "R", ctx));
    EXPECT_EQ(shortcut->keyPress, Key::R);
    EXPECT_FALSE(SetField(*shortcut, "keyPress", "NoSuchKey", ctx));
    EXPECT_EQ(shortcut->keyPress, Key::R);

    engine->Tick(kDt);
    EXPECT_EQ(presses, 0);
    Input::PressKey(Key::R);  // held down: one press, not one a frame
    for (int i = 0; i < 5; ++i) engine->Tick(kDt);
    EXPECT_EQ(presses, 1);
    Input::ReleaseKey(Key::R);
    Input::TapKey(Key::E);
    engine->Tick(kDt);
    engine->Tick(kDt);
    EXPECT_EQ(presses, 1) << "another key";
    button->interactable = false;
    Input::TapKey(Key::R);
    engine->Tick(kDt);
    EXPECT_EQ(presses, 1) << "greyed out";
}

TEST_F(Props, LayerDrawDistancesGoToTheCameraTheLaterEntryWinning) {
    GameObject* o = Make("Camera", {0, 0, 0});
    auto* cam = o->AddComponent<Camera>();
    cam->farClipPlane = 900;
    auto* limit = o->AddComponent<gameplay::LimitRenderDistance>();
    // Fields are filled before creation work runs, as a level file fills them.
    limit->RenderLimitData = {{"Props", 300}, {"StreetLights", 240}, {"NoSuchLayer", 50}, {"Props", 100}};
    {
        LogCapture log;
        limit->Awake();
        EXPECT_TRUE(log.contains("NoSuchLayer"));
    }
    EXPECT_EQ(limit->SelfCamera.get(), cam);
    for (int l = 0; l < 32; ++l) {
        const float want = l == 12 ? 100.0f : l == 13 ? 240.0f : 0.0f;
        EXPECT_EQ(cam->layerCullDistances[static_cast<size_t>(l)], want) << "layer " << l;
    }

    // And the renderer honours them: a coin at 80 % of its distance is drawn,
    // one at 150 % is not, while a building that far still is.
    QualitySettings::SetQualityLevel(3, true);
    const float d = cam->CullDistanceFor(12);
    ASSERT_GT(d, 0);
    ASSERT_LT(d, cam->CullDistanceFor(0));
    auto shape = [&](const char* name, int layer, float z) {
        GameObject* s = Make(name, {0, 0, z});
        s->layer = layer;
        auto* r = s->AddComponent<MeshRenderer>();
        r->mesh = Mesh::Box();
        r->SetMaterial(std::make_shared<Material>("Unlit"));
        return r;
    };
    MeshRenderer* nearCoin = shape("Near Coin", 12, 0.8f * d);
    MeshRenderer* farCoin = shape("Far Coin", 12, 1.5f * d);
    MeshRenderer* farBuilding = shape("Far Building", 0, 1.5f * d);
    engine->Tick(kDt);
    EXPECT_TRUE(nearCoin->isVisible());
    EXPECT_FALSE(farCoin->isVisible());
    EXPECT_TRUE(farBuilding->isVisible());
}

TEST_F(Props, LimitRenderDistanceWithoutACameraReportsItAndChangesNothing) {
    GameObject* o = Make("Not A Camera", {0, 0, 0});
    LogCapture log;
    auto* limit = o->AddComponent<gameplay::LimitRenderDistance>();
    EXPECT_TRUE(log.contains("LimitRenderDistance was not attached to a camera!"));
    EXPECT_FALSE(limit->SelfCamera);
    engine->Tick(kDt);  // and the scene runs on
}

}  // namespace
