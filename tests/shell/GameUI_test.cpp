// The level HUD on a small HUD of its own, in a scene of its own: the
// countdown, the clocks and warnings, the drift meter's steps, pause and the
// way out, the sound toggles and the finish with its stored records.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "HeadlessGame.h"
#include "TestDirs.h"
#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/media/Input.h"
#include "platform/prefs/Prefs.h"
#include "shell/FormatSecondsScript.h"
#include "shell/GameUI.h"
#include "shell/SavedKeys.h"

using namespace cv;
using shell::GamePlay;
using shell::GameUI;
namespace keys = shell::keys;

namespace {

// Differs from the level number 1 set in buildHud, so a test can tell records kept by scene index
// from the unlock, which goes by level number.
constexpr int kLevelScene = 7;
constexpr float kDt = 1.0f / 60.0f;

// Returns the component rather than its object, so panel fields can be filled directly; the object
// is reached through gameObject().
template <class T>
T* widget(const char* name, Transform* parent) {
    GameObject* go = Engine::Get().CreateObject(name, parent);
    return go->AddComponent<T>();
}
GameObject* group(const char* name, Transform* parent = nullptr) { return Engine::Get().CreateObject(name, parent); }

// The HUD a timed level would have, made the way a level file makes it.
void buildHud() {
    GameObject* canvas = group("HUD");
    canvas->AddComponent<Canvas>();
    Transform* root = &canvas->transform();
    auto* hud = canvas->AddComponent<GameUI>();
    shell::GamePanels& p = hud->panels;

    GameObject* start = group("Start", root);
    p.gameStart.root = start;
    p.gameStart.startTimeUI = widget<Text>("Countdown", &start->transform());
    p.gameStart.startTimeUI->fontSize = 80;
    p.gameStart.startTimeUI->gameObject()->AddComponent<AudioSource>();
    p.gameStart.loading = group("Loading", &start->transform());
    // Starts hidden so the restart test can see the moment it is turned on.
    p.gameStart.loading->SetActive(false);
    p.gameStart.loadingBar = widget<Image>("Bar", &p.gameStart.loading->transform());
    p.gameStart.loadingBar->fillAmount = 0;
    p.gameStart.FadeBackGround = widget<Animator>("Fade", &start->transform());

    GameObject* play = group("Play", root);
    p.gamePlay.root = play;
    p.gamePlay.wrongWay = widget<Image>("Wrong Way", &play->transform());
    p.gamePlay.wrongWay->gameObject()->SetActive(false);
    p.gamePlay.driftWheel = widget<Image>("Drift Wheel", &play->transform());
    p.gamePlay.driftWheel->fillAmount = 0;
    p.gamePlay.brakeWarning = widget<Image>("Brake", &play->transform());
    p.gamePlay.bestTime = widget<Text>("Best", &play->transform());
    // The placeholder has to survive creation when no best time is stored; a test compares this
    // exact text.
    p.gamePlay.bestTime->text = "Best: --:--.--";
    p.gamePlay.driftCoins = widget<Text>("Coins", &play->transform());
    p.gamePlay.driftText = widget<Text>("Drift", &play->transform());
    p.gamePlay.driftXText = widget<Text>("Multiplier", &play->transform());
    // The animator's play count is how the drift test sees the multiplier pop.
    p.gamePlay.driftXText->gameObject()->AddComponent<Animator>()->states.push_back({"Pop", "", "scale", 1.5f, 1, 0.3f});
    p.gamePlay.driftXText->gameObject()->SetActive(false);
    p.gamePlay.penaltyText = widget<Text>("Penalty", &play->transform());
    p.gamePlay.currentTime = widget<Text>("Clock", &play->transform());

    GameObject* pause = group("Pause", root);
    p.gamePuased.root = pause;
    p.gamePuased.audioToggle = widget<Toggle>("Sound", &pause->transform());
    p.gamePuased.musicToggle = widget<Toggle>("Music", &pause->transform());
    // Hidden at the start like the finish panel below, so a test that finds either one active
    // knows the HUD opened it.
    pause->SetActive(false);

    GameObject* finish = group("Finish", root);
    shell::GameFinish& f = p.gameFinish;
    f.root = finish;
    f.timeText = widget<Text>("Time", &finish->transform());
    f.penaltyText = widget<Text>("Penalty", &finish->transform());
    f.totalText = widget<Text>("Total", &finish->transform());
    f.bestTimeText = widget<Text>("Best", &finish->transform());
    f.driftCoinsText = widget<Text>("Coins", &finish->transform());
    f.newBest = group("New Best", &finish->transform());
    f.newBest->SetActive(false);
    // Limits for one, two and three stars, in seconds and falling. A total of 52 is within 70 and
    // 55 but not 45, so it earns two stars.
    f.starClass.starTimes = {70, 55, 45};
    for (int s = 0; s < 3; ++s) {
        // Stars and their time texts are added in step with starTimes, so index 2 of each list
        // belongs to the 45 second limit.
        f.starClass.stars.push_back(widget<Image>("Star", &finish->transform()));
        f.starClass.starTimeTexts.push_back(widget<Text>("Star Time", &finish->transform()));
    }
    finish->SetActive(false);

    hud->sounds.music = group("Music")->AddComponent<AudioSource>();
    hud->sounds.countDown = AudioClip::Tone(880, 0.2f);
    hud->sounds.countStart = AudioClip::Tone(1320, 0.5f);
    // Finishing level 1 is what makes the finish test expect 2 as the unlocked level.
    hud->levelNumber = 1;
}

class GameUITest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-hud");
        std::string err;
        // The store goes in before any scene is loaded, because the HUD reads its best time and
        // sound settings from it on creation.
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine = testgame::HeadlessGame();
        // The builder runs on each load of this scene, so every load gets a new HUD with untouched
        // fields.
        Scenes::Register(kLevelScene, "HudLevel", buildHud);
    }
    void TearDown() override {
        // Reverse order of SetUp: the engine and its objects go while the store is still
        // installed, and the store goes before its folder is deleted.
        engine.reset();
        Prefs::Install(nullptr);
        std::filesystem::remove_all(dir);
    }
    // Loads the level and runs its first frame.
    GameUI& open() {
        // A test may call this again to load the level afresh. References from an earlier call
        // belong to the old scene and must not be used after that.
        EXPECT_TRUE(engine->LoadSceneNow(kLevelScene));
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(GameUI::manage);
        tick();
        return *GameUI::manage;
    }
    // Past the countdown, with banking allowed.
    GameUI& started() {
        GameUI& hud = open();
        // START comes about four seconds after the load; the extra 0.05 is three frames of slack
        // for float sums.
        runFor(4.05f);
        EXPECT_TRUE(hud.gameStarted);
        EXPECT_TRUE(hud.canDrift);
        return hud;
    }
    // Both helpers step by the fixed kDt, so game time does not depend on how fast the machine
    // runs the test.
    void tick(int frames = 1) { engine->RunFrames(frames, kDt); }
    void runFor(float seconds) { engine->RunFor(seconds, kDt); }
    // Counts the one-shot sounds started on the countdown text's own source, so music does not add
    // to it.
    static int beeps(const GameUI& hud) {
        return hud.panels.gameStart.startTimeUI->GetComponent<AudioSource>()->oneShotsStarted();
    }
    static Text& countdown(const GameUI& hud) { return *hud.panels.gameStart.startTimeUI; }

    std::filesystem::path dir;
    std::unique_ptr<Engine> engine;
};

}  // namespace

