#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cv {

// Sound samples in memory: 16-bit, mono or stereo.
class AudioClip {
public:
    std::string name;
    int frequency = 44100;  // samples per second
    int channels = 1;
    std::vector<int16_t> samples;  // interleaved

    float length() const;  // seconds
    int sampleFrames() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
    uint64_t id() const { return id_; }

    // A WAV file (any format SDL reads, converted to 16-bit); nullptr with
    // *error when it can't be read.
    static std::shared_ptr<AudioClip> LoadWav(const std::string& path, std::string* error);
    // Mono samples from a function of time in seconds returning -1..1.
    static std::shared_ptr<AudioClip> Generate(const std::string& name, float seconds, int frequency,
                                               const std::function<float(float t)>& wave);
    // A plain sine beep with short fades, for tests and placeholders.
    static std::shared_ptr<AudioClip> Tone(float hz, float seconds, float amplitude = 0.5f, int frequency = 22050);

    AudioClip();

private:
    uint64_t id_;
};

// Writes a 16-bit PCM WAV file.
bool WriteWav(const std::string& path, const AudioClip& clip, std::string* error);

}  // namespace cv
