// The menu's settings screen: laid out with nothing overlapping, showing
// what is stored, and its keys changed the way a player does it (a click,
// then the new key).
#include <gtest/gtest.h>

#include "MenuFixture.h"
#include "platform/media/Input.h"
#include "platform/media/UIModule.h"
#include "shell/SavedKeys.h"
#include "shell/SettingsScreen.h"

namespace {

// Drives the settings screen inside a running menu and reads back its labels, marks, stored
// preferences and the live key bindings. openScreen puts the menu into its settings state, opens
// the screen and lets a frame pass before a test looks at it, so preferences that a test wants to
// see shown must be written before that call. One test measures the laid out rectangles with Apart
// and Inside; the others call the screen's own methods and tap keys. Child passes null through,
// which lets lookups be nested.
cv::GameObject* Child(cv::GameObject* o, const std::string& name) {
    if (!o) return nullptr;
    for (cv::Transform* t : o->transform().children())
        if (t->gameObject()->name == name) return t->gameObject();
    return nullptr;
}

// One separating axis is enough, and boxes that merely touch count as apart: one ending at x = 100
// and another starting at 100 pass.
bool Apart(const cv::UIRect& a, const cv::UIRect& b) {
    return a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
}
// Edges are inclusive, so a piece flush with the border of its card still counts as inside.
bool Inside(const cv::UIRect& a, const cv::UIRect& b) {
    return a.min.x >= b.min.x && a.min.y >= b.min.y && a.max.x <= b.max.x && a.max.y <= b.max.y;
}

class SettingsScreenTest : public MenuFixture {
protected:
    shell::SettingsScreen& openScreen() {
        shell::MainMenu& m = openMenu();
        m.SettingActive(true);
        cv::GameObject* screen = Child(cv::GameObject::Find("Settings Panel"), "Settings Screen");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void and this one returns a reference.
        EXPECT_TRUE(screen);
        auto* s = screen->GetComponent<shell::SettingsScreen>();
        s->Open();
        tick();
        return *s;
    }
    void tap(cv::Key k) {
        cv::Input::TapKey(k);
        tick(2);
    }
};

TEST_F(SettingsScreenTest, EveryPieceOfTheScreenIsOnItsCardAndNoneOverlap) {
    openScreen();
    auto* ui = engine->GetModule<cv::UIModule>();
    ui->Rebuild();
    cv::GameObject* card = Child(Child(cv::GameObject::Find("Settings Panel"), "Settings Screen"), "Card");
    ASSERT_TRUE(card);
    const cv::UIRect cardRect = ui->ScreenRectOf(*card);
    EXPECT_TRUE(Inside(cardRect, {{0, 0}, {1280, 720}}));
    std::vector<std::pair<std::string, cv::UIRect>> pieces;
    // Hidden pieces and the one named Accent are left out of both the card check and the overlap
    // check.
    for (cv::Transform* t : card->transform().children())
        if (t->gameObject()->activeSelf() && t->gameObject()->name != "Accent")
            pieces.push_back({t->gameObject()->name, ui->ScreenRectOf(*t->gameObject())});
    // Without this floor an empty or nearly empty list would pass the loops below with nothing
    // compared.
    ASSERT_GT(pieces.size(), 40u);
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_TRUE(Inside(pieces[i].second, cardRect)) << pieces[i].first;
        // Starting at i + 1 compares each pair once and never a piece with itself; 41 pieces make
        // 820 pairs.
        for (size_t j = i + 1; j < pieces.size(); ++j)
            EXPECT_TRUE(Apart(pieces[i].second, pieces[j].second)) << pieces[i].first << " and " << pieces[j].first;
    }
    // The way in sits apart from the menu card's other buttons.
    cv::GameObject* menuCard = Child(cv::GameObject::Find("Settings Panel"), "Card");
    // This Card hangs directly under the panel, the earlier one under Settings Screen. Child looks
    // at direct children only, which keeps the two apart.
    const cv::UIRect way = ui->ScreenRectOf(*Child(menuCard, "All Settings Button"));
    EXPECT_TRUE(Apart(way, ui->ScreenRectOf(*Child(menuCard, "Erase Button"))));
    EXPECT_TRUE(Apart(way, ui->ScreenRectOf(*Child(menuCard, "Close Button"))));
}

