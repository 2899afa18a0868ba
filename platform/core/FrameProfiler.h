#pragma once
// Where each frame's time goes, by subsystem. The engine brackets every frame
// and every module call; game code that is worth seeing on its own (traffic)
// opens a scope of its own. Time is exclusive: a scope opened inside another
// pauses the outer one, so the subsystems add up to the frame.
//
// Off, a scope costs one branch. On (the F3 overlay, --profile, a benchmark),
// two clock reads per scope.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

enum class Subsystem : uint8_t { Physics, Traffic, Components, UI, Render, Audio, Other, Count };
constexpr size_t kSubsystemCount = static_cast<size_t>(Subsystem::Count);
// "physics", "traffic", "game components", "UI", "render submission", "audio", "other".
const char* SubsystemName(Subsystem s);

class FrameProfiler {
public:
    struct Frame {
        long long number = 0;
        float totalMs = 0;
        std::array<float, kSubsystemCount> ms{};
    };
    struct Figures {  // of one series of per-frame milliseconds
        double median = 0, p99 = 0, worst = 0, mean = 0;
        long long worstFrame = 0;
    };
    static constexpr size_t kRecentFrames = 600;  // the overlay's graph: ten seconds at 60 Hz

    // The engine's own; nullptr while no engine exists.
    static FrameProfiler* Current() { return current_; }

    // Timing runs while enabled or recording.
    void SetEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    // Every frame kept for Summary (32 bytes a frame), from the next frame on.
    void SetRecording(bool on);
    bool recording() const { return recording_; }

    // Called by the engine around one frame.
    void BeginFrame(long long number);
    void EndFrame();
    // Moves the clock to s; returns the subsystem to move back to.
    Subsystem Enter(Subsystem s) {
        if (!active_ || s == current) return current;
        return swap(s);
    }
    void Leave(Subsystem back) {
        if (active_ && back != current) swap(back);
    }

    // Keeps one frame's figures as EndFrame does (tests, replays).
    void Record(const Frame& f);

    // The last frames, oldest first, at most kRecentFrames.
    std::vector<Frame> Recent() const;
    const Frame* Last() const { return recentCount_ ? &recent_[(recentHead_ + kRecentFrames - 1) % kRecentFrames] : nullptr; }
    // Over the recorded frames: the frame time and each subsystem.
    size_t recordedFrames() const { return recorded_.size(); }
    Figures FrameFigures() const;
    Figures SubsystemFigures(Subsystem s) const;
    // The whole summary as a JSON document (see the README's --profile).
    std::string ReportJson() const;

    Subsystem current = Subsystem::Other;

private:
    friend class Engine;
    using Clock = std::chrono::steady_clock;
    Subsystem swap(Subsystem s);
    Figures figures(size_t sub) const;  // kSubsystemCount: the frame time

    static FrameProfiler* current_;
    bool enabled_ = false, recording_ = false, active_ = false;
    Clock::time_point frameStart_, mark_;
    Frame frame_;
    std::array<Frame, kRecentFrames> recent_{};
    size_t recentHead_ = 0, recentCount_ = 0;
    std::vector<Frame> recorded_;
};

// Counts the enclosed work to s for as long as it lives.
class ProfileScope {
public:
    explicit ProfileScope(Subsystem s) : p_(FrameProfiler::Current()) {
        if (p_) back_ = p_->Enter(s);
    }
    ~ProfileScope() {
        if (p_) p_->Leave(back_);
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    FrameProfiler* p_;
    Subsystem back_ = Subsystem::Other;
};

}  // namespace cv
