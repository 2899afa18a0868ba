/*
 * Splits each frame's time among subsystems with one moving clock mark: every switch charges the
 * time since the mark to the subsystem being left. BeginFrame resets the frame and the mark,
 * scopes switch through Enter and Leave, and EndFrame charges the remainder and files the frame.
 * Filed frames go to a fixed ring and, while recording, also to a growing list. The figures and
 * the JSON report read that list alone, not the ring.
 */
#include "platform/core/FrameProfiler.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace cv {

FrameProfiler* FrameProfiler::current_ = nullptr;

const char* SubsystemName(Subsystem s) {
    switch (s) {
        case Subsystem::Physics: return "physics";
        case Subsystem::Traffic: return "traffic";
        case Subsystem::Components: return "game components";
        case Subsystem::UI: return "UI";
        case Subsystem::Render: return "render submission";
        case Subsystem::Audio: return "audio";
        default: return "other";
    }
}

void FrameProfiler::SetRecording(bool on) {
    recording_ = on;
    // Only switching on empties the list, so a report can still be made after recording stops.
    if (on) recorded_.clear();
}

void FrameProfiler::BeginFrame(long long number) {
    // Latched for the whole frame: enabling in mid-frame starts the timing at the next BeginFrame,
    // not halfway.
    active_ = enabled_ || recording_;
    if (!active_) return;
    frame_ = Frame{};
    frame_.number = number;
    current = Subsystem::Other;
    frameStart_ = mark_ = Clock::now();
}

Subsystem FrameProfiler::swap(Subsystem s) {
    const auto now = Clock::now();
    // For example, physics entered at 2 ms with audio inside it from 5 to 6 ms and left at 9 ms is
    // charged 3 + 3 ms, and audio 1 ms.
    frame_.ms[static_cast<size_t>(current)] += std::chrono::duration<float, std::milli>(now - mark_).count();
    mark_ = now;
    const Subsystem was = current;
    current = s;
    return was;
}

void FrameProfiler::EndFrame() {
    if (!active_) return;
    // Charges the tail of the frame and moves mark_ to now, so the total below ends on the same
    // clock reading as the parts.
    swap(Subsystem::Other);
    frame_.totalMs = std::chrono::duration<float, std::milli>(mark_ - frameStart_).count();
    active_ = false;
    Record(frame_);
}

void FrameProfiler::Record(const Frame& f) {
    recent_[recentHead_] = f;
    // The head is the next slot to write, so once the ring is full it is also the oldest entry.
    recentHead_ = (recentHead_ + 1) % kRecentFrames;
    recentCount_ = std::min(recentCount_ + 1, kRecentFrames);
    if (recording_) recorded_.push_back(f);
}

std::vector<FrameProfiler::Frame> FrameProfiler::Recent() const {
    std::vector<Frame> out;
    out.reserve(recentCount_);
    // The oldest frame lies recentCount_ slots behind the head. Adding kRecentFrames first keeps
    // the unsigned subtraction from wrapping: head 5 and count 5 start at slot 0, head 5 and count
    // 600 at slot 5.
    for (size_t i = 0; i < recentCount_; ++i) out.push_back(recent_[(recentHead_ + kRecentFrames - recentCount_ + i) % kRecentFrames]);
    return out;
}

FrameProfiler::Figures FrameProfiler::figures(size_t sub) const {
    Figures f;
    if (recorded_.empty()) return f;
    std::vector<float> v;
    v.reserve(recorded_.size());
    double sum = 0;
    for (const Frame& fr : recorded_) {
        const float ms = sub < kSubsystemCount ? fr.ms[sub] : fr.totalMs;
        // Strictly greater, so of several equally slow frames the earliest is named.
        if (ms > f.worst) {
            f.worst = ms;
            f.worstFrame = fr.number;
        }
        sum += ms;
        v.push_back(ms);
    }
    f.mean = sum / static_cast<double>(v.size());
    // Nearest rank: the value at or below which that share of the frames lie.
    auto rank = [&](double q) {
        // Of 10 frames, 0.5 gives rank 5, index 4, and 0.99 gives rank 10, index 9. Reordering v
        // between calls does no harm, as only its values matter.
        const size_t k = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
        const size_t i = std::clamp<size_t>(k, 1, v.size()) - 1;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
        return static_cast<double>(v[i]);
    };
    f.median = rank(0.5);
    f.p99 = rank(0.99);
    return f;
}

FrameProfiler::Figures FrameProfiler::FrameFigures() const { return figures(kSubsystemCount); }
FrameProfiler::Figures FrameProfiler::SubsystemFigures(Subsystem s) const { return figures(static_cast<size_t>(s)); }

std::string FrameProfiler::ReportJson() const {
    auto put = [](const Figures& f) {
        return nlohmann::json{{"medianMs", f.median}, {"p99Ms", f.p99}, {"worstMs", f.worst},
                              {"worstFrame", f.worstFrame}, {"meanMs", f.mean}};
    };
    const Figures total = FrameFigures();
    nlohmann::json subs = nlohmann::json::array();
    // Paired with the mean for sorting; rows with equal means stay in enum order because the sort
    // is stable.
    std::vector<std::pair<double, nlohmann::json>> rows;
    for (size_t i = 0; i < kSubsystemCount; ++i) {
        const Figures f = figures(i);
        nlohmann::json row = put(f);
        row["name"] = SubsystemName(static_cast<Subsystem>(i));
        row["share"] = total.mean > 0 ? f.mean / total.mean : 0.0;
        rows.emplace_back(f.mean, std::move(row));
    }
    // Costliest first: the top of the list is where to look.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& r : rows) subs.push_back(std::move(r.second));
    nlohmann::json doc{{"frames", recorded_.size()}, {"frame", put(total)}, {"subsystems", std::move(subs)}};
    // front() and back() need a non-empty list, so an empty report omits both keys.
    if (!recorded_.empty()) {
        doc["firstFrame"] = recorded_.front().number;
        doc["lastFrame"] = recorded_.back().number;
    }
    return doc.dump(2) + "\n";
}

}  // namespace cv
