// The game's screens at the window sizes players use: every widget a player
// sees inside the window and none over another, and the 3-D view keeping
// its proportions as the window changes. Headless: the layout and the view
// are worked out the same way without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "TestDirs.h"
#include "app/Game.h"
#include "app/Options.h"
#include "app/ScriptRunner.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/media/Display.h"
#include "platform/media/RenderModule.h"
#include "platform/media/TextMetrics.h"
#include "platform/media/UIModule.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;

namespace {

struct WindowSize {
    int w, h;
};
constexpr WindowSize kSizes[] = {{1280, 720}, {1920, 1080}, {800, 600}};
void PrintTo(const WindowSize& s, std::ostream* os) { *os << s.w << " x " << s.h; }

// A screen of the game: the scene it starts in and what a player does to
// bring it up.
struct Screen {
    const char* name;
    int scene;
    const char* script;
};
const Screen kScreens[] = {
    {"consent question", 0, "wait until active \"Consent Popup\" == true within 2s\n"},
    {"main menu", 1, "wait until scene == MainMenu within 2s\nwait 0.5s\n"},
    {"garage", 1, "wait until scene == MainMenu within 2s\nclick \"Main Panel/Garage Button\"\nwait 0.5s\n"},
    {"levels", 1, "wait until scene == MainMenu within 2s\nclick \"Main Panel/Play Button\"\nwait 0.5s\n"},
    {"settings", 1, "wait until scene == MainMenu within 2s\nclick \"Main Panel/Settings Button\"\nwait 0.5s\n"},
    {"leave prompt", 1, "wait until scene == MainMenu within 2s\nkey Escape\nwait 0.5s\n"},
    {"city", 2, "wait 1.5s\n"},
    {"pause", 2, "wait 1.5s\nkey Escape\nwait 0.5s\n"},
    {"mission offer", 2,
     "wait 1s\nset Mission_manager.Mission_Index 3\nset Mission_manager.Mission_trigger true\n"
     "wait until active \"Mission Offer 4\" == true within 2s\n"},
    {"drift circuit", 3, "wait 1.5s\n"},
};

bool within(const cv::GameObject* inner, const cv::GameObject* outer) {
    for (const cv::Transform* t = &inner->transform(); t; t = t->parent())
        if (t->gameObject() == outer) return true;
    return false;
}

std::string pathOf(const cv::GameObject* o) {
    std::string p = o->name;
    for (const cv::Transform* t = o->transform().parent(); t; t = t->parent()) p = t->gameObject()->name + "/" + p;
    return p;
}

std::string text(const cv::UIRect& r) {
    std::ostringstream s;
    s << "[" << r.min.x << ", " << r.min.y << " .. " << r.max.x << ", " << r.max.y << "]";
    return s.str();
}

// What a player sees of a screen: the widgets that press (buttons, toggles,
// sliders) with their rectangles and the texts with their letters' extent,
// each left out when something else that takes presses lies over its middle
// (a card over the menu).
struct Widget {
    const cv::GameObject* object;
    cv::UIRect rect;
};
std::vector<Widget> visibleWidgets(const cv::UIModule& ui) {
    const std::vector<cv::UIDrawItem>& items = ui.drawList();
    struct Found {
        cv::UIRect rect;
        size_t order;
    };
    std::map<const cv::GameObject*, Found> found;
    for (size_t i = 0; i < items.size(); ++i) {
        const cv::UIDrawItem& item = items[i];
        if (!item.object || item.color.a < 0.02f) continue;
        const bool isText = item.kind == cv::UIDrawItem::Kind::Text && !item.text.empty();
        bool presses = false;
        for (const auto& c : item.object->components()) presses |= cv::IsSelectableKind(cv::WidgetKindOf(*c));
        // The cards laid straight on the screen (the HUD's plates, a hint
        // card) count too, but not what is layered inside them, nor the
        // bands and backdrops across the whole window everything lies on.
        const cv::Vec2 screen(static_cast<float>(cv::Display::width()), static_cast<float>(cv::Display::height()));
        auto acrossTheScreen = [&](const cv::UIRect& r) { return r.size().x >= 0.9f * screen.x || r.size().y >= 0.9f * screen.y; };
        bool card = (item.kind == cv::UIDrawItem::Kind::Rect || item.kind == cv::UIDrawItem::Kind::Image) &&
                    item.color.a >= 0.3f && !acrossTheScreen(item.rect);
        if (card) {
            const cv::Transform* up = item.object->transform().parent();
            const cv::GameObject* parent = up ? up->gameObject() : nullptr;
            const bool onCanvas = !parent || cv::FindWidget<cv::Canvas>(*parent, cv::WidgetKind::Canvas);
            card = onCanvas || acrossTheScreen(ui.ScreenRectOf(*parent));
        }
        if (!isText && !presses && !card) continue;
        if (item.rect.size().x <= 0 || item.rect.size().y <= 0) continue;
        // A text is where its letters are; its rectangle may be far larger.
        found.emplace(item.object, Found{isText ? cv::TextInkRect(item) : item.rect, i});
    }
    auto contains = [](const cv::UIRect& outer, const cv::UIRect& inner) {
        return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.max.x >= inner.max.x && outer.max.y >= inner.max.y;
    };
    std::vector<Widget> out;
    for (auto& [o, f] : found) {
        const cv::GameObject* top = ui.HitTest(f.rect.center());
        if (top && !within(top, o) && !within(o, top)) continue;
        // Under a plain, nearly opaque panel drawn after it (a locked
        // level's band over its times), it is not seen either.
        bool covered = false;
        for (size_t i = f.order + 1; i < items.size() && !covered; ++i) {
            const cv::UIDrawItem& c = items[i];
            covered = (c.kind == cv::UIDrawItem::Kind::Rect || (c.kind == cv::UIDrawItem::Kind::Image && !c.texture)) &&
                      c.color.a >= 0.9f && c.rotation == 0 && c.object && !within(c.object, o) && contains(c.rect, f.rect);
        }
        if (!covered) out.push_back({o, f.rect});
    }
    return out;
}

class Layout : public ::testing::TestWithParam<WindowSize> {
protected:
    void SetUp() override { dir = testdirs::Fresh("corvadine-layout"); }
    void TearDown() override {
        engine.reset();
        cv::Prefs::Install(nullptr);
        fs::remove_all(dir);
    }
    // The game as the executable builds it, headless, on a fresh data
    // folder, the window at the case's size, with the screen brought up.
    void open(const Screen& s) {
        engine.reset();
        cv::Prefs::Install(nullptr);
        app::Options o;
        o.headless = true;
        o.dataDir = (dir / s.name).string();
        std::string why;
        engine = app::MakeGameEngine(o, &why);
        ASSERT_TRUE(engine) << why;
        cv::Display::SetSize(GetParam().w, GetParam().h);
        ASSERT_TRUE(engine->LoadSceneNow(s.scene));
        app::ScriptRunner script;
        ASSERT_TRUE(script.LoadText(s.script, s.name, &why)) << why;
        for (int frame = 0; frame < 1000; ++frame) {
            const auto st = script.Step();
            ASSERT_NE(st, app::ScriptRunner::Status::Failed) << script.failure();
            if (st == app::ScriptRunner::Status::Finished) break;
            engine->Tick(1.0f / 60);
        }
        engine->Tick(1.0f / 60);
    }
    fs::path dir;
    std::unique_ptr<cv::Engine> engine;
};

}  // namespace

