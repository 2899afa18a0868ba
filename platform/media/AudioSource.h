#pragma once
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/media/AudioClip.h"
#include "platform/media/Registered.h"
#include "platform/media/UnitFloat.h"

namespace cv {

// Plays a clip at its object's position. State changes are immediate (a
// headless run reads the same isPlaying a windowed one does); the sound
// device follows at the end of the frame. Playback runs on real time and
// stands still while the listener is paused.
class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    UnitFloat volume = 1;    // limited to 0..1
    float pitch = 1;         // playback speed; 0..3 is used
    bool mute = false;
    bool loop = false;
    bool playOnAwake = false;
    float spatialBlend = 0;  // 0: plain stereo, 1: placed in the world
    float minDistance = 1;
    float maxDistance = 500;
    // A sound of the world (an engine, tyres): it stands still while the
    // game's clock does (time scale 0), and goes on where it was after.
    bool pausesWithGame = false;
    // A music track: its loudness follows the music volume, every other
    // source's the effects volume.
    bool music = false;

    // What the mixer plays it at: its own volume (0 when muted) times its
    // group's volume and the master volume; the listener's volume comes on top.
    float mixVolume() const;

    void Play();
    void Stop();
    void Pause();
    void UnPause();
    // Plays a clip over whatever this source plays, at volume × scale; the
    // source's pitch and position apply (also when changed right after).
    void PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale = 1);
    bool isPlaying() const;  // the clip or a one-shot is sounding
    float time() const { return time_; }  // position in the clip, seconds

    struct OneShot {
        std::shared_ptr<AudioClip> clip;
        float volumeScale;
        float time = 0;
        unsigned deviceVoice = 0;
    };
    const std::vector<OneShot>& oneShots() const { return oneShots_; }
    int oneShotsStarted() const { return oneShotsStarted_; }  // total, for tests and counters

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    static const std::vector<AudioSource*>& All();

    // Advances playback by dt real seconds (the audio module's work).
    void Advance(float dt);
    // Held by a stopped game clock (pausesWithGame and a time scale of 0).
    bool heldByGameClock() const;

private:
    friend class AudioModule;
    friend class AudioDevice;
    friend class AudioCapture;
    friend class Registered<AudioSource>;
    Registered<AudioSource> registered_;
    bool playing_ = false, paused_ = false;
    float time_ = 0;
    std::vector<OneShot> oneShots_;
    int oneShotsStarted_ = 0;
    // Requests for the device, consumed at the end of the frame.
    bool restart_ = false;
    unsigned deviceVoice_ = 0;
};

// The ears of the scene: global volume and pause, and the position sounds
// are heard from (the object carrying an AudioListener, else the main
// camera).
class AudioListener : public Component {
public:
    static float volume();
    static void SetVolume(float v);  // limited to 0..1
    static bool pause();
    static void SetPause(bool p);
    // The player's mix, 0..1 each, on top of the volume above (which the
    // sound on/off settings drive).
    static float masterVolume();
    static float musicVolume();
    static float effectsVolume();
    static void SetMix(float master, float music, float effects);
    static void Reset();
    static AudioListener* active();
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Registered<AudioListener>;
    Registered<AudioListener> registered_;
};

}  // namespace cv
