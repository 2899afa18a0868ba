// The menu on the shipped garage: panels, the exit dialog, settings, the
// launch, and the showroom's paging, buying and colours.
#include "tests/shell/MenuFixture.h"

#include "platform/core/Log.h"
#include "platform/kit/MobileControls.h"
#include "platform/core/Scene.h"
#include "platform/media/Input.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/UIModule.h"
#include "shell/NumberText.h"
#include "platform/media/UrlOpener.h"
#include "shell/SavedKeys.h"

using cv::Prefs;
using namespace shell;

TEST_F(MenuFixture, EscapeTogglesTheExitDialogOnEveryPanel) {
    MainMenu& m = openMenu();
    for (int panel : {0, 1, 2, 3}) {
        m.CurrentPanel(panel);
        // Settings are switched on through their own call as well, so Escape is also tried with
        // them open.
        if (panel == 3) m.SettingActive(true);
        // Four taps end with the dialog hidden, which is the state the next panel's first tap
        // starts from.
        for (bool shown : {true, false, true, false}) {
            cv::Input::TapKey(cv::Key::Escape);
            tick();
            EXPECT_EQ(m.ExitPanel->activeSelf(), shown) << "panel " << panel;
        }
    }
}

TEST_F(MenuFixture, PurchasesNeverLeaveTheBalanceAtZero) {
    // A purchase that would leave 0 leaves 1 instead: 100 - 100 gives 1, the same as 101 - 100,
    // while 102 - 100 gives the plain 2. At 99 the car costs too much and the balance is
    // untouched.
    const struct { int balance, price; bool bought; int after; } cases[] = {
        {100, 100, true, 1}, {101, 100, true, 1}, {102, 100, true, 2}, {99, 100, false, 99}};
    for (auto& c : cases) {
        SCOPED_TRACE("balance " + std::to_string(c.balance));
        // The row before may have stored BoughtVehicle1 and a selected car. Left in place, they
        // would make car 1 owned before this row tries to buy it.
        Prefs::DeleteAll();
        Prefs::SetInt(keys::kGameScore, c.balance);
        MainMenu& m = openMenu();
        // The price is set on the live menu after loading, so the sums don't depend on what the
        // shipped car costs.
        m.vehicleSetting[1].price = c.price;
        m.CurrentPanel(1);
        m.NextVehicle();
        m.BuyVehicle();
        // The price label is read after a frame has run, so that the menu has had its chance to
        // refresh it.
        tick();
        EXPECT_EQ(m.gameScore, c.after);
        EXPECT_EQ(Prefs::GetInt(keys::kGameScore), c.after);
        EXPECT_EQ(Prefs::GetInt("BoughtVehicle1"), c.bought ? 1 : 0);
        // GetInt gives 0 for a missing key too, so the HasKey check is what shows that a refused
        // purchase writes no key at all.
        EXPECT_EQ(Prefs::HasKey("BoughtVehicle1"), c.bought);
        EXPECT_EQ(m.menuPanels.EnoughMoney->activeSelf(), !c.bought);
        EXPECT_EQ(m.menuGUI.VehiclePrice->text, c.bought ? "BOUGHT" : "COST: 100");
        EXPECT_EQ(Prefs::GetInt(keys::kCurrentVehicle), c.bought ? 1 : 0) << "an owned car is selected by being shown";
        EXPECT_EQ(m.menuGUI.customizeVehicle->activeSelf(), c.bought);
        EXPECT_EQ(m.menuGUI.buyNewVehicle->activeSelf(), !c.bought);
    }
}

TEST_F(MenuFixture, BuyingAnOwnedCarOnlyShowsTheMoneyPanel) {
    Prefs::SetInt(keys::kGameScore, 50000);
    MainMenu& m = openMenu();
    m.BuyVehicle();  // vehicle 0, always owned
    EXPECT_TRUE(m.menuPanels.EnoughMoney->activeSelf());
    // The balance must be exactly what it was: an owned car is not charged for a second time.
    EXPECT_EQ(Prefs::GetInt(keys::kGameScore), 50000);
}

