// F3 shows the frame profiler over the game and turns the timing on; a
// second F3 takes both away. The overlay names every subsystem with its
// milliseconds and draws one bar per frame under a round top line.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Engine.h"
#include "platform/media/Input.h"
#include "platform/media/Media.h"
#include "platform/media/ProfilerOverlay.h"
#include "platform/media/UIModule.h"

using namespace cv;

namespace {
int textsContaining(const UIModule& ui, const std::string& part) {
    int n = 0;
    for (const UIDrawItem& it : ui.drawList())
        if (it.kind == UIDrawItem::Kind::Text && it.text.find(part) != std::string::npos) ++n;
    return n;
}
}  // namespace

TEST(ProfilerOverlayTest, F3ShowsTheFiguresAndHidesThemAgain) {
    Engine engine;
    InstallMedia(engine, {});
    auto* ui = engine.GetModule<UIModule>();
    engine.RunFrames(3, 0.02f);
    EXPECT_FALSE(ui->profilerOverlayShown());
    EXPECT_EQ(textsContaining(*ui, "physics"), 0);

    Input::TapKey(Key::F3);
    engine.RunFrames(12, 0.02f);
    EXPECT_TRUE(ui->profilerOverlayShown());
    EXPECT_TRUE(engine.profiler.enabled());
    for (const char* name : {"physics", "traffic", "game components", "UI", "render submission", "audio"})
        EXPECT_EQ(textsContaining(*ui, std::string(name) + "  "), 1) << name;
    EXPECT_EQ(textsContaining(*ui, "frame "), 1);
    int bars = 0;
    for (const UIDrawItem& it : ui->drawList())
        if (it.kind == UIDrawItem::Kind::Shapes) bars = static_cast<int>(it.shapes->size()) - 1;  // less the top line
    EXPECT_GE(bars, 10);

    Input::TapKey(Key::F3);
    engine.RunFrames(3, 0.02f);
    EXPECT_FALSE(ui->profilerOverlayShown());
    EXPECT_FALSE(engine.profiler.enabled());
    EXPECT_EQ(textsContaining(*ui, "physics"), 0);
}

TEST(ProfilerOverlayTest, TheGraphTopIsARoundFigureAboveTheWorstFrame) {
    const struct { float worst, top; } cases[] = {{0.31f, 0.5f}, {0.5f, 0.5f}, {1.2f, 2}, {3, 5}, {7.5f, 10}, {16.7f, 20}, {0, 0.001f}};
    for (auto c : cases) EXPECT_NEAR(ProfilerGraphScale(c.worst), c.top, c.top * 1e-4f) << c.worst;
}
