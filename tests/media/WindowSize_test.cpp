// A window of another size or shape: the widgets keep the layout they were
// made for at the reference resolution, and the 3-D view keeps its
// proportions, also when the window changes while the game runs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/media/Camera.h"
#include "platform/media/Display.h"
#include "platform/media/Input.h"
#include "platform/media/RenderModule.h"
#include "platform/media/UIModule.h"
#include "platform/media/Widgets.h"

using namespace cv;

namespace {

// What the render pass hands the window each frame.
struct Recorder : RenderBackend {
    int width = 0, height = 0;
    std::vector<ViewSetup> views;
    void BeginFrame(int w, int h, int) override {
        width = w;
        height = h;
        views.clear();
    }
    void BeginView(const ViewSetup& v) override { views.push_back(v); }
};

struct Size {
    int w, h;
};
constexpr Size kShapes[] = {{1280, 720}, {1920, 1080}, {800, 600}, {2560, 1080}, {720, 1280}, {1024, 1024}};

class WindowSize : public ::testing::Test {
protected:
    void SetUp() override {
        auto rec = std::make_unique<Recorder>();
        recorder = rec.get();
        engine.AddModule(std::make_unique<InputModule>());
        ui = engine.AddModule(std::make_unique<UIModule>());
        engine.AddModule(std::make_unique<RenderModule>(std::move(rec)));
        camera = engine.CreateObject("Camera")->AddComponent<Camera>();
        camera->fieldOfView = 60;
        canvasObject = engine.CreateObject("Canvas");
        canvas = canvasObject->AddComponent<Canvas>();
    }
    void TearDown() override { Display::SetSize(1280, 720); }
    GameObject* widget(const char* name, Vec2 anchor, Vec2 pos, Vec2 size) {
        GameObject* go = engine.CreateObject(name, &canvasObject->transform());
        auto* rt = go->AddComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = anchor;
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        go->AddComponent<Image>();
        return go;
    }
    Engine engine;
    Recorder* recorder = nullptr;
    UIModule* ui = nullptr;
    Camera* camera = nullptr;
    GameObject* canvasObject = nullptr;
    Canvas* canvas = nullptr;
};

}  // namespace

// Wider windows see more to the sides, taller ones more above and below:
// the picture is never stretched, and the vertical angle stays the camera's.
TEST_F(WindowSize, TheViewFollowsTheWindowWithoutStretching) {
    const float vertical = 1 / std::tan(glm::radians(60.0f) / 2);
    for (const Size s : kShapes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Display::SetSize(s.w, s.h);  // what the window does on a resize
        engine.Tick(1.0f / 60);
        EXPECT_EQ(recorder->width, s.w);
        EXPECT_EQ(recorder->height, s.h);
        ASSERT_EQ(recorder->views.size(), 1u);
        const ViewSetup& v = recorder->views[0];
        EXPECT_EQ(v.viewport[2], s.w);
        EXPECT_EQ(v.viewport[3], s.h);
        EXPECT_NEAR(v.projection[1][1], vertical, 1e-4f);
        EXPECT_NEAR(v.projection[1][1] / v.projection[0][0], float(s.w) / s.h, 1e-4f);
    }
}

// How much a canvas grows with the window in each way of matching it.
TEST_F(WindowSize, CanvasesScaleByTheirMatchMode) {
    using M = Canvas::ScreenMatchMode;
    const struct { M mode; float match; Size screen; float scale; } cases[] = {
        {M::Expand, 0.5f, {1280, 720}, 1},        {M::Expand, 0.5f, {1920, 1080}, 1.5f},
        {M::Expand, 0.5f, {800, 600}, 0.625f},    {M::Expand, 0.5f, {2560, 1080}, 1.5f},
        {M::Expand, 0.5f, {720, 1280}, 0.5625f},  {M::Shrink, 0.5f, {800, 600}, 600.0f / 720},
        {M::Shrink, 0.5f, {2560, 1080}, 2},       {M::MatchWidthOrHeight, 0, {800, 600}, 0.625f},
        {M::MatchWidthOrHeight, 1, {800, 600}, 600.0f / 720},
        {M::MatchWidthOrHeight, 0.5f, {800, 600}, std::sqrt(0.625f * 600 / 720)},
    };
    for (const auto& c : cases) {
        canvas->screenMatchMode = c.mode;
        canvas->matchWidthOrHeight = c.match;
        EXPECT_NEAR(canvas->scaleFactor(Vec2(c.screen.w, c.screen.h)), c.scale, 1e-5f)
            << static_cast<int>(c.mode) << " " << c.match << " at " << c.screen.w << "x" << c.screen.h;
    }
}

// Resized while running, the widgets move with the window at once: corner
// pieces keep to their corners at the same share of the window, and a panel
// as large as the whole reference stays inside it, centred.
TEST_F(WindowSize, WidgetsKeepTheirLayoutThroughResizes) {
    GameObject* full = widget("Full", {0.5f, 0.5f}, {0, 0}, {1280, 720});
    GameObject* topLeft = widget("Top Left", {0, 1}, {20, -20}, {200, 60});
    GameObject* bottomRight = widget("Bottom Right", {1, 0}, {-20, 20}, {260, 76});
    for (const Size s : kShapes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Display::SetSize(s.w, s.h);
        engine.Tick(1.0f / 60);
        const float k = std::min(s.w / 1280.0f, s.h / 720.0f);
        const UIRect tl = ui->ScreenRectOf(*topLeft), br = ui->ScreenRectOf(*bottomRight), f = ui->ScreenRectOf(*full);
        EXPECT_NEAR(tl.min.x, 20 * k, 1e-3f);
        EXPECT_NEAR(tl.max.y, s.h - 20 * k, 1e-3f);
        EXPECT_NEAR(tl.size().x, 200 * k, 1e-3f);
        EXPECT_NEAR(br.max.x, s.w - 20 * k, 1e-3f);
        EXPECT_NEAR(br.min.y, 20 * k, 1e-3f);
        EXPECT_NEAR(f.size().x, 1280 * k, 1e-2f);
        EXPECT_NEAR(f.size().y, 720 * k, 1e-2f);
        EXPECT_NEAR(f.center().x, s.w / 2.0f, 1e-2f);
        EXPECT_NEAR(f.center().y, s.h / 2.0f, 1e-2f);
        EXPECT_TRUE(f.min.x >= -1e-3f && f.min.y >= -1e-3f && f.max.x <= s.w + 1e-3f && f.max.y <= s.h + 1e-3f);
        // A press goes to the widget where it is drawn now.
        EXPECT_EQ(ui->HitTest(br.center()), bottomRight);
    }
}