TEST(FormatSeconds, MinutesSecondsAndCutOffHundredths) {
    // Hundredths are cut, not rounded: 0.999 gives 99. The float nearest 0.29 lies just below it
    // and must still give 29. Minutes run past 59 without hours, and negative or non-finite input
    // reads as zero.
    const struct { float seconds; const char* text; } cases[] = {
        {0, "00:00.00"},        {0.999f, "00:00.99"},  {75.5f, "01:15.50"},         {0.29f, "00:00.29"},
        {59.999f, "00:59.99"},  {60, "01:00.00"},      {3600, "60:00.00"},          {6000.25f, "100:00.25"},
        {-1, "00:00.00"},       {std::numeric_limits<float>::quiet_NaN(), "00:00.00"},
        {std::numeric_limits<float>::infinity(), "00:00.00"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(shell::FormatSeconds(c.seconds), c.text) << c.seconds;
        // The HUD and the script offer the same function, and all three must agree on every case.
        EXPECT_EQ(GameUI::FormatSeconds(c.seconds), c.text);
        EXPECT_EQ(shell::FormatSecondsScript::FormatSeconds(c.seconds), c.text);
    }
}

TEST_F(GameUITest, FormatSecondsScriptWritesItsText) {
    GameObject* go = engine->CreateObject("Lap");
    auto* text = go->AddComponent<Text>();
    Component* script = go->AddComponentByName("FormatSecondsScript");
    ASSERT_NE(script, nullptr);
    // The cast relies on the name above having created exactly this script type.
    static_cast<shell::FormatSecondsScript*>(script)->prefix = "Lap: ";
    // Called by name with a double, and the script writes to the Text on its own object: 75.5
    // seconds is one minute and 15.50.
    ASSERT_TRUE(CallOperation(*script, "ShowSeconds", 75.5));
    EXPECT_EQ(text->text, "Lap: 01:15.50");
}

TEST_F(GameUITest, CreationShowsTheStoredBestTimeAndSoundSettings) {
    {
        // The inner block ends this reference's scope before the second open() replaces the HUD.
        GameUI& hud = open();
        EXPECT_EQ(hud.panels.gamePlay.bestTime->text, "Best: --:--.--") << "no best time leaves the text alone";
        EXPECT_TRUE(hud.panels.gamePuased.audioToggle->isOn);
        EXPECT_TRUE(hud.panels.gamePuased.musicToggle->isOn);
        EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);
        EXPECT_FALSE(hud.sounds.music->mute);
        EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);
        // The star texts are filled from starTimes on creation; index 2 is the 45 second limit.
        EXPECT_EQ(hud.panels.gameFinish.starClass.starTimeTexts[2]->text, "00:45.00");
    }
    Prefs::SetFloat(shell::BestTimeKey(kLevelScene), 75.5f);
    Prefs::SetFloat(shell::BestTimeKey(3), 12.0f);  // another level's
    // The stored value is inverted: 1 means off and 0, or nothing stored, means on. Both toggles
    // must therefore come up off.
    Prefs::SetInt(keys::kAudioActive, 1);
    Prefs::SetInt(keys::kMusicActive, 1);
    // Leaves sound paused and time stopped, as a level left from its pause panel could, to show
    // that a new HUD clears both.
    AudioListener::SetPause(true);
    Time::SetTimeScale(0);
    GameUI& hud = open();
    EXPECT_EQ(hud.panels.gamePlay.bestTime->text, "Best: 01:15.50");
    EXPECT_FALSE(hud.panels.gamePuased.audioToggle->isOn);
    EXPECT_FALSE(hud.panels.gamePuased.musicToggle->isOn);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.0f);
    EXPECT_TRUE(hud.sounds.music->mute);
    EXPECT_FALSE(AudioListener::pause());
    EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);
}