TEST_F(SettingsScreenTest, AKeyIsChangedByAClickAndThePressThatFollows) {
    shell::SettingsScreen& s = openScreen();
    // Slots run two to an action: 0 and 1 are the throttle's keys, 2 and 3 the brake's, so slot 3
    // is the brake's second key.
    auto label = [&](int slot) { return s.bindingTexts[static_cast<size_t>(slot)]->text; };
    EXPECT_EQ(label(0), "UP");
    EXPECT_EQ(label(3), "S");

    // Throttle's first key becomes S: it leaves the brake, which keeps Down.
    auto face = [&](int slot) {
        return s.bindingTexts[static_cast<size_t>(slot)]->transform().parent()->gameObject()->GetComponent<cv::Image>()->color;
    };
    s.ListenForKey(0);
    EXPECT_EQ(label(0), "...");
    EXPECT_EQ(face(0), s.listeningColor) << "the slot waiting lights up";
    EXPECT_EQ(face(1), s.keyColor);
    tap(cv::Key::S);
    // Both slots are stored in one string, first key first. W stays second because only slot 0 was
    // listening.
    EXPECT_EQ(cv::Prefs::GetString(shell::KeyBindingKey("Throttle")), "S W");
    // An emptied slot is written as None, while its label shows a dash.
    EXPECT_EQ(cv::Prefs::GetString(shell::KeyBindingKey("Brake")), "DownArrow None");
    EXPECT_EQ(label(0), "S");
    EXPECT_EQ(face(0), s.keyColor);
    EXPECT_EQ(label(3), "-");
    EXPECT_EQ(cv::Input::Binding(cv::Action::Brake, 1), cv::Key::None) << "applied at once";
    EXPECT_FALSE(cv::Input::GetKey(cv::Key::S)) << "the press set the key; the game never saw it";

    // Escape keeps the old key and reaches nothing else (no leave prompt).
    s.ListenForKey(1);
    tap(cv::Key::Escape);
    EXPECT_EQ(label(1), "W");
    // The panel may not be found at all, so the lookup is tested before its state is read; absent
    // and hidden both pass.
    EXPECT_FALSE(cv::GameObject::Find("Exit Panel") && cv::GameObject::Find("Exit Panel")->activeInHierarchy());
    EXPECT_TRUE(s.gameObject()->activeInHierarchy());

    // Backspace empties the slot.
    s.ListenForKey(1);
    tap(cv::Key::Backspace);
    EXPECT_EQ(label(1), "-");
    EXPECT_EQ(cv::Prefs::GetString(shell::KeyBindingKey("Throttle")), "S None");

    // Closing while listening stops listening: the next key is the game's again.
    s.ListenForKey(4);
    s.Close();
    tick();
    EXPECT_FALSE(cv::Input::capturingKey());
    // Pressed and not tapped, so the key is still held when GetKey is asked a frame later.
    cv::Input::PressKey(cv::Key::K);
    tick();
    EXPECT_TRUE(cv::Input::GetKey(cv::Key::K));
}

TEST_F(SettingsScreenTest, TheScreenShowsWhatIsStoredWhenItOpens) {
    cv::Prefs::SetInt(shell::keys::kWindowMode, 2);
    cv::Prefs::SetString(shell::keys::kResolution, "1920x1080");
    cv::Prefs::SetInt(shell::keys::kFrameRateCap, 144);
    cv::Prefs::SetFloat(shell::keys::kMusicVolume, 0.35f);
    cv::Prefs::SetFloat(shell::keys::kPadDeadZone, 0.2f);
    shell::SettingsScreen& s = openScreen();
    EXPECT_EQ(s.resolutionText->text, "1920 x 1080");
    EXPECT_EQ(s.frameRateText->text, "144 FPS");
    EXPECT_EQ(s.musicText->text, "35%");
    EXPECT_FLOAT_EQ(s.musicSlider->value(), 0.35f);
    EXPECT_FLOAT_EQ(s.deadZoneSlider->value(), 0.2f);
    ASSERT_EQ(s.windowModeMarks.size(), 3u);
    EXPECT_FALSE(s.windowModeMarks[0]->activeSelf());
    // The stored window mode is the index of the mark that shows: 2 lights the third.
    EXPECT_TRUE(s.windowModeMarks[2]->activeSelf());
    // Stepping wraps round the list.
    s.NextFrameRateCap();
    s.NextFrameRateCap();
    EXPECT_EQ(s.frameRateText->text, "NO CAP");
    s.PreviousResolution();
    // A step writes the preference at once, in the form without spaces that the label spreads out.
    EXPECT_EQ(cv::Prefs::GetString(shell::keys::kResolution), "1600x900");
}

}  // namespace
