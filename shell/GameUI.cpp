/*
 * Takes one level from its countdown to its finish panel, reading fields that other components
 * write and saving the result in Prefs. Update steps the countdown, loading bar, penalty and drift
 * meter; LateUpdate then adds to the run's clock and, once gameFinished is set, calls showFinish a
 * single time. Pausing works through the time scale and the audio listener, which are global, so
 * Awake puts both back. Restart and main menu share requestReload, whose task starts the scene
 * load that loadingBarStep later lets activate. Widgets are optional: an unset one is skipped and
 * the game state still advances.
 */
#include "shell/GameUI.h"

#include <algorithm>
#include <climits>

#include "platform/core/Time.h"
#include "platform/media/Input.h"
#include "platform/prefs/Prefs.h"
#include "shell/FormatSecondsScript.h"
#include "shell/SavedKeys.h"
#include "shell/Show.h"

namespace shell {

using cv::Prefs;
namespace math = cv::math;

cv::Live<GameUI> GameUI::manage;

namespace {
constexpr int kStartupScene = 0;

void setText(const cv::Ref<cv::Text>& t, const std::string& s) {
    if (t) t->text = s;
}
// An unset text reads as empty, which matches neither "1X" nor "2X", so the multiplier steps are
// skipped while the coins are still worked out.
std::string readText(const cv::Ref<cv::Text>& t) { return t ? t->text : std::string(); }
void replay(const cv::Ref<cv::Text>& t) {
    if (t)
        if (auto* a = t->GetComponent<cv::Animator>()) a->Replay();
}
// The stored flag is inverted: 0 is on and 1 is off, as DisableAudio writes it. The music flag
// works the same way.
bool soundOn() { return Prefs::GetInt(keys::kAudioActive) == 0; }
}  // namespace

std::string GameUI::FormatSeconds(float seconds) { return shell::FormatSeconds(seconds); }

int GameUI::StarsFor(float seconds, const std::vector<float>& starTimes) {
    // A time equal to a star time still earns it. With star times 90, 75 and 60, a run of 75 s
    // passes the first two and gets 2 stars. The count doesn't depend on the order of the list.
    return static_cast<int>(std::count_if(starTimes.begin(), starTimes.end(), [&](float t) { return seconds <= t; }));
}

// ------------------------------------------------------------------ creation

void GameUI::Awake() {
    manage = this;
    // Leaving from the pause panel resets the time scale in requestReload but not the listener's
    // pause, so the next level stays silent without this call.
    cv::AudioListener::SetPause(false);
    cv::Time::SetTimeScale(1);

    // Zero means no time is stored yet; the text then keeps what the scene gave it.
    const float best = Prefs::GetFloat(BestTimeKey(cv::Scenes::ActiveIndex()));
    if (best != 0) setText(panels.gamePlay.bestTime, "Best: " + FormatSeconds(best));

    const bool musicOn = Prefs::GetInt(keys::kMusicActive) == 0;
    // Set without notifying, so showing the stored choice doesn't run the toggle's handler and
    // write it back.
    if (panels.gamePuased.audioToggle) panels.gamePuased.audioToggle->SetIsOnWithoutNotify(soundOn());
    if (panels.gamePuased.musicToggle) panels.gamePuased.musicToggle->SetIsOnWithoutNotify(musicOn);
    cv::AudioListener::SetVolume(soundOn() ? 1.0f : 0.0f);
    if (sounds.music) {
        sounds.music->mute = !musicOn;
        sounds.music->music = true;  // the music volume's
    }

    // What each star asks for is known before the run: the panel is ready.
    const StarClass& s = panels.gameFinish.starClass;
    // Stops at the shorter of the two lists, so a star time without a text, or a text without a
    // time, is passed over.
    for (size_t i = 0; i < s.starTimeTexts.size() && i < s.starTimes.size(); ++i)
        setText(s.starTimeTexts[i], FormatSeconds(s.starTimes[i]));
    if (panels.gamePlay.driftWheel) meterFill_ = panels.gamePlay.driftWheel->fillAmount;
}

void GameUI::OnDestroy() {
    // Another HUD may have taken `manage` in its own Awake before this one is destroyed; only the
    // current holder clears it.
    if (manage.get() == this) manage = nullptr;
}

// ----------------------------------------------------------------- per frame

void GameUI::Update() {
    const float dt = cv::Time::deltaTime();
    // The device's back key pauses and resumes, as on the driving scene's
    // canvas; a finished run keeps its panel.
    if ((cv::Input::GetKeyDown(cv::Key::Escape) || cv::Input::GetGamepadButtonDown(cv::GamepadButton::Start)) && !finishShown) {
        if (gamePaused) ResumeGame();
        else PauseGame();
    } else if (cv::Input::gamepadLost() && !finishShown && !gamePaused) {
        // A pad unplugged mid-run pauses, as on the city's canvas.
        PauseGame();
    }

    countdownStep(dt);
    loadingBarStep(dt);

    GamePlay& play = panels.gamePlay;
    // Added in Update, ahead of LateUpdate's finish check, so a penalty in the finishing frame is
    // part of the total.
    if (carPenalty) penaltyTime += dt;
    if (play.penaltyText) play.penaltyText->color = carPenalty ? cv::Color::Red() : cv::Color::White();
    show(play.wrongWay, carWrongWay);
    if (play.brakeWarning) play.brakeWarning->color = carBrakeWarning ? cv::Color(1, 1, 1, 1) : cv::Color(1, 1, 1, 0.2f);
    setText(play.penaltyText, "Penalty: " + FormatSeconds(penaltyTime));
    setText(play.driftCoins, "Drift Coins: " + std::to_string(totalDriftCoins));

    driftMeterStep(dt);
}

// startTimer runs down one second at a time and startCont is the next number to show. From 1 and
// 3, the numbers 3, 2 and 1 appear after one, two and three seconds and "START" after four. The
// text is switched off once one more second has run out.
void GameUI::countdownStep(float dt) {
    cv::Text* text = panels.gameStart.startTimeUI.get();
    // The exact comparison works because MoveTowards lands on its target instead of passing it.
    if (gameStarted && startTimer == 0) {
        if (text) text->gameObject()->SetActive(false);
        return;
    }
    startTimer = math::MoveTowards(startTimer, 0.0f, dt);
    if (startTimer > 0 || gameStarted) {
        // Shrinks the number towards size 1, faster while it is large: at 200 with dt 0.02 the
        // step is 4% of 199, giving 192.04, cut to 192.
        if (text) text->fontSize = static_cast<int>(math::Lerp(static_cast<float>(text->fontSize), 1.0f, 2 * dt));
        return;
    }
    // A second has passed: the next number, or "START".
    startTimer = 1;
    if (text) text->fontSize = 200;
    // The beeps hang on the text's object. Without a text the countdown is silent but still starts
    // the run.
    cv::AudioSource* beeper = text ? text->GetComponent<cv::AudioSource>() : nullptr;
    if (startCont > 0) {
        if (beeper && sounds.countDown) beeper->PlayOneShot(sounds.countDown);
        if (text) text->text = std::to_string(startCont);
    } else if (startCont == 0) {
        // LateUpdate sees this in the same frame, so the run's clock starts as "START" appears.
        gameStarted = true;
        if (beeper && sounds.countStart) beeper->PlayOneShot(sounds.countStart);
        if (text) text->text = "START";
    }
    --startCont;
}

void GameUI::loadingBarStep(float dt) {
    if (!sceneLoadingOperation) return;
    if (cv::Image* bar = panels.gameStart.loadingBar.get()) {
        // The bar aims 0.2 beyond the load's progress, at half its length per second. Without that
        // lead it would stop level with the progress and the strict comparison below would never
        // hold. At progress 0.5 it heads for 0.7 and activation is allowed once it passes 0.5.
        bar->fillAmount = math::MoveTowards(bar->fillAmount, sceneLoadingOperation->progress() + 0.2f, 0.5f * dt);
        if (sceneLoadingOperation->progress() < bar->fillAmount) sceneLoadingOperation->allowSceneActivation = true;
    } else {
        sceneLoadingOperation->allowSceneActivation = true;  // no bar to wait for
    }
}

void GameUI::driftMeterStep(float dt) {
    GamePlay& play = panels.gamePlay;
    // Going the wrong way or finishing drops the drift in hand. Emptying the meter matters too,
    // since a full one is what leads to banking below.
    if (gameFinished || carWrongWay) {
        driftAmount = 0;
        setMeterFill(0);
        resetMeter();
        return;
    }
    if (timerDrift != 0) timerDrift = math::MoveTowards(timerDrift, 0.0f, dt);
    else canDrift = true;

    if (driftAmount > kDriftThreshold) {
        // Only steps past the threshold earn. A driftAmount of 250 gives 150 at 1X, 260 gives 160
        // doubled to 320, and 401 gives 301 tripled to 903.
        earnCoins = driftAmount - kDriftThreshold;
        timerDrift = 1;
        setMeterFill(1);
        if (play.driftWheel) play.driftWheel->transform().Rotate({0, 0, kWheelSpin * dt});
        setText(play.driftText, std::to_string(driftAmount - kDriftThreshold));
        show(play.driftXText, true);
        // The text climbs one step at a time; the coins always take the
        // factor of the band they are in.
        if (earnCoins >= 301) {
            if (readText(play.driftXText) == "2X") {
                replay(play.driftXText);
                setText(play.driftXText, "3X");
            }
            totalEarnCoins = earnCoins * 3;
        } else if (earnCoins >= 151) {
            if (readText(play.driftXText) == "1X") {
                replay(play.driftXText);
                setText(play.driftXText, "2X");
            }
            totalEarnCoins = earnCoins * 2;
        } else {
            setText(play.driftXText, "1X");
            totalEarnCoins = earnCoins;
        }
        return;
    }
    if (!canDrift) return;
    // The drifting branch sets the fill to exactly 1, so a full meter here tells that the last
    // step was a drift. The totals are cleared once added, which keeps one drift from being banked
    // twice.
    if (meterFill_ == 1.0f) {  // a drift has just ended
        totalDriftCoins += totalEarnCoins;
        earnCoins = totalEarnCoins = 0;
    }
    // The cast keeps this from being an integer division: 40 steps of 100 fill 0.4 of the wheel,
    // not 0.
    setMeterFill(static_cast<float>(driftAmount) / kDriftThreshold);
    resetMeter();
}

void GameUI::resetMeter() {
    GamePlay& play = panels.gamePlay;
    if (play.driftWheel) play.driftWheel->transform().SetLocalRotation(cv::Quat(1, 0, 0, 0));
    setText(play.driftText, "");
    show(play.driftXText, false);
}

void GameUI::setMeterFill(float fill) {
    // Kept apart from the image so the banking test works without a wheel; values outside 0 to 1
    // are clamped.
    meterFill_ = math::Clamp01(fill);
    if (panels.gamePlay.driftWheel) panels.gamePlay.driftWheel->fillAmount = meterFill_;
}

// The run's clock and the finish come after every component's frame, so the
// frame in which the level says it is over still counts.
void GameUI::LateUpdate() {
    // gamePaused isn't tested here; the clock relies on PauseGame's time scale of 0 to stand
    // still.
    if (gameStarted && !finishShown) levelTime += cv::Time::deltaTime();
    setText(panels.gamePlay.currentTime, FormatSeconds(levelTime));
    if (gameFinished && !finishShown) showFinish();
}

void GameUI::showFinish() {
    finishShown = true;
    GameFinish& f = panels.gameFinish;
    const int scene = cv::Scenes::ActiveIndex();
    // The penalty is served on the clock: the run counts as both together.
    const float total = levelTime + penaltyTime;
    // Read before the new time is written, as both the comparison and the panel need the old one.
    const float before = Prefs::GetFloat(BestTimeKey(scene));
    // Zero or less stands for no best time, so such a total is never stored. With 64 s stored, 58
    // s plus a 5 s penalty makes 63 s and is a new best; an equal time is not.
    newBestTime = total > 0 && (before <= 0 || total < before);
    if (newBestTime) Prefs::SetFloat(BestTimeKey(scene), total);
    const float best = newBestTime ? total : before;

    runStars = StarsFor(total, f.starClass.starTimes);
    // Stars only go up: a later, slower run leaves the stored count alone.
    if (runStars > Prefs::GetInt(LevelStarsKey(scene))) Prefs::SetInt(LevelStarsKey(scene), runStars);

    // The run's drift coins go to the balance the garage spends.
    const long long balance = static_cast<long long>(Prefs::GetInt(keys::kGameScore)) + std::max(totalDriftCoins, 0);
    Prefs::SetInt(keys::kGameScore, static_cast<int>(std::min<long long>(balance, INT_MAX)));
    // The default of -1 marks a level outside the menu's list, which unlocks nothing.
    if (levelNumber >= 0) UnlockLevel(levelNumber + 1);

    setText(f.timeText, FormatSeconds(levelTime));
    setText(f.penaltyText, "+" + FormatSeconds(penaltyTime));
    setText(f.totalText, FormatSeconds(total));
    setText(f.bestTimeText, best > 0 ? FormatSeconds(best) : "--:--.--");
    setText(f.driftCoinsText, std::to_string(totalDriftCoins));
    show(f.newBest, newBestTime);
    for (size_t i = 0; i < f.starClass.stars.size(); ++i)
        if (cv::Image* star = f.starClass.stars[i].get())
            star->color = static_cast<int>(i) < runStars ? f.starClass.earnedColor : f.starClass.missedColor;
    if (best > 0) setText(panels.gamePlay.bestTime, "Best: " + FormatSeconds(best));

    show(panels.gamePlay.root, false);
    show(f.root, true);
}

// ---------------------------------------------------------- pause and reload

void GameUI::PauseGame() {
    if (gameRest) return;
    gamePaused = true;
    cv::AudioListener::SetPause(true);
    show(panels.gamePuased.root, true);
    show(panels.gameStart.root, false);
    show(panels.gamePlay.root, false);
    cv::Time::SetTimeScale(0);
}

void GameUI::ResumeGame() {
    if (gameRest) return;
    gamePaused = false;
    cv::AudioListener::SetPause(false);
    // DisableAudio only stores the choice when sound is switched on; here it takes effect.
    cv::AudioListener::SetVolume(soundOn() ? 1.0f : 0.0f);
    show(panels.gamePuased.root, false);
    show(panels.gameStart.root, true);
    show(panels.gamePlay.root, true);
    cv::Time::SetTimeScale(1);
}

void GameUI::RestartGame() {
    if (gameRest) return;
    requestReload(cv::Scenes::ActiveIndex());
}

void GameUI::MainMenu() {
    if (gameRest) return;
    // The start-up scene passes on to the menu by itself.
    requestReload(kStartupScene);
}

void GameUI::requestReload(int scene) {
    // Leaving from a pause finds the time scale at 0, so it is restored before the fade and the
    // timed waits in Reload begin.
    cv::Time::SetTimeScale(1);
    if (panels.gameStart.FadeBackGround) panels.gameStart.FadeBackGround->SetBool("FadeOut", true);
    // The fade and the loading bar live on the start panel, which a pause
    // hides: bring it back, over the pause panel, so the way out is seen.
    show(panels.gamePuased.root, false);
    show(panels.gameStart.root, true);
    currentLevelNumber = scene;
    StartTask(Reload(kReloadWait));
    // Nothing in this class clears the flag, so a second press can't start another load.
    gameRest = true;
}

cv::Task GameUI::Reload(float wait) {
    co_await cv::WaitSeconds(wait);
    show(panels.gameStart.loading, true);
    co_await cv::WaitSeconds(0.4f);
    // Reads currentLevelNumber only after both waits, so it must keep the scene requestReload gave
    // it. loadingBarStep acts on the operation from the next Update on.
    sceneLoadingOperation = cv::Scenes::LoadAsync(currentLevelNumber, false);
    while (!(sceneLoadingOperation->isDone() && sceneLoadingOperation->progress() >= 0.9f)) co_await cv::NextFrame{};
}

// --------------------------------------------------------------- sound toggles

void GameUI::DisableAudio(bool on) {
    if (!on) {
        cv::AudioListener::SetVolume(0);
        Prefs::SetInt(keys::kAudioActive, 1);
    } else {
        // The volume comes back with the game, on resume.
        Prefs::SetInt(keys::kAudioActive, 0);
    }
}

void GameUI::DisableMusic(bool on) {
    if (sounds.music) sounds.music->mute = !on;
    Prefs::SetInt(keys::kMusicActive, on ? 0 : 1);
}

REGISTER_COMPONENT(GameUI,
                   FIELDS(panels, sounds, carPenalty, carWrongWay, carBrakeWarning, driftAmount, gameFinished, penaltyTime,
                          totalDriftCoins, earnCoins, totalEarnCoins, canDrift, timerDrift, gameStarted, gamePaused,
                          gameRest, startTimer, startCont, currentLevelNumber, levelTime, levelNumber, finishShown,
                          newBestTime, runStars),
                   OPERATIONS(PauseGame, ResumeGame, RestartGame, MainMenu, DisableAudio, DisableMusic));

}  // namespace shell