TEST_F(GameUITest, CountdownShowsThreeTwoOneStartWithItsBeepsThenHides) {
    GameUI& hud = open();
    Text& text = countdown(hud);
    struct Step { float at; const char* shows; int beeps; bool started; };
    // A step is a second of 60 frames, give or take the frame float sums lose.
    const Step steps[] = {{0.95f, "", 0, false}, {1.08f, "3", 1, false}, {2.08f, "2", 2, false},
                          {3.08f, "1", 3, false}, {4.08f, "START", 4, true}};
    // Emptied by hand so that the first step proves nothing is written before a full second has
    // passed.
    text.text = "";
    // Times are measured from the load, and open() has already run one frame of it.
    float now = kDt;
    for (const Step& s : steps) {
        // Runs only the difference to the next mark: from 0.95 to 1.08 is 0.13 seconds, about
        // eight frames.
        runFor(s.at - now);
        now = s.at;
        SCOPED_TRACE(s.at);
        EXPECT_EQ(text.text, s.shows);
        EXPECT_EQ(beeps(hud), s.beeps);
        EXPECT_EQ(hud.gameStarted, s.started);
        if (s.beeps > 0) {
            // The size is set anew at each step, well above the 80 the text was built with, and is
            // read here within about 0.08 seconds of it.
            EXPECT_GT(text.fontSize, 150) << "each step starts big";
        }
    }
    // The counter holds what comes next: 2 while "3" is shown, and -1 once START is up.
    EXPECT_EQ(hud.startCont, -1);
    runFor(0.5f);
    EXPECT_LT(text.fontSize, 100) << "and shrinks";
    EXPECT_TRUE(text.gameObject()->activeSelf());
    // Together with the half second above this reaches 5.13 seconds, just over one second after
    // START.
    runFor(0.55f);
    EXPECT_FALSE(text.gameObject()->activeSelf()) << "about a second after START";
    EXPECT_EQ(beeps(hud), 4);
}

