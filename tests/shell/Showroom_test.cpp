// The showroom's pieces outside the menu: the camera orbit, the colour
// keeper of a model, and the shipped garage files being up to date.
#include "tests/shell/MenuFixture.h"

#include <fstream>

#include "platform/media/Camera.h"
#include "platform/media/Input.h"
#include "platform/media/MeshRenderer.h"
#include "shell/CarColor.h"
#include "tools/garagegen/VehicleLooks.h"

using namespace shell;

// Checks how the showroom camera turns when left alone and when dragged, which material slot
// CarColor paints, and whether the garage level files equal the generator's output. The first two
// run in the menu fixture's engine and advance it by ticks; the last needs no engine and compares
// parsed JSON. The camera test is one continuous sequence of idling, dragging, letting go and
// dragging on another panel, so each stage starts from what the one before left behind.
TEST_F(MenuFixture, TheCameraOrbitsSlowlyAndADragSwingsIt) {
    MainMenu& m = openMenu();
    cv::Camera* cam = cv::Camera::main();
    ASSERT_TRUE(cam);
    const cv::Vec3 centre = m.vehicleRoot->transform().position();
    cv::Transform& camT = cam->transform();
    // Taken before anything moves: turning may change the camera's angle but not its distance from
    // the vehicle.
    const float radius = glm::length(camT.position() - centre);
    tick(600);
    EXPECT_NEAR(m.x, 0.1f, 1e-3f) << "idle: 0.1 degrees a frame";
    EXPECT_NEAR(glm::length(camT.position() - centre), radius, 1e-3f);

    cv::Input::TouchDown(0, {600, 300});
    tick();
    float px = 600;
    for (int i = 0; i < 240; ++i) {
        // Thirty pixels in every one of 240 frames, 7200 in all, so the swing has time to settle
        // at its cap.
        px += 30;
        cv::Input::TouchMove(0, {px, 300});
        tick();
    }
    EXPECT_NEAR(m.x, 10.0f, 0.05f) << "a fast drag is capped at 2 × speed";
    EXPECT_LT(cam->fieldOfView, 55.0f);
    EXPECT_GE(cam->fieldOfView, 50.0f);
    cv::Input::TouchUp(0, {px, 300});
    // After release both the turning rate and the field of view need time to ease back to their
    // idle values.
    tick(600);
    EXPECT_NEAR(m.x, 0.1f, 1e-3f);
    EXPECT_NEAR(cam->fieldOfView, 60.0f, 0.1f);

    m.CurrentPanel(2);  // the level panel ignores drags
    cv::Input::TouchDown(0, {600, 300});
    tick();
    cv::Input::TouchMove(0, {700, 300});
    tick();
    EXPECT_NEAR(m.x, 0.1f, 0.01f);
    cv::Input::TouchUp(0, {700, 300});
    tick();
}

TEST_F(MenuFixture, CarColorKeepsTheMatchingSlotColoured) {
    auto named = [](const std::string& n) {
        auto mat = std::make_shared<cv::Material>();
        mat->name = n;
        return mat;
    };
    auto trim = named("trim"), paint = named("car_paint_main_body_gloss"), paintCopy = named("car_paint_main_body_glossy (Instance)");
    const struct { std::vector<std::shared_ptr<cv::Material>> slots; int expected; } cases[] = {
        {{trim, paintCopy}, 1},  // the first 23 characters of the names match
        {{trim, named("other")}, 0},
    };
    for (auto& c : cases) {
        cv::GameObject* go = engine->CreateObject("Model");
        go->AddComponent<cv::MeshRenderer>()->SetMaterials(c.slots);
        auto* cc = go->AddComponent<CarColor>();
        cc->car_main_color = paint;
        cc->car_color = {0.2f, 0.4f, 0.9f, 1};
        tick();
        EXPECT_EQ(cc->mat_index, c.expected);
        // Read from the case's own material, so it holds only if the component colours the
        // material it was handed and not a copy. With no name matching, slot 0 is the one painted.
        EXPECT_EQ(c.slots[c.expected]->color(), cv::Color(0.2f, 0.4f, 0.9f, 1));
        engine->Destroy(go);
        // A frame passes after the destroy, before the next case makes its model.
        tick();
    }
}

TEST(GarageFiles, TheShippedLevelsAreWhatTheGeneratorWrites) {
    const struct { const char* file; nlohmann::json level; } cases[] = {
        {"menu.json", garagegen::MenuLevel()}, {"startup.json", garagegen::StartupLevel()}};
    for (auto& c : cases) {
        std::ifstream in(std::filesystem::path(content::DataRoot()) / "levels" / c.file);
        ASSERT_TRUE(in) << c.file;
        // Values are compared after parsing, so indentation and key order in the file make no
        // difference.
        EXPECT_TRUE(nlohmann::json::parse(in) == c.level) << c.file << " is stale: run corvadine-garagegen";
    }
    // Every vehicle has its shared rim and smoke materials.
    const auto assets = garagegen::VehicleAssets();
    for (int i = 0; i < static_cast<int>(garagegen::kVehicles.size()); ++i)
        for (const std::string& id : {garagegen::RingMaterialId(i), garagegen::SmokeMaterialId(i)})
            EXPECT_TRUE(std::any_of(assets.begin(), assets.end(), [&](const nlohmann::json& a) { return a["id"] == id; })) << id;
    EXPECT_EQ(garagegen::RingMaterialId(5), "mat/ring5");
    EXPECT_EQ(garagegen::SmokeMaterialId(0), "mat/smoke0");
    EXPECT_EQ(garagegen::kVehicles[0].price, 0);
}
