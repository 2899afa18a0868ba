/*
 * Mirrors the state of the audio sources onto OpenAL voices once per frame, then moves the
 * sources' own clocks on. EndFrame drives it all: Sync reads the flags and one-shots the sources
 * hold, the optional capture mixes the same list, and Advance comes last. That order matters,
 * because Advance erases a one-shot whose time has reached its clip's length, so a very short one
 * would vanish before the device had seen it. A source's restart_ flag is the request the device
 * consumes. Without a device the clocks still run.
 */
#include "platform/media/AudioModule.h"

#include <algorithm>
#include <map>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/media/AudioCapture.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Camera.h"

namespace cv {

// OpenAL playback: one voice per source for its clip, pooled voices for
// one-shots, one buffer per clip.
class AudioDevice {
public:
    // Gives null and fills *error when the device or its context cannot be had, closing whatever
    // was already opened. The device and context belong to the AudioDevice only once both exist.
    static std::unique_ptr<AudioDevice> Open(std::string* error) {
        ALCdevice* dev = alcOpenDevice(nullptr);
        if (!dev) { *error = "no sound device"; return nullptr; }
        ALCcontext* ctx = alcCreateContext(dev, nullptr);
        if (!ctx || !alcMakeContextCurrent(ctx)) {
            if (ctx) alcDestroyContext(ctx);
            alcCloseDevice(dev);
            *error = "cannot start the sound device";
            return nullptr;
        }
        // The constructor is private, so std::make_unique could not call it.
        auto d = std::unique_ptr<AudioDevice>(new AudioDevice);
        d->dev_ = dev;
        d->ctx_ = ctx;
        const ALCchar* n = alcGetString(dev, ALC_DEVICE_SPECIFIER);
        d->name_ = n ? n : "OpenAL";
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        return d;
    }
    ~AudioDevice() {
        for (auto& [s, v] : voices_) alDeleteSources(1, &v);
        for (ALuint v : pool_) alDeleteSources(1, &v);
        for (auto& [id, b] : buffers_) alDeleteBuffers(1, &b.buffer);
        // A context must not be current when it is destroyed, and its device is closed after it,
        // so these three calls keep this order.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx_);
        alcCloseDevice(dev_);
    }
    const std::string& name() const { return name_; }

    void Sync(const std::vector<AudioSource*>& sources) {
        alListenerf(AL_GAIN, AudioListener::volume());
        Vec3 lp(0), lf(0, 0, 1), lu(0, 1, 0);
        // The ears are the active listener, else the main camera. With neither, the defaults above
        // put them at the origin, looking along +Z with Y up.
        const Component* ears = AudioListener::active();
        if (!ears) ears = Camera::main();
        if (ears) {
            lp = ears->transform().position();
            lf = ears->transform().forward();
            lu = ears->transform().up();
        }
        // OpenAL is right-handed; the engine is not, so mirror Z.
        alListener3f(AL_POSITION, lp.x, lp.y, -lp.z);
        // AL_ORIENTATION takes six floats, the forward vector and then the up vector, both
        // mirrored in Z like the position.
        const ALfloat ori[6] = {lf.x, lf.y, -lf.z, lu.x, lu.y, -lu.z};
        alListenerfv(AL_ORIENTATION, ori);
        const bool listenerPaused = AudioListener::pause();
        // Sources that were disabled since the last frame fall silent.
        for (auto& [s, v] : voices_)
            if (std::find(sources.begin(), sources.end(), s) == sources.end()) alSourceStop(v);
        for (AudioSource* s : sources) {
            // Being held is kept apart from wanting to play: a held voice is paused, not stopped,
            // so OpenAL remembers its place and alSourcePlay goes on from there.
            const bool paused = listenerPaused || s->heldByGameClock();
            const bool want = s->playing_ && !s->paused_ && s->clip;
            ALuint v = 0;
            auto it = voices_.find(s);
            if (it != voices_.end()) v = it->second;
            if (want || (v && s->restart_)) {
                if (!v) {
                    alGenSources(1, &v);
                    voices_[s] = v;
                }
                configure(v, *s, 1.0f);
                if (s->restart_) {
                    // OpenAL refuses a new AL_BUFFER on a playing or paused source, so the voice
                    // is stopped before its clip is changed.
                    alSourceStop(v);
                    alSourcei(v, AL_BUFFER, static_cast<ALint>(buffer(*s->clip)));
                    alSourcePlay(v);
                }
                alSourcei(v, AL_LOOPING, s->loop ? AL_TRUE : AL_FALSE);
            }
            if (v) {
                ALint st = 0;
                alGetSourcei(v, AL_SOURCE_STATE, &st);
                if (!want && st == AL_PLAYING) alSourceStop(v);
                else if (want && paused && st == AL_PLAYING) alSourcePause(v);
                else if (want && !paused && st == AL_PAUSED) alSourcePlay(v);
            }
            s->restart_ = false;
            for (auto& o : s->oneShots_) {
                // Zero means not started yet, as OpenAL never hands out 0 as a source name. A
                // voice already running is configured again each frame, so later changes of the
                // source's volume, pitch or position reach it.
                if (!o.deviceVoice) {
                    ALuint pv = voice();
                    alSourcei(pv, AL_BUFFER, static_cast<ALint>(buffer(*o.clip)));
                    alSourcei(pv, AL_LOOPING, AL_FALSE);
                    configure(pv, *s, o.volumeScale);
                    alSourcePlay(pv);
                    o.deviceVoice = pv;
                    busy_.push_back(pv);
                } else {
                    configure(o.deviceVoice, *s, o.volumeScale);
                }
                if (paused) alSourcePause(o.deviceVoice);
                else {
                    ALint st = 0;
                    alGetSourcei(o.deviceVoice, AL_SOURCE_STATE, &st);
                    if (st == AL_PAUSED) alSourcePlay(o.deviceVoice);
                }
            }
        }
        // Voices of finished one-shots go back to the pool.
        for (size_t i = 0; i < busy_.size();) {
            ALint st = 0;
            alGetSourcei(busy_[i], AL_SOURCE_STATE, &st);
            // A paused voice is not AL_STOPPED and stays busy. Removal moves the last entry into
            // slot i, so i stays put to look at the one that moved in.
            if (st == AL_STOPPED) {
                pool_.push_back(busy_[i]);
                busy_[i] = busy_.back();
                busy_.pop_back();
            } else {
                ++i;
            }
        }
    }

