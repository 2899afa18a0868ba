// The car's sounds steered by the car: engine pitch and loudness from the
// revs and the throttle, the squeal from the tyres' slip, knocks from hits.
#include "KitFixture.h"

#include "platform/kit/CarAudio.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/physics/Collider.h"

namespace {

using namespace cv;
using kit_test::KitTest;

class CarAudioTest : public KitTest {
protected:
    CarAudio* sound = nullptr;
    AudioSource *low = nullptr, *high = nullptr, *tyres = nullptr, *impacts = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        auto voice = [&](const char* name, float hz) {
            auto* s = engine.CreateObject(name, &car->transform())->AddComponent<AudioSource>();
            s->clip = AudioClip::Tone(hz, 1.0f);
            return s;
        };
        low = voice("Low", 50);
        high = voice("High", 150);
        tyres = voice("Tyres", 1000);
        impacts = voice("Impacts", 1);
        sound = car->gameObject()->AddComponent<CarAudio>();
        sound->engineLow = low;
        sound->engineHigh = high;
        sound->tyres = tyres;
        sound->impacts = impacts;
        sound->smallHit = AudioClip::Tone(200, 0.2f);
        sound->bigHit = AudioClip::Tone(100, 0.4f);
        Steps(10);
    }
};

TEST_F(CarAudioTest, EngineFollowsRevsAndThrottleAndStopsWithTheEngine) {
    ASSERT_TRUE(low->isPlaying() && high->isPlaying() && tyres->isPlaying());
    EXPECT_TRUE(low->loop && high->loop);
    const float idlePitch = low->pitch, idleVolume = low->volume + high->volume;
    EXPECT_NEAR(idlePitch, car->idleRpm / sound->lowRpm, 0.05f);
    // The high loop comes in with the revs, the low one gives way.
    car->input.throttle = 1;
    float topLow = 0, topHigh = 0;
    for (int i = 0; i < 150 && car->gear() < 2; ++i) {
        Steps(1);
        topLow = std::max(topLow, low->pitch);
        topHigh = std::max(topHigh, static_cast<float>(high->volume));
    }
    EXPECT_GT(topLow, 2.5f * idlePitch);
    EXPECT_GT(topHigh, low->volume);
    EXPECT_GT(low->volume + high->volume, 1.5f * idleVolume);
    // Foot off at the same revs: quieter.
    const float onThrottle = sound->engineLevel();
    car->input.throttle = 0;
    Steps(15);
    EXPECT_LT(sound->engineLevel(), onThrottle - 0.2f);

    car->StopEngine();
    Steps(1);
    EXPECT_FALSE(low->isPlaying());
    EXPECT_FALSE(high->isPlaying());
    car->StartEngine();
    Steps(1);
    EXPECT_TRUE(low->isPlaying());
}

TEST_F(CarAudioTest, SquealRisesWithTheSlideAndDiesWithIt) {
    car->SetDriftHandling();
    for (int i = 0; i < 200 && car->forwardSpeedKmh() < 70; ++i) {
        HoldSpeed(75);
        Steps(1);
    }
    EXPECT_LT(tyres->volume, 0.05f) << "no squeal rolling straight";
    car->input = {1, 1, 0, true};
    float loudest = 0;
    for (int i = 0; i < 60; ++i) {
        Steps(1);
        loudest = std::max(loudest, static_cast<float>(tyres->volume));
    }
    EXPECT_GT(loudest, 0.7f * sound->squealVolume);
    // Stopped on the handbrake (the pedal, held on, would back it up).
    car->input = {0, 0, 0, true};
    Steps(250);
    EXPECT_LT(car->speedKmh(), 2.0f);
    EXPECT_LT(tyres->volume, 0.05f);
}

TEST_F(CarAudioTest, HardHitsKnockOnceAndOtherLayersSoundTheirOwn) {
    GameObject* wall = engine.CreateObject("Wall");
    wall->layer = 9;
    wall->transform().SetPosition({0, 1, -780});
    wall->AddComponent<BoxCollider>()->size = {10, 2, 1};
    // One knock for the crash, not one per contact while it pushes on.
    car->input.throttle = 1;
    int frames = 0;
    while (sound->hitsPlayed() == 0 && frames++ < 300) Steps(1);
    ASSERT_EQ(sound->hitsPlayed(), 1);
    ASSERT_EQ(impacts->oneShots().size(), 1u);
    EXPECT_GE(impacts->oneShots()[0].volumeScale, 0.3f);
    Steps(3);
    EXPECT_EQ(sound->hitsPlayed(), 1);

    // The same wall on a layer that sounds its own hits: silence.
    sound->ignoreHitLayers = 1u << 9;
    car->input = {0, 0, 1, false};
    Steps(150);  // back away
    const float damage = car->damage;
    car->input = {0, 1, 0, false};
    Steps(250);
    EXPECT_GT(car->damage, damage) << "it hit the wall again";
    EXPECT_EQ(sound->hitsPlayed(), 1);
}

}  // namespace