TEST_F(GameUITest, PauseStopsTheCountdownPenaltyClockAndDriftTimer) {
    GameUI& hud = open();
    // Stops in the middle of the "3" step, so 0.6 more seconds after the pause must be enough to
    // reach "2".
    runFor(1.5f);
    ASSERT_EQ(countdown(hud).text, "3");
    // The penalty is switched on before the pause, so only the stopped time keeps its clock from
    // growing.
    hud.carPenalty = true;
    hud.PauseGame();
    EXPECT_TRUE(hud.gamePaused);
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.0f);
    EXPECT_TRUE(AudioListener::pause());
    EXPECT_TRUE(hud.panels.gamePuased.root->activeSelf());
    EXPECT_FALSE(hud.panels.gameStart.root->activeSelf());
    EXPECT_FALSE(hud.panels.gamePlay.root->activeSelf());
    // Taken after PauseGame, so the exact comparisons below cover just the paused frames.
    const float penalty = hud.penaltyTime, timer = hud.startTimer, drift = hud.timerDrift;
    // Five seconds of frames, enough to finish the countdown if any of it ran on unscaled time.
    tick(300);
    EXPECT_EQ(countdown(hud).text, "3");
    EXPECT_EQ(hud.startCont, 2);
    EXPECT_EQ(hud.startTimer, timer);
    EXPECT_EQ(hud.penaltyTime, penalty);
    EXPECT_EQ(hud.timerDrift, drift);

    // Changed while paused to show that resuming reads the store and does not bring back the
    // volume from before the pause.
    Prefs::SetInt(keys::kAudioActive, 1);
    hud.ResumeGame();
    EXPECT_FALSE(hud.gamePaused);
    EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);
    EXPECT_FALSE(AudioListener::pause());
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.0f) << "resume restores the stored sound setting";
    EXPECT_FALSE(hud.panels.gamePuased.root->activeSelf());
    EXPECT_TRUE(hud.panels.gameStart.root->activeSelf());
    EXPECT_TRUE(hud.panels.gamePlay.root->activeSelf());
    runFor(0.6f);
    EXPECT_EQ(countdown(hud).text, "2");
    // The clock goes on from its old value and gains only the 0.6 seconds played since.
    EXPECT_NEAR(hud.penaltyTime, penalty + 0.6f, 0.02f);

    // The back key does the same.
    Input::TapKey(Key::Escape);
    // One tap must toggle once: if it counted on both frames, the game would be paused and resumed
    // again.
    tick(2);
    EXPECT_TRUE(hud.gamePaused);
    Input::TapKey(Key::Escape);
    tick(2);
    EXPECT_FALSE(hud.gamePaused);
}

