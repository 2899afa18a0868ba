#pragma once
// The ad networks' main-thread side: one hidden object kept across scene
// loads whose per-frame work delivers posted events and runs the networks'
// polls. It is made on first use in the running engine, and made anew in a
// new engine; what was queued for an engine that is gone is dropped.
#include <functional>

namespace cv::ads::detail {

// Runs fn on the main thread at the next frame's per-frame work.
void Post(std::function<void()> fn);
// Runs poll every frame until it returns false.
void Poll(std::function<bool()> poll);

}  // namespace cv::ads::detail
