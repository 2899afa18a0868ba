// What a drive through the city sounds like, recorded through the audio
// layer's own capture: the engine while driving, the tyres while drifting,
// both silent while paused; music as the stored setting has it; the traffic
// heard only close by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestDirs.h"
#include "content/GameScenes.h"
#include "gameplay/TrafficEngineSounds.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/kit/CarAudio.h"
#include "platform/kit/CarController.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/media/AudioModule.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Camera.h"
#include "platform/media/Media.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"
#include "platform/media/Widgets.h"
#include "shell/CanvasManager.h"
#include "shell/SoundSettings.h"
#include "traffic/TrafficLaneManager.h"

namespace fs = std::filesystem;
using namespace cv;

namespace {

constexpr float kDt = 1.0f / 60.0f;

class DrivingSound : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-sound");
        std::string err;
        Prefs::Install(PrefsStore::Open((dir / "prefs.db").string(), &err));
        ASSERT_TRUE(Prefs::Current()) << err;
    }
    void TearDown() override {
        engine.reset();
        Prefs::Install(nullptr);
        fs::remove_all(dir);
    }
    // The city with the player's car, recording from its first frame.
    void StartCity() {
        engine.reset();
        engine = std::make_unique<Engine>();
        engine->AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(*engine, MediaConfig{}));
        content::RegisterGameScenes();
        ASSERT_TRUE(engine->LoadSceneNow(2));
        auto* manager = engine->FindObjectOfType<gameplay::VehicleManager>();
        ASSERT_TRUE(manager);
        car = manager->CurrentPlayer.get();
        ASSERT_TRUE(car);
        car->acceptPlayerInput = false;
        rec = &engine->GetModule<AudioModule>()->StartCapture(22050);
    }
    // Runs with this driver's input for the given seconds; returns the
    // recording's clock where it began.
    float Drive(float seconds, DriverInput in) {
        const float from = rec->seconds();
        for (int i = 0; i < static_cast<int>(seconds / kDt); ++i) {
            car->input = in;
            engine->Tick(kDt);
        }
        return from;
    }
    fs::path dir;
    std::unique_ptr<Engine> engine;
    CarController* car = nullptr;
    AudioCapture* rec = nullptr;
};

TEST_F(DrivingSound, EngineAndTyresFollowTheDriveAndHoldStillWhilePaused) {
    StartCity();
    auto* sound = car->GetComponent<CarAudio>();
    ASSERT_TRUE(sound);
    auto level = [&](const char* clip, float from, float to) { return rec->ClipLevel(clip, from, to); };
    auto engineLevel = [&](float from, float to) {
        return level("engine_low.wav", from, to) + level("engine_high.wav", from, to);
    };

    const float idle = Drive(1.5f, {});
    const float accelerate = Drive(5.0f, {0, 1, 0, false});
    const float kmhAfterAccelerating = car->speedKmh();
    // Throw it sideways on the handbrake.
    const float drift = Drive(2.0f, {1, 1, 0, true});
    const float paused = rec->seconds();
    auto* canvas = engine->FindObjectOfType<shell::CanvasManager>();
    ASSERT_TRUE(canvas);
    canvas->Pause();
    Drive(2.0f, {1, 1, 0, true});
    canvas->Resume();
    const float resumed = Drive(1.5f, {0, 1, 0, false});

    ASSERT_GT(kmhAfterAccelerating, 40);
    // Engine: there at idle, louder and higher on the throttle.
    EXPECT_GT(engineLevel(idle + 0.5f, idle + 1.5f), 0.05f);
    EXPECT_GT(engineLevel(accelerate + 3.0f, accelerate + 5.0f), 1.3f * engineLevel(idle + 0.5f, idle + 1.5f));
    EXPECT_GT(level("engine_high.wav", accelerate + 3.0f, accelerate + 5.0f), level("engine_high.wav", idle + 0.5f, idle + 1.5f));
    // Tyres: quiet while driving straight, loudest in the drift.
    const float straightSqueal = level("tyre_squeal.wav", accelerate + 3.0f, accelerate + 5.0f);
    const float driftSqueal = level("tyre_squeal.wav", drift + 0.3f, drift + 1.8f);
    EXPECT_GT(driftSqueal, 0.08f);
    EXPECT_GT(driftSqueal, 4 * straightSqueal);
    // Paused: neither engine nor tyres, the music (and pause itself) goes on.
    EXPECT_EQ(engineLevel(paused + 0.1f, paused + 1.9f), 0.0f);
    EXPECT_EQ(level("tyre_squeal.wav", paused + 0.1f, paused + 1.9f), 0.0f);
    EXPECT_GT(level("drive_music.wav", paused + 0.1f, paused + 1.9f), 0.02f);
    // ... and both come back with the game.
    EXPECT_GT(engineLevel(resumed + 0.2f, resumed + 1.5f), 0.05f);

    // Whoever wants to hear it: CORVADINE_SOUND_OUT=run.wav keeps the recording.
    if (const char* out = std::getenv("CORVADINE_SOUND_OUT")) {
        std::string why;
        EXPECT_TRUE(rec->WriteWav(out, &why)) << why;
    }
}