    // Voices are keyed by address, so the entry must go with its source; otherwise a new source at
    // the same address would inherit the old voice.
    void Forget(AudioSource* s) {
        auto it = voices_.find(s);
        if (it != voices_.end()) {
            alSourceStop(it->second);
            alDeleteSources(1, &it->second);
            voices_.erase(it);
        }
    }

private:
    AudioDevice() = default;
    void configure(ALuint v, const AudioSource& s, float scale) {
        alSourcef(v, AL_GAIN, s.mixVolume() * scale);
        // OpenAL 1.1 asks for a pitch above zero, hence the floor.
        alSourcef(v, AL_PITCH, std::max(0.01f, s.pitch));
        // The blend acts as a switch here: 0.5 is still plain, 0.6 is placed in the world. OpenAL
        // positions mono buffers only, so a stereo clip is heard unplaced either way.
        if (s.spatialBlend > 0.5f && s.gameObject()) {
            const Vec3 p = s.transform().position();
            alSourcei(v, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(v, AL_POSITION, p.x, p.y, -p.z);
            alSourcef(v, AL_REFERENCE_DISTANCE, std::max(0.01f, s.minDistance));
            // The far distance is never below the near one: a minimum of 10 with a maximum of 5
            // gives 10.
            alSourcef(v, AL_MAX_DISTANCE, std::max(s.minDistance, s.maxDistance));
        } else {
            // Relative to the listener and at zero offset, the sound sits on the ears and neither
            // fades nor pans as they move.
            alSourcei(v, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(v, AL_POSITION, 0, 0, 0);
        }
    }
    ALuint voice() {
        if (!pool_.empty()) {
            ALuint v = pool_.back();
            pool_.pop_back();
            return v;
        }
        ALuint v = 0;
        alGenSources(1, &v);
        return v;
    }
    // Uploads a clip at its first use and finds it by id afterwards, so samples changed later
    // under the same id are not picked up. Samples are 16 bits wide, hence size times 2 bytes:
    // 88200 samples make 176400.
    ALuint buffer(const AudioClip& c) {
        auto it = buffers_.find(c.id());
        if (it != buffers_.end()) return it->second.buffer;
        ALuint b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, c.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, c.samples.data(),
                     static_cast<ALsizei>(c.samples.size() * 2), c.frequency);
        buffers_[c.id()] = {b};
        return b;
    }
    struct Buf { ALuint buffer; };
    ALCdevice* dev_ = nullptr;
    ALCcontext* ctx_ = nullptr;
    std::string name_;
    std::map<const AudioSource*, ALuint> voices_;
    std::map<uint64_t, Buf> buffers_;
    std::vector<ALuint> pool_, busy_;
};

AudioModule::AudioModule(bool openDevice) {
    // The listener's volume, pause and mix are shared statics, so a new module begins by putting
    // them back to their defaults.
    AudioListener::Reset();
    if (openDevice) {
        std::string why;
        device_ = AudioDevice::Open(&why);
        if (!device_) Log::Warning("Sound is off: " + why);
    }
}

// Defined here, where AudioDevice is a complete type, because the unique_ptr member needs that to
// delete it.
AudioModule::~AudioModule() = default;

std::string AudioModule::deviceName() const { return device_ ? device_->name() : "null"; }

AudioCapture& AudioModule::StartCapture(int rate) {
    capture_ = std::make_unique<AudioCapture>(rate);
    return *capture_;
}

// Ownership passes to the caller, who gets null when no capture was running.
std::unique_ptr<AudioCapture> AudioModule::StopCapture() { return std::move(capture_); }

void AudioModule::EndFrame() {
    const auto& sources = AudioSource::All();
    if (device_) device_->Sync(sources);
    if (capture_) {
        // The same ears the device is given.
        const Component* ears = AudioListener::active();
        if (!ears) ears = Camera::main();
        if (ears) capture_->SetListener(ears->transform().position(), ears->transform().right());
        capture_->Mix(sources, Time::unscaledDeltaTime(), AudioListener::volume(), AudioListener::pause());
    }
    // A paused listener stops the clocks of all sources at once. Unscaled time keeps slow motion
    // from slowing the sound.
    if (AudioListener::pause()) return;
    const float dt = Time::unscaledDeltaTime();
    for (AudioSource* s : sources) s->Advance(dt);
}

void AudioModule::OnComponentDestroyed(Component& c) {
    if (!device_) return;
    if (auto* s = dynamic_cast<AudioSource*>(&c)) device_->Forget(s);
}

}  // namespace cv
