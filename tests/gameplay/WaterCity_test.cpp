// The shipped city with the autopilot playing: the car is driven off the end
// of a pier into the sea, comes back at the start point with its engine on
// and the camera behind it, and the autopilot drives on from there.
#include <gtest/gtest.h>

#include "TestDirs.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Game.h"
#include "app/Options.h"
#include "gameplay/VehicleManager.h"
#include "gameplay/Water_behave.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;
using namespace cv;

namespace {

// Runs the real game without a window and follows one car through a fall into the sea and its
// return. The test places the car on a pier, gives the autopilot a path beyond the deck, and then
// waits on the water object's state, first for the fall to begin and then for it to end. Waiting
// is done by ticking the engine until a condition holds or a time limit passes. The engine is
// released before the store and the directory behind it.
class WaterCity : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<Engine> engine;
    // Stays zero until the test copies the game's frame time; runUntil needs it positive, or its
    // clock would not advance.
    float dt = 0;
    void SetUp() override { dir = testdirs::Fresh("corvadine-watercity"); }
    void TearDown() override {
        engine.reset();
        Prefs::Install(nullptr);
        fs::remove_all(dir);
    }
    // The condition is tested before the limit and before the first tick, so something already
    // true succeeds without running a frame. The limit is in engine time, not wall time.
    bool runUntil(const std::function<bool()>& done, float seconds) {
        const float until = Time::time() + seconds;
        while (!done()) {
            if (Time::time() > until) return false;
            engine->Tick(dt);
        }
        return true;
    }
};

// Ignores height, so a car still settling on its suspension counts as being at the spot.
float Flat(const Vec3& a, const Vec3& b) { return glm::length(Vec3(a.x - b.x, 0, a.z - b.z)); }

TEST_F(WaterCity, TheCarDrivenOffAPierIsBackAtTheStartAndTheAutopilotDrivesOn) {
    app::Options o;
    o.headless = true;
    o.autopilot = true;
    // The data directory lies inside the test's own folder, which TearDown removes.
    o.dataDir = (dir / "data").string();
    o.seed = 11;
    std::string error;
    engine = app::MakeGameEngine(o, &error);
    ASSERT_TRUE(engine) << error;
    dt = o.frameTime;
    ASSERT_TRUE(engine->LoadSceneNow(2));
    engine->RunFrames(30, dt);  // the autopilot takes the wheel

    auto* manager = engine->FindObjectOfType<gameplay::VehicleManager>();
    auto* water = engine->FindObjectOfType<gameplay::Water_behave>();
    ASSERT_TRUE(manager && water);
    CarController* car = manager->CurrentPlayer.get();
    ASSERT_TRUE(car);
    auto* pilot = car->GetComponent<CarAutopilot>();
    ASSERT_TRUE(pilot);
    ChaseCamera* chase = manager->VechicleCamera.get();
    ASSERT_TRUE(chase);
    const Vec3 start = manager->startPoint->position();
    // The sea box's edge on the +z side: smaller z is water, larger z is land.
    const float shore = water->transform().position().z + water->GetComponent<BoxCollider>()->size.z / 2;

    // Out along the pier, the autopilot at the wheel on a line that runs on
    // past the deck's end.
    GameObject* pier = GameObject::Find("Pier 4");
    ASSERT_TRUE(pier);
    const Vec3 along = pier->transform().forward();
    const Vec3 deckEnd = pier->transform().position() + along * (pier->transform().localScale().z / 2);
    ASSERT_LT(deckEnd.z, shore) << "the deck reaches out over the water";
    // The car starts 20 units short of the deck's end. At 10 units a second it gets there in about
    // two seconds, well inside the six allowed below.
    const Vec3 from = Vec3(deckEnd.x, 0.6f, deckEnd.z) - along * 20.0f;
    car->transform().SetPositionAndRotation(from, math::LookRotation(along));
    car->body()->SetVelocity(along * 10.0f);
    car->body()->SetAngularVelocity(Vec3(0));
    std::vector<Vec3> line;
    // Sixteen points, 5 to 80 units ahead; the fourth is the deck's end, so the last lies 60 units
    // beyond it.
    for (float s = 5; s <= 80; s += 5) line.push_back(from + along * s);
    pilot->SetPath(line, false);

    ASSERT_TRUE(runUntil([&] { return water->FallUnderWay(); }, 6)) << "the car goes in off the end";
    EXPECT_LT(car->transform().position().z, shore);
    EXPECT_FALSE(car->engineRunning);
    EXPECT_FALSE(chase->enabled());
    ASSERT_TRUE(water->blackScreen);
    EXPECT_TRUE(water->blackScreen->activeInHierarchy());

    // The limit grows with the water's own xtime, plus half a second of slack.
    ASSERT_TRUE(runUntil([&] { return !water->FallUnderWay(); }, 1.75f + water->xtime + 0.5f));
    EXPECT_LT(Flat(car->transform().position(), start), 0.5f) << "back at the start point";
    EXPECT_TRUE(car->engineRunning);
    EXPECT_TRUE(chase->enabled());
    EXPECT_FALSE(water->blackScreen->activeInHierarchy());
    engine->RunFrames(10, dt);
    EXPECT_LT(glm::length(chase->transform().position() - car->transform().position()), 12.0f) << "the camera follows";

    // The autopilot drives on from the start, on a fresh route through the
    // streets.
    ASSERT_TRUE(pilot->driving);
    ASSERT_FALSE(pilot->path.empty());
    // The old line passed the deck's end, on the sea side of the shore, so it would fail here;
    // passing shows that the path was replaced.
    for (const Vec3& p : pilot->path) EXPECT_GT(p.z, shore + 10) << "a route on land";
    ASSERT_TRUE(runUntil([&] { return Flat(car->transform().position(), start) > 25; }, 8)) << "it drives away";
    EXPECT_GT(car->transform().position().y, -1.0f);
    EXPECT_FALSE(water->FallUnderWay());
}

}  // namespace