TEST_F(GameUITest, PenaltyWrongWayAndBrakeWarningFollowTheirInputs) {
    GameUI& hud = started();
    const GamePlay& play = hud.panels.gamePlay;
    // Four seconds have passed without a penalty, so the clock must still read zero.
    EXPECT_EQ(play.penaltyText->text, "Penalty: 00:00.00");
    // The brake sign stays visible but dim at an alpha of 0.2; the warning raises it to full.
    EXPECT_EQ(play.brakeWarning->color, Color(1, 1, 1, 0.2f));
    hud.carPenalty = true;
    hud.carWrongWay = true;
    hud.carBrakeWarning = true;
    runFor(1.0f);
    // The penalty is time spent with the flag set, so one second of it adds about 1.0.
    EXPECT_NEAR(hud.penaltyTime, 1.0f, 0.02f);
    EXPECT_EQ(play.penaltyText->color, Color::Red());
    EXPECT_TRUE(play.wrongWay->gameObject()->activeSelf());
    EXPECT_EQ(play.brakeWarning->color, Color(1, 1, 1, 1));
    hud.carPenalty = hud.carWrongWay = hud.carBrakeWarning = false;
    // A single frame is enough to take all three warnings back.
    tick();
    EXPECT_EQ(play.penaltyText->text, "Penalty: " + GameUI::FormatSeconds(hud.penaltyTime));
    EXPECT_EQ(play.penaltyText->color, Color::White());
    EXPECT_FALSE(play.wrongWay->gameObject()->activeSelf());
    EXPECT_EQ(play.brakeWarning->color, Color(1, 1, 1, 0.2f));
    const float served = hud.penaltyTime;
    runFor(1.0f);
    // Time already charged is kept, and it stops growing once the flag is down.
    EXPECT_EQ(hud.penaltyTime, served);
}

TEST_F(GameUITest, DriftMeterStepsAndBanks) {
    GameUI& hud = started();
    const GamePlay& play = hud.panels.gamePlay;
    Animator& pulse = *play.driftXText->GetComponent<Animator>();
    int pulses = 0;
    // A frame at each length: what the meter shows and what the drift is worth.
    const struct { int amount; const char* count; const char* x; int earn, total, replays; } steps[] = {
        {100, "", "", 0, 0, 0},          // exactly the threshold is no drift
        {101, "1", "1X", 1, 1, 0},       {250, "150", "1X", 150, 150, 0},
        {251, "151", "2X", 151, 302, 1}, {252, "152", "2X", 152, 304, 1},
        {400, "300", "2X", 300, 600, 1}, {401, "301", "3X", 301, 903, 2}, {500, "400", "3X", 400, 1200, 2},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.amount);
        hud.driftAmount = s.amount;
        tick();
        // The baseline is taken on the first frame the multiplier is visible, so a play caused by
        // showing it is not counted as a pop.
        if (s.amount == 101) pulses = pulse.playCount();  // shown from here on
        const bool drifting = s.amount > 100;
        EXPECT_EQ(play.driftText->text, s.count);
        EXPECT_EQ(play.driftXText->gameObject()->activeSelf(), drifting);
        if (drifting) {
            EXPECT_EQ(play.driftXText->text, s.x);
        }
        EXPECT_EQ(hud.earnCoins, s.earn);
        EXPECT_EQ(hud.totalEarnCoins, s.total);
        EXPECT_EQ(pulse.playCount() - pulses, s.replays) << "the multiplier pops once a step";
        // Below the threshold the wheel shows amount over 100, so exactly 100 already fills it
        // although it is no drift yet.
        EXPECT_FLOAT_EQ(play.driftWheel->fillAmount, 1.0f);
        // Each drifting frame sets the timer back to a full second; an amount of 100 leaves it at
        // zero.
        EXPECT_FLOAT_EQ(hud.timerDrift, drifting ? 1.0f : 0.0f);
        // Coins stay with the running drift and are not banked until it ends.
        EXPECT_EQ(hud.totalDriftCoins, 0);
    }
    EXPECT_NE(play.driftWheel->transform().localRotation(), Quat(1, 0, 0, 0)) << "the wheel spins while a drift earns";

    // The drift ends: its coins are banked at once (banking is allowed) and
    // the meter shows the next slide's rise.
    hud.driftAmount = 40;
    tick();
    // The last step's 400 times 3. Earlier steps are not added, since each frame works out the
    // whole drift anew.
    EXPECT_EQ(hud.totalDriftCoins, 1200);
    EXPECT_EQ(hud.earnCoins, 0);
    EXPECT_EQ(hud.totalEarnCoins, 0);
    EXPECT_FLOAT_EQ(play.driftWheel->fillAmount, 0.4f);
    EXPECT_EQ(play.driftWheel->transform().localRotation(), Quat(1, 0, 0, 0));
    EXPECT_FALSE(play.driftXText->gameObject()->activeSelf());
    // The banked sum reaches the text one frame after the banking itself.
    tick();
    EXPECT_EQ(play.driftCoins->text, "Drift Coins: 1200");

    // The text climbs one step at a time; the coins take the band's factor.
    hud.driftAmount = 401;
    tick();
    EXPECT_EQ(play.driftXText->text, "3X") << "left as the last drift had it";
    // Set back by hand to part the text from the band. The text moves to 3X only from 2X, so it
    // stays at 1X, while the coins still take 302 times 3.
    play.driftXText->text = "1X";
    hud.driftAmount = 402;
    tick();
    EXPECT_EQ(play.driftXText->text, "1X");
    EXPECT_EQ(hud.totalEarnCoins, 302 * 3);
}

