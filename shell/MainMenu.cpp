/*
 * Runs the menu: it restores saved settings, levels and vehicles, lets the player change them, and
 * launches the chosen scene. Awake fills the widgets from Prefs and the button and toggle handlers
 * write choices back. Update redraws the current vehicle's details every frame, so paging and
 * buying only change state and leave the texts to it. currentVehicleNumber, gameScore and each
 * Bought flag are working copies that must stay in step with Prefs. A launch goes from StartGame
 * to Start_Game, through a fade task and a load task, until Update lets the loaded scene activate.
 */
#include "shell/MainMenu.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Camera.h"
#include "platform/media/Input.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/UrlOpener.h"
#include "platform/prefs/Prefs.h"
#include "shell/Collaborators.h"
#include "shell/NumberText.h"
#include "shell/PlayerSettings.h"
#include "shell/FormatSecondsScript.h"
#include "shell/SavedKeys.h"
#include "shell/Show.h"

#ifndef CORVADINE_STORE_ADDRESS
// The build may define its own value. RateUsAddress appends a path that begins with a slash, so
// this one ends without.
#define CORVADINE_STORE_ADDRESS "https://play.google.com"
#endif

namespace shell {

using cv::Prefs;
namespace math = cv::math;

cv::Live<MainMenu> MainMenu::MainMenuInstance;

namespace {
// The city, which launchScene falls back on when the chosen level can't be played.
constexpr int kDrivingScene = 2;
constexpr int kStartupScene = 0;


// The id of a store page goes into a query: anything but the characters an
// application id is made of is percent-encoded.
std::string queryValue(const std::string& s) {
    std::string out;
    // Taken as unsigned char because isalnum is undefined for negative values, which bytes above
    // 127 can be as plain char.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
        else {
            // Room for the percent sign, two hex digits and the closing zero: a space becomes %20
            // and an ampersand %26.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}
}  // namespace

// ------------------------------------------------------------------ creation

void MainMenu::Awake() {
    MainMenuInstance = this;
    // A level left from its pause panel leaves the listener paused, and the menu would be silent
    // without this.
    cv::AudioListener::SetPause(false);
    cv::Time::SetTimeScale(1);
    if (menuGUI.vibrateToggle) menuGUI.vibrateToggle->SetIsOnWithoutNotify(Prefs::GetInt(keys::kVibrationActive) == 0);
    cv::Screen::SetSleepTimeout(cv::Screen::kNeverSleep);
    gameScore = 0;
    // Comes before the vehicles are restored; it already takes over the stored vehicle number if
    // it differs from the current one.
    CurrentPanel(0);

    // Stored one higher than the engine's level, so that 0 can mean nothing chosen yet. The first
    // visit stores 4 and sets level 3.
    const int quality = Prefs::GetInt(keys::kQualitySettings);
    if (quality == 0) {
        Prefs::SetInt(keys::kQualitySettings, 4);
        cv::QualitySettings::SetQualityLevel(3, true);
    } else {
        cv::QualitySettings::SetQualityLevel(quality - 1, true);
    }
    showQuality(Prefs::GetInt(keys::kQualitySettings));

    const float sens = Prefs::GetFloat(keys::kSensitivity);
    // Zero counts as not stored: the slider and the saved value both start at 1.
    if (sens == 0.0f) {
        if (menuGUI.sensitivity) menuGUI.sensitivity->SetValueWithoutNotify(1.0f);
        Prefs::SetFloat(keys::kSensitivity, 1.0f);
    } else if (menuGUI.sensitivity) {
        menuGUI.sensitivity->SetValueWithoutNotify(sens);
    }

    // The toggles show what is stored; restoring them writes nothing back,
    // so a steering-wheel choice survives the visit to the menu. The scheme
    // the city uses is the one shown once there is one (the pause panel
    // changes it without the menu's mode); before that, the menu's mode.
    if (Prefs::GetString(keys::kControlMode).empty()) Prefs::SetString(keys::kControlMode, keys::kControlButtons);
    const std::string mode = Prefs::GetString(keys::kControlMode);
    if (Prefs::HasKey(keys::kSteeringControl)) {
        const int scheme = Prefs::GetInt(keys::kSteeringControl);
        // The position in this array is the stored scheme number, so the order must match what the
        // three ControlMode handlers write: 0 buttons, 1 accel, 2 steering.
        cv::Toggle* byScheme[] = {menuGUI.ButtonMode.get(), menuGUI.AccelMode.get(), menuGUI.SteeringMode.get()};
        // A missing toggle must not reach showControlMode: a null choice equals none of the
        // toggles and would show them all off.
        if (scheme >= 0 && scheme <= 2 && byScheme[scheme]) showControlMode(byScheme[scheme]);
    } else if (mode.empty() || mode == keys::kControlButtons) {
        showControlMode(menuGUI.ButtonMode);
    } else if (mode == keys::kControlAccel) {
        showControlMode(menuGUI.AccelMode);
    }

    currentLevelNumber = Prefs::GetInt(keys::kCurrentLevelNumber);
    const int unlocked = Prefs::GetInt(keys::kCurrentLevelUnlocked);
    for (size_t i = 0; i < levelSetting.size(); ++i) {
        LevelSetting& l = levelSetting[i];
        // The stored number is the highest open level, so 2 opens levels 0, 1 and 2. Flags are
        // only cleared here; a level the scene has unlocked stays open whatever is stored.
        if (unlocked >= static_cast<int>(i)) l.locked = false;
        // Locked levels stay greyed out behind their lock until unlocked.
        if (l.panel)
            if (auto* b = l.panel->GetComponent<cv::Button>()) b->interactable = !l.locked;
        show(l.lockImage, l.locked);
    }
    showLevelRecords();
    // Runs after the loop because it makes the chosen level's button usable again, which the loop
    // may just have disabled.
    currentLevel(currentLevelNumber);

    // Vehicle 0 is free. It has to be marked before restoreVehicles, which reads the stored
    // balance only while passing a bought vehicle.
    Prefs::SetInt(BoughtVehicleKey(0), 1);

    const bool soundOn = Prefs::GetInt(keys::kAudioActive) == 0;
    if (menuGUI.audio) menuGUI.audio->SetIsOnWithoutNotify(soundOn);
    cv::AudioListener::SetVolume(soundOn ? 1.0f : 0.0f);

    const bool musicOn = Prefs::GetInt(keys::kMusicActive) == 0;
    if (menuGUI.music) menuGUI.music->SetIsOnWithoutNotify(musicOn);
    if (menuMusic) {
        menuMusic->mute = !musicOn;
        menuMusic->music = true;  // the music volume's
    }

    currentVehicleNumber = Prefs::GetInt(keys::kCurrentVehicle);
    restoreVehicles();
}

// Each level button shows the best time and the stars its runs earned.
void MainMenu::showLevelRecords() {
    for (LevelSetting& l : levelSetting) {
        // Looked up by scene index, the same key under which GameUI saves a finished run. With no
        // stored time the button keeps its own text.
        const float best = Prefs::GetFloat(BestTimeKey(l.sceneIndex));
        if (best > 0 && l.bestTime) l.bestTime->text = "BEST  " + FormatSeconds(best);
        const int earned = Prefs::GetInt(LevelStarsKey(l.sceneIndex));
        for (size_t s = 0; s < l.stars.size(); ++s)
            if (cv::Image* star = l.stars[s].get())
                star->color = static_cast<int>(s) < earned ? cv::Color(1, 0.82f, 0.22f, 1) : cv::Color(1, 1, 1, 0.25f);
    }
}

void MainMenu::restoreVehicles() {
    const int count = static_cast<int>(vehicleSetting.size());
    // The index comes from storage and is checked against the list first, since showroomFrame and
    // the colour handlers work on the vehicle it names.
    if (currentVehicleNumber < 0 || currentVehicleNumber >= count) {
        // A stored index the garage doesn't have (a shorter list in this
        // build): fall back to the free vehicle rather than show nothing.
        if (count > 0)
            cv::Log::Warning("Stored vehicle " + std::to_string(currentVehicleNumber) + " is not in the garage; showing vehicle 0",
                             gameObject());
        currentVehicleNumber = 0;
    }
    for (int i = 0; i < count; ++i) {
        VehicleSetting& v = vehicleSetting[i];
        // Rims: whichever of the two colours the rim shader shows, it shows
        // the stored one.
        const cv::Color rim = StoredWheelColor(i);
        // Materials are optional for each vehicle; one without them still keeps its stored colours
        // in Prefs.
        if (v.ringMat) {
            v.ringMat->SetColor("_DiffuseColor", rim);
            v.ringMat->SetColor("_Color", rim);
        }
        if (v.smokeMat) v.smokeMat->SetColor("_TintColor", StoredSmokeColor(i));
        if (IsVehicleBought(i)) {
            v.Bought = true;
            // Awake has set gameScore to 0, so both branches leave it equal to the stored balance.
            if (Prefs::GetInt(keys::kGameScore) == 0) Prefs::SetInt(keys::kGameScore, gameScore);
            else gameScore = Prefs::GetInt(keys::kGameScore);
        }
        show(v.vehicle, i == currentVehicleNumber);
    }
}

void MainMenu::Start() {
    show(Garage_obj, true);
    // The method is named by a string, so renaming ResetIAS needs a change here that the compiler
    // won't ask for. The first call comes after 5 s, then one every 7 s.
    InvokeRepeating("ResetIAS", 5.0f, 7.0f);
}

void MainMenu::OnDestroy() {
    // Leaves the instance alone if another menu has already replaced this one.
    if (MainMenuInstance.get() == this) MainMenuInstance = nullptr;
}

// ----------------------------------------------------------------- per frame

void MainMenu::Update() {
    if (sceneLoadingOperation && menuGUI.loadingBar) {
        cv::Image& bar = *menuGUI.loadingBar;
        // The target lies 0.2 ahead of the real progress so that the bar can overtake it, which is
        // the condition for activation. With the load at 0.9 and the bar at 0.6, the bar needs a
        // little over 0.6 s.
        bar.fillAmount = math::MoveTowards(bar.fillAmount, sceneLoadingOperation->progress() + 0.2f, 0.5f * cv::Time::deltaTime());
        if (sceneLoadingOperation->progress() < bar.fillAmount) sceneLoadingOperation->allowSceneActivation = true;
    } else if (sceneLoadingOperation) {
        sceneLoadingOperation->allowSceneActivation = true;  // no bar to wait for
    }
    showroomFrame();
    show(RateUS_CARButton, false);
    show(menuGUI.VehiclePrice, true);
    if (cv::Input::GetKeyDown(cv::Key::Escape)) {
        // The back key closes the exit panel when it is open and opens it otherwise.
        if (ExitPanel && ExitPanel->activeSelf()) NO_Button();
        else ClickExitButton();
    }
    orbitCamera();
}

void MainMenu::showroomFrame() {
    // Null for an empty garage, in which case the widgets keep their last state.
    VehicleSetting* v = currentVehicle();
    if (!v) return;
    // The smoke shows while its colour tab is open or after a random colour, and the rear wheels
    // spin along with it.
    const bool preview = shownSelf(menuGUI.smokeColor) || randomColorActive;
    if (preview && v->rearWheels) v->rearWheels->transform().Rotate(cv::Vec3(1000.0f * cv::Time::deltaTime(), 0, 0));
    show(v->wheelSmokes, preview);

    // Powers are on a scale of 100 and the sliders get a fraction: 75 becomes 0.75.
    if (menuGUI.VehicleSpeed) menuGUI.VehicleSpeed->SetValueWithoutNotify(v->vehiclePower.speed / 100.0f);
    if (menuGUI.VehicleBraking) menuGUI.VehicleBraking->SetValueWithoutNotify(v->vehiclePower.braking / 100.0f);
    if (menuGUI.VehicleNitro) menuGUI.VehicleNitro->SetValueWithoutNotify(v->vehiclePower.nitro / 100.0f);
    if (menuGUI.GameScore) menuGUI.GameScore->text = GroupedNumber(gameScore);

    show(menuGUI.customizeVehicle, v->Bought);
    show(menuGUI.buyNewVehicle, !v->Bought);
    if (menuGUI.VehicleName) menuGUI.VehicleName->text = v->name;
    if (v->Bought) {
        if (menuGUI.VehiclePrice) menuGUI.VehiclePrice->text = "BOUGHT";
        // Only a bought vehicle becomes the stored choice. One merely looked at is not, so
        // CurrentPanel can go back to the last one owned.
        Prefs::SetInt(keys::kCurrentVehicle, currentVehicleNumber);
    } else if (menuGUI.VehiclePrice) {
        menuGUI.VehiclePrice->text = "COST: " + std::to_string(v->price);
    }
}

void MainMenu::orbitCamera() {
    cv::Camera* cam = cv::Camera::main();
    const float dt = cv::Time::deltaTime();
    // A single finger turns the camera, except on the level panel. A finger held still matches
    // neither branch, so x keeps its value and the camera goes on turning at the same rate.
    if (cv::Input::touchCount() == 1 && activePanel != Panels::SelectLevel) {
        const cv::Touch t = cv::Input::GetTouch(0);
        if (t.phase == cv::TouchPhase::Moved) {
            // x is the turn in degrees applied each frame, eased towards its target. A fast drag
            // is limited to 2 times cameraRotateSpeed, a hundred times the idle turn of 0.02
            // below.
            x = math::Lerp(x, math::Clamp(t.deltaPosition.x, -2.0f, 2.0f) * cameraRotateSpeed, 3 * dt);
            // Dragging zooms in towards 50 degrees and letting go eases back to 60.
            if (cam) cam->fieldOfView = math::Lerp(math::Clamp(cam->fieldOfView, 50.0f, 60.0f), 50.0f, dt);
        }
    } else {
        x = math::Lerp(x, cameraRotateSpeed * 0.02f, 3 * dt);
        if (cam) cam->fieldOfView = math::Lerp(cam->fieldOfView, 60.0f, dt);
    }
    if (vehicleRoot) transform().RotateAround(vehicleRoot->transform().position(), math::kUp, x);
}

// -------------------------------------------------------------------- panels

void MainMenu::CurrentPanel(int p) {
    activePanel = static_cast<Panels>(p);
    // Changing panel drops a vehicle that was only being viewed and shows the stored one again.
    if (currentVehicleNumber != Prefs::GetInt(keys::kCurrentVehicle)) {
        currentVehicleNumber = Prefs::GetInt(keys::kCurrentVehicle);
        showOnly(currentVehicleNumber);
    }
    switch (p) {
        case 0:
            show(menuPanels.MainMenu, true);
            show(menuPanels.SelectVehicle, false);
            show(menuPanels.SelectLevel, false);
            show(menuGUI.wheelColor, true);
            break;
        case 1:
            show(menuPanels.MainMenu, false);
            show(menuPanels.SelectVehicle, true);
            show(menuPanels.SelectLevel, false);
            break;
        case 2:
            show(menuPanels.MainMenu, false);
            show(menuPanels.SelectVehicle, false);
            show(menuPanels.SelectLevel, true);
            break;
        // Hides all three panels, leaving the showroom in view.
        case 3:
            show(menuPanels.MainMenu, false);
            show(menuPanels.SelectVehicle, false);
            show(menuPanels.SelectLevel, false);
            break;
        default:
            break;
    }
}

void MainMenu::SettingActive(bool shown) { show(menuPanels.Settings, shown); }

// ------------------------------------------------------------------ settings

void MainMenu::QualitySetting(int quality) {
    // The buttons count from 1 and the engine from 0. The value is stored as the button gave it,
    // so Awake has to subtract 1 again.
    cv::QualitySettings::SetQualityLevel(quality - 1, true);
    Prefs::SetInt(keys::kQualitySettings, quality);
    showQuality(quality);
}

// The level in use is marked; a stored level no button offers marks none.
void MainMenu::showQuality(int quality) {
    for (const QualityChoice& c : qualityChoices) show(c.mark, c.quality == quality);
}

void MainMenu::EditSensitivity(float) {
    if (!menuGUI.sensitivity) return;
    // Read from the slider, not from the argument. The stored value is the slider's own, while the
    // live tuning below gets it clamped to the allowed range.
    const float v = menuGUI.sensitivity->value();
    Prefs::SetFloat(keys::kSensitivity, v);
    // The settings screen's steering sensitivity: it steers from now on.
    cv::PlayerStickTuning().sensitivity = std::clamp(v, kMinSensitivity, kMaxSensitivity);
}

void MainMenu::DisableAudioButton(bool on) {
    cv::AudioListener::SetVolume(on ? 1.0f : 0.0f);
    Prefs::SetInt(keys::kAudioActive, on ? 0 : 1);
}

void MainMenu::DisableMusicButton(bool on) {
    if (menuMusic) menuMusic->mute = !on;
    Prefs::SetInt(keys::kMusicActive, on ? 0 : 1);
}

void MainMenu::DisableVibration(bool on) { Prefs::SetInt(keys::kVibrationActive, on ? 0 : 1); }

// The three control toggles act as one choice: turning one on shows the
// other two off (without calling their handlers).
void MainMenu::showControlMode(cv::Toggle* chosen) {
    // Setting them silently matters: the accel toggle's handler stores scheme 1 even when turned
    // off, so a notified change would overwrite the choice just made.
    for (cv::Toggle* t : {menuGUI.ButtonMode.get(), menuGUI.AccelMode.get(), menuGUI.SteeringMode.get()})
        if (t) t->SetIsOnWithoutNotify(t == chosen);
}

void MainMenu::ControlModeButtons(bool on) {
    if (on) {
        Prefs::SetString(keys::kControlMode, keys::kControlButtons);
        showControlMode(menuGUI.ButtonMode);
    }
    // Stored whether the toggle went on or off, so pressing the active toggle again keeps scheme
    // 0.
    Prefs::SetInt(keys::kSteeringControl, 0);
}

void MainMenu::ControlModeAccel(bool on) {
    if (on) {
        Prefs::SetString(keys::kControlMode, keys::kControlAccel);
        showControlMode(menuGUI.AccelMode);
    }
    Prefs::SetInt(keys::kSteeringControl, 1);
}

void MainMenu::ControlModeSteering(bool on) {
    if (!on) return;
    // Only the scheme number records steering; kControlMode keeps its previous value. That is why
    // Awake looks at the scheme first.
    Prefs::SetInt(keys::kSteeringControl, 2);
    showControlMode(menuGUI.SteeringMode);
}

void MainMenu::currentLevel(int i) {
    // A stored number beyond the list is ignored here and stays in currentLevelNumber; launchScene
    // then picks the city.
    if (i < 0 || i >= static_cast<int>(levelSetting.size())) return;
    currentLevelNumber = i;
    LevelSetting& l = levelSetting[i];
    if (l.panel) {
        if (auto* img = l.panel->GetComponent<cv::Image>()) img->color = cv::Color::White();
        if (auto* b = l.panel->GetComponent<cv::Button>()) b->interactable = true;
    }
    // Only the look of the button changes. The locked flag stays as it was, and launchScene still
    // goes by it.
    show(l.lockImage, false);
    Prefs::SetInt(keys::kCurrentLevelNumber, i);
}

// -------------------------------------------------------------------- launch

void MainMenu::StartGame() {
    const bool advert = ask::InterstitialLoaded();
    if (FadeBackGround) FadeBackGround->SetBool("FadeOut", true);
    // With an advert the panel starts the game when it is over; should no
    // panel be there to take it, the game starts now rather than never.
    if (advert && ask::ShowLoadingAdvert()) return;
    Start_Game();
}

void MainMenu::Start_Game() {
    // Both the play button's path and the advert panel can end here, so the flag keeps a second
    // call from starting another fade and load.
    if (startingGame) return;
    // Set again because this can be called without StartGame; repeating it changes nothing.
    if (FadeBackGround) FadeBackGround->SetBool("FadeOut", true);
    StartTask(LaunchAfterFade());
    startingGame = true;
}

cv::Task MainMenu::LaunchAfterFade() {
    // The loading panel comes up as the fade to black ends, not a while
    // after it; 1.5 s at the latest, whatever the fade does.
    const float start = cv::Time::time();
    while (cv::Time::time() - start < kFadeWait && !fadedOut()) co_await cv::NextFrame{};
    show(menuGUI.loading, true);
    // Runs as a task of its own, so this one ends as soon as the loading panel is up.
    StartTask(LoadDrivingScene());
}

cv::Task MainMenu::LoadDrivingScene() {
    // Gives the loading panel 0.4 s on screen before the load begins.
    co_await cv::WaitSeconds(0.4f);
    // The level is decided at this point, after the fade. Once the operation exists, Update moves
    // the bar and allows the activation.
    sceneLoadingOperation = cv::Scenes::LoadAsync(launchScene(), false);
    while (!(sceneLoadingOperation->isDone() && sceneLoadingOperation->progress() >= 0.9f)) co_await cv::NextFrame{};
}

int MainMenu::launchScene() const {
    // Also covers an empty level list, where even index 0 is out of range.
    if (currentLevelNumber < 0 || currentLevelNumber >= static_cast<int>(levelSetting.size())) return kDrivingScene;
    const LevelSetting& l = levelSetting[currentLevelNumber];
    // A stored choice of a level that is locked (a store from another build)
    // plays the city, never the locked level.
    if (l.locked || !cv::Scenes::IsRegistered(l.sceneIndex)) return kDrivingScene;
    return l.sceneIndex;
}

// --------------------------------------------------------------- exit, links

bool MainMenu::fadedOut() const {
    const cv::Animator* fade = FadeBackGround.get();
    if (!fade) return true;  // nothing fades: nothing to wait for
    // All three must hold: the fade was asked for, its playback has reached the end, and the value
    // is as good as 1. The 0.999 leaves room for rounding; LaunchAfterFade's time limit covers a
    // fade that never gets there.
    return fade->GetBool("FadeOut") && fade->normalizedTime() >= 1.0f && fade->currentValue() >= 0.999f;
}

void MainMenu::ClickExitButton() { show(ExitPanel, true); }
void MainMenu::NO_Button() { show(ExitPanel, false); }
void MainMenu::Quit_Button() { cv::Application::Quit(); }

std::string MainMenu::RateUsAddress() const {
    // Encoding the id keeps a stray ampersand or space in it from breaking up the query.
    return std::string(CORVADINE_STORE_ADDRESS) + "/store/apps/details?id=" + queryValue(BundleIDString);
}

void MainMenu::RateUs() { cv::Url::Open(RateUsAddress()); }

void MainMenu::ResetIAS() {
    ask::ResetPromotions();
}

void MainMenu::EraseSave() {
    Prefs::DeleteAll();
    // The Bought flags in memory outlive the erased store. Should showroomFrame run again before
    // the scene changes, it would store this number, so the old vehicle must not be in it.
    currentVehicleNumber = 0;
    cv::Scenes::Load(kStartupScene);
    // Colours set on the materials aren't part of Prefs, so they are put back to grey separately.
    for (auto& m : allRestMaterials)
        if (m) m->SetColor("_Color", cv::Color(0.7f, 0.7f, 0.7f, 1));
}

// ------------------------------------------------------------------ showroom

VehicleSetting* MainMenu::currentVehicle() {
    // The pointer leads into vehicleSetting and holds only until that list changes size, so
    // callers fetch it anew each time.
    if (currentVehicleNumber < 0 || currentVehicleNumber >= static_cast<int>(vehicleSetting.size())) return nullptr;
    return &vehicleSetting[currentVehicleNumber];
}

void MainMenu::showOnly(int index) {
    // An index outside the list hides every vehicle.
    for (int i = 0; i < static_cast<int>(vehicleSetting.size()); ++i) show(vehicleSetting[i].vehicle, i == index);
}

// Paging keeps the colour tab chosen, so the next car's swatches work at once.
void MainMenu::NextVehicle() {
    const int n = static_cast<int>(vehicleSetting.size());
    if (n == 0) return;
    // Wraps at the end: with three vehicles, 2 is followed by 0. The choice isn't saved here;
    // showroomFrame does that if the vehicle is bought.
    currentVehicleNumber = (currentVehicleNumber + 1) % n;
    showOnly(currentVehicleNumber);
}

void MainMenu::PreviousVehicle() {
    const int n = static_cast<int>(vehicleSetting.size());
    if (n == 0) return;
    // Adding n first keeps the remainder from going negative: from 0 with three vehicles, 0 - 1 +
    // 3 gives 2.
    currentVehicleNumber = (currentVehicleNumber - 1 + n) % n;
    showOnly(currentVehicleNumber);
}

void MainMenu::BuyVehicle() {
    VehicleSetting* v = currentVehicle();
    if (!v) return;
    // The same panel answers a balance that is too small and a vehicle already owned; nothing is
    // charged in either case.
    if (gameScore < v->price || v->Bought) {
        show(menuPanels.EnoughMoney, true);
        return;
    }
    Prefs::SetInt(BoughtVehicleKey(currentVehicleNumber), 1);
    int balance = gameScore - v->price;
    // A purchase leaves at least 1, because restoreVehicles treats a stored 0 as no balance.
    // Paying 500 out of 500 leaves 1, and so does paying 500 out of 501.
    if (balance < 2) balance = 1;
    gameScore = balance;
    Prefs::SetInt(keys::kGameScore, gameScore);
    v->Bought = true;
}

cv::Image* MainMenu::imageNamed(const std::string& name) const {
    cv::Image* found = nullptr;
    cv::Engine::Get().forEachObject([&](cv::GameObject* o) {
        // The first match wins, but an object of that name without an image doesn't end the
        // search.
        if (!found && o->name == name) found = o->GetComponent<cv::Image>();
    });
    if (!found) cv::Log::Warning("No image named '" + name + "' in the menu", gameObject());
    return found;
}

void MainMenu::ActiveWheelColor(const std::string& image) {
    randomColorActive = false;
    cv::Image* img = imageNamed(image);
    if (!img) return;
    img->gameObject()->SetActive(true);
    // The tab just opened becomes the one ActiveCurrentColor tests, so the same handler serves any
    // image named by a button. An unknown name returns earlier and leaves the tabs as they were.
    menuGUI.wheelColor = img;
    show(menuGUI.smokeColor, false);
}

void MainMenu::ActiveSmokeColor(const std::string& image) {
    randomColorActive = false;
    cv::Image* img = imageNamed(image);
    if (!img) return;
    img->gameObject()->SetActive(true);
    // From the next frame showroomFrame sees this image shown and starts the smoke preview.
    menuGUI.smokeColor = img;
    show(menuGUI.wheelColor, false);
}

void MainMenu::OutCustomizeVehicle() {
    randomColorActive = false;
    // With both tabs hidden, ActiveCurrentColor still notes the picked colour but paints and
    // stores nothing.
    show(menuGUI.wheelColor, false);
    show(menuGUI.smokeColor, false);
}

void MainMenu::ActiveCurrentColor(const std::string& image) {
    cv::Image* img = imageNamed(image);
    VehicleSetting* v = currentVehicle();
    if (!img || !v) return;
    // The swatch's own colour is the choice, so a new swatch only needs an image in the right
    // colour.
    mainColor = img->color;
    // The open tab decides what is painted, and the wheels come first should both be shown.
    if (shownSelf(menuGUI.wheelColor)) {
        if (v->ringMat) {
            v->ringMat->SetColor("_Color", mainColor);
            v->ringMat->SetColor("_DiffuseColor", mainColor);
        }
        Prefs::SetColor(VehicleWheelsColorKey(currentVehicleNumber), mainColor);
    } else if (shownSelf(menuGUI.smokeColor)) {
        // Smoke keeps a fixed alpha of 0.2 whatever the swatch has, so it stays see-through.
        const cv::Color smoke(mainColor.r, mainColor.g, mainColor.b, 0.2f);
        if (v->smokeMat) v->smokeMat->SetColor("_TintColor", smoke);
        Prefs::SetColor(VehicleSmokeColorKey(currentVehicleNumber), smoke);
    }
}

void MainMenu::RandomColor() {
    VehicleSetting* v = currentVehicle();
    // Keeps the smoke preview running with both tabs hidden, until a tab is opened or customizing
    // ends.
    randomColorActive = true;
    show(menuGUI.wheelColor, false);
    show(menuGUI.smokeColor, false);
    if (!v) return;
    // The range goes a little past 1, so a component can come out brighter than full.
    auto component = [] { return cv::Random::Range(0.0f, 1.1f); };
    const float r = component(), g = component(), b = component();
    const cv::Color rim(r, g, b, 1);
    const float sr = component(), sg = component(), sb = component();
    const cv::Color smoke(sr, sg, sb, 0.2f);
    if (v->ringMat) {
        v->ringMat->SetColor("_Color", rim);
        v->ringMat->SetColor("_DiffuseColor", rim);
    }
    if (v->smokeMat) v->smokeMat->SetColor("_TintColor", smoke);
    // Stores what the material holds after the change; without a material the drawn colour is
    // stored, so the choice isn't lost.
    Prefs::SetColor(VehicleWheelsColorKey(currentVehicleNumber), v->ringMat ? v->ringMat->GetColor("_Color") : rim);
    Prefs::SetColor(VehicleSmokeColorKey(currentVehicleNumber), v->smokeMat ? v->smokeMat->GetColor("_TintColor") : smoke);
}

void MainMenu::CAr_ON_RAte_US() {
    Prefs::SetInt(keys::kRateUsCar, 1);
    // Hands over the current vehicle without touching gameScore. It is recorded before the store
    // page opens, so leaving the game for that page doesn't lose it.
    Prefs::SetInt(BoughtVehicleKey(currentVehicleNumber), 1);
    if (VehicleSetting* v = currentVehicle()) v->Bought = true;
    RateUs();
    show(RateUS_CARButton, false);
}

REGISTER_COMPONENT(MainMenu,
                   FIELDS(FadeBackGround, menuMusic, menuPanels, menuGUI, levelSetting, qualityChoices, ExitPanel, BundleIDString, Garage_obj,
                          RateUS_CARButton, vehicleSetting, vehicleRoot, cameraRotateSpeed, allRestMaterials, activePanel,
                          currentLevelNumber, gameScore, startingGame, currentVehicleNumber, mainColor, randomColorActive, x),
                   OPERATIONS(CurrentPanel, SettingActive, QualitySetting, EditSensitivity, DisableAudioButton,
                              DisableMusicButton, DisableVibration, ControlModeButtons, ControlModeAccel,
                              ControlModeSteering, currentLevel, StartGame, Start_Game, ClickExitButton, NO_Button,
                              Quit_Button, RateUs, ResetIAS, EraseSave, NextVehicle, PreviousVehicle, BuyVehicle,
                              ActiveWheelColor, ActiveSmokeColor, OutCustomizeVehicle, ActiveCurrentColor, RandomColor,
                              CAr_ON_RAte_US));

}  // namespace shell
