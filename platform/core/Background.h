#pragma once
// Work that would hold up a frame (reading and decoding a picture, writing a
// file) runs on the engine's background threads; a timed task waits for it
// with `co_await Await(job)` and reads job->result() once it is done. The
// work may use only what it was handed: never scene objects or components,
// which belong to the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/core/Task.h"

namespace cv {

namespace detail {
struct BackgroundWork {
    std::function<void()> run;
    std::atomic<bool> finished{false};
    std::atomic<bool> abandoned{false};  // nobody waits for it any more
};
void SubmitBackground(std::shared_ptr<BackgroundWork> work);
}  // namespace detail

// One piece of background work and, once done, its result. Work whose last
// reference is released before it starts is skipped; work already running
// finishes (a file write is never cut in half).
template <class R>
class BackgroundJob final : public AsyncOperation {
public:
    BackgroundJob(std::shared_ptr<detail::BackgroundWork> work, std::shared_ptr<std::optional<R>> result)
        : work_(std::move(work)), result_(std::move(result)) {}
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    ~BackgroundJob() override { work_->abandoned.store(true, std::memory_order_relaxed); }

    bool isDone() const override { return work_->finished.load(std::memory_order_acquire); }
    // Once done: the result, or nullptr when the work failed with an exception.
    R* result() { return isDone() && result_->has_value() ? &**result_ : nullptr; }

private:
    std::shared_ptr<detail::BackgroundWork> work_;
    std::shared_ptr<std::optional<R>> result_;
};

template <class Fn>
auto RunInBackground(Fn fn) -> std::shared_ptr<BackgroundJob<std::invoke_result_t<Fn&>>> {
    using R = std::invoke_result_t<Fn&>;
    auto result = std::make_shared<std::optional<R>>();
    auto work = std::make_shared<detail::BackgroundWork>();
    work->run = [fn = std::move(fn), result]() mutable { result->emplace(fn()); };
    auto job = std::make_shared<BackgroundJob<R>>(work, result);
    detail::SubmitBackground(std::move(work));
    return job;
}

// How many pieces of work run at once.
inline constexpr size_t kBackgroundThreads = 2;

// Pieces of work submitted and not yet finished or skipped.
size_t BackgroundJobsPending();

}  // namespace cv