TEST_F(GameUITest, NoBankingBeforeTheDriftTimerHasRunOut) {
    GameUI& hud = open();
    // Done on the second frame of the level, before banking is allowed: 150 less 100 earns 50 at
    // factor 1.
    hud.driftAmount = 150;
    tick();
    EXPECT_EQ(hud.totalEarnCoins, 50);
    hud.driftAmount = 0;
    // Half of the one second timer is left, so the 50 coins are held and not yet banked.
    runFor(0.5f);
    EXPECT_FALSE(hud.canDrift);
    EXPECT_EQ(hud.totalDriftCoins, 0);
    EXPECT_FLOAT_EQ(hud.panels.gamePlay.driftWheel->fillAmount, 1.0f) << "the meter waits full";
    // Now 1.1 seconds have passed since the drift, so the timer has run out and the held coins are
    // banked.
    runFor(0.6f);
    EXPECT_TRUE(hud.canDrift);
    EXPECT_EQ(hud.totalDriftCoins, 50);
}

TEST_F(GameUITest, WrongWayAndTheFinishDropTheDriftInProgress) {
    for (bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "wrong way");
        // Each pass reloads the level, so the flag and coins of the first pass do not reach the
        // second.
        GameUI& hud = started();
        hud.driftAmount = 300;
        tick();
        // 300 less 100 is 200, in the second band, so 400 coins are at stake.
        ASSERT_EQ(hud.totalEarnCoins, 400);
        (finish ? hud.gameFinished : hud.carWrongWay) = true;
        tick();
        // The HUD clears the input itself; the test has not lowered it.
        EXPECT_EQ(hud.driftAmount, 0);
        EXPECT_FLOAT_EQ(hud.panels.gamePlay.driftWheel->fillAmount, 0.0f);
        EXPECT_EQ(hud.panels.gamePlay.driftText->text, "");
        EXPECT_FALSE(hud.panels.gamePlay.driftXText->gameObject()->activeSelf());
        (finish ? hud.gameFinished : hud.carWrongWay) = false;
        // With the flag down again, a few more frames would bank anything that had only been held
        // back.
        tick(3);
        EXPECT_EQ(hud.totalDriftCoins, 0) << "a drift that ends this way is not banked";
    }
}

