#pragma once
// The water along the city's edge, on its trigger volume. A car that drives
// in gets a splash, a black screen with the engine and the chase camera
// stopped, an advert when one is ready, a pulsing loading text for a while,
// and is then put back at the start point with the engine running.
//
// Timeline from the contact, on scaled time: 0 s splash and black screen;
// 0.5 s the first effect goes; 0.75 s the second goes and the car counts as
// sunk; 1.75 s the car is held under, the advert asked for and the wait
// begins; 1.75 s + xtime the car is back and the screen clear.
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace cv {
class AudioClip;
class CarController;
class Collider;
class Text;
}  // namespace cv

namespace gameplay {

class VehicleManager;

class Water_behave : public cv::Component {
public:
    cv::ObjectRef splash, split;         // effect templates, spawned where the car went in
    cv::ObjectRef splash_obj, slpit_obj;  // their copies of the last fall
    cv::ObjectRef blackScreen;
    cv::ObjectRef camera;                 // carries the chase camera and an audio source
    std::shared_ptr<cv::AudioClip> water_sound;
    cv::Ref<cv::CarController> Player;
    cv::Ref<VehicleManager> vehicleManager;
    bool respawn_at_mission = false;      // a fall is being handled and ReSpawn is still due
    cv::Ref<cv::Text> LoadingText;
    bool Loading_text = false;            // the black-screen wait is running
    float waitTime = 0;                   // scaled game time at which the wait ends
    float xtime = 3;                      // length of the wait, seconds

    static constexpr float kSplashLife = 0.5f;
    static constexpr float kSplitLife = 0.75f;
    static constexpr float kSinkToRespawn = 1.0f;  // from Off_split to ReSpawn
    static constexpr float kSoundVolume = 0.7f;
    // Drag ReSpawn adds to hold the car under while the screen is black.
    static constexpr float kHoldDrag = 20;
    static constexpr const char* kPlayerTag = "Player";
    // What the fail panel says of a mission that ended in the water.
    static constexpr const char* kMissionLostText = "The car went into the water";

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(cv::Collider& other) override;

    void Off_splash();
    void Off_split();
    void ReSpawn();
    void blackscreenoff();
    // The skip button: back at the start point now.
    void LoadingTextFalse();

    // From the contact until the car is back (the autopilot waits on it).
    bool FallUnderWay() const { return respawn_at_mission || Loading_text; }
    // The loading text's blend from green (0) to white (1) at a game time:
    // 0 at even seconds, 1 at odd ones.
    static float PulseAt(float time);

private:
    void showBlackScreen(bool shown);
    void followWithCamera(bool on);
};

}  // namespace gameplay