TEST_F(DrivingSound, StoredSettingsSilenceTheMusicOrEverything) {
    Prefs::SetInt("MusicActive", 1);
    StartCity();
    const float t = Drive(1.0f, {0, 1, 0, false});
    EXPECT_EQ(rec->ClipLevel("drive_music.wav", t + 0.1f, t + 1.0f), 0.0f);
    EXPECT_GT(rec->ClipLevel("engine_low.wav", t + 0.1f, t + 1.0f), 0.02f);
    EXPECT_GT(rec->ClipLevel("city_ambience.wav", t + 0.1f, t + 1.0f), 0.005f);

    // The pause card's toggles show what is stored and store what they turn.
    auto* settings = engine->FindObjectOfType<shell::SoundSettings>();
    ASSERT_TRUE(settings && settings->audioToggle && settings->musicToggle);
    EXPECT_TRUE(settings->audioToggle->isOn);
    EXPECT_FALSE(settings->musicToggle->isOn);
    settings->musicToggle->SetIsOn(true);
    EXPECT_EQ(Prefs::GetInt("MusicActive"), 0);
    const float on = Drive(1.0f, {});
    EXPECT_GT(rec->ClipLevel("drive_music.wav", on + 0.1f, on + 1.0f), 0.02f);
    settings->audioToggle->SetIsOn(false);
    EXPECT_EQ(Prefs::GetInt("AudioActive"), 1);
    const float off = Drive(0.5f, {});
    EXPECT_EQ(rec->Level(off, off + 0.5f), 0.0f);

    // Stored off, the next drive is silent from its first frame.
    StartCity();
    const float s = Drive(1.0f, {0, 1, 0, false});
    EXPECT_EQ(rec->Level(s, s + 1.0f), 0.0f);
}

TEST_F(DrivingSound, TrafficIsHeardOnlyWithinEarshot) {
    StartCity();
    Drive(2.0f, {});
    auto* lanes = traffic::TrafficLaneManager::Instance.get();
    auto* sounds = engine->FindObjectOfType<gameplay::TrafficEngineSounds>();
    ASSERT_TRUE(lanes && sounds);
    // The ears go and stand beside a traffic car, away from the player's.
    Camera* cam = Camera::main();
    ASSERT_TRUE(cam);
    if (auto* chase = cam->GetComponent<ChaseCamera>()) chase->SetEnabled(false);
    int target = -1;
    for (int32_t id : lanes->awakeVehicles()) {
        const auto& v = lanes->CarObjects[static_cast<size_t>(id)];
        const GameObject* obj = v ? v->VehicleObj.get() : nullptr;
        if (obj && v->IsOnRoad && glm::length(obj->transform().position() - car->transform().position()) > 80) {
            target = id;
            break;
        }
    }
    ASSERT_GE(target, 0) << "a traffic car away from the player";
    const float near = rec->seconds();
    for (int i = 0; i < 90; ++i) {
        const Vec3 p = lanes->CarObjects[static_cast<size_t>(target)]->VehicleObj.get()->transform().position();
        cam->transform().SetPosition(p + Vec3(0, 3, 0));
        engine->Tick(kDt);
    }
    bool follows = false;
    for (int k = 0; k < static_cast<int>(sounds->voices.size()); ++k) follows = follows || sounds->VehicleOf(k) == target;
    EXPECT_TRUE(follows);
    EXPECT_GT(rec->ClipLevel("engine.wav", near + 0.6f, near + 1.5f), 0.02f);
    // Every voice is on a car within earshot.
    for (int k = 0; k < static_cast<int>(sounds->voices.size()); ++k) {
        const int id = sounds->VehicleOf(k);
        if (id < 0 || sounds->LoudnessOf(k) <= 0) continue;
        const Vec3 p = lanes->CarObjects[static_cast<size_t>(id)]->VehicleObj.get()->transform().position();
        EXPECT_LT(glm::length(p - cam->transform().position()), sounds->hearingDistance + 5) << k;
    }

    // Up high, over the city, no traffic is within earshot and it falls silent.
    cam->transform().SetPosition(Vec3(0, 400, 0));
    const float high = rec->seconds();
    for (int i = 0; i < 60; ++i) engine->Tick(kDt);
    EXPECT_EQ(rec->ClipLevel("engine.wav", high + 0.5f, high + 1.0f), 0.0f);
}

}  // namespace
