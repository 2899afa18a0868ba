/*
 * Keeps the playback state of sound sources and the global listener settings without touching a
 * sound device. Play, Stop and the rest only change flags, time and the one-shot list; the device
 * and the capture read these at the end of the frame, and Advance then moves them on. Enabled
 * sources and listeners are enlisted in a registry, which is the list the audio module walks.
 */
#include "platform/media/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Registry.h"
#include "platform/core/Time.h"

namespace cv {

namespace {
float gVolume = 1;
bool gPause = false;
// The player's mix outlives scenes: it is a setting, not scene state.
float gMaster = 1, gMusic = 1, gEffects = 1;
}  // namespace

const std::vector<AudioSource*>& AudioSource::All() { return Registered<AudioSource>::list(); }

void AudioSource::Awake() {}
void AudioSource::OnEnable() {
    registered_.enlist(this);
    // This runs on every enabling, not just the first, so a source switched off and on again
    // starts over from the beginning.
    if (playOnAwake && !playing_) Play();
}
void AudioSource::OnDisable() {
    // A disabled source goes quiet, as on the device.
    playing_ = false;
    oneShots_.clear();
    registered_.delist();
}
void AudioSource::OnDestroy() { OnDisable(); }

void AudioSource::Play() {
    if (!clip) return;
    playing_ = true;
    paused_ = false;
    time_ = 0;
    // Tells the device to start from the top even if the voice is already playing this clip.
    restart_ = true;
}
void AudioSource::Stop() {
    playing_ = false;
    paused_ = false;
    time_ = 0;
    oneShots_.clear();
}
void AudioSource::Pause() { if (playing_) paused_ = true; }
void AudioSource::UnPause() { paused_ = false; }

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale) {
    if (!c) return;
    oneShots_.push_back({std::move(c), std::max(0.0f, volumeScale)});
    ++oneShotsStarted_;
}

bool AudioSource::isPlaying() const { return (playing_ && !paused_) || !oneShots_.empty(); }

bool AudioSource::heldByGameClock() const { return pausesWithGame && Time::timeScale() <= 0; }

void AudioSource::Advance(float dt) {
    if (!playing_ && oneShots_.empty()) return;  // most sources are quiet
    if (heldByGameClock()) return;
    const float step = dt * std::max(0.0f, pitch);
    if (playing_ && !paused_ && clip) {
        time_ += step;
        const float len = clip->length();
        if (time_ >= len) {
            // The remainder keeps the overshoot, so loops do not drift: 2.3 s into a 2 s clip
            // becomes 0.3 s. A clip of zero length ends instead, since fmod by zero gives NaN.
            if (loop && len > 0) time_ = std::fmod(time_, len);
            else { playing_ = false; time_ = 0; }
        }
    }
    for (auto& s : oneShots_) s.time += step;
    oneShots_.erase(std::remove_if(oneShots_.begin(), oneShots_.end(),
                                   [](const OneShot& s) { return s.time >= s.clip->length(); }),
                    oneShots_.end());
}

float AudioListener::volume() { return gVolume; }
void AudioListener::SetVolume(float v) { gVolume = math::Clamp01(v); }
bool AudioListener::pause() { return gPause; }
void AudioListener::SetPause(bool p) { gPause = p; }
void AudioListener::Reset() { gVolume = 1; gPause = false; gMaster = gMusic = gEffects = 1; }
float AudioListener::masterVolume() { return gMaster; }
float AudioListener::musicVolume() { return gMusic; }
float AudioListener::effectsVolume() { return gEffects; }
void AudioListener::SetMix(float master, float music, float effects) {
    gMaster = math::Clamp01(master);
    gMusic = math::Clamp01(music);
    gEffects = math::Clamp01(effects);
}
// A source at 0.8 with the master at 0.5 and its group at 0.5 is mixed at 0.2. The listener's
// volume is not included.
float AudioSource::mixVolume() const { return mute ? 0.0f : volume * gMaster * (music ? gMusic : gEffects); }
// Gives the first enabled listener in the registry, or null; the audio module then falls back to
// the main camera.
AudioListener* AudioListener::active() {
    for (AudioListener* l : Registered<AudioListener>::list())
        if (l->isActiveAndEnabled()) return l;
    return nullptr;
}
void AudioListener::OnEnable() { registered_.enlist(this); }
void AudioListener::OnDisable() { registered_.delist(); }
void AudioListener::OnDestroy() { registered_.delist(); }

REGISTER_COMPONENT(AudioSource, FIELDS(clip, volume, pitch, mute, loop, playOnAwake, spatialBlend, minDistance, maxDistance,
                          pausesWithGame, music),
                   OPERATIONS(Play, Stop));
REGISTER_COMPONENT(AudioListener);

}  // namespace cv
