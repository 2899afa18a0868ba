// The settings beyond the menu's as the store keeps them: read back after a
// restart, every bad stored value replaced by its default on its own, applied
// to the window, the mixer, the keys and the stick, and restored to defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <variant>

#include "TestDirs.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/AudioSource.h"
#include "platform/media/DisplaySettings.h"
#include "platform/media/Input.h"
#include "platform/prefs/Prefs.h"
#include "shell/PlayerSettings.h"
#include "shell/SavedKeys.h"

namespace {

using shell::PlayerSettings;
namespace keys = shell::keys;

// Preferences, input, audio, display and stick tuning are reached through static calls, so a
// test's changes would outlive it. The fixture therefore gives each test its own store in a fresh
// directory and resets the shared state both before and after.
class PlayerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-settings");
        std::string why;
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs on
        // a store that failed to open. TearDown still runs.
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &why)) << why;
        cv::Input::ResetAll();
        cv::AudioListener::Reset();
        cv::DisplaySettings::Reset();
        cv::PlayerStickTuning() = {};
    }
    void TearDown() override {
        // The store is uninstalled first, so that none is left installed over the directory when
        // it is deleted below.
        cv::Prefs::Install(nullptr);
        cv::Input::ResetAll();
        cv::AudioListener::Reset();
        cv::DisplaySettings::Reset();
        cv::PlayerStickTuning() = {};
        std::filesystem::remove_all(dir);
    }
    // Closes the store and opens the file again, as the next run does.
    void restart() {
        // The flush must succeed before the store is let go, or the reopened file could lack the
        // latest values. A failed ASSERT returns from restart() alone: the calling test is marked
        // failed but carries on.
        ASSERT_TRUE(cv::Prefs::Current()->Flush(std::chrono::seconds(5)));
        // Dropping the store before opening the next means that later reads must come from the
        // file and not from values still held in memory.
        cv::Prefs::Install(nullptr);
        std::string why;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &why)) << why;
    }
    std::filesystem::path dir;
};

// The three volumes differ from one another, so a mix-up between them would show. They are also
// exact binary fractions, which lets the tests compare them with EXPECT_EQ.
PlayerSettings Changed() {
    PlayerSettings s;
    s.display = {cv::WindowMode::Borderless, {1920, 1080}, false, 144};
    s.masterVolume = 0.25f;
    s.musicVolume = 0.5f;
    s.effectsVolume = 0.75f;
    s.padDeadZone = 0.3f;
    s.steeringSensitivity = 1.6f;
    // Bindings are indexed by the action's enum value, with two key slots each. Key::None marks an
    // empty slot. Handbrake's default first key, Space, moves to the second slot here, so slot
    // order matters too. Brake is not touched and keeps its default.
    s.bindings[static_cast<size_t>(cv::Action::Throttle)] = {cv::Key::I, cv::Key::None};
    s.bindings[static_cast<size_t>(cv::Action::Handbrake)] = {cv::Key::LeftShift, cv::Key::Space};
    return s;
}

TEST_F(PlayerSettingsTest, EverySettingIsStoredAndReadBackAfterARestart) {
    EXPECT_EQ(shell::LoadSettings(), PlayerSettings{}) << "a fresh store reads as the defaults";
    shell::StoreSettings(Changed());
    restart();
    EXPECT_EQ(shell::LoadSettings(), Changed());
    // The raw text is checked as well, because a round trip alone would still pass if the writer
    // and the reader changed their format together. A size is width, "x", height; a binding is two
    // key names with a space between, and an empty slot is written as None.
    auto* store = cv::Prefs::Current();
    EXPECT_EQ(store->GetString(keys::kResolution), "1920x1080");
    EXPECT_EQ(store->GetString(shell::KeyBindingKey("Throttle")), "I None");
    EXPECT_EQ(store->GetString(shell::KeyBindingKey("Handbrake")), "LeftShift Space");
}