TEST_F(MenuFixture, PagingWrapsBothWaysAndAPanelSwitchPutsTheSelectedCarBack) {
    MainMenu& m = openMenu();
    const int n = static_cast<int>(m.vehicleSetting.size());
    // Paging back from car 0 must land well away from car 1, or the wrap could not be told from a
    // step forward.
    ASSERT_GE(n, 6);
    m.CurrentPanel(1);
    m.PreviousVehicle();
    EXPECT_EQ(m.currentVehicleNumber, n - 1);
    // Exactly one car object may be active. With six cars, stepping back from 0 shows car 5 and
    // hides cars 0 to 4.
    for (int i = 0; i < n; ++i) EXPECT_EQ(m.vehicleSetting[i].vehicle->activeSelf(), i == n - 1) << i;
    tick();
    EXPECT_EQ(m.menuGUI.VehiclePrice->text, "COST: " + std::to_string(m.vehicleSetting[n - 1].price));
    EXPECT_EQ(Prefs::GetInt(keys::kCurrentVehicle), 0) << "browsing to an unowned car keeps the selection";
    m.NextVehicle();
    EXPECT_EQ(m.currentVehicleNumber, 0);
    m.NextVehicle();
    // Car 1 is on show but not owned, so the stored selection is still 0. Opening the panel again
    // goes back to that selection, not to the car last looked at.
    m.CurrentPanel(1);
    EXPECT_EQ(m.currentVehicleNumber, 0);
    EXPECT_TRUE(m.vehicleSetting[0].vehicle->activeSelf());
    EXPECT_FALSE(m.vehicleSetting[1].vehicle->activeSelf());
}

TEST_F(MenuFixture, SwatchesColourTheActiveTargetOnly) {
    MainMenu& m = openMenu();
    m.CurrentPanel(1);
    cv::GameObject* swatch = cv::GameObject::Find("Swatch Red");
    ASSERT_TRUE(swatch);
    // The swatch is given pure red here, so the exact colours expected below don't depend on the
    // scene's own palette.
    swatch->GetComponent<cv::Image>()->color = {1, 0, 0, 1};
    const auto& car = m.vehicleSetting[0];

    // Neither tab: nothing changes.
    m.OutCustomizeVehicle();
    // The swatch is a valid image, so the only thing that can hold the colour back is that no
    // target is active. Both the keys and the materials are checked, because either could change
    // without the other.
    m.ActiveCurrentColor("Swatch Red");
    EXPECT_FALSE(Prefs::HasKey("VehicleWheelsColor0"));
    EXPECT_FALSE(Prefs::HasKey("VehicleSmokeColor0"));
    EXPECT_EQ(car.ringMat->GetColor("_Color"), kDefaultWheelColor);
    EXPECT_EQ(car.smokeMat->GetColor("_TintColor"), kDefaultSmokeColor);

    // Smoke: alpha 0.2, in the exact stored form.
    m.ActiveSmokeColor("Smoke Marker");
    m.ActiveCurrentColor("Swatch Red");
    // The raw text is compared, not just the colour read back. If writing and reading changed
    // together a round trip would still pass, yet colours saved by earlier runs would no longer
    // load.
    EXPECT_EQ(Prefs::GetString("VehicleSmokeColor0"), "AAAAgD8AAAAAAAAAAM3MTD4=");
    EXPECT_EQ(car.smokeMat->GetColor("_TintColor"), cv::Color(1, 0, 0, 0.2f));
    // The rim key is still absent, so the smoke tab has not written to the other target.
    EXPECT_FALSE(Prefs::HasKey("VehicleWheelsColor0"));
    tick();
    EXPECT_TRUE(car.wheelSmokes->activeSelf()) << "the smoke shows while its colour is picked";

    // Rims.
    m.ActiveWheelColor("Rims Marker");
    // Picking the rims takes the smoke marker down, as the two tabs exclude each other. If both
    // stayed active, one swatch would colour both parts.
    EXPECT_FALSE(m.menuGUI.smokeColor->gameObject()->activeSelf());
    m.ActiveCurrentColor("Swatch Red");
    // Rims keep the swatch's full alpha of 1, unlike the smoke, which had its alpha brought down
    // to 0.2.
    EXPECT_EQ(Prefs::GetColor("VehicleWheelsColor0"), cv::Color(1, 0, 0, 1));
    EXPECT_EQ(car.ringMat->GetColor("_Color"), cv::Color(1, 0, 0, 1));
    tick();
    EXPECT_FALSE(car.wheelSmokes->activeSelf());

    // A name that isn't an image is logged and skipped.
    cv::LogCapture log;
    // The capture has to exist before this call, or the message would be gone by the time it is
    // looked for.
    m.ActiveCurrentColor("Swatch Nowhere");
    EXPECT_TRUE(log.contains("No image named 'Swatch Nowhere'"));
}

