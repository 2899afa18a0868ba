#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace cv {

class AudioSource;

// What the listener hears, mixed in software from the same source state the
// sound device is given: volumes, mute, pitch, the listener's volume and
// pause, loops and one-shots, distance and side for sources placed in the
// world. Works without a device, so a headless run can be recorded and its
// sound checked. Stereo 16-bit.
class AudioCapture {
public:
    explicit AudioCapture(int rate = 22050);
    int rate() const { return rate_; }

    // The listener for the next Mix: where it is and which way is its right.
    void SetListener(const Vec3& position, const Vec3& right) {
        listenerPos_ = position;
        listenerRight_ = right;
    }
    // Mixes dt seconds of the sources as they stand (before their playback
    // moves on by the same time). Paused sources and a paused listener give
    // silence for those seconds.
    void Mix(const std::vector<AudioSource*>& sources, float dt, float listenerVolume, bool listenerPaused);

    const std::vector<int16_t>& samples() const { return samples_; }  // interleaved L, R
    float seconds() const { return static_cast<float>(samples_.size() / 2) / static_cast<float>(rate_); }

    // Loudness of the whole mix, and of the share one clip had in it (named
    // by its file name, "engine_low.wav", or its generated name), over the
    // whole blocks of 1/kBlocksPerSecond s within [from, to) seconds of the
    // recording: RMS, full scale 1.
    float Level(float from, float to) const;
    float ClipLevel(const std::string& clipName, float from, float to) const;
    // Clip names heard at all so far.
    std::vector<std::string> ClipsHeard() const;

    bool WriteWav(const std::string& path, std::string* error) const;

    static constexpr int kBlocksPerSecond = 20;

private:
    struct Voice;
    void addBlockEnergy(std::vector<double>& blocks, size_t frame, double energy);
    double windowLevel(const std::vector<double>& blocks, float from, float to) const;
    int rate_;
    double carry_ = 0;  // fractional frames still owed
    Vec3 listenerPos_{0}, listenerRight_{1, 0, 0};
    std::vector<int16_t> samples_;
    std::vector<float> mixL_, mixR_;
    std::vector<double> blocks_;  // sum of squares of the mix per block
    std::map<std::string, std::vector<double>> clipBlocks_;
};

}  // namespace cv
