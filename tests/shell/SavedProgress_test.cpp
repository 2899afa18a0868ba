// What the menu makes of the saved keys: an empty store, an erase and the
// way back through the start-up scene, and the stored colours.
#include "tests/shell/MenuFixture.h"

#include "platform/core/Application.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/media/AudioSource.h"
#include "platform/media/QualitySettings.h"
#include "shell/SavedKeys.h"
#include "shell/StartupFlow.h"
#include "promo/PolicyGDRP.h"

using cv::Prefs;
using namespace shell;

namespace {
// The first-run state, as the player and the store see it.
void expectFreshStart(MainMenu& m) {
    EXPECT_EQ(m.gameScore, 0);
    // The key itself must exist: a zero that was written, not just a zero that was read.
    EXPECT_TRUE(Prefs::HasKey(keys::kGameScore));
    EXPECT_EQ(Prefs::GetInt(keys::kGameScore), 0);
    EXPECT_EQ(Prefs::GetInt("BoughtVehicle0"), 1);
    EXPECT_TRUE(m.vehicleSetting[0].Bought);
    for (size_t i = 1; i < m.vehicleSetting.size(); ++i) EXPECT_FALSE(m.vehicleSetting[i].Bought) << i;
    EXPECT_EQ(m.currentVehicleNumber, 0);
    EXPECT_TRUE(m.vehicleSetting[0].vehicle->activeSelf());
    EXPECT_EQ(Prefs::GetInt(keys::kCurrentVehicle), 0);
    // The stored setting and the level in force are numbered differently: 4 in the store goes with
    // level 3 in QualitySettings.
    EXPECT_EQ(Prefs::GetInt(keys::kQualitySettings), 4);
    EXPECT_EQ(cv::QualitySettings::GetQualityLevel(), 3);
    EXPECT_FLOAT_EQ(Prefs::GetFloat(keys::kSensitivity), 1.0f);
    EXPECT_FLOAT_EQ(m.menuGUI.sensitivity->value(), 1.0f);
    EXPECT_EQ(Prefs::GetString(keys::kControlMode), "Buttons");
    EXPECT_TRUE(m.menuGUI.ButtonMode->isOn);
    EXPECT_FALSE(m.menuGUI.AccelMode->isOn);
    EXPECT_TRUE(m.menuGUI.audio->isOn);
    EXPECT_TRUE(m.menuGUI.music->isOn);
    EXPECT_TRUE(m.menuGUI.vibrateToggle->isOn);
    EXPECT_FLOAT_EQ(cv::AudioListener::volume(), 1.0f);
    EXPECT_FALSE(m.menuMusic->mute);
    EXPECT_EQ(m.currentLevelNumber, 0);
    EXPECT_EQ(Prefs::GetInt(keys::kCurrentLevelNumber), 0);
    EXPECT_FALSE(m.levelSetting[0].locked);
    for (size_t i = 1; i < m.levelSetting.size(); ++i) EXPECT_TRUE(m.levelSetting[i].locked) << i;
    EXPECT_EQ(m.vehicleSetting[0].ringMat->GetColor("_DiffuseColor"), kDefaultWheelColor);
    EXPECT_EQ(m.vehicleSetting[0].smokeMat->GetColor("_TintColor"), kDefaultSmokeColor);
}
}  // namespace

TEST_F(MenuFixture, AnEmptyStoreStartsWithTheFreeCarAndDefaultSettings) {
    MainMenu& m = openMenu();
    expectFreshStart(m);
    EXPECT_EQ(cv::Time::timeScale(), 1.0f);
    EXPECT_EQ(cv::Screen::sleepTimeout(), cv::Screen::kNeverSleep);
}

TEST_F(MenuFixture, EraseGoesThroughTheStartUpSceneBackToAFreshMenu) {
    // The seeded values differ from what expectFreshStart looks for, so that check cannot pass on
    // leftovers from before the erase.
    Prefs::SetInt(keys::kGameScore, 7000);
    Prefs::SetInt("BoughtVehicle2", 1);
    Prefs::SetInt(keys::kCurrentVehicle, 2);
    Prefs::SetString(keys::kControlMode, "Accel");
    Prefs::SetInt(keys::kQualitySettings, 2);
    Prefs::SetInt(keys::kAudioActive, 1);
    Prefs::SetColor("VehicleWheelsColor2", {0.1f, 0.3f, 0.95f, 1});
    Prefs::SetInt("npa", 1);
    Prefs::SetInt("IAS_ADSlot_0", 3);
    MainMenu& before = openMenu();
    EXPECT_EQ(before.gameScore, 7000);
    EXPECT_EQ(before.currentVehicleNumber, 2);
    // The rim material is kept apart from the menu, because `before` belongs to a scene that the
    // erase replaces, while the material is checked again under the new menu.
    auto ring2 = before.vehicleSetting[2].ringMat;
    EXPECT_EQ(ring2->GetColor("_DiffuseColor"), cv::Color(0.1f, 0.3f, 0.95f, 1));

    before.EraseSave();
    // This has to be checked before the next tick, since the start-up scene and the new menu write
    // keys of their own again.
    EXPECT_EQ(Prefs::Current()->size(), 0u) << "every key goes, the consent and promotion ones too";
    EXPECT_EQ(ring2->GetColor("_Color"), cv::Color(0.7f, 0.7f, 0.7f, 1)) << "greyed before the load takes effect";
    tick();
    EXPECT_EQ(cv::Scenes::ActiveIndex(), 0);
    // Two more frames give the start-up scene time to pass on to the menu, which it must not do
    // while the question is open.
    tick(2);
    // The consent answer went with everything else: the question is asked again.
    ASSERT_EQ(cv::Scenes::ActiveIndex(), 0);
    ASSERT_TRUE(promo::PolicyGDRP::Instance);
    EXPECT_TRUE(promo::PolicyGDRP::Instance->asking());
    // The game's time stands still while the question is open, yet ticks still run and the answer
    // is still taken.
    EXPECT_EQ(cv::Time::timeScale(), 0.0f);
    promo::PolicyGDRP::Instance->OnUserClickAccept();
    tick(2);
    ASSERT_EQ(cv::Scenes::ActiveIndex(), 1) << "the answered start-up scene passes on to the menu";
    EXPECT_EQ(Prefs::GetInt(keys::kBool), 1);
    // The menu is fetched anew, because the scene load made another one and the earlier reference
    // must not be used.
    ASSERT_TRUE(MainMenu::MainMenuInstance);
    expectFreshStart(*MainMenu::MainMenuInstance);
    EXPECT_EQ(ring2->GetColor("_Color"), kDefaultWheelColor) << "the shared rim material is white again";
}