TEST_F(MenuFixture, RandomColoursAreStoredAsTheMaterialsShowThem) {
    MainMenu& m = openMenu();
    m.RandomColor();
    EXPECT_TRUE(m.randomColorActive);
    const auto& car = m.vehicleSetting[0];
    // The colours are read from the materials first and compared with the stored ones below, so
    // the test needs no fixed random seed.
    const cv::Color rim = car.ringMat->GetColor("_Color"), smoke = car.smokeMat->GetColor("_TintColor");
    EXPECT_EQ(rim.a, 1.0f);
    EXPECT_FLOAT_EQ(smoke.a, 0.2f);
    for (float c : {rim.r, rim.g, rim.b, smoke.r, smoke.g, smoke.b}) {
        EXPECT_GE(c, 0.0f);
        // The range admits channels slightly above 1. A value such as 1.05 would have to be stored
        // unclamped, or the car would come back in a different colour from the one shown.
        EXPECT_LE(c, 1.1f);
    }
    EXPECT_EQ(Prefs::GetColor("VehicleWheelsColor0"), rim);
    EXPECT_EQ(Prefs::GetColor("VehicleSmokeColor0"), smoke);
    m.ActiveWheelColor("Rims Marker");
    // Choosing a tab by hand ends the random state.
    EXPECT_FALSE(m.randomColorActive);
}

TEST_F(MenuFixture, ControlTogglesWriteTheTwoKeys) {
    MainMenu& m = openMenu();
    // The rows run in order on one menu, and each expects what the row before left. Turning
    // Buttons off after Accel was turned on leaves the mode at "Accel" but sets steering to 0. So
    // the steering key is written whether the toggle goes on or off, the mode key changes on the
    // "on" calls of Accel and Buttons, and Steering leaves the mode alone.
    const struct { const char* op; bool on; const char* mode; int steering; } cases[] = {
        {"ControlModeAccel", true, "Accel", 1},   {"ControlModeButtons", false, "Accel", 0},
        {"ControlModeButtons", true, "Buttons", 0}, {"ControlModeAccel", false, "Buttons", 1},
        {"ControlModeSteering", true, "Buttons", 2}, {"ControlModeSteering", false, "Buttons", 2},
    };
    for (auto& c : cases) {
        // The operation is looked up by name, so a renamed or unregistered one stops the test here
        // and the later rows don't run on stale state.
        ASSERT_TRUE(cv::CallOperation(m, c.op, c.on));
        EXPECT_EQ(Prefs::GetString(keys::kControlMode), c.mode) << c.op << " " << c.on;
        EXPECT_EQ(Prefs::GetInt(keys::kSteeringControl), c.steering) << c.op << " " << c.on;
    }
    // The mode still reads "Buttons" while steering is 2, and the toggles follow steering.
    EXPECT_TRUE(m.menuGUI.SteeringMode->isOn);
    EXPECT_FALSE(m.menuGUI.ButtonMode->isOn);
}