TEST_F(GameUITest, AfterARestartFurtherRequestsAreIgnoredAndTheLevelReloads) {
    GameUI& hud = started();
    // Restarting from a pause shows that the restart itself sets time going and swaps the panels,
    // while gamePaused stays set.
    hud.PauseGame();
    hud.RestartGame();
    EXPECT_TRUE(hud.gameRest);
    EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);
    EXPECT_TRUE(hud.panels.gameStart.FadeBackGround->GetBool("FadeOut"));
    EXPECT_EQ(hud.currentLevelNumber, kLevelScene);
    EXPECT_TRUE(hud.panels.gameStart.root->activeSelf()) << "the fade is seen over the pause panel";
    EXPECT_FALSE(hud.panels.gamePuased.root->activeSelf());
    // Taken after the first restart, so any further request that started its own task would show
    // as a higher count.
    const size_t tasks = engine->runningTaskCount();

    hud.RestartGame();
    // Had this been accepted, currentLevelNumber would have become 0.
    hud.MainMenu();
    hud.PauseGame();
    hud.ResumeGame();
    EXPECT_EQ(engine->runningTaskCount(), tasks);
    EXPECT_EQ(hud.currentLevelNumber, kLevelScene);
    EXPECT_FALSE(hud.panels.gamePuased.root->activeSelf());
    EXPECT_TRUE(hud.gamePaused) << "resume is ignored too";
    EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);

    // The loading panel appears 1.5 seconds after the restart, so the checks sit at 1.45 and 1.55.
    // The load itself has begun by 1.95.
    runFor(1.45f);
    EXPECT_FALSE(hud.panels.gameStart.loading->activeSelf());
    runFor(0.1f);
    EXPECT_TRUE(hud.panels.gameStart.loading->activeSelf());
    EXPECT_FALSE(hud.sceneLoadingOperation);
    runFor(0.4f);
    ASSERT_TRUE(hud.sceneLoadingOperation);
    EXPECT_EQ(hud.sceneLoadingOperation->buildIndex(), kLevelScene);
    // Waits up to five seconds for the new HUD, whose gameRest is false. The old reference dies
    // with its scene, so the loop and the checks after it go through GameUI::manage.
    for (int i = 0; i < 300 && GameUI::manage && GameUI::manage->gameRest; ++i) tick();
    ASSERT_TRUE(GameUI::manage);
    EXPECT_FALSE(GameUI::manage->gameRest) << "a fresh run";
    EXPECT_FALSE(GameUI::manage->gameStarted);
    EXPECT_EQ(Scenes::ActiveIndex(), kLevelScene);
}

TEST_F(GameUITest, MainMenuGoesThroughTheStartUpSceneToTheMenu) {
    Prefs::SetInt(keys::kBool, 1);  // answered on the first launch, as any player coming back has
    GameUI& hud = started();
    hud.MainMenu();
    // Scene 0 is the start-up scene; the menu is scene 1, which it moves on to by itself.
    EXPECT_EQ(hud.currentLevelNumber, 0);
    // The cap keeps a stuck load from hanging the test. Once the scene has changed, the HUD
    // reference is no longer valid.
    for (int i = 0; i < 400 && Scenes::ActiveIndex() == kLevelScene; ++i) tick();
    EXPECT_FALSE(GameUI::manage);
    // The start-up scene gets one second of frames to hand over to the menu.
    for (int i = 0; i < 60 && Scenes::ActiveIndex() != 1; ++i) tick();
    EXPECT_EQ(Scenes::ActiveIndex(), 1);
}

TEST_F(GameUITest, SoundTogglesStoreTheirChoice) {
    GameUI& hud = open();
    hud.PauseGame();
    // The argument is the toggle's on state and the store keeps the opposite: false writes 1 and
    // true writes 0. Turning sound off acts at once.
    hud.DisableAudio(false);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.0f);
    EXPECT_EQ(Prefs::GetInt(keys::kAudioActive), 1);
    hud.DisableAudio(true);
    EXPECT_EQ(Prefs::GetInt(keys::kAudioActive), 0);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.0f) << "the sound comes back on resume";
    hud.ResumeGame();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);

    // Unlike the sound, the music follows its toggle at once in both directions.
    hud.DisableMusic(false);
    EXPECT_TRUE(hud.sounds.music->mute);
    EXPECT_EQ(Prefs::GetInt(keys::kMusicActive), 1);
    hud.DisableMusic(true);
    EXPECT_FALSE(hud.sounds.music->mute);
    EXPECT_EQ(Prefs::GetInt(keys::kMusicActive), 0);
}

