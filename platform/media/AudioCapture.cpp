/*
 * Mixes the playing sources into a growing stereo recording and keeps energy sums per time block
 * for measuring loudness. Each Mix call turns its time step into whole frames, gathers voices from
 * the sources, resamples and adds them, then appends clamped 16-bit samples. The mix and each clip
 * have their own block lists on the same timeline, and Level, ClipLevel and ClipsHeard read those
 * sums instead of the samples. SetListener must come before the Mix it is meant for.
 */
#include "platform/media/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/core/Transform.h"
#include "platform/media/AudioSource.h"

namespace cv {

// The clamp also keeps rate_ above zero, which the divisions by it rely on.
AudioCapture::AudioCapture(int rate) : rate_(std::clamp(rate, 8000, 96000)) {}

namespace {

// Left and right gains of a source, as OpenAL's inverse clamped distance
// model with a roll-off of 1 and an equal-power pan would give them.
void gains(const AudioSource& s, const Vec3& listener, const Vec3& right, float scale, float& l, float& r) {
    float g = s.mixVolume() * scale;
    float pan = 0;  // -1 left .. 1 right
    // Placement is all or nothing here: a blend of 0.5 or less plays centred at full gain, without
    // distance.
    if (s.spatialBlend > 0.5f && s.gameObject()) {
        const Vec3 d = s.transform().position() - listener;
        const float dist = glm::length(d);
        const float ref = std::max(0.01f, s.minDistance);
        const float clamped = std::clamp(dist, ref, std::max(ref, s.maxDistance));
        // With a minimum distance of 2 and the source 8 away, the gain is 2 / (2 + 6) = 0.25.
        // Inside the minimum distance it stays 1.
        g *= ref / (ref + (clamped - ref));
        // At the listener's own position there is no direction to divide out, so the pan stays
        // centred.
        if (dist > 1e-4f) pan = std::clamp(glm::dot(d / dist, right), -1.0f, 1.0f);
    }
    // Maps the pan from -1..1 to 0..90 degrees. Centre is 45 degrees, about 0.707 on each side, so
    // the summed power is the same wherever the source sits.
    const float a = (pan + 1) * 0.25f * math::kPi;
    l = g * std::cos(a);
    r = g * std::sin(a);
}

float sampleAt(const AudioClip& c, double frame, int channel) {
    const int n = c.sampleFrames();
    if (n <= 0) return 0;
    const int i = static_cast<int>(frame);
    const float f = static_cast<float>(frame - i);
    // A mono clip answers for either channel.
    const int ch = std::min(channel, c.channels - 1);
    // The index wraps, so the last frame blends into the first and a loop has no gap at its seam.
    const auto at = [&](int k) { return c.samples[static_cast<size_t>(k % n) * c.channels + ch] / 32768.0f; };
    // Linear interpolation: frame 2.25 is 0.75 of sample 2 plus 0.25 of sample 3.
    return at(i) * (1 - f) + at(i + 1) * f;
}

}  // namespace

// One clip playing from `start` seconds at `pitch`, written into the mix and
// into its own energy blocks.
struct AudioCapture::Voice {
    // Borrowed from the source, so a Voice must not outlive the Mix call that made it.
    const AudioClip* clip;
    double start;
    bool loop;
    float pitch, left, right;
};

void AudioCapture::addBlockEnergy(std::vector<double>& blocks, size_t frame, double energy) {
    // Multiplying before dividing keeps blocks aligned when the rate is not a multiple of 20. At
    // 22050 a block is 1102.5 frames: frame 1102 falls in block 0 and 1103 in block 1.
    const size_t b = frame * kBlocksPerSecond / static_cast<size_t>(rate_);
    if (blocks.size() <= b) blocks.resize(b + 1, 0.0);
    blocks[b] += energy;
}

void AudioCapture::Mix(const std::vector<AudioSource*>& sources, float dt, float listenerVolume, bool listenerPaused) {
    carry_ += std::max(0.0f, dt) * rate_;
    const int n = static_cast<int>(carry_);
    // The fraction is kept for the next call, so the recording doesn't drift from game time. Steps
    // of 0.25 s at 22050 give 5512 frames, then 5513.
    carry_ -= n;
    if (n <= 0) return;
    const size_t first = samples_.size() / 2;
    mixL_.assign(static_cast<size_t>(n), 0.0f);
    mixR_.assign(static_cast<size_t>(n), 0.0f);

    std::vector<Voice> voices;
    // With no voices the frames are still written as silence, so the timeline keeps moving.
    if (!listenerPaused && listenerVolume > 0) {
        for (const AudioSource* s : sources) {
            if (s->heldByGameClock()) continue;
            float l = 0, r = 0;
            if (s->playing_ && !s->paused_ && s->clip) {
                gains(*s, listenerPos_, listenerRight_, listenerVolume, l, r);
                voices.push_back({s->clip.get(), s->time_, s->loop, s->pitch, l, r});
            }
            for (const auto& o : s->oneShots_) {
                gains(*s, listenerPos_, listenerRight_, listenerVolume * o.volumeScale, l, r);
                voices.push_back({o.clip.get(), o.time, false, s->pitch, l, r});
            }
        }
    }
    for (const Voice& v : voices) {
        const AudioClip& c = *v.clip;
        const int frames = c.sampleFrames();
        if (frames <= 0 || c.frequency <= 0) continue;
        // Clip frames per output frame: a 44100 clip at pitch 1 in a 22050 recording steps by 2. A
        // negative pitch stands still.
        const double step = std::max(0.0f, v.pitch) * c.frequency / static_cast<double>(rate_);
        double pos = v.start * c.frequency;
        // Known by file name, so a test need not know where the data lives.
        std::vector<double>& mine = clipBlocks_[std::filesystem::path(c.name).filename().string()];
        for (int k = 0; k < n; ++k, pos += step) {
            if (pos >= frames) {
                if (!v.loop) break;
                // Keeps the fraction past the end, so the loop's rhythm holds.
                pos = std::fmod(pos, static_cast<double>(frames));
            }
            const float x0 = sampleAt(c, pos, 0), x1 = c.channels > 1 ? sampleAt(c, pos, 1) : x0;
            const float l = x0 * v.left, r = x1 * v.right;
            mixL_[static_cast<size_t>(k)] += l;
            mixR_[static_cast<size_t>(k)] += r;
            // Measured before the mix is clamped, so a clip's level is its own share even when the
            // sum overloads.
            addBlockEnergy(mine, first + static_cast<size_t>(k), 0.5 * (double(l) * l + double(r) * r));
        }
    }
    samples_.reserve(samples_.size() + static_cast<size_t>(n) * 2);
    for (int k = 0; k < n; ++k) {
        // Overlapping voices can exceed full scale, which would not fit in 16 bits.
        const float l = std::clamp(mixL_[static_cast<size_t>(k)], -1.0f, 1.0f);
        const float r = std::clamp(mixR_[static_cast<size_t>(k)], -1.0f, 1.0f);
        samples_.push_back(static_cast<int16_t>(std::lround(l * 32767)));
        samples_.push_back(static_cast<int16_t>(std::lround(r * 32767)));
        addBlockEnergy(blocks_, first + static_cast<size_t>(k), 0.5 * (double(l) * l + double(r) * r));
    }
    // Every clip's blocks reach the end of the recording, heard or not.
    const size_t blocksNow = (first + static_cast<size_t>(n)) * kBlocksPerSecond / static_cast<size_t>(rate_) + 1;
    if (blocks_.size() < blocksNow) blocks_.resize(blocksNow, 0.0);
    for (auto& [name, b] : clipBlocks_)
        if (b.size() < blocksNow) b.resize(blocksNow, 0.0);
}

double AudioCapture::windowLevel(const std::vector<double>& blocks, float from, float to) const {
    const size_t total = samples_.size() / 2;
    // Whole blocks inside the window only, so nothing from before or after it counts.
    const size_t f0 = static_cast<size_t>(std::ceil(std::clamp(from, 0.0f, seconds()) * kBlocksPerSecond - 1e-3));
    // The small tolerances stop rounding from dropping a block at an exact boundary. A window from
    // 0.12 to 0.3 s becomes 2.4 and 6, so blocks 3, 4 and 5 count.
    const size_t f1 = static_cast<size_t>(std::floor(std::clamp(to, 0.0f, seconds()) * kBlocksPerSecond + 1e-3));
    // A window without one whole block reads as silence.
    if (f1 <= f0 || total == 0) return 0;
    double sum = 0;
    for (size_t b = f0; b < f1 && b < blocks.size(); ++b) sum += blocks[b];
    const double frames = static_cast<double>(f1 - f0) * rate_ / kBlocksPerSecond;
    return std::sqrt(sum / frames);
}

float AudioCapture::Level(float from, float to) const { return static_cast<float>(windowLevel(blocks_, from, to)); }

float AudioCapture::ClipLevel(const std::string& clipName, float from, float to) const {
    auto it = clipBlocks_.find(clipName);
    return it == clipBlocks_.end() ? 0.0f : static_cast<float>(windowLevel(it->second, from, to));
}

std::vector<std::string> AudioCapture::ClipsHeard() const {
    std::vector<std::string> out;
    // A clip that played only at zero gain has an entry but no energy, so it is left out. Names
    // come out in the map's sorted order.
    for (const auto& [name, b] : clipBlocks_)
        if (std::any_of(b.begin(), b.end(), [](double e) { return e > 0; })) out.push_back(name);
    return out;
}

bool AudioCapture::WriteWav(const std::string& path, std::string* error) const {
    AudioClip clip;
    clip.frequency = rate_;
    clip.channels = 2;
    clip.samples = samples_;
    // The cv:: is needed because the member of the same name hides the free function.
    return cv::WriteWav(path, clip, error);
}

}  // namespace cv