// The toggles show the scheme the city will use, and act as one choice: a
// tap on the chosen one keeps it chosen.
TEST_F(MenuFixture, TheControlTogglesAreOneChoiceAndShowTheSchemeInUse) {
    // A steering of -1 stands for a key that is absent. Once the steering key exists it wins over
    // the mode: {"Accel", 0} shows index 0, while {"Accel", -1} has to go by the mode and shows
    // index 1.
    const struct { const char* mode; int steering; int shown; } cases[] = {
        {"", -1, 0},          // first run: buttons
        {"Accel", -1, 1},     // the menu's mode, before any scheme is stored
        {"Buttons", 1, 1},    // tilt chosen on the pause panel
        {"Accel", 0, 0},
        {"Buttons", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.steering));
        Prefs::SetString(keys::kControlMode, c.mode);
        // The taps at the end of the previous row stored a scheme, so the key has to be removed,
        // not merely left unset.
        if (c.steering < 0) Prefs::DeleteKey(keys::kSteeringControl);
        else Prefs::SetInt(keys::kSteeringControl, c.steering);
        MainMenu& m = openMenu();
        // The array order matches the stored steering values: 0 for buttons, 1 for tilt, 2 for the
        // wheel. That lets one index serve for both the toggle and the key.
        cv::Toggle* t[] = {m.menuGUI.ButtonMode.get(), m.menuGUI.AccelMode.get(), m.menuGUI.SteeringMode.get()};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k]->isOn, k == c.shown) << k;
        EXPECT_EQ(Prefs::HasKey(keys::kSteeringControl), c.steering >= 0) << "showing writes nothing";

        // A tap on the chosen one: still chosen, nothing called.
        t[c.shown]->Flip();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k]->isOn, k == c.shown) << k;
        // A write here would turn a scheme that was merely shown into one the player had chosen.
        EXPECT_EQ(Prefs::HasKey(keys::kSteeringControl), c.steering >= 0);
        // A tap on another moves the choice.
        const int next = (c.shown + 1) % 3;
        // Flipping another toggle has to turn the old one off and store the new index. The step
        // wraps, so with 2 chosen the next one is (2 + 1) % 3 = 0.
        t[next]->Flip();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k]->isOn, k == next) << k;
        EXPECT_EQ(Prefs::GetInt(keys::kSteeringControl), next);
    }
}

TEST_F(MenuFixture, TheGraphicsLevelInUseIsMarked) {
    // Returns the quality of the single marked button, or minus the number of marks otherwise. No
    // mark gives 0 and two marks give -2, so neither can be taken for one of the levels expected
    // below.
    auto marked = [](MainMenu& m) {
        int quality = -1, count = 0;
        for (const auto& c : m.qualityChoices)
            if (c.mark && c.mark->activeSelf()) quality = c.quality, ++count;
        return count == 1 ? quality : -count;
    };
    MainMenu& m = openMenu();
    ASSERT_EQ(m.qualityChoices.size(), 4u);
    EXPECT_EQ(marked(m), 4) << "the first run's level";
    // Together with the first run's 4, these are the levels of all four buttons.
    for (int q : {1, 6, 3}) {
        m.QualitySetting(q);
        EXPECT_EQ(marked(m), q);
    }
    Prefs::SetInt(keys::kQualitySettings, 2);  // a level no button offers
    // The scene is loaded again so that the stored 2 is read at start-up; QualitySetting is not
    // involved in this case.
    MainMenu& again = openMenu();
    EXPECT_EQ(marked(again), 0) << "none marked";
}

// The colour tab stays chosen while paging, so a swatch colours the next
// car at once; the balance reads in thousands.
TEST_F(MenuFixture, PagingKeepsTheColourTabAndTheBalanceIsGrouped) {
    // Stored before the menu opens, so car 1 counts as owned and can be coloured when it is paged
    // to.
    Prefs::SetInt("BoughtVehicle1", 1);
    MainMenu& m = openMenu();
    m.CurrentPanel(1);
    m.ActiveWheelColor("Rims Marker");
    m.NextVehicle();
    EXPECT_TRUE(m.menuGUI.wheelColor->gameObject()->activeSelf());
    m.ActiveCurrentColor("Swatch Red");
    // The number at the end of the key is the car's index, so this key shows that the colour went
    // to car 1 and not to the car on which the tab was picked.
    EXPECT_TRUE(Prefs::HasKey("VehicleWheelsColor1")) << "the swatch after paging colours the car shown";
    m.ActiveSmokeColor("Smoke Marker");
    m.PreviousVehicle();
    EXPECT_TRUE(m.menuGUI.smokeColor->gameObject()->activeSelf());
    m.ActiveCurrentColor("Swatch Red");
    EXPECT_TRUE(Prefs::HasKey("VehicleSmokeColor0"));

    for (auto [balance, text] : {std::pair{123456789, "123,456,789"}, std::pair{999, "999"}, std::pair{1000, "1,000"}}) {
        // The balance is set directly on the menu and the label follows on the next frame. The
        // three values cover two separators, none, and the first number that needs one.
        m.gameScore = balance;
        tick();
        EXPECT_EQ(m.menuGUI.GameScore->text, text);
    }
}

