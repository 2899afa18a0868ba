#include "gameplay/Water_behave.h"

#include <cmath>

#include "gameplay/Mission_manager.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Widgets.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "shell/Collaborators.h"

namespace gameplay {

namespace {
void destroy(cv::ObjectRef& o) {
    if (cv::GameObject* g = o.get()) cv::Destroy(g);
    o = nullptr;
}
}  // namespace

void Water_behave::Awake() {
    // Level data that leaves it out means the scene's own.
    if (!vehicleManager) vehicleManager = cv::Engine::Get().FindObjectOfType<VehicleManager>();
}

void Water_behave::Start() {
    if (vehicleManager) Player = vehicleManager->CurrentPlayer;
    showBlackScreen(false);
    waitTime = cv::Time::time();
    respawn_at_mission = false;
}

float Water_behave::PulseAt(float time) {
    const float m = std::fmod(time, 2.0f);
    return m <= 1.0f ? m : 2.0f - m;
}

void Water_behave::OnTriggerEnter(cv::Collider& other) {
    if (!isActiveAndEnabled() || !other.CompareTag(kPlayerTag)) return;
    const cv::Vec3 at = other.transform().position();

    if (cv::GameObject* cam = camera.get())
        if (auto* source = cam->GetComponent<cv::AudioSource>(); source && water_sound)
            source->PlayOneShot(water_sound, kSoundVolume);

    // Met again before the last fall's effects went: the new ones take their
    // place, or nothing would ever remove the old.
    destroy(splash_obj);
    destroy(slpit_obj);
    if (cv::GameObject* t = splash.get()) splash_obj = cv::Instantiate(t, at, cv::Quat(1, 0, 0, 0));
    if (cv::GameObject* t = split.get()) slpit_obj = cv::Instantiate(t, at, cv::Quat(1, 0, 0, 0));

    followWithCamera(false);
    if (auto* car = other.gameObject()->GetComponentInParent<cv::CarController>()) car->StopEngine();
    showBlackScreen(true);

    // A second contact starts the sequence again from here: the steps of the
    // first would otherwise end the new wait early, or brake the car once it
    // is back at the start.
    CancelInvoke("Off_splash");
    CancelInvoke("Off_split");
    CancelInvoke("ReSpawn");
    Loading_text = false;
    Invoke("Off_splash", kSplashLife);
    Invoke("Off_split", kSplitLife);
    respawn_at_mission = true;

    // A run that ends in the water is lost, whatever it scored so far.
    if (Mission_manager* missions = Mission_manager::instance.get()) missions->LoseRunningMission(kMissionLostText);
}

void Water_behave::Off_splash() { destroy(splash_obj); }

void Water_behave::Off_split() {
    destroy(slpit_obj);
    if (vehicleManager) vehicleManager->PlayerHitwater = true;
    Invoke("ReSpawn", kSinkToRespawn);
}

void Water_behave::ReSpawn() {
    if (!respawn_at_mission) return;
    // One step, whatever the drag was: an empty tank has already set 200.
    if (cv::CarController* car = Player.get())
        if (cv::Rigidbody* body = car->body()) body->drag += kHoldDrag;
    Loading_text = true;
    respawn_at_mission = false;
    waitTime = cv::Time::time() + xtime;
    shell::ask::ShowLoadingAdvert();
}

void Water_behave::Update() {
    if (!Player && vehicleManager) Player = vehicleManager->CurrentPlayer;
    if (!Loading_text) return;
    const float now = cv::Time::time();
    if (now < waitTime) {
        if (cv::Text* text = LoadingText.get()) text->color = cv::LerpColor(cv::Color::Green(), cv::Color::White(), PulseAt(now));
    } else {
        Loading_text = false;
        blackscreenoff();
    }
}

void Water_behave::blackscreenoff() {
    if (vehicleManager) vehicleManager->RespwanFromWater();
    showBlackScreen(false);
    if (cv::CarController* car = Player.get()) car->StartEngine();
    followWithCamera(true);
}

void Water_behave::LoadingTextFalse() {
    // Pressed before the wait (the button is on the black screen from the
    // contact on), it skips the rest of the fall too: the car is in the
    // water, and a ReSpawn still due would brake it at the start point.
    if (respawn_at_mission) {
        CancelInvoke("Off_splash");
        CancelInvoke("Off_split");
        CancelInvoke("ReSpawn");
        destroy(splash_obj);
        destroy(slpit_obj);
        respawn_at_mission = false;
        if (vehicleManager) vehicleManager->PlayerHitwater = true;
    }
    Loading_text = false;
    blackscreenoff();
}

void Water_behave::showBlackScreen(bool shown) {
    if (cv::GameObject* screen = blackScreen.get()) screen->SetActive(shown);
}

void Water_behave::followWithCamera(bool on) {
    if (cv::GameObject* cam = camera.get())
        if (auto* chase = cam->GetComponent<cv::ChaseCamera>()) chase->SetFollowing(on);
}

REGISTER_COMPONENT(Water_behave,
                   FIELDS(splash, split, splash_obj, slpit_obj, blackScreen, camera, water_sound, Player, vehicleManager,
                          respawn_at_mission, LoadingText, Loading_text, waitTime, xtime),
                   OPERATIONS(Off_splash, Off_split, ReSpawn, blackscreenoff, LoadingTextFalse));

}  // namespace gameplay
