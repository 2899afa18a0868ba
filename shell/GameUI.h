#pragma once
// The heads-up display and flow of a timed level: the 3-2-1 start countdown
// with its beeps, the best time, the run's clock, the penalty clock, the
// wrong-way sign, the brake warning and the drift meter with its multiplier;
// pause, resume, restart and the way back to the start-up scene behind a fade
// and a loading bar; and the finish panel with the result, the stars, the
// best time and the drift coins banked.
//
// The level's own components drive it through its input fields
// (carPenalty, carWrongWay, carBrakeWarning, driftAmount, gameFinished)
// by way of `manage`; the HUD knows nothing of cars or courses.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"
#include "platform/core/Scene.h"
#include "platform/media/Animator.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Widgets.h"

namespace shell {

struct GameStart {
    cv::ObjectRef root;
    cv::Ref<cv::Text> startTimeUI;  // the countdown; an AudioSource on its object plays the beeps
    cv::ObjectRef loading;
    cv::Ref<cv::Image> loadingBar;
    cv::Ref<cv::Animator> FadeBackGround;  // boolean parameter "FadeOut"
};
REGISTER_RECORD(GameStart, FIELDS(root, startTimeUI, loading, loadingBar, FadeBackGround))

struct GamePlay {
    cv::ObjectRef root;
    cv::Ref<cv::Image> wrongWay;
    cv::Ref<cv::Image> driftWheel;
    cv::Ref<cv::Image> brakeWarning;
    cv::Ref<cv::Text> bestTime;
    cv::Ref<cv::Text> driftCoins;
    cv::Ref<cv::Text> driftText;
    cv::Ref<cv::Text> driftXText;  // the multiplier, with an animator that pulses it
    cv::Ref<cv::Text> penaltyText;
    cv::Ref<cv::Text> currentTime;  // the run's clock
    // The on-screen controls, for the scene's layout; the HUD leaves them be.
    cv::ObjectRef buttonsUI;
    cv::ObjectRef accelUI;
};
REGISTER_RECORD(GamePlay, FIELDS(root, wrongWay, driftWheel, brakeWarning, bestTime, driftCoins, driftText, driftXText,
                                 penaltyText, currentTime, buttonsUI, accelUI))

struct GamePuased {
    cv::ObjectRef root;
    cv::Ref<cv::Toggle> audioToggle;
    cv::Ref<cv::Toggle> musicToggle;
};
REGISTER_RECORD(GamePuased, FIELDS(root, audioToggle, musicToggle))

// A run earns one star for each of the star times it is not slower than.
struct StarClass {
    std::vector<float> starTimes;  // seconds, the easiest first
    std::vector<cv::Ref<cv::Image>> stars;
    std::vector<cv::Ref<cv::Text>> starTimeTexts;  // what each star asks for
    cv::Color earnedColor{1, 0.82f, 0.22f, 1};
    cv::Color missedColor{1, 1, 1, 0.18f};
};
REGISTER_RECORD(StarClass, FIELDS(starTimes, stars, starTimeTexts, earnedColor, missedColor))

struct GameFinish {
    cv::ObjectRef root;
    cv::Ref<cv::Text> timeText;       // the clock at the finish
    cv::Ref<cv::Text> penaltyText;    // penalty seconds, added to it
    cv::Ref<cv::Text> totalText;      // what the run counts as: time plus penalty
    cv::Ref<cv::Text> bestTimeText;
    cv::Ref<cv::Text> driftCoinsText;
    cv::ObjectRef newBest;            // shown when the run set the best time
    StarClass starClass;
};
REGISTER_RECORD(GameFinish, FIELDS(root, timeText, penaltyText, totalText, bestTimeText, driftCoinsText, newBest, starClass))

struct GamePanels {
    GameStart gameStart;
    GamePlay gamePlay;
    GamePuased gamePuased;
    GameFinish gameFinish;
};
REGISTER_RECORD(GamePanels, FIELDS(gameStart, gamePlay, gamePuased, gameFinish))

struct Sounds {
    cv::Ref<cv::AudioSource> music;
    std::shared_ptr<cv::AudioClip> countDown;
    std::shared_ptr<cv::AudioClip> countStart;
};
REGISTER_RECORD(Sounds, FIELDS(music, countDown, countStart))

class GameUI : public cv::Component {
public:
    // The live HUD; absent outside a timed level.
    static cv::Live<GameUI> manage;

    GamePanels panels;
    Sounds sounds;

    // Inputs, set by the level's other components.
    bool carPenalty = false;
    bool carWrongWay = false;
    bool carBrakeWarning = false;
    int driftAmount = 0;  // length of the current drift, in counting steps
    bool gameFinished = false;

    float penaltyTime = 0;
    int totalDriftCoins = 0;  // banked in this run
    int earnCoins = 0;        // the drift in progress, before the multiplier
    int totalEarnCoins = 0;   // ... and after it
    bool canDrift = false;    // banking allowed
    float timerDrift = 1;
    bool gameStarted = false;
    bool gamePaused = false;
    bool gameRest = false;  // a reload is under way; pause, resume, restart and main menu are ignored
    float startTimer = 1;
    int startCont = 3;
    int currentLevelNumber = 0;  // scene index the reload loads
    std::shared_ptr<cv::SceneLoad> sceneLoadingOperation;

    // The run and its finish.
    float levelTime = 0;    // seconds since "START", until the finish
    int levelNumber = -1;   // this level's place in the menu's list; finishing it opens the next
    bool finishShown = false;
    bool newBestTime = false;
    int runStars = 0;

    static constexpr int kDriftThreshold = 100;  // counting steps before a drift earns
    static constexpr float kWheelSpin = -500;    // degrees per second while drifting
    static constexpr float kReloadWait = 1.5f;   // the fade's length

    void Awake() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

    // Bound to the HUD's buttons and toggles.
    void PauseGame();
    void ResumeGame();
    void RestartGame();
    void MainMenu();
    void DisableAudio(bool on);
    void DisableMusic(bool on);

    static std::string FormatSeconds(float seconds);
    // Stars a run of that many seconds earns against the star times.
    static int StarsFor(float seconds, const std::vector<float>& starTimes);

    // The drift meter's fill as the HUD last set it (the widget's, when there is one).
    float meterFill() const { return meterFill_; }

private:
    void countdownStep(float dt);
    void loadingBarStep(float dt);
    void driftMeterStep(float dt);
    void resetMeter();
    void setMeterFill(float fill);
    void showFinish();
    void requestReload(int scene);
    cv::Task Reload(float wait);
    float meterFill_ = 0;
};

}  // namespace shell
