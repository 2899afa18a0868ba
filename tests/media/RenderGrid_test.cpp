// The render pass finds what a camera sees through its grid of cells; it
// must draw exactly what testing every renderer would, while cars drive,
// park out of the world, change parents, meshes and layers, and renderers
// come, go and are switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/media/Camera.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"

using namespace cv;

namespace {

struct Seen {
    std::vector<MeshRenderer*> visible;
    RenderStats stats;
};

class RenderGrid : public ::testing::Test {
protected:
    void SetUp() override {
        InstallMedia(engine, {});
        QualitySettings::SetQualityLevel(4);
        render = engine.GetModule<RenderModule>();
        GameObject* camObj = engine.CreateObject("Camera");
        cam = camObj->AddComponent<Camera>();
        cam->farClipPlane = 600;
        cam->layerCullDistances[9] = 120;  // small props
        mats = {std::make_shared<Material>(), std::make_shared<Material>()};
    }

    MeshRenderer* renderer(GameObject* go, std::shared_ptr<Mesh> mesh, int material) {
        auto* r = go->AddComponent<MeshRenderer>();
        r->mesh = std::move(mesh);
        r->SetMaterial(mats[static_cast<size_t>(material)]);
        all.push_back(r);
        return r;
    }

    // One frame drawn with the grid and once more testing every renderer.
    std::pair<Seen, Seen> drawBoth() {
        auto look = [&] {
            Seen s;
            render->DrawFrame(false);
            s.stats = render->stats();
            for (MeshRenderer* r : all)
                if (r && r->isVisible()) s.visible.push_back(r);
            return s;
        };
        render->useGrid = true;
        Seen grid = look();
        render->useGrid = false;
        Seen every = look();
        render->useGrid = true;
        return {grid, every};
    }

    Engine engine;
    RenderModule* render = nullptr;
    Camera* cam = nullptr;
    std::vector<std::shared_ptr<Material>> mats;
    std::vector<MeshRenderer*> all;
};

}  // namespace

