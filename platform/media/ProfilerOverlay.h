#pragma once
// The frame profiler drawn over the game (F3): the frame time, a graph of the
// last seconds and milliseconds per subsystem. It lives in the UI pass's
// draw list, so headless runs build it too and tests can read it.
#include <vector>

#include "platform/core/FrameProfiler.h"
#include "platform/media/UIModule.h"

namespace cv {

// Appends the overlay for a screen of that size in pixels; a profiler with no
// frames yet draws only its panel and title.
void AppendProfilerOverlay(const FrameProfiler& profiler, Vec2 screen, std::vector<UIDrawItem>& out);

// What the graph's top line stands for: the largest frame shown, rounded up
// to 1, 2 or 5 times a power of ten milliseconds.
float ProfilerGraphScale(float worstMs);

}  // namespace cv
