#pragma once
// The settings screen of the menu and the pause card: the window, the sound
// mix, the driving keys and the gamepad. It shows what is stored when it
// opens; every change is stored and applied at once, and "RESTORE DEFAULTS"
// puts everything on it back.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "shell/PlayerSettings.h"

namespace cv {
class Slider;
class Text;
class Toggle;
}  // namespace cv

namespace shell {

class SettingsScreen : public cv::Component {
public:
    // Marks shown on the chosen window mode's button (windowed, borderless, fullscreen).
    std::vector<cv::ObjectRef> windowModeMarks;
    cv::Ref<cv::Text> resolutionText, frameRateText;
    cv::Ref<cv::Toggle> vsyncToggle;
    cv::Ref<cv::Slider> masterSlider, musicSlider, effectsSlider, deadZoneSlider, sensitivitySlider;
    cv::Ref<cv::Text> masterText, musicText, effectsText, deadZoneText, sensitivityText;
    // One text a binding slot, action by action: Throttle's two, Brake's, ...
    std::vector<cv::Ref<cv::Text>> bindingTexts;
    cv::Ref<cv::Text> padStatus;
    cv::Ref<cv::Text> hint;
    std::string hintText = "CLICK A KEY TO CHANGE IT";
    std::string listeningText = "PRESS A KEY  (ESC KEEPS, BACKSPACE CLEARS)";

    // A key button's face, and the one waiting for its new key.
    cv::Color keyColor{0.2f, 0.24f, 0.32f, 0.95f};
    cv::Color listeningColor{1.0f, 0.52f, 0.08f, 1.0f};

    // The binding slot waiting for its new key (-1: none).
    int listeningSlot = -1;

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    // Bound to the screen's widgets; slot numbers are action × 2 + key.
    void Open();
    void Close();
    void SetWindowMode(int mode);
    void NextResolution();
    void PreviousResolution();
    void SetVsync(bool on);
    void NextFrameRateCap();
    void PreviousFrameRateCap();
    // Sliders pass their value along.
    void SetMasterVolume(float v);
    void SetMusicVolume(float v);
    void SetEffectsVolume(float v);
    void SetDeadZone(float v);
    void SetSensitivity(float v);
    void ListenForKey(int slot);
    // The key as a script names it ("Q", "UpArrow"); what a press while
    // listening does, without the wait.
    void BindKey(const std::string& slotAndKey);
    void RestoreDefaults();

    const PlayerSettings& settings() const { return settings_; }

private:
    void change();
    void refresh();
    void stepResolution(int by);
    void stepFrameRateCap(int by);
    void bind(int slot, cv::Key k);
    PlayerSettings settings_;
};

}  // namespace shell