// An object by its path of names from a shown object down ("Card/Title").
cv::GameObject* FindPath(const std::string& path) {
    size_t slash = path.find('/');
    // The first name is looked up across the scene, the later ones among direct children. With no
    // slash, substr(0, npos) is the whole path and the loop is skipped.
    cv::GameObject* o = cv::GameObject::Find(path.substr(0, slash));
    while (o && slash != std::string::npos) {
        const size_t next = path.find('/', slash + 1);
        // In "Card/Title/Icon" the slashes are at 4 and 10, so the name is 10 - 4 - 1 = 5
        // characters from position 5: "Title". The last name runs to the end of the string.
        const std::string name = path.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        cv::GameObject* child = nullptr;
        // The first child of that name wins. If there is none, o becomes null, the loop ends and
        // the caller gets null.
        for (cv::Transform* t : o->transform().children())
            if (!child && t->gameObject()->name == name) child = t->gameObject();
        o = child;
        slash = next;
    }
    return o;
}

// The shipped garage keeps its pieces apart: every swatch inside the
// colours card, the card clear of the top bar and the paging arrow, and a
// locked level's label clear of the level's name.
TEST_F(MenuFixture, TheGarageLayoutKeepsItsPiecesApart) {
    // Written before the menu opens, so the locks checked further down are on show.
    Prefs::SetInt("CurrentLevelUnlocked", 0);
    MainMenu& m = openMenu();
    m.CurrentPanel(1);
    auto* ui = engine->GetModule<cv::UIModule>();
    // Rebuilds the layout before measuring, as a panel switch may have moved things since the last
    // frame. A missing object records a failure and yields an empty rectangle, so the remaining
    // checks still run.
    auto rectOf = [&](const char* path) {
        cv::GameObject* o = FindPath(path);
        EXPECT_TRUE(o) << path;
        ui->Rebuild();
        return o ? ui->ScreenRectOf(*o) : cv::UIRect{};
    };
    auto inside = [](const cv::UIRect& a, const cv::UIRect& b) {
        return a.min.x >= b.min.x && a.min.y >= b.min.y && a.max.x <= b.max.x && a.max.y <= b.max.y;
    };
    // Being clear on one axis is enough, and touching edges count as clear: spans 0 to 10 and 10
    // to 20 don't overlap.
    auto apart = [](const cv::UIRect& a, const cv::UIRect& b) {
        return a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
    };
    const cv::UIRect card = rectOf("Vehicle Panel/Customize");
    // A card without width would make the checks against it say nothing, so the test stops here.
    ASSERT_GT(card.size().x, 0);
    cv::GameObject* customize = FindPath("Vehicle Panel/Customize");
    int swatches = 0;
    for (cv::Transform* t : customize->transform().children()) {
        const std::string& n = t->gameObject()->name;
        // Searching backwards from position 0 can match at the very start only, so this is a test
        // for the prefix "Swatch". Headings and other children of the card are passed over.
        if (n.rfind("Swatch", 0) != 0 && n != "Random Colour" && n != "Rims Tab" && n != "Smoke Tab") continue;
        ++swatches;
        // No rebuild is needed here: measuring the card above did it, and nothing has changed
        // since.
        EXPECT_TRUE(inside(ui->ScreenRectOf(*t->gameObject()), card)) << n;
    }
    // Without a minimum, renamed children would all be skipped and the loop would pass having
    // checked nothing. The count takes in the tabs and the random button too.
    EXPECT_GE(swatches, 17);
    EXPECT_TRUE(apart(card, rectOf("Top Bar")));
    EXPECT_TRUE(apart(card, rectOf("Vehicle Panel/Next Vehicle")));
    EXPECT_TRUE(inside(rectOf("Top Bar/Coins/Balance"), rectOf("Top Bar/Coins")));
    EXPECT_TRUE(apart(rectOf("Top Bar/Coins/Balance"), rectOf("Top Bar/Coins/Coins Label")));

    // The paths below start at "Level Panel", and the search for the first name needs that panel
    // to be shown.
    m.CurrentPanel(2);
    for (const char* level : {"Level 2", "Level 5"}) {
        SCOPED_TRACE(level);
        const std::string base = std::string("Level Panel/") + level;
        // The lock's path is checked before use, because FindPath gives null for a missing object.
        // An inactive lock would make the overlap checks pointless.
        ASSERT_TRUE(FindPath(base + "/Lock") && FindPath(base + "/Lock")->activeInHierarchy());
        const cv::UIRect locked = rectOf((base + "/Lock/Band/Locked").c_str());
        EXPECT_TRUE(apart(locked, rectOf((base + "/Name").c_str())));
        EXPECT_TRUE(apart(locked, rectOf((base + "/Place").c_str())));
    }
}

