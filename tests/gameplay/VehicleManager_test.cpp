// The player's car in the city: which car the stored choice brings out, what
// the kit is told about it, and the respawn and reset buttons.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/kit/CarController.h"
#include "platform/kit/CarFactory.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/kit/Dashboard.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Input.h"
#include "platform/media/Material.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;
using namespace cv;
using gameplay::VehicleManager;

namespace {

// The fixture builds a small driving scene around one VehicleManager and checks which car it
// brings out and what its buttons do to that car. A case first writes its choices into the store,
// then calls Build, which creates the scene and hands the manager its cars, smoke materials, start
// point, camera, dashboard and controls. The choice is made by the time Build returns, so anything
// that should influence it has to be set before that call. The table-driven cases start over with
// Fresh for each row, since engine, store and input state would otherwise carry over.
constexpr int kCars = 6;
constexpr float kDt = 0.02f;

::testing::AssertionResult Near(const Vec3& a, const Vec3& b, float eps = 1e-3f) {
    if (glm::length(a - b) <= eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// A flat road, six parked kit cars with tyre smoke on every wheel, their
// smoke materials, a start point, camera, dashboard and controls; the
// manager is built last, from a store the case fills first.
class VehicleManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<Engine> engine;
    fs::path dir;
    // These point into objects the engine owns, so they are cleared whenever the engine is
    // replaced.
    std::vector<CarController*> cars;
    std::vector<std::shared_ptr<Material>> smoke;
    GameObject* start = nullptr;
    ChaseCamera* camera = nullptr;
    Dashboard* dashboard = nullptr;
    MobileControls* controls = nullptr;
    VehicleManager* manager = nullptr;

    void SetUp() override { Fresh(); }
    // A new engine and store, for each row of a table.
    void Fresh() {
        cars.clear();
        smoke.clear();
        engine.reset();
        Prefs::Install(nullptr);
        if (!dir.empty()) fs::remove_all(dir);
        engine = std::make_unique<Engine>();
        Input::ResetAll();
        dir = testdirs::Fresh("corvadine-vm");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine->AddModule(std::make_unique<InputModule>());
        engine->AddModule(std::make_unique<PhysicsWorld>());
        for (int i = 0; i < kCars; ++i) {
            auto m = std::make_shared<Material>("Particles/Alpha");
            // Red rises by 0.1 with the index, so a car given its neighbour's material would show
            // a different tint.
            m->SetColor("_TintColor", Color(0.1f * i, 0.5f, 0.9f, 0.3f));
            smoke.push_back(m);
        }
    }
    void TearDown() override {
        engine.reset();
        Prefs::Install(nullptr);
        fs::remove_all(dir);
        Input::ResetAll();
    }

    // Everything sits between BeginBuild and EndBuild, so the manager's fields are filled before
    // its start-up work reads them. Call it once after each Fresh, because cars is appended to and
    // never cleared here.
    void Build() {
        Engine& e = *engine;
        e.BeginBuild();
        GameObject* road = e.CreateObject("Road");
        // The box is 1 high and centred at -0.5, which puts the road surface at y = 0.
        road->transform().SetPosition({0, -0.5f, 0});
        road->AddComponent<BoxCollider>()->size = {400, 1, 400};
        for (int i = 0; i < kCars; ++i) {
            // The cars are parked at z = -100 and the start point is at z = 30, so a car that was
            // never moved cannot pass a position check.
            CarController* car = CreateKitCar("Car " + std::to_string(i), {i * 10.0f, 0.3f, -100});
            for (CarWheel* w : car->wheels()) {
                GameObject* ps = e.CreateObject("Smoke", &w->transform());
                w->tyreParticles.push_back(ps->AddComponent<ParticleSystem>());
            }
            // All cars begin switched off; one found active later was switched on by the manager.
            car->gameObject()->SetActive(false);
            cars.push_back(car);
        }
        start = e.CreateObject("StartPoint");
        // The quarter turn lets the cases tell whether the heading is taken over along with the
        // position.
        start->transform().SetPositionAndRotation({20, 0.6f, 30}, math::Euler(0, 90, 0));
        camera = e.CreateObject("Camera")->AddComponent<ChaseCamera>();
        GameObject* dash = e.CreateObject("Dashboard");
        dashboard = dash->AddComponent<Dashboard>();
        controls = e.CreateObject("Controls", &dash->transform())->AddComponent<MobileControls>();
        manager = e.CreateObject("VehicleManager")->AddComponent<VehicleManager>();
        for (CarController* c : cars) manager->WorkingCar.push_back(c->gameObject());
        manager->SmokeMaterial = smoke;
        manager->startPoint = &start->transform();
        manager->VechicleCamera = camera;
        manager->DashBoardVehicle = dashboard;
        manager->mobileControls = controls;
        e.EndBuild();
    }
};

TEST_F(VehicleManagerTest, SetUpBringsOutTheStoredCarAtTheStartPoint) {
    const struct { bool stored; int vehicle; int steering; } cases[] = {
        {false, 0, 0},  // a store that never saw the menu: the first car, touch buttons
        {true, 3, 2},
        {true, 5, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.vehicle);
        Fresh();
        if (c.stored) Prefs::SetInt("CurrentVehicle", c.vehicle);
        Prefs::SetInt("SteeringControl", c.steering);
        // This tint, alpha included, differs from all the defaults set in Fresh, and only the
        // chosen index gets it. It must be in place before Build, when the colour is passed on to
        // the particle systems.
        smoke[c.vehicle]->SetColor("_TintColor", Color(0.8f, 0.8f, 0.8f, 0.2f));
        Build();

        CarController* chosen = cars[c.vehicle];
        ASSERT_EQ(manager->CurrentPlayer.get(), chosen);
        for (int i = 0; i < kCars; ++i) EXPECT_EQ(cars[i]->gameObject()->activeSelf(), i == c.vehicle) << i;
        EXPECT_TRUE(Near(chosen->transform().position(), start->transform().position()));
        EXPECT_NEAR(chosen->transform().eulerAngles().y, 90, 0.01f);
        EXPECT_EQ(camera->playerCar.get(), chosen->gameObject());
        EXPECT_EQ(dashboard->car.get(), chosen);
        EXPECT_EQ(controls->controlScheme, c.steering);
        // Counting the systems keeps the colour checks from passing on an empty list: one system
        // per wheel gives four.
        int systems = 0;
        for (CarWheel* w : chosen->wheels())
            for (auto& ps : w->tyreParticles) {
                ++systems;
                EXPECT_EQ(ps->startColor, Color(0.8f, 0.8f, 0.8f, 0.2f));
                EXPECT_FLOAT_EQ(ps->startColor.a, 0.2f);
            }
        EXPECT_EQ(systems, 4);
        // The car drives off under the player's control.
        engine->RunFrames(20, kDt);
        EXPECT_TRUE(chosen->gameObject()->activeInHierarchy());
    }
}

TEST_F(VehicleManagerTest, AStoredVehicleOutsideTheListBringsOutNoCar) {
    // Six is one past the last valid index, 5, and -1 is just below the first.
    for (int bad : {kCars, -1}) {
        SCOPED_TRACE(bad);
        Fresh();
        Prefs::SetInt("CurrentVehicle", bad);
        // Capturing has to start before Build, because the message is logged while the scene is
        // built.
        LogCapture log;
        Build();
        EXPECT_TRUE(log.contains("VehicleManager: no car for vehicle " + std::to_string(bad)));
        EXPECT_FALSE(manager->CurrentPlayer);
        for (CarController* car : cars) EXPECT_FALSE(car->gameObject()->activeSelf());
        // The buttons of the HUD do nothing without a car.
        manager->PlayerHitwater = true;
        manager->RespwanFromWater();
        manager->ResetCar();
        manager->RepairCar();
        engine->RunFrames(2, kDt);
    }
}

TEST_F(VehicleManagerTest, RespawnFromWaterOnlyAfterAFall) {
    Prefs::SetInt("CurrentVehicle", 2);
    Build();
    CarController* car = manager->CurrentPlayer.get();
    ASSERT_TRUE(car);
    // Half a second of simulation (25 frames of 0.02) before the car is placed by hand.
    engine->RunFrames(25, kDt);
    car->transform().SetPositionAndRotation({60, 0.4f, 80}, math::Euler(0, -30, 0));
    // A high drag stands for the brake that a fall leaves on. No frame runs from here to the last
    // check, so drag and velocity change only through the manager's calls.
    car->body()->drag = 200;
    car->body()->SetVelocity({0, 0, 3});

    // No fall: nothing moves, the brake stays on.
    manager->RespwanFromWater();
    EXPECT_TRUE(Near(car->transform().position(), Vec3(60, 0.4f, 80)));
    EXPECT_FLOAT_EQ(car->body()->drag, 200);

    // After a fall the car is back at the start, free to drive, still moving.
    manager->PlayerHitwater = true;
    manager->RespwanFromWater();
    // The flag is used up by the respawn, so another press without a new fall falls under the
    // first half of this test.
    EXPECT_FALSE(manager->PlayerHitwater);
    EXPECT_TRUE(Near(car->transform().position(), start->transform().position()));
    EXPECT_NEAR(car->transform().eulerAngles().y, 90, 0.01f);
    EXPECT_FLOAT_EQ(car->body()->drag, 0.05f);
    EXPECT_NEAR(car->body()->velocity().z, 3, 1e-4f);

    manager->RepairCar();
    // Checked before any frame runs: the button only has to leave a request on the car.
    EXPECT_TRUE(car->repairRequest);
}

TEST_F(VehicleManagerTest, ResetCarStandsItUprightWithItsHeadingThreeUnitsHigher) {
    Build();
    CarController* car = manager->CurrentPlayer.get();
    ASSERT_TRUE(car);
    // The same heading of 30 degrees seen through several ways of lying about.
    const struct { const char* pose; Quat rotation; } poses[] = {
        {"on its roof", math::Euler(0, 30, 180)},
        {"on its roof, as pitch 180", math::Euler(180, 210, 0)},
        {"on its side", math::Euler(0, 30, 90)},
        {"tilted on a kerb", math::Euler(12, 30, -8)},
        {"on its nose", math::Euler(90, 30, 0)},
    };
    for (auto& p : poses) {
        SCOPED_TRACE(p.pose);
        // Each row sets the full pose again, so the lift of the previous reset does not add up.
        car->transform().SetPositionAndRotation({5, 1.2f, 7}, p.rotation);
        manager->ResetCar();
        EXPECT_TRUE(Near(car->transform().up(), Vec3(0, 1, 0)));
        // A heading of 30 degrees is (sin 30, 0, cos 30), about (0.5, 0, 0.866). The height goes
        // from 1.2 to 4.2 while x and z stay.
        EXPECT_TRUE(Near(car->transform().forward(), Vec3(0.5f, 0, 0.8660254f)));
        EXPECT_TRUE(Near(car->transform().position(), Vec3(5, 4.2f, 7)));
    }
}

}  // namespace
