// The menu's level list on the shipped garage: which scene Play loads for
// the chosen level, the lock, and the records each level button shows.
#include "tests/shell/MenuFixture.h"

#include "platform/core/Scene.h"
#include "platform/media/Widgets.h"
#include "shell/SavedKeys.h"

using cv::Prefs;
using namespace shell;

// Both keys are written before openMenu, so the menu scene loads with the choice already stored.
// Each row loads the scene afresh and takes its own reference, since the previous menu goes with
// its scene.
TEST_F(MenuFixture, PlayLoadsTheChosenLevelOnlyOnceItIsUnlocked) {
    const struct { int unlocked, level, scene; } cases[] = {
        {0, 0, 2}, {0, 1, 2},  // locked: the city, never the locked level
        {1, 1, 3}, {1, 0, 2}, {4, 2, 2}, {1, 9, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("unlocked " + std::to_string(c.unlocked) + ", level " + std::to_string(c.level));
        Prefs::SetInt(keys::kCurrentLevelUnlocked, c.unlocked);
        Prefs::SetInt(keys::kCurrentLevelNumber, c.level);
        MainMenu& m = openMenu();
        // Row {1, 1} is unlocked and gives scene 3, while {0, 1} asks for the same level and falls
        // back to 2. Level 9 is past the end of the list and falls back as well.
        EXPECT_EQ(m.launchScene(), c.scene);
        // This guard also keeps level 9 from indexing past levelSetting.
        if (c.level < 5 && c.level > 0) {
            auto* button = m.levelSetting[c.level].panel->GetComponent<cv::Button>();
            EXPECT_TRUE(button->interactable) << "the stored choice is selectable";
        }
        if (c.level == 1 && c.unlocked == 0) {
            EXPECT_FALSE(m.levelSetting[2].panel->GetComponent<cv::Button>()->interactable) << "the others stay locked";
        }
    }
    Prefs::SetInt(keys::kCurrentLevelUnlocked, 1);
    MainMenu& m = openMenu();
    m.currentLevel(1);
    m.StartGame();
    // The cap of 400 frames is about 6.7 s, so a launch that stalls fails the check below instead
    // of hanging.
    for (int i = 0; i < 400 && cv::Scenes::ActiveIndex() == 1; ++i) tick();
    EXPECT_EQ(cv::Scenes::ActiveIndex(), 3);
}

TEST_F(MenuFixture, LevelButtonsShowTheirBestTimeAndStars) {
    Prefs::SetFloat(BestTimeKey(3), 43.29f);
    Prefs::SetInt(LevelStarsKey(3), 2);
    MainMenu& m = openMenu();
    // Entry 1 loads scene 3, and its records are stored under that scene index, not under its
    // place in the list.
    const LevelSetting& course = m.levelSetting[1];
    EXPECT_EQ(course.sceneIndex, 3);
    EXPECT_EQ(course.bestTime->text, "BEST  00:43.29");
    ASSERT_EQ(course.stars.size(), 3u);
    // Two stored stars light indices 0 and 1; index 2 stays white at a quarter alpha.
    EXPECT_EQ(course.stars[0]->color, cv::Color(1, 0.82f, 0.22f, 1));
    EXPECT_EQ(course.stars[1]->color, cv::Color(1, 0.82f, 0.22f, 1));
    EXPECT_EQ(course.stars[2]->color, cv::Color(1, 1, 1, 0.25f));
    EXPECT_EQ(m.levelSetting[0].bestTime->text, "BEST  --:--") << "free ride keeps no time";
}