TEST(NumberText, GroupsThousands) {
    // The smallest long long is written as a subtraction because 9223372036854775808 does not fit
    // the type before the minus is applied. It also has no positive counterpart, so plain negation
    // would overflow while grouping it.
    const struct { long long value; const char* text; } cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"},
        {-1234, "-1,234"}, {2147483647, "2,147,483,647"}, {-9223372036854775807LL - 1, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::GroupedNumber(c.value), c.text) << c.value;
}

TEST_F(MenuFixture, StoredSettingsComeBackAsTheyWere) {
    Prefs::SetInt(keys::kQualitySettings, 2);
    Prefs::SetInt(keys::kSteeringControl, 2);
    Prefs::SetInt(keys::kAudioActive, 1);
    Prefs::SetInt(keys::kMusicActive, 1);
    Prefs::SetFloat(keys::kSensitivity, 1.6f);
    Prefs::SetInt(keys::kCurrentLevelNumber, 7);
    MainMenu& m = openMenu();
    // The stored quality is one above the engine's level in this case: 2 comes back as level 1.
    EXPECT_EQ(cv::QualitySettings::GetQualityLevel(), 1);
    EXPECT_EQ(Prefs::GetInt(keys::kSteeringControl), 2) << "showing the toggles writes nothing back";
    EXPECT_TRUE(m.menuGUI.SteeringMode->isOn);
    // The audio keys are inverted: a stored 1 means silent. The toggle is therefore off and the
    // volume 0, and switching it on below stores 0.
    EXPECT_FALSE(m.menuGUI.audio->isOn);
    EXPECT_FLOAT_EQ(cv::AudioListener::volume(), 0.0f);
    EXPECT_TRUE(m.menuMusic->mute);
    EXPECT_FLOAT_EQ(m.menuGUI.sensitivity->value(), 1.6f);
    EXPECT_EQ(m.currentLevelNumber, 7) << "a level outside the list is remembered, not applied";
    m.currentLevel(9);
    // Level 9 is outside the list, so the call leaves the stored 7 as it was.
    EXPECT_EQ(Prefs::GetInt(keys::kCurrentLevelNumber), 7);
    m.menuGUI.audio->SetIsOn(true);
    EXPECT_EQ(Prefs::GetInt(keys::kAudioActive), 0);
    EXPECT_FLOAT_EQ(cv::AudioListener::volume(), 1.0f);
    m.menuGUI.sensitivity->SetValue(0.5f);
    EXPECT_FLOAT_EQ(Prefs::GetFloat(keys::kSensitivity), 0.5f);
    EXPECT_FLOAT_EQ(cv::PlayerStickTuning().sensitivity, 0.5f) << "it steers at once";
    // The stick tuning is shared by the whole process, so it is reset here or 0.5 would carry over
    // into later tests.
    cv::PlayerStickTuning() = {};
}

TEST_F(MenuFixture, LaunchingTwiceStartsOneLoad) {
    MainMenu& m = openMenu();
    // Other parts of the menu (the promotions) may have tasks of their own.
    const size_t before = engine->runningTaskCount();
    m.StartGame();
    m.StartGame();
    m.Start_Game();
    EXPECT_TRUE(m.FadeBackGround->GetBool("FadeOut"));
    // Three launch calls add one task between them. Comparing with the count taken beforehand
    // keeps other tasks out of the sum.
    EXPECT_EQ(engine->runningTaskCount(), before + 1);
    // The loading panel comes up as the fade (1.2 s) ends, not later.
    runFor(1.15f);
    // At 1.15 s the 1.2 s fade is still running. The next step reaches 1.25 s, where the panel is
    // up but loading has not begun; by 1.7 s the load exists.
    EXPECT_FALSE(m.menuGUI.loading->activeSelf());
    EXPECT_LT(m.FadeBackGround->currentValue(), 1.0f);
    runFor(0.1f);
    EXPECT_TRUE(m.menuGUI.loading->activeSelf());
    EXPECT_FLOAT_EQ(m.FadeBackGround->currentValue(), 1.0f);
    EXPECT_FALSE(m.sceneLoadingOperation);
    runFor(0.45f);
    ASSERT_TRUE(m.sceneLoadingOperation);
    const auto load = m.sceneLoadingOperation;
    // The scene index is tested before m is touched, because the menu goes away with its scene
    // once scene 2 is active. After the loop m must not be used.
    for (int i = 0; i < 600 && cv::Scenes::ActiveIndex() != 2; ++i) {
        EXPECT_EQ(m.sceneLoadingOperation, load) << "no second load";
        tick();
    }
    EXPECT_EQ(cv::Scenes::ActiveIndex(), 2);
    EXPECT_FALSE(MainMenu::MainMenuInstance);
}