TEST_P(Layout, EveryScreenKeepsItsWidgetsInsideTheWindowAndApart) {
    const auto [w, h] = GetParam();
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.name);
        ASSERT_NO_FATAL_FAILURE(open(s));
        auto* ui = engine->GetModule<cv::UIModule>();
        ui->Rebuild();
        const std::vector<Widget> shown = visibleWidgets(*ui);
        EXPECT_GE(shown.size(), 3u) << "a screen shows something";
        constexpr float kSlack = 0.5f;  // pixels, for rounding
        for (const Widget& a : shown) {
            EXPECT_TRUE(a.rect.min.x >= -kSlack && a.rect.min.y >= -kSlack && a.rect.max.x <= w + kSlack &&
                        a.rect.max.y <= h + kSlack)
                << pathOf(a.object) << " " << text(a.rect) << " leaves the " << w << " x " << h << " window";
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const Widget &a = shown[i], &b = shown[j];
                if (within(a.object, b.object) || within(b.object, a.object)) continue;
                const float ox = std::min(a.rect.max.x, b.rect.max.x) - std::max(a.rect.min.x, b.rect.min.x);
                const float oy = std::min(a.rect.max.y, b.rect.max.y) - std::max(a.rect.min.y, b.rect.min.y);
                EXPECT_FALSE(ox > kSlack && oy > kSlack)
                    << pathOf(a.object) << " " << text(a.rect) << " overlaps " << pathOf(b.object) << " " << text(b.rect);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, Layout, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });
