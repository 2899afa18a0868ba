/*
 * Builds 16-bit clips from WAV files or from a wave function, and writes clips back out as WAV.
 * LoadWav lets SDL decode and convert the samples, while Tone is a sine passed through Generate.
 * Each newly constructed clip draws its id from one shared counter.
 */
#include "platform/media/AudioClip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <SDL.h>

namespace cv {

namespace {
// Atomic, so clips made on different threads still get different ids.
std::atomic<uint64_t> nextClipId{1};
}

// Runs for new clips only; a copy takes over the id of the clip it was copied from.
AudioClip::AudioClip() : id_(nextClipId++) {}

float AudioClip::length() const { return frequency > 0 ? static_cast<float>(sampleFrames()) / frequency : 0.0f; }

std::shared_ptr<AudioClip> AudioClip::LoadWav(const std::string& path, std::string* error) {
    SDL_AudioSpec format;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(path.c_str(), &format, &buf, &len)) {
        if (error) *error = "cannot read " + path + ": " + SDL_GetError();
        return nullptr;
    }
    auto clip = std::make_shared<AudioClip>();
    clip->name = path;
    clip->frequency = format.freq;
    clip->channels = std::clamp<int>(format.channels, 1, 2);
    SDL_AudioCVT cvt;
    // Format and channel count may change, but the same rate is given on both sides, so nothing is
    // resampled.
    if (SDL_BuildAudioCVT(&cvt, format.format, format.channels, format.freq, AUDIO_S16SYS, clip->channels, format.freq) < 0) {
        if (error) *error = "cannot convert " + path + ": " + SDL_GetError();
        SDL_FreeWAV(buf);
        return nullptr;
    }
    // SDL converts in place, so the buffer must have room for the largest intermediate size. Going
    // from 8-bit to 16-bit, for instance, doubles the data.
    std::vector<Uint8> work(static_cast<size_t>(len) * std::max(1, cvt.len_mult));
    std::memcpy(work.data(), buf, len);
    // The data is copied by now, so the later returns have no SDL buffer to free.
    SDL_FreeWAV(buf);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
        if (error) *error = "cannot convert " + path + ": " + SDL_GetError();
        return nullptr;
    }
    // len_cvt holds the converted size; without a conversion the input length still applies.
    const size_t bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
    clip->samples.resize(bytes / 2);
    std::memcpy(clip->samples.data(), work.data(), clip->samples.size() * 2);
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::Generate(const std::string& name, float seconds, int frequency,
                                               const std::function<float(float)>& wave) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = name;
    clip->frequency = frequency;
    // Even a zero or very short duration yields one sample, so the clip is not empty.
    const int n = std::max(1, static_cast<int>(seconds * frequency));
    clip->samples.resize(n);
    for (int i = 0; i < n; ++i) {
        const float v = std::clamp(wave(static_cast<float>(i) / frequency), -1.0f, 1.0f);
        clip->samples[i] = static_cast<int16_t>(std::lround(v * 32767));
    }
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::Tone(float hz, float seconds, float amplitude, int frequency) {
    return Generate("tone", seconds, frequency, [=](float t) {
        // Ramps over 10 ms at both ends to avoid clicks: at t = 0.005 the factor is 0.5. In a tone
        // under 20 ms the ramps meet before reaching full level.
        const float fade = std::min({1.0f, t / 0.01f, (seconds - t) / 0.01f});
        return amplitude * fade * std::sin(2 * 3.14159265f * hz * t);
    });
}

bool WriteWav(const std::string& path, const AudioClip& clip, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    // Bytes are split off by shifting, lowest first, so the file is little-endian on any machine.
    auto u32 = [&](uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, f); };
    auto u16 = [&](uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, f); };
    const uint32_t data = static_cast<uint32_t>(clip.samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(clip.channels));
    u32(static_cast<uint32_t>(clip.frequency));
    // Bytes per second, then bytes per frame: 22050 Hz stereo gives 88200 and 4.
    u32(static_cast<uint32_t>(clip.frequency * clip.channels * 2));
    u16(static_cast<uint16_t>(clip.channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    for (int16_t s : clip.samples) u16(static_cast<uint16_t>(s));
    const bool ok = std::fclose(f) == 0;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

}  // namespace cv
