#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "platform/core/Object.h"

namespace cv {

class Component;

// Something a timed task can wait for (a scene load, a download).
class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    virtual bool isDone() const = 0;
    virtual float progress() const { return isDone() ? 1.0f : 0.0f; }
};

enum class WaitKind { None, Seconds, SecondsRealtime, NextFrame, EndOfFrame, Until, Operation };

// Book-keeping of one started task; owned by the engine's scheduler.
struct TaskRecord {
    std::coroutine_handle<> root;     // outermost coroutine, destroyed with the record
    std::coroutine_handle<> current;  // innermost suspended coroutine, resumed next
    Ref<Component> owner;
    WaitKind wait = WaitKind::None;
    double wakeAt = 0;
    long long yieldFrame = 0;
    std::function<bool()> until;
    std::shared_ptr<AsyncOperation> operation;
    bool finished = false;
    bool stopped = false;
    bool running = false;
    ~TaskRecord();
};

// A timed task: a C++20 coroutine that waits on scaled game time, frames or
// operations. Start it with Component::StartTask; a task may co_await another.
class Task {
public:
    struct promise_type {
        TaskRecord* record = nullptr;
        std::coroutine_handle<> continuation;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) { reset(); h_ = std::exchange(o.h_, {}); }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(h_); }
    Handle release() { return std::exchange(h_, {}); }

    // Awaiting a task runs it inside the awaiting one until it finishes.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        h_.promise().record = parent.promise().record;
        h_.promise().continuation = parent;
        if (h_.promise().record) h_.promise().record->current = h_;
        return h_;
    }
    void await_resume() const noexcept {}

private:
    void reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

namespace detail {
// Common base of the waits: records what the innermost coroutine waits for.
template <class Derived>
struct WaitBase {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept {
        TaskRecord* r = h.promise().record;
        if (!r) return;
        r->current = h;
        static_cast<Derived*>(this)->arm(*r);
    }
    void await_resume() const noexcept {}
};
double ScaledNow();
double UnscaledNow();
long long FrameNow();
}  // namespace detail

// Let n seconds of scaled game time pass (a time scale of 0 halts it).
struct WaitSeconds : detail::WaitBase<WaitSeconds> {
    explicit WaitSeconds(float s) : seconds(s) {}
    float seconds;
    void arm(TaskRecord& r) const;
};
// Let n seconds of real time pass, whatever the time scale.
struct WaitSecondsRealtime : detail::WaitBase<WaitSecondsRealtime> {
    explicit WaitSecondsRealtime(float s) : seconds(s) {}
    float seconds;
    void arm(TaskRecord& r) const;
};
// Continue after the next frame's per-frame work.
struct NextFrame : detail::WaitBase<NextFrame> {
    void arm(TaskRecord& r) const;
};
// Continue after this frame has been drawn.
struct EndOfFrame : detail::WaitBase<EndOfFrame> {
    void arm(TaskRecord& r) const;
};
// Continue once the condition holds (checked once per frame).
struct WaitUntil : detail::WaitBase<WaitUntil> {
    explicit WaitUntil(std::function<bool()> c) : cond(std::move(c)) {}
    std::function<bool()> cond;
    bool await_ready() const { return cond(); }
    void arm(TaskRecord& r) { r.wait = WaitKind::Until; r.until = std::move(cond); r.yieldFrame = detail::FrameNow(); }
};
// Continue once the operation is done.
struct Await : detail::WaitBase<Await> {
    explicit Await(std::shared_ptr<AsyncOperation> o) : op(std::move(o)) {}
    std::shared_ptr<AsyncOperation> op;
    bool await_ready() const { return !op || op->isDone(); }
    void arm(TaskRecord& r) { r.wait = WaitKind::Operation; r.operation = op; r.yieldFrame = detail::FrameNow(); }
};

}  // namespace cv
