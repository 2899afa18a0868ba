#pragma once
// The driving scene's overlay: pause, the choice of on-screen controls, the
// fuel gauge that stops the car when it runs dry, refuelling, the mission
// offers and the way back to the menu.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"

namespace cv {
class CarController;
class Image;
class MobileControls;
}  // namespace cv

namespace shell {

class CanvasManager : public cv::Component {
public:
    cv::ObjectRef Pause_panel;
    // The kit's dashboard (its Dashboard, on it or above it, holds the
    // player's car) and the on-screen controls; both hidden while paused.
    cv::ObjectRef dashBoard;
    cv::ObjectRef controlsPanel;
    cv::Ref<cv::MobileControls> mobileControls;

    cv::ObjectRef Fuel_UI;
    cv::Ref<cv::Image> Fuelimg;
    cv::Ref<cv::Image> Refuelingimg;
    cv::ObjectRef RefuelPanel;
    cv::ObjectRef Refuel_GO_BUTTON;
    bool refuelBool = false;
    float lerptime = 0;  // how fast the gauge turns red as it empties
    float time2lerp = 0;
    std::vector<cv::ObjectRef> Mission_panels;
    cv::ObjectRef Main_terrain;
    // On the pause panel, by scheme (0 buttons, 1 tilt, 2 wheel): the mark
    // shown on the control choice in use.
    std::vector<cv::ObjectRef> controlChoiceMarks;
    // Which keys do what: shown on the first drive only, for keyHintsSeconds
    // or until HideKeyHints.
    cv::ObjectRef keyHintsPanel;
    float keyHintsSeconds = 12;

    // A full tank lasts this long above kDrainSpeedKmh; refuelling fills the
    // gauge in 4.8 s and the refuel bar in 3.6 s.
    static constexpr float kTankSeconds = 90;
    static constexpr float kDrainSpeedKmh = 2;
    static constexpr float kEmptyDrag = 200;
    static constexpr float kDrivingDrag = 0.05f;

    void Start() override;
    void Update() override;

    void Pause();
    void Resume();
    void MainMenu();
    void CarControlsButtons();
    void CarControlsAccl();
    void CarControlsSteering();
    void Refueling();
    void Refuel_ToGamePlay();
    void ResetIAS();
    void HideKeyHints();

    cv::CarController* car() const;
    static cv::Color GaugeColor(float lerptime, float time2lerp);

private:
    void updateFuel(float dt);
    void setControls(int scheme);
    void showControlChoice();
};

}  // namespace shell
