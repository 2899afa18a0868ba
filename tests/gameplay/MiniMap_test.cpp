// The corner map in the driving scene as the game loads it: it follows the
// player's car and turns with it, holds the streets, the mission markers, the
// coins still to collect and the traffic around, and the settings toggle
// turns it off for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "TestDirs.h"
#include "content/GameScenes.h"
#include "gameplay/GiftCollector.h"
#include "gameplay/MiniMap.h"
#include "gameplay/RealSky.h"
#include "gameplay/StreetLight.h"
#include "gameplay/rotate.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/kit/CarController.h"
#include "platform/media/Camera.h"
#include "platform/media/Media.h"
#include "platform/media/UIModule.h"
#include "platform/media/Widgets.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/MainMenu.h"
#include "traffic/TrafficLaneManager.h"

namespace fs = std::filesystem;
using namespace cv;
using gameplay::GiftCollector;
using gameplay::MiniMap;

namespace {

constexpr float kDt = 1.0f / 60;

class MiniMapScene : public ::testing::Test {
protected:
    std::unique_ptr<Engine> engine;
    fs::path dir;

    void SetUp() override {
        dir = testdirs::Fresh("corvadine-minimap");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine = std::make_unique<Engine>();
        engine->AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(*engine, MediaConfig{}));
        content::RegisterGameScenes();
    }
    void TearDown() override {
        engine.reset();
        Prefs::Install(nullptr);
        fs::remove_all(dir);
    }
    MiniMap* LoadCity() {
        EXPECT_TRUE(engine->LoadSceneNow(2));
        EXPECT_FALSE(engine->quitRequested) << "the driving scene loads";
        engine->RunFor(1.0f, kDt);
        return engine->FindObjectOfType<MiniMap>();
    }
    GameObject* PlayerCar() {
        auto* manager = engine->FindObjectOfType<gameplay::VehicleManager>();
        return manager && manager->CurrentPlayer ? manager->CurrentPlayer->gameObject() : nullptr;
    }
    // The menu's mini-map toggle, in its settings panel (hidden until opened).
    Toggle* MenuToggle() {
        EXPECT_TRUE(engine->LoadSceneNow(1));
        engine->Tick(kDt);
        auto* menu = engine->FindObjectOfType<shell::MainMenu>();
        if (!menu || !menu->menuPanels.Settings) return nullptr;
        menu->SettingActive(true);  // as the player opens it
        engine->Tick(kDt);
        for (Toggle* t : menu->menuPanels.Settings->GetComponentsInChildren<Toggle>(true))
            if (t->name() == "Mini Map Toggle") return t;
        return nullptr;
    }
    bool DrawListHasShapes() {
        for (const UIDrawItem& it : engine->GetModule<UIModule>()->drawList())
            if (it.kind == UIDrawItem::Kind::Shapes) return true;
        return false;
    }
};

// On the map when any of the dot is: its centre within its radius of the edge.
bool OnMap(Vec2 p, float dot) { return std::fabs(p.x) <= 1.0f + dot && std::fabs(p.y) <= 1.0f + dot; }

void ExpectNear(Vec2 got, Vec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 2e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 2e-3f) << what;
}

TEST_F(MiniMapScene, FollowsTheCarTurnsWithItAndShowsWhatIsAround) {
    MiniMap* map = LoadCity();
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->shown());
    GameObject* car = PlayerCar();
    ASSERT_TRUE(car);
    EXPECT_GT(map->groundTriangleCount(), 300u) << "streets, buildings and water";
    EXPECT_TRUE(map->mapPlane->activeInHierarchy());

    auto check = [&](const char* when) {
        const Vec3 at = car->transform().position();
        Vec3 f = car->transform().forward();
        f.y = 0;
        f = glm::normalize(f);
        const Vec3 right(f.z, 0, -f.x);
        const float r = map->viewRadius, off = map->playerOffset;
        ExpectNear(map->ToMap(at), {0, -off}, when);
        ExpectNear(map->ToMap(at + f * 50.0f), {0, 50 / r - off}, when);     // ahead is up
        ExpectNear(map->ToMap(at + right * 30.0f), {30 / r, -off}, when);   // right is right
        // The view hangs above the car, looking down.
        const Transform& view = map->miniMapCamera->transform();
        EXPECT_NEAR(glm::length(view.position() - (at + Vec3(0, map->viewHeight, 0))), 0, 1e-3f) << when;
        EXPECT_LT(view.forward().y, -0.99f) << when;

        // Everything that should be on it, and nothing more.
        int coins = 0;
        for (const GiftCollector* c : GiftCollector::All()) coins += OnMap(map->ToMap(c->position()), map->coinDotSize);
        std::vector<Vec3> traffic;
        ASSERT_TRUE(traffic::TrafficLaneManager::Instance);
        traffic::TrafficLaneManager::Instance->VehiclePositions(traffic);
        int nearby = 0;
        for (const Vec3& p : traffic) nearby += OnMap(map->ToMap(p), map->trafficDotSize);
        EXPECT_EQ(map->counts().coins, coins) << when;
        EXPECT_EQ(map->counts().traffic, nearby) << when;
        EXPECT_EQ(map->counts().markers, 5) << when << ": held at the edge when far";
        EXPECT_GT(map->counts().ground, 10) << when;
    };
    check("at the start");
    EXPECT_GT(traffic::TrafficLaneManager::Instance->TotalAIVehicles, 0);

    // A quarter turn: what was ahead is now on the left.
    const Vec3 aheadBefore = car->transform().position() + car->transform().forward() * 40.0f;
    auto* body = car->GetComponent<Rigidbody>();
    body->SetRotation(car->transform().rotation() * math::Euler(0, 90, 0));
    engine->Tick(kDt);
    check("turned");
    EXPECT_LT(map->ToMap(aheadBefore).x, -0.25f);

    // Onto the nearest coin: it goes from the map.
    const size_t before = GiftCollector::All().size();
    ASSERT_GT(before, 0u);
    const GiftCollector* nearest = *std::min_element(GiftCollector::All().begin(), GiftCollector::All().end(),
                                                     [&](const GiftCollector* a, const GiftCollector* b) {
                                                         return glm::length(a->position() - car->transform().position()) <
                                                                glm::length(b->position() - car->transform().position());
                                                     });
    const Vec3 coinAt = nearest->position();
    body->SetPosition(coinAt + Vec3(0, -0.3f, 0));
    body->SetVelocity(Vec3(0));
    for (int i = 0; i < 10; ++i) engine->Tick(kDt);
    EXPECT_EQ(GiftCollector::All().size(), before - 1);
    check("after a pickup");
    for (const GiftCollector* c : GiftCollector::All()) EXPECT_GT(glm::length(c->position() - coinAt), 0.1f);

    ASSERT_TRUE(map->mapPlane->GetComponentInChildren<Drawing>()->shapes());
    EXPECT_TRUE(DrawListHasShapes()) << "the UI pass draws it";
}