TEST_F(MenuFixture, StartUpWaitsWhileTheConsentSideHasTakenOver) {
    int asked = 0;
    FakeCollaborators consent;
    // The consent side takes over on the first question only: the counter is 1 then, and 2 after
    // the reload, which gives false.
    consent.consentTakesOver = [&] { return ++asked == 1; };
    engine->LoadSceneNow(0);
    consent.Seat();  // over the scene's own consent component, before the flow asks
    tick(3);
    EXPECT_EQ(cv::Scenes::ActiveIndex(), 0);
    engine->LoadScene(0);  // loaded again in the same run: asked again, passes on this time
    tick(3);
    // Exactly two over six ticks: the flow asks once for each load of the scene, not once a frame.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(cv::Scenes::ActiveIndex(), 1);
}

TEST_F(MenuFixture, AbsentOrUnreadableColoursGiveTheDefaults) {
    const std::string threeFloats = "AAAAgD8AAAAAAAAAAA==";  // a tag and three floats: 13 bytes
    // SetString puts malformed text under a key that normally holds an encoded colour. Vehicle 1
    // gets text of the wrong length, vehicle 2 smoke text that does not decode.
    Prefs::SetString("VehicleWheelsColor1", threeFloats);
    Prefs::SetString("VehicleSmokeColor1", threeFloats);
    // This one is stored properly, yet a fully clear colour counts as no choice, so vehicle 2 is
    // expected to show the default rims.
    Prefs::SetColor("VehicleWheelsColor2", cv::Color::Clear());
    Prefs::SetString("VehicleSmokeColor2", "not base64 at all");
    Prefs::SetColor("VehicleWheelsColor3", {0.2f, 0.9f, 0.1f, 1});
    Prefs::SetColor("VehicleSmokeColor3", {1.1f, 0, 0.5f, 0.2f});
    MainMenu& m = openMenu();
    const struct { int vehicle; cv::Color rim, smoke; } cases[] = {
        {0, kDefaultWheelColor, kDefaultSmokeColor},  // never stored
        {1, kDefaultWheelColor, kDefaultSmokeColor},
        {2, kDefaultWheelColor, kDefaultSmokeColor},
        {3, {0.2f, 0.9f, 0.1f, 1}, {1.1f, 0, 0.5f, 0.2f}},  // out of 0..1 stays as stored
    };
    for (auto& c : cases) {
        const VehicleSetting& v = m.vehicleSetting[c.vehicle];
        EXPECT_EQ(v.ringMat->GetColor("_DiffuseColor"), c.rim) << c.vehicle;
        EXPECT_EQ(v.ringMat->GetColor("_Color"), c.rim) << c.vehicle << ": the palette's property shows it too";
        EXPECT_EQ(v.smokeMat->GetColor("_TintColor"), c.smoke) << c.vehicle;
    }
    EXPECT_EQ(Prefs::GetString("VehicleWheelsColor1"), threeFloats) << "reading leaves the stored text alone";
}

// Saved values are found by these exact names, so a change of spelling would lose touch with what
// is already stored. The two-digit indices show that nothing is padded or cut.
TEST_F(MenuFixture, KeyFamiliesUseThePlainDecimalIndex) {
    EXPECT_EQ(BoughtVehicleKey(0), "BoughtVehicle0");
    EXPECT_EQ(BoughtVehicleKey(12), "BoughtVehicle12");
    EXPECT_EQ(VehicleWheelsColorKey(10), "VehicleWheelsColor10");
    EXPECT_EQ(VehicleSmokeColorKey(3), "VehicleSmokeColor3");
    EXPECT_EQ(BestTimeKey(2), "BestTime2");
}

TEST_F(MenuFixture, AStoredVehicleOutsideTheGarageFallsBackToTheFreeOne) {
    // Index 40 lies past the end of the garage, so using it unchecked would read outside
    // vehicleSetting.
    Prefs::SetInt(keys::kCurrentVehicle, 40);
    MainMenu& m = openMenu();
    EXPECT_EQ(m.currentVehicleNumber, 0);
    tick();
    // The store is corrected as well as the menu, so the bad index does not come back on the next
    // run.
    EXPECT_EQ(Prefs::GetInt(keys::kCurrentVehicle), 0);
    EXPECT_TRUE(m.vehicleSetting[0].vehicle->activeSelf());
}