TEST_F(RenderGrid, DrawsExactlyWhatTestingEveryRendererDraws) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    auto box = Mesh::Box();
    auto ground = Mesh::Box({1500, 1, 1500});  // larger than any cell
    engine.BeginBuild();
    renderer(engine.CreateObject("Ground"), ground, 0);
    for (int i = 0; i < 1200; ++i) {  // the city
        GameObject* go = engine.CreateObject("Building");
        go->layer = i % 5 == 0 ? 9 : 0;
        go->transform().SetPosition({u(rng) * 700, std::abs(u(rng)) * 20, u(rng) * 700});
        go->transform().SetLocalScale(Vec3(1 + 8 * std::abs(u(rng))));
        renderer(go, box, i % 2)->isStatic = true;
    }
    std::vector<GameObject*> cars;
    for (int i = 0; i < 120; ++i) {  // traffic: a body and two wheels under a root
        GameObject* car = engine.CreateObject("Car");
        car->transform().SetPosition({u(rng) * 600, 0.5f, u(rng) * 600});
        GameObject* body = engine.CreateObject("Body", &car->transform());
        renderer(body, box, 1);
        for (int w = 0; w < 2; ++w) {
            GameObject* wheel = engine.CreateObject("Wheel", &body->transform());
            wheel->transform().SetLocalPosition({w ? 1.0f : -1.0f, -0.3f, 1.2f});
            wheel->transform().SetLocalScale(Vec3(0.4f));
            renderer(wheel, box, 0);
        }
        cars.push_back(car);
    }
    engine.EndBuild();
    engine.Tick(0.02f);
    ASSERT_EQ(render->gridRenderers(), all.size());

    Transform& eye = cam->transform();
    int compared = 0, drawnTotal = 0;
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        // The camera roams and turns.
        eye.SetPosition({std::sin(frame * 0.05f) * 400, 8 + 20 * std::abs(std::sin(frame * 0.13f)), frame * 6.0f - 360});
        eye.SetEulerAngles({10, frame * 7.0f, 0});
        // Cars drive, some park far below the world and come back.
        for (size_t i = 0; i < cars.size(); ++i) {
            Transform& t = cars[i]->transform();
            if (i % 3 == 0) t.SetPosition((frame / 20) % 2 ? Vec3(0, -10000, 0) : Vec3(u(rng) * 600, 0.5f, u(rng) * 600));
            else t.SetPosition(t.position() + Vec3(u(rng) * 8, 0, 6));
            if (i % 7 == 0) t.SetEulerAngles({0, frame * 11.0f, 0});
        }
        // A body changes cars, a renderer is switched off and on, one grows,
        // one changes layer, one goes for good.
        if (frame % 10 == 3) cars[frame % cars.size()]->transform().GetChild(0)->SetParent(&cars[(frame + 5) % cars.size()]->transform(), false);
        if (frame % 10 == 5) all[static_cast<size_t>(frame)]->SetEnabled(!all[static_cast<size_t>(frame)]->enabled());
        if (frame % 10 == 6) all[static_cast<size_t>(frame + 40)]->gameObject()->SetActive(frame % 20 != 6);
        if (frame == 30) all[400]->SetMesh(Mesh::Box({300, 5, 300}));
        if (frame == 31) all[401]->gameObject()->layer = 9;
        if (frame == 50) {
            engine.DestroyImmediate(all[500]->gameObject());
            all[500] = nullptr;
        }
        engine.Tick(0.02f);
        auto [grid, every] = drawBoth();
        EXPECT_EQ(grid.visible, every.visible);
        EXPECT_EQ(grid.stats.objectsDrawn, every.stats.objectsDrawn);
        EXPECT_EQ(grid.stats.batches, every.stats.batches);
        EXPECT_EQ(grid.stats.drawCalls, every.stats.drawCalls);
        // Culled counts everything left out, tested one by one or with its cell.
        EXPECT_EQ(grid.stats.objectsDrawn + grid.stats.objectsCulled, every.stats.objectsDrawn + every.stats.objectsCulled);
        drawnTotal += grid.stats.objectsDrawn;
        ++compared;
    }
    EXPECT_EQ(compared, 120);
    EXPECT_GT(drawnTotal, 120 * 20);  // the camera did see the city
    // Switched off or inactive: not in the grid, never visible.
    for (MeshRenderer* r : all)
        if (r && !r->isActiveAndEnabled()) {
            EXPECT_FALSE(r->isVisible());
        }
    EXPECT_EQ(render->gridRenderers(), static_cast<size_t>(std::count_if(all.begin(), all.end(), [](MeshRenderer* r) {
                  return r && r->isActiveAndEnabled();
              })));
}

TEST_F(RenderGrid, ARendererFollowsItsMovesAndIsGoneWhileSwitchedOff) {
    auto box = Mesh::Box();
    GameObject* go = engine.CreateObject("Box");
    go->transform().SetPosition({0, 0, 20});
    MeshRenderer* r = renderer(go, box, 0);
    engine.Tick(0.02f);
    EXPECT_TRUE(r->isVisible());
    go->transform().SetPosition({0, 0, -20});  // behind the camera now
    engine.Tick(0.02f);
    EXPECT_FALSE(r->isVisible());
    go->transform().SetPosition({0, 0, 20});
    r->SetEnabled(false);
    engine.Tick(0.02f);
    EXPECT_FALSE(r->isVisible());
    EXPECT_EQ(render->gridRenderers(), 0u);
    r->SetEnabled(true);
    engine.Tick(0.02f);
    EXPECT_TRUE(r->isVisible());
}

TEST_F(RenderGrid, AMeshReplacedByAFieldWriteIsFoundWithinAFewFrames) {
    GameObject* go = engine.CreateObject("Aside");
    go->transform().SetPosition({400, 0, 60});  // well to the right of the view
    MeshRenderer* r = renderer(go, Mesh::Box(), 0);
    engine.Tick(0.02f);
    EXPECT_FALSE(r->isVisible());
    r->mesh = Mesh::Box({900, 2, 900});  // now it reaches into the view
    engine.RunFrames(static_cast<int>(RenderModule::kSweepFrames), 0.02f);
    EXPECT_TRUE(r->isVisible());
}