TEST_F(MenuFixture, PlayWaitsForTheAdvertOnlyWhenTheAdSideHasOne) {
    MainMenu& m = openMenu();
    int shown = 0;
    // Held by pointer so that the test can end the ad side halfway through and go on without one.
    auto side = std::make_unique<FakeCollaborators>();
    side->interstitialLoaded = [] { return true; };
    // Counts the call and reports that an advert was shown; after the increment the comparison is
    // true.
    side->showLoadingAdvert = [&] { return ++shown > 0; };
    side->Seat();
    m.StartGame();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(m.startingGame) << "the advert panel starts the game when it is over";
    shell::StartGameOnLiveMenu();
    EXPECT_TRUE(m.startingGame);

    side.reset();
    engine->LoadSceneNow(1);
    tick();
    // Loading scene 1 again replaces the menu, so m no longer refers to a live object and the new
    // instance has to be fetched.
    MainMenu& again = *MainMenu::MainMenuInstance;
    again.StartGame();
    EXPECT_TRUE(again.startingGame) << "no ad manager: straight to the launch";
}

TEST_F(MenuFixture, PromotionResetsEverySevenSecondsAfterFiveOnlyWhenLinked) {
    openMenu();
    // The first reset falls due at 5 s, while no one is seated. It is dropped and not made up
    // later, so the count below starts with the one at 12 s.
    runFor(6);  // nothing linked: the calls are skipped
    int resets = 0;
    FakeCollaborators side;
    side.resetPromotions = [&] { ++resets; };
    side.Seat();
    // The total is now about 12.5 s, and the 7 s after it lead to 19.5 s, half a second past each
    // due time.
    runFor(6.5f);
    EXPECT_EQ(resets, 1);  // at 12 s
    runFor(7);
    EXPECT_EQ(resets, 2);  // at 19 s
}

TEST_F(MenuFixture, RateUsOpensTheStorePageAndOtherAddressesAreRefused) {
    MainMenu& m = openMenu();
    cv::Url::ClearOpened();
    m.RateUs();
    // The space, & and = have to be escaped as %20, %26 and %3D. Left raw, the & would end the id
    // and start a second query parameter.
    m.BundleIDString = "com.example.odd id&x=1";
    m.RateUs();
    ASSERT_EQ(cv::Url::opened().size(), 2u);
    EXPECT_EQ(cv::Url::opened()[0], "https://play.google.com/store/apps/details?id=com.corvadine.game");
    EXPECT_EQ(cv::Url::opened()[1], "https://play.google.com/store/apps/details?id=com.example.odd%20id%26x%3D1");

    // The scheme is matched without regard to case and the address is passed on as written.
    // Addresses with no host are refused, and so are those with a space or line break in them.
    const struct { const char* address; bool opened; } cases[] = {
        {"https://example.com/page?a=1", true}, {"HTTP://EXAMPLE.COM", true},  {"http://", false},
        {"https:///path", false},               {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"market://details?id=x", false},       {"https://a.com/ x", false},   {"https://a.com/\n; rm -rf /", false},
        {"ftp://example.com", false},           {"", false},
    };
    cv::Url::ClearOpened();
    cv::LogCapture log;
    for (auto& c : cases) {
        cv::GameObject* go = engine->CreateObject("Link");
        ASSERT_TRUE(cv::CallOperation(*go->AddComponentByName("OpenURL"), "OpenTab", c.address));
        // Refused addresses leave the last opened one in place. As no two rows are alike,
        // comparing with the last entry tells whether this row's address was opened.
        EXPECT_EQ(!cv::Url::opened().empty() && cv::Url::opened().back() == c.address, c.opened) << c.address;
    }
    EXPECT_TRUE(log.contains("only http and https addresses are opened"));
}