// One stored value at a time; each row names what it spoils and how the
// loaded settings show it (always the default, while a good value stored
// beside it stands).
TEST_F(PlayerSettingsTest, AStoredValueThatIsBadReadsAsItsDefaultAndTheOthersStand) {
    using Value = std::variant<int, float, std::string>;
    // The lambdas in the table capture this by reference, so it has to be declared before them and
    // outlive them.
    const PlayerSettings def;
    // The type held in the variant is part of the case: it decides which setter writes the value,
    // so a row can store text under a key that is read as a number, or the other way round.
    const struct Case {
        const char* what;
        std::string key;
        Value stored;
        std::function<bool(const PlayerSettings&)> isDefault;
    } cases[] = {
        {"a window mode past the three", keys::kWindowMode, 3, [&](auto& s) { return s.display.windowMode == def.display.windowMode; }},
        {"a negative window mode", keys::kWindowMode, -1, [&](auto& s) { return s.display.windowMode == def.display.windowMode; }},
        {"a window mode as text", keys::kWindowMode, std::string("2"), [&](auto& s) { return s.display.windowMode == def.display.windowMode; }},
        {"a size not offered", keys::kResolution, std::string("1281x720"), [&](auto& s) { return s.display.resolution == def.display.resolution; }},
        {"a size that is not one", keys::kResolution, std::string("1920x"), [&](auto& s) { return s.display.resolution == def.display.resolution; }},
        {"a size with more after it", keys::kResolution, std::string("1920x1080x2"), [&](auto& s) { return s.display.resolution == def.display.resolution; }},
        {"a size as a number", keys::kResolution, 1920, [&](auto& s) { return s.display.resolution == def.display.resolution; }},
        {"vsync neither on nor off", keys::kVsync, 2, [&](auto& s) { return s.display.vsync == def.display.vsync; }},
        {"a frame-rate cap not offered", keys::kFrameRateCap, 59, [&](auto& s) { return s.display.frameRateCap == def.display.frameRateCap; }},
        {"a volume above full", keys::kMasterVolume, 1.5f, [&](auto& s) { return s.masterVolume == def.masterVolume; }},
        {"a volume below silence", keys::kMusicVolume, -0.1f, [&](auto& s) { return s.musicVolume == def.musicVolume; }},
        {"an endless volume", keys::kEffectsVolume, std::numeric_limits<float>::infinity(),
         [&](auto& s) { return s.effectsVolume == def.effectsVolume; }},
        {"a volume as text", keys::kEffectsVolume, std::string("0.5"), [&](auto& s) { return s.effectsVolume == def.effectsVolume; }},
        {"a dead zone over half the stick", keys::kPadDeadZone, 0.9f, [&](auto& s) { return s.padDeadZone == def.padDeadZone; }},
        {"a sensitivity of nothing (the menu's unset)", keys::kSensitivity, 0.0f,
         [&](auto& s) { return s.steeringSensitivity == def.steeringSensitivity; }},
        {"a key that does not exist", shell::KeyBindingKey("Brake"), std::string("Down Banana"),
         [&](auto& s) { return s.bindings[1] == def.bindings[1]; }},
        {"Escape, the back key", shell::KeyBindingKey("Brake"), std::string("Escape S"), [&](auto& s) { return s.bindings[1] == def.bindings[1]; }},
        {"one key where two belong", shell::KeyBindingKey("Brake"), std::string("S"), [&](auto& s) { return s.bindings[1] == def.bindings[1]; }},
        {"three keys", shell::KeyBindingKey("Brake"), std::string("S K L"), [&](auto& s) { return s.bindings[1] == def.bindings[1]; }},
        {"the same key twice", shell::KeyBindingKey("Brake"), std::string("K K"), [&](auto& s) { return s.bindings[1] == def.bindings[1]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an empty store filled with good values, so nothing spoilt by the
        // row before can carry over.
        cv::Prefs::DeleteAll();
        shell::StoreSettings(Changed());
        // The good value just stored is overwritten under the same key, through the setter for the
        // variant's type. For example, "2" goes in as text but 1920 as an integer.
        std::visit([&](auto&& v) {
            using T = std::decay_t<decltype(v)>;
            // The branches must be if constexpr: the lambda is instantiated for each type, and a
            // plain if would also have to compile SetInt with a std::string.
            if constexpr (std::is_same_v<T, int>) cv::Prefs::SetInt(c.key, v);
            else if constexpr (std::is_same_v<T, float>) cv::Prefs::SetFloat(c.key, v);
            else cv::Prefs::SetString(c.key, v);
        }, c.stored);
        // The bad value goes through the file too, so it is judged as the next run would find it.
        restart();
        const PlayerSettings loaded = shell::LoadSettings();
        EXPECT_TRUE(c.isDefault(loaded));
        // Everything else is as stored: put the default back where it was
        // spoilt and the rest must equal the changed settings.
        PlayerSettings expected = Changed();
        // With window mode 3 stored, for example, the expected settings have the default mode but
        // still 1920x1080, vsync off and a cap of 144. A new row for a key that is not in this
        // chain needs its own line here, or the comparison below expects the changed value.
        if (c.key == keys::kWindowMode) expected.display.windowMode = def.display.windowMode;
        if (c.key == keys::kResolution) expected.display.resolution = def.display.resolution;
        if (c.key == keys::kVsync) expected.display.vsync = def.display.vsync;
        if (c.key == keys::kFrameRateCap) expected.display.frameRateCap = def.display.frameRateCap;
        if (c.key == keys::kMasterVolume) expected.masterVolume = def.masterVolume;
        if (c.key == keys::kMusicVolume) expected.musicVolume = def.musicVolume;
        if (c.key == keys::kEffectsVolume) expected.effectsVolume = def.effectsVolume;
        if (c.key == keys::kPadDeadZone) expected.padDeadZone = def.padDeadZone;
        if (c.key == keys::kSensitivity) expected.steeringSensitivity = def.steeringSensitivity;
        // Index 1 is Brake. The pair falls back as a whole: "Escape S" must not load as an empty
        // slot beside S.
        if (c.key == shell::KeyBindingKey("Brake")) expected.bindings[1] = def.bindings[1];
        EXPECT_EQ(loaded, expected);
    }
}

// An integer is accepted where a float is expected, unlike the text "0.5" in the table above. Zero
// is a telling value because the default master volume is 1: a rejected value would read as 1.
TEST_F(PlayerSettingsTest, AVolumeWrittenAsAWholeNumberCounts) {
    cv::Prefs::SetInt(keys::kMasterVolume, 0);
    EXPECT_EQ(shell::LoadSettings().masterVolume, 0.0f);
}

// A clash between actions is handled more gently than a repeat within one pair, which resets that
// pair. Throttle comes first and keeps K. Brake loses only K: its first slot becomes None, and S
// stays in the second slot instead of moving up.
TEST_F(PlayerSettingsTest, AKeyTwoActionsClaimInTheStoreDrivesOnlyTheFirst) {
    cv::Prefs::SetString(shell::KeyBindingKey("Throttle"), "K W");
    cv::Prefs::SetString(shell::KeyBindingKey("Brake"), "K S");
    const PlayerSettings s = shell::LoadSettings();
    EXPECT_EQ(s.bindings[0], (std::array<cv::Key, 2>{cv::Key::K, cv::Key::W}));
    EXPECT_EQ(s.bindings[1], (std::array<cv::Key, 2>{cv::Key::None, cv::Key::S}));
}

TEST_F(PlayerSettingsTest, AppliedSettingsReachTheWindowTheMixerTheKeysAndTheStick) {
    std::vector<cv::DisplayMode> windowSaw;
    // The applier stands in for the window and records each mode it is handed, so the count shows
    // how often the window was really touched.
    cv::DisplaySettings::SetApplier([&](const cv::DisplayMode& m) { windowSaw.push_back(m); });
    shell::ApplySettings(Changed());
    ASSERT_EQ(windowSaw.size(), 1u);
    EXPECT_EQ(windowSaw[0], Changed().display);
    // The cap of 144 frames a second becomes a shortest frame time of 1/144 s, about 6.9 ms.
    EXPECT_EQ(cv::DisplaySettings::MinFrameSeconds(), 1.0 / 144);
    EXPECT_EQ(cv::AudioListener::masterVolume(), 0.25f);
    EXPECT_EQ(cv::AudioListener::musicVolume(), 0.5f);
    EXPECT_EQ(cv::AudioListener::effectsVolume(), 0.75f);
    EXPECT_EQ(cv::PlayerStickTuning().deadZone, 0.3f);
    EXPECT_EQ(cv::PlayerStickTuning().sensitivity, 1.6f);
    EXPECT_EQ(cv::Input::Binding(cv::Action::Throttle, 0), cv::Key::I);
    EXPECT_EQ(cv::Input::Binding(cv::Action::Throttle, 1), cv::Key::None);
    cv::Input::PressKey(cv::Key::W);
    cv::Input::PressKey(cv::Key::I);
    cv::Input::BeginFrame();
    EXPECT_TRUE(cv::Input::GetAction(cv::Action::Throttle)) << "I drives";
    cv::Input::ReleaseKey(cv::Key::I);
    cv::Input::BeginFrame();
    EXPECT_FALSE(cv::Input::GetAction(cv::Action::Throttle)) << "W no longer does";
    // The sound mix applies to what each source plays.
    cv::AudioSource music, horn;
    music.music = true;
    // A source's volume is the master times its group, chosen by the music flag: 0.25 * 0.5 =
    // 0.125 for the music and 0.25 * 0.75 = 0.1875 for the horn.
    EXPECT_FLOAT_EQ(music.mixVolume(), 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(horn.mixVolume(), 0.25f * 0.75f);
    // The same settings again leave the window alone (a slider's every step).
    shell::ApplySettings(Changed());
    EXPECT_EQ(windowSaw.size(), 1u);
    // The applier refers to the local windowSaw, so it is removed before that vector goes out of
    // scope.
    cv::DisplaySettings::SetApplier(nullptr);
}

TEST_F(PlayerSettingsTest, RestoringDefaultsForgetsTheStoredValuesAndAppliesTheDefaults) {
    // Storing and applying the changed settings first moves both the store and the live state away
    // from the defaults, so the checks below can tell that each was restored.
    shell::StoreSettings(Changed());
    shell::ApplySettings(Changed());
    cv::Prefs::SetInt(keys::kGameScore, 1234);
    EXPECT_EQ(shell::RestoreDefaultSettings(), PlayerSettings{});
    // The removal has to reach the file, not only the store in memory.
    restart();
    auto* store = cv::Prefs::Current();
    // The keys must be gone, not rewritten with default values.
    for (const char* k : {keys::kWindowMode, keys::kResolution, keys::kVsync, keys::kFrameRateCap, keys::kMasterVolume,
                          keys::kMusicVolume, keys::kEffectsVolume, keys::kPadDeadZone, keys::kSensitivity})
        EXPECT_FALSE(store->HasKey(k)) << k;
    EXPECT_FALSE(store->HasKey(shell::KeyBindingKey("Throttle")));
    EXPECT_EQ(store->GetInt(keys::kGameScore), 1234) << "progress is no setting";
    EXPECT_EQ(cv::DisplaySettings::current(), cv::DisplayMode{});
    EXPECT_EQ(cv::AudioListener::masterVolume(), 1.0f);
    EXPECT_EQ(cv::PlayerStickTuning().deadZone, PlayerSettings{}.padDeadZone);
    EXPECT_EQ(cv::Input::Binding(cv::Action::Throttle, 0), cv::Key::UpArrow);
    EXPECT_EQ(cv::Input::Binding(cv::Action::Handbrake, 0), cv::Key::Space);
}

}  // namespace
