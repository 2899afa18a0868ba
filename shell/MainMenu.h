#pragma once
// The main menu scene's controller: saved settings into the widgets at
// creation, panels, settings, level choice, the exit dialog and the launch
// of the driving scene; and the showroom behind the panels (paging, buying,
// colours, the orbiting camera).
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Registry.h"
#include "platform/core/Scene.h"
#include "platform/media/Animator.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Material.h"
#include "platform/media/Widgets.h"

namespace shell {

enum class Panels { MainMenu = 0, SelectVehicle = 1, SelectLevel = 2, Settings = 3 };

struct MenuPanels {
    cv::ObjectRef MainMenu;
    cv::ObjectRef SelectVehicle;
    cv::ObjectRef SelectLevel;
    cv::ObjectRef EnoughMoney;
    cv::ObjectRef Settings;
};
REGISTER_RECORD(MenuPanels, FIELDS(MainMenu, SelectVehicle, SelectLevel, EnoughMoney, Settings))

struct MenuGUI {
    cv::Ref<cv::Text> GameScore;
    cv::Ref<cv::Text> VehicleName;
    cv::Ref<cv::Text> VehiclePrice;
    cv::Ref<cv::Slider> VehicleSpeed;
    cv::Ref<cv::Slider> VehicleBraking;
    cv::Ref<cv::Slider> VehicleNitro;
    cv::Ref<cv::Slider> sensitivity;
    cv::Ref<cv::Toggle> audio;
    cv::Ref<cv::Toggle> music;
    cv::Ref<cv::Toggle> vibrateToggle;
    cv::Ref<cv::Toggle> ButtonMode;
    cv::Ref<cv::Toggle> AccelMode;
    cv::Ref<cv::Toggle> SteeringMode;  // the steering-wheel choice, shown with the other two
    cv::Ref<cv::Image> wheelColor;     // tab markers: whichever is shown is the palette's target
    cv::Ref<cv::Image> smokeColor;
    cv::Ref<cv::Image> loadingBar;
    cv::ObjectRef loading;
    cv::ObjectRef customizeVehicle;
    cv::ObjectRef buyNewVehicle;
};
REGISTER_RECORD(MenuGUI, FIELDS(GameScore, VehicleName, VehiclePrice, VehicleSpeed, VehicleBraking, VehicleNitro,
                                sensitivity, audio, music, vibrateToggle, ButtonMode, AccelMode, SteeringMode,
                                wheelColor, smokeColor, loadingBar, loading, customizeVehicle, buyNewVehicle))

// A graphics level's button and the mark shown on it while it is the one in use.
struct QualityChoice {
    int quality = 0;  // 1-based, as QualitySetting takes it
    cv::ObjectRef mark;
};
REGISTER_RECORD(QualityChoice, FIELDS(quality, mark))

struct LevelSetting {
    bool locked = true;
    cv::ObjectRef panel;  // the level's button
    cv::Ref<cv::Text> bestTime;
    cv::Ref<cv::Image> lockImage;
    std::vector<cv::Ref<cv::Image>> stars;
    int sceneIndex = 2;  // the scene Play loads for this level
};
REGISTER_RECORD(LevelSetting, FIELDS(locked, panel, bestTime, lockImage, stars, sceneIndex))

struct VehiclePower {
    float speed = 80;
    float braking = 1000;
    float nitro = 10;
};
REGISTER_RECORD(VehiclePower, FIELDS(speed, braking, nitro))

struct VehicleSetting {
    std::string name = "Vehicle 1";
    int price = 20000;
    cv::ObjectRef vehicle;
    cv::ObjectRef wheelSmokes;
    std::shared_ptr<cv::Material> ringMat;   // shared with the driving scene's car
    std::shared_ptr<cv::Material> smokeMat;  // likewise
    cv::ObjectRef rearWheels;
    VehiclePower vehiclePower;
    bool Bought = false;
};
REGISTER_RECORD(VehicleSetting, FIELDS(name, price, vehicle, wheelSmokes, ringMat, smokeMat, rearWheels, vehiclePower, Bought))

class MainMenu : public cv::Component {
public:
    static cv::Live<MainMenu> MainMenuInstance;

    // Scene data.
    cv::Ref<cv::Animator> FadeBackGround;
    cv::Ref<cv::AudioSource> menuMusic;
    MenuPanels menuPanels;
    MenuGUI menuGUI;
    std::vector<LevelSetting> levelSetting;
    std::vector<QualityChoice> qualityChoices;
    cv::ObjectRef ExitPanel;
    std::string BundleIDString = "com.corvadine.game";
    cv::ObjectRef Garage_obj;
    cv::ObjectRef RateUS_CARButton;
    std::vector<VehicleSetting> vehicleSetting;
    cv::ObjectRef vehicleRoot;  // what the camera rig turns about
    float cameraRotateSpeed = 5;
    // Reset to grey by an erase; shared assets, so the driving scene sees it too.
    std::vector<std::shared_ptr<cv::Material>> allRestMaterials;

    // State.
    Panels activePanel = Panels::MainMenu;
    int currentLevelNumber = 1;
    int gameScore = 0;
    bool startingGame = false;
    std::shared_ptr<cv::SceneLoad> sceneLoadingOperation;
    int currentVehicleNumber = 0;
    cv::Color mainColor = cv::Color::White();
    bool randomColorActive = false;
    float x = 0;  // orbit step, degrees per frame

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Bound to the menu's widgets.
    void CurrentPanel(int panel);
    void SettingActive(bool shown);
    void QualitySetting(int quality);
    // The slider passes its value along; the slider itself is what is stored.
    void EditSensitivity(float sliderValue = 0);
    void DisableAudioButton(bool on);
    void DisableMusicButton(bool on);
    void DisableVibration(bool on);
    void ControlModeButtons(bool on);
    void ControlModeAccel(bool on);
    void ControlModeSteering(bool on);
    void currentLevel(int level);
    void StartGame();
    void Start_Game();
    void ClickExitButton();
    void NO_Button();
    void Quit_Button();
    void RateUs();
    void ResetIAS();
    void EraseSave();

    // The showroom's handlers. Image arguments name the image's object.
    void NextVehicle();
    void PreviousVehicle();
    void BuyVehicle();
    void ActiveWheelColor(const std::string& image);
    void ActiveSmokeColor(const std::string& image);
    void OutCustomizeVehicle();
    void ActiveCurrentColor(const std::string& image);
    void RandomColor();
    void CAr_ON_RAte_US();

    // The record of the vehicle on display; nullptr with an empty list.
    VehicleSetting* currentVehicle();
    // The scene Play loads: the selected level's, the city's when that
    // level is locked or not in the list.
    int launchScene() const;
    // The store page RateUs opens.
    std::string RateUsAddress() const;

private:
    static constexpr float kFadeWait = 1.5f;
    cv::Task LaunchAfterFade();
    bool fadedOut() const;
    cv::Task LoadDrivingScene();
    void restoreVehicles();
    void showLevelRecords();
    void showOnly(int index);
    void showroomFrame();
    void orbitCamera();
    void showControlMode(cv::Toggle* chosen);
    void showQuality(int quality);
    cv::Image* imageNamed(const std::string& name) const;
};

}  // namespace shell
