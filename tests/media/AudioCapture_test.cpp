// The audio layer's own recording: what the listener hears, mixed from the
// same source state the device gets, so a headless run can be listened to.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "TestDirs.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/media/AudioCapture.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioModule.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Camera.h"
#include "platform/media/Media.h"

namespace {

constexpr float kDt = 0.02f;

// A full-scale square wave: its RMS is its amplitude, which keeps the
// expected levels exact.
std::shared_ptr<cv::AudioClip> Square(const char* name, float hz, float seconds = 1) {
    auto c = cv::AudioClip::Generate(name, seconds, 22050, [=](float t) { return std::fmod(t * hz, 1.0f) < 0.5f ? 1.0f : -1.0f; });
    return c;
}

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        cv::InstallMedia(engine, {});
        audio = engine.GetModule<cv::AudioModule>();
        ears = engine.CreateObject("Ears");
        ears->AddComponent<cv::AudioListener>();
    }
    cv::AudioSource* source(const char* name, std::shared_ptr<cv::AudioClip> clip, float volume, bool loop = true) {
        auto* s = engine.CreateObject(name)->AddComponent<cv::AudioSource>();
        s->clip = std::move(clip);
        s->volume = volume;
        s->loop = loop;
        s->Play();
        return s;
    }
    cv::Engine engine;
    cv::AudioModule* audio = nullptr;
    cv::GameObject* ears = nullptr;
};

TEST_F(AudioCaptureTest, MixesWhatTheListenerHearsClipByClip) {
    cv::AudioCapture& rec = audio->StartCapture(22050);
    cv::AudioSource* a = source("A", Square("a", 200), 0.5f);
    source("B", Square("b", 330), 0.25f);
    engine.RunFor(1.0f, kDt);
    EXPECT_NEAR(rec.seconds(), 1.0f, 0.03f);
    // Plain stereo sources sit in the middle: each channel carries 1/sqrt(2).
    EXPECT_NEAR(rec.ClipLevel("a", 0.1f, 0.9f), 0.5f * std::sqrt(0.5f), 0.01f);
    EXPECT_NEAR(rec.ClipLevel("b", 0.1f, 0.9f), 0.25f * std::sqrt(0.5f), 0.01f);
    EXPECT_GT(rec.Level(0.1f, 0.9f), rec.ClipLevel("a", 0.1f, 0.9f));
    EXPECT_EQ(rec.ClipLevel("nothing", 0, 1), 0.0f);

    // Muted, a source is silent; the listener's volume scales everything.
    a->mute = true;
    cv::AudioListener::SetVolume(0.5f);
    engine.RunFor(1.0f, kDt);
    EXPECT_EQ(rec.ClipLevel("a", 1.1f, 1.9f), 0.0f);
    EXPECT_NEAR(rec.ClipLevel("b", 1.1f, 1.9f), 0.125f * std::sqrt(0.5f), 0.01f);
    cv::AudioListener::SetVolume(0);
    engine.RunFor(0.5f, kDt);
    EXPECT_EQ(rec.Level(2.1f, 2.5f), 0.0f);
}

// The player's mix: the master volume over everything, the music volume
// over music tracks, the effects volume over every other source.
TEST_F(AudioCaptureTest, TheMasterMusicAndEffectsVolumesScaleWhatIsHeard) {
    cv::AudioCapture& rec = audio->StartCapture(22050);
    cv::AudioSource* music = source("Music", Square("music", 150), 0.8f);
    music->music = true;
    source("Horn", Square("horn", 400), 0.5f);
    const struct {
        float master, musicVolume, effects;
    } mixes[] = {{1, 1, 1}, {0.5f, 1, 1}, {1, 0.25f, 1}, {1, 1, 0}, {0.5f, 0.5f, 0.5f}, {0, 1, 1}};
    float t = 0;
    for (const auto& m : mixes) {
        SCOPED_TRACE(testing::Message() << m.master << " " << m.musicVolume << " " << m.effects);
        cv::AudioListener::SetMix(m.master, m.musicVolume, m.effects);
        engine.RunFor(0.5f, kDt);
        EXPECT_NEAR(rec.ClipLevel("music", t + 0.1f, t + 0.4f), 0.8f * m.master * m.musicVolume * std::sqrt(0.5f), 0.01f);
        EXPECT_NEAR(rec.ClipLevel("horn", t + 0.1f, t + 0.4f), 0.5f * m.master * m.effects * std::sqrt(0.5f), 0.01f);
        t += 0.5f;
    }
}

