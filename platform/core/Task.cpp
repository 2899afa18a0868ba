/*
 * Carries timed tasks across suspensions. Each wait here writes its kind, the frame it began in
 * and any wake-up time into the TaskRecord that a chain of nested coroutines shares. When a nested
 * coroutine ends, control returns to the one awaiting it; when the outermost ends, the record is
 * marked finished.
 */
#include "platform/core/Task.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace cv {

TaskRecord::~TaskRecord() {
    // Destroying the outermost frame destroys its nested Task objects and with them their frames.
    if (root) root.destroy();
}

std::coroutine_handle<> Task::promise_type::FinalAwaiter::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
    auto& p = h.promise();
    // Returning the handle resumes the awaiting coroutine without growing the call stack, however
    // deep the nesting.
    if (p.continuation) {
        if (p.record) p.record->current = p.continuation;
        return p.continuation;
    }
    if (p.record) p.record->finished = true;
    return std::noop_coroutine();
}

void Task::promise_type::unhandled_exception() {
    // Game code raises nothing to its callers; a task that throws just ends.
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("A timed task failed: ") + e.what());
    } catch (...) {
        Log::Error("A timed task failed");
    }
}

namespace detail {
double ScaledNow() { return Engine::Get().clock.time; }
double UnscaledNow() { return Engine::Get().clock.unscaledTime; }
long long FrameNow() { return Engine::Get().clock.frameCount; }
}  // namespace detail

void WaitSeconds::arm(TaskRecord& r) const {
    r.wait = WaitKind::Seconds;
    r.wakeAt = detail::ScaledNow() + seconds;
    r.yieldFrame = detail::FrameNow();
}
void WaitSecondsRealtime::arm(TaskRecord& r) const {
    r.wait = WaitKind::SecondsRealtime;
    r.wakeAt = detail::UnscaledNow() + seconds;
    r.yieldFrame = detail::FrameNow();
}
void NextFrame::arm(TaskRecord& r) const {
    r.wait = WaitKind::NextFrame;
    r.yieldFrame = detail::FrameNow();
}
void EndOfFrame::arm(TaskRecord& r) const {
    r.wait = WaitKind::EndOfFrame;
    r.yieldFrame = detail::FrameNow();
    // Armed during the end-of-frame pass itself: wait for the next frame's.
    r.wakeAt = Engine::Get().inEndOfFramePhase() ? 1.0 : 0.0;
}

}  // namespace cv
