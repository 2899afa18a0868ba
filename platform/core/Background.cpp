#include "platform/core/Background.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace cv {

namespace {

// A few threads for the whole process, started with the first piece of work
// and joined at exit; work still queued then is dropped. Two: the promotion
// sets load side by side, and files never wait behind a long decode.
class Worker {
public:
    static Worker& Get() {
        static Worker w;
        return w;
    }
    static std::atomic<size_t>& pending() {
        static std::atomic<size_t> n{0};
        return n;
    }

    void Submit(std::shared_ptr<detail::BackgroundWork> work) {
        pending().fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(m_);
            queue_.push_back(std::move(work));
        }
        cv_.notify_one();
    }

    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    Worker() {
        for (size_t i = 0; i < kBackgroundThreads; ++i) threads_.emplace_back([this] { run(); });
    }

    void run() {
        for (;;) {
            std::shared_ptr<detail::BackgroundWork> work;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!work->abandoned.load(std::memory_order_relaxed)) {
                try {
                    work->run();
                } catch (...) {
                    // Out of memory and the like: the job ends without a result.
                }
            }
            work->run = nullptr;  // what it captured goes here, not on the main thread
            work->finished.store(true, std::memory_order_release);
            pending().fetch_sub(1);
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<detail::BackgroundWork>> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void detail::SubmitBackground(std::shared_ptr<BackgroundWork> work) { Worker::Get().Submit(std::move(work)); }

size_t BackgroundJobsPending() { return Worker::pending().load(); }

}  // namespace cv