TEST_F(AudioCaptureTest, PausesHoldPlaybackWhereItWasAndGiveSilence) {
    cv::AudioCapture& rec = audio->StartCapture(22050);
    // Half a second, not looped: it must play its whole length across pauses.
    cv::AudioSource* world = source("Engine", Square("engine", 100, 0.5f), 1.0f, false);
    world->pausesWithGame = true;
    cv::AudioSource* menu = source("Music", Square("music", 150), 1.0f);
    engine.RunFor(0.2f, kDt);

    // The game's clock stops: the world's sound holds, the music plays on.
    cv::Time::SetTimeScale(0);
    engine.RunFor(1.0f, kDt);
    EXPECT_EQ(rec.ClipLevel("engine", 0.25f, 1.15f), 0.0f);
    EXPECT_GT(rec.ClipLevel("music", 0.25f, 1.15f), 0.6f);
    EXPECT_NEAR(world->time(), 0.2f, 0.03f);
    cv::Time::SetTimeScale(1);

    // The listener's pause silences both and holds both.
    cv::AudioListener::SetPause(true);
    const float musicAt = menu->time();
    engine.RunFor(0.5f, kDt);
    EXPECT_EQ(rec.Level(1.25f, 1.65f), 0.0f);
    EXPECT_NEAR(menu->time(), musicAt, 1e-4f);
    cv::AudioListener::SetPause(false);

    // What was left of the engine's clip plays out, then it stops.
    engine.RunFor(0.5f, kDt);
    EXPECT_GT(rec.ClipLevel("engine", 1.75f, 1.95f), 0.6f);
    EXPECT_FALSE(world->isPlaying());
    EXPECT_EQ(rec.ClipLevel("engine", 2.1f, 2.2f), 0.0f);
}

TEST_F(AudioCaptureTest, PitchAndPlaceChangeWhatIsHeard) {
    cv::AudioCapture& rec = audio->StartCapture(22050);
    // Pitch 2 plays a one-second clip in half a second.
    cv::AudioSource* fast = source("Fast", Square("fast", 100), 1.0f, false);
    fast->pitch = 2;
    engine.RunFor(0.8f, kDt);
    EXPECT_GT(rec.ClipLevel("fast", 0.1f, 0.45f), 0.6f);
    EXPECT_EQ(rec.ClipLevel("fast", 0.55f, 0.8f), 0.0f);

    // In the world: on the side it stands, and quieter with distance
    // (inverse, clamped at the near distance).
    cv::AudioSource* car = source("Car", Square("car", 100), 1.0f);
    car->spatialBlend = 1;
    car->minDistance = 2;
    auto channels = [&](float from, float to, float& left, float& right) {
        const auto& pcm = rec.samples();
        double l = 0, r = 0;
        const size_t a = static_cast<size_t>(from * rec.rate()), b = static_cast<size_t>(to * rec.rate());
        for (size_t k = a; k < b; ++k) {
            l += std::pow(pcm[2 * k] / 32767.0, 2);
            r += std::pow(pcm[2 * k + 1] / 32767.0, 2);
        }
        left = static_cast<float>(std::sqrt(l / (b - a)));
        right = static_cast<float>(std::sqrt(r / (b - a)));
    };
    float l = 0, r = 0;
    car->transform().SetPosition({1, 0, 0});  // inside the near distance, to the right
    float t0 = rec.seconds();
    engine.RunFor(0.4f, kDt);
    channels(t0 + 0.05f, t0 + 0.35f, l, r);
    EXPECT_NEAR(r, 1.0f, 0.02f);
    EXPECT_LT(l, 0.01f);
    car->transform().SetPosition({-8, 0, 0});  // 8 m off to the left: a quarter of the gain
    t0 = rec.seconds();
    engine.RunFor(0.4f, kDt);
    channels(t0 + 0.05f, t0 + 0.35f, l, r);
    EXPECT_NEAR(l, 0.25f, 0.01f);
    EXPECT_LT(r, 0.01f);
}

TEST_F(AudioCaptureTest, TheRecordingIsAStereoWaveFile) {
    const auto dir = testdirs::Fresh("corvadine-capture");
    cv::AudioCapture& rec = audio->StartCapture(16000);
    source("Tone", cv::AudioClip::Tone(440, 2.0f, 0.5f), 1.0f);
    engine.RunFor(0.5f, kDt);
    std::string why;
    const std::string file = (dir / "run.wav").string();
    ASSERT_TRUE(rec.WriteWav(file, &why)) << why;
    auto back = cv::AudioClip::LoadWav(file, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->channels, 2);
    EXPECT_EQ(back->frequency, 16000);
    EXPECT_NEAR(back->length(), 0.5f, 0.02f);
    EXPECT_EQ(back->samples, rec.samples());
    std::filesystem::remove_all(dir);
}

}  // namespace