TEST_F(GameUITest, TheFinishShowsTheResultAndKeepsTheRecords) {
    // Runs of one level, one after another: the clock plus the penalty is
    // the result; the best and the stars only ever improve.
    const struct { float lap, penalty; int coins; int stars; bool best; } runs[] = {
        {50.0f, 2.0f, 120, 2, true},   // no best time yet
        {60.0f, 0.0f, 30, 1, false},   // slower
        {44.0f, 0.5f, 0, 3, true},     // faster
        {80.0f, 0.0f, 10, 0, false},   // no star at all
    };
    // Carried across the runs: 500 becomes 620, 650, 650 and 660.
    int balance = 500;
    Prefs::SetInt(keys::kGameScore, balance);
    int bestStars = 0;
    float best = 0;
    for (auto& r : runs) {
        SCOPED_TRACE(r.lap);
        // The level is reloaded for each run, so only what the store holds links one result to the
        // next.
        GameUI& hud = started();
        hud.levelTime = r.lap - kDt;  // the finishing frame still counts
        hud.penaltyTime = r.penalty;
        hud.totalDriftCoins = r.coins;
        hud.gameFinished = true;
        tick();
        ASSERT_TRUE(hud.finishShown);
        const shell::GameFinish& f = hud.panels.gameFinish;
        EXPECT_NEAR(hud.levelTime, r.lap, 1e-3f);
        // Built from the HUD's own clock, not r.lap: taking a frame off and adding it back can
        // land just under 50, which would be cut to 49.99.
        const float total = hud.levelTime + r.penalty;
        if (r.best) best = total;
        EXPECT_TRUE(f.root->activeSelf());
        EXPECT_FALSE(hud.panels.gamePlay.root->activeSelf());
        EXPECT_EQ(f.timeText->text, GameUI::FormatSeconds(hud.levelTime));
        EXPECT_EQ(f.penaltyText->text, "+" + GameUI::FormatSeconds(r.penalty));
        EXPECT_EQ(f.totalText->text, GameUI::FormatSeconds(total));
        EXPECT_EQ(f.bestTimeText->text, GameUI::FormatSeconds(best));
        EXPECT_EQ(hud.panels.gamePlay.bestTime->text, "Best: " + GameUI::FormatSeconds(best));
        EXPECT_EQ(f.driftCoinsText->text, std::to_string(r.coins));
        EXPECT_EQ(hud.newBestTime, r.best);
        EXPECT_EQ(f.newBest->activeSelf(), r.best);
        EXPECT_EQ(hud.runStars, r.stars);
        // The colours show the stars of this run, even when an earlier run earned more.
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(f.starClass.stars[s]->color, s < r.stars ? f.starClass.earnedColor : f.starClass.missedColor);
        bestStars = std::max(bestStars, r.stars);
        EXPECT_FLOAT_EQ(Prefs::GetFloat(shell::BestTimeKey(kLevelScene)), best);
        // The stored stars keep the best run: 2, 2, 3 and 3.
        EXPECT_EQ(Prefs::GetInt(shell::LevelStarsKey(kLevelScene)), bestStars);
        balance += r.coins;
        EXPECT_EQ(Prefs::GetInt(keys::kGameScore), balance) << "the run's drift coins reach the balance";
        EXPECT_EQ(Prefs::GetInt(keys::kCurrentLevelUnlocked), 2) << "finishing opens the next level";

        // The clock has stopped and the panel stays, whatever is pressed.
        Input::TapKey(Key::Escape);
        runFor(1);
        // A further second of frames leaves the clock where the finishing frame put it.
        EXPECT_NEAR(hud.levelTime, r.lap, 1e-3f);
        EXPECT_FALSE(hud.gamePaused);
        // gameFinished stays set during that second, so banking on each frame would show up here.
        EXPECT_EQ(Prefs::GetInt(keys::kGameScore), balance) << "banked once";
    }
}

TEST_F(GameUITest, TheFinishNeverLowersAnUnlockOrOverflowsTheBalance) {
    // Level 1 would open level 2, which is lower than the 4 already stored and must not replace
    // it.
    Prefs::SetInt(keys::kCurrentLevelUnlocked, 4);
    // Only 10 coins of room are left, so adding 500 has to stop at INT_MAX and not wrap to a
    // negative balance.
    Prefs::SetInt(keys::kGameScore, INT_MAX - 10);
    GameUI& hud = started();
    hud.totalDriftCoins = 500;
    hud.gameFinished = true;
    tick();
    EXPECT_EQ(Prefs::GetInt(keys::kCurrentLevelUnlocked), 4);
    EXPECT_EQ(Prefs::GetInt(keys::kGameScore), INT_MAX);
}