// Buildings are drawn as the city's merged roof meshes, at many heights in
// one mesh: every building shows on the map in the buildings' colour, and
// the street beside the player's car in the roads'.
TEST_F(MiniMapScene, EveryBuildingShowsOnTheMap) {
    MiniMap* map = LoadCity();
    ASSERT_TRUE(map);
    ASSERT_EQ(map->mapLayers.size(), 3u);
    const Color roads = map->mapLayers[1].color, buildings = map->mapLayers[2].color;
    ASSERT_EQ(map->mapLayers[2].LayerName, "Obstacle");
    int seen = 0;
    engine->forEachObject([&](GameObject* go) {
        if (go->name.rfind("Building ", 0) != 0) return;
        ++seen;
        Color c;
        ASSERT_TRUE(map->GroundColourAt(go->transform().position(), c)) << go->name;
        EXPECT_EQ(c, buildings) << go->name;
    });
    EXPECT_GT(seen, 100);
    Color c;
    ASSERT_TRUE(map->GroundColourAt(PlayerCar()->transform().position(), c));
    EXPECT_EQ(c, roads);
}

// The city's own level data: every pickup collects and spins, every street
// light stands ready to fall, and the chase camera stops drawing the small
// layers early while the sky camera turns with it.
TEST_F(MiniMapScene, TheCityCarriesItsPropsAsLevelData) {
    ASSERT_TRUE(LoadCity());
    ASSERT_EQ(GiftCollector::All().size(), 30u);
    for (const GiftCollector* c : GiftCollector::All()) {
        ASSERT_TRUE(c->Parent_obj);
        EXPECT_EQ(c->Parent_obj.get(), c->transform().parent()->gameObject());
        EXPECT_TRUE(c->Parent_obj->GetComponentInChildren<gameplay::rotate>()) << "a spinning coin";
        EXPECT_EQ(c->gameObject()->layer, Layers::NameToLayer("Props"));
    }
    const auto lights = GameObject::FindGameObjectsWithTag("StreetLight");
    EXPECT_GT(lights.size(), 100u);
    for (GameObject* l : lights) {
        auto* body = l->GetComponent<Rigidbody>();
        ASSERT_TRUE(body && l->GetComponent<gameplay::StreetLight>());
        EXPECT_FALSE(body->useGravity);
        EXPECT_FALSE(body->isKinematic);
        EXPECT_NEAR(l->transform().up().y, 1.0f, 1e-4f) << "still standing after a second";
    }
    Camera* main = Camera::main();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->gameObject()->name, "Vehicle Camera");
    EXPECT_GT(main->layerCullDistances[static_cast<size_t>(Layers::NameToLayer("Props"))], 0.0f);
    EXPECT_GT(main->layerCullDistances[static_cast<size_t>(Layers::NameToLayer("StreetLights"))], 0.0f);
    auto* sky = engine->FindObjectOfType<gameplay::RealSky>();
    ASSERT_TRUE(sky);
    EXPECT_NEAR(std::fabs(glm::dot(sky->transform().rotation(), main->transform().rotation())), 1.0f, 1e-5f);
}

TEST_F(MiniMapScene, TurnedOffInTheSettingsItIsHiddenAndDrawsNothing) {
    // The menu's toggle shows the stored choice and stores the player's.
    Toggle* toggle = MenuToggle();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn) << "shown by default";
    toggle->SetIsOn(false);
    EXPECT_EQ(Prefs::GetInt("MiniMapActive"), 1);

    MiniMap* map = LoadCity();
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->shown());
    EXPECT_FALSE(map->enabled()) << "no per-frame work";
    EXPECT_FALSE(map->mapPlane->activeSelf());
    EXPECT_EQ(map->counts().ground, 0);
    EXPECT_FALSE(DrawListHasShapes());

    // Back in the menu the toggle reads off, and turning it on brings the map back.
    toggle = MenuToggle();
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isOn);
    toggle->SetIsOn(true);
    map = LoadCity();
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->shown());
    EXPECT_TRUE(DrawListHasShapes());
}

}  // namespace
