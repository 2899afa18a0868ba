/*
 * Turns the profiler's recent frames into UI draw items: a panel, a title, a bar graph and one
 * line of text per subsystem. A single cursor, y, starts under the panel's top edge and moves down
 * as each part is appended, so the panel's height must add up the same steps. The graph's scale
 * comes from the worst frame on show, while the printed averages use only the newest frames.
 */
#include "platform/media/ProfilerOverlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace cv {

namespace {
// Indexed by subsystem number, for both the bars and the text lines, so the order must match the
// Subsystem enum.
const Color kSubsystemColours[kSubsystemCount] = {
    {0.35f, 0.75f, 1.0f, 1},  // physics
    {1.0f, 0.75f, 0.2f, 1},   // traffic
    {0.55f, 0.9f, 0.4f, 1},   // game components
    {0.95f, 0.45f, 0.85f, 1}, // UI
    {1.0f, 0.4f, 0.35f, 1},   // render submission
    {0.7f, 0.6f, 1.0f, 1},    // audio
    {0.7f, 0.7f, 0.7f, 1},    // other
};

// The format must take exactly one double, which is why counts are cast before they come here.
// Longer results are cut to 95 characters.
std::string format(const char* fmt, double a) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}
}  // namespace

float ProfilerGraphScale(float worstMs) {
    // Written as a negation so that NaN lands here too, along with zero and negatives. The result
    // is always above zero, so bars can be divided by it.
    if (!(worstMs > 0.001f)) return 0.001f;
    const float p = std::pow(10.0f, std::floor(std::log10(worstMs)));
    // For 16.7 ms, p is 10: 1 * 10 is too small and 2 * 10 fits, so the scale is 20. The slight
    // slack keeps rounding errors from pushing an exact 20 up to 50.
    for (float m : {1.0f, 2.0f, 5.0f, 10.0f})
        if (worstMs <= m * p * 1.0001f) return m * p;
    return 10 * p;
}

void AppendProfilerOverlay(const FrameProfiler& profiler, Vec2 screen, std::vector<UIDrawItem>& out) {
    // The tighter side decides: 1920 by 1080 gives 1.5, as does 2560 by 1080. Below half size it
    // stops shrinking.
    const float s = std::max(0.5f, std::min(screen.x / 1280.0f, screen.y / 720.0f));
    const float w = 360 * s, line = 18 * s, graphH = 90 * s, pad = 8 * s;
    const float lines = 2 + static_cast<float>(kSubsystemCount);
    // Three pads: above the title, above the graph and below it. The two extra lines are the title
    // and the graph's caption.
    const float h = pad * 3 + graphH + line * lines;
    const Vec2 topLeft(10 * s, screen.y - 10 * s);
    UIDrawItem panel;
    panel.kind = UIDrawItem::Kind::Rect;
    panel.rect = {Vec2(topLeft.x, topLeft.y - h), Vec2(topLeft.x + w, topLeft.y)};
    panel.color = {0.05f, 0.06f, 0.08f, 0.93f};
    out.push_back(panel);

    auto text = [&](float y, const std::string& t, Color c, bool bold = false) {
        UIDrawItem it;
        it.kind = UIDrawItem::Kind::Text;
        it.rect = {Vec2(topLeft.x + pad, y - line), Vec2(topLeft.x + w - pad, y)};
        it.color = c;
        it.text = t;
        it.fontPixels = 15 * s;
        it.alignment = Text::Alignment::MiddleLeft;
        it.bold = bold;
        out.push_back(std::move(it));
    };

    const std::vector<FrameProfiler::Frame> frames = profiler.Recent();
    float y = topLeft.y - pad;
    // Leaves before the averages, which would divide by zero.
    if (frames.empty()) {
        text(y, "frame profiler: no frames yet", Color::White(), true);
        return;
    }
    // Averaged over the last 60 frames, so the figures can be read while they move.
    const size_t n = std::min<size_t>(frames.size(), 60);
    double total = 0, worst = 0;
    std::array<double, kSubsystemCount> sums{};
    for (size_t i = frames.size() - n; i < frames.size(); ++i) {
        total += frames[i].totalMs;
        for (size_t k = 0; k < kSubsystemCount; ++k) sums[k] += frames[i].ms[k];
    }
    // Taken over every frame in the graph, not just the averaged ones, or an older spike would
    // rise past the top line.
    for (const auto& f : frames) worst = std::max(worst, static_cast<double>(f.totalMs));
    text(y, format("frame %.3f ms", total / static_cast<double>(n)) + format(", worst %.2f ms", worst), Color::White(), true);
    y -= line;

    // The graph: one bar per frame, oldest at the left.
    const float scale = ProfilerGraphScale(static_cast<float>(worst));
    UIDrawItem graph;
    graph.kind = UIDrawItem::Kind::Shapes;
    graph.rect = {Vec2(topLeft.x + pad, y - pad - graphH), Vec2(topLeft.x + w - pad, y - pad)};
    graph.color = Color::White();
    graph.clip = true;
    // Shapes are in the rectangle's own units: 1 is half its shorter side.
    const Vec2 size = graph.rect.size();
    const float unit = 0.5f * std::min(size.x, size.y);
    // At scale 1 the graph is 344 by 90 pixels, so unit is 45, hy is 1 and hx about 3.82.
    const float hx = size.x * 0.5f / unit, hy = size.y * 0.5f / unit;
    std::vector<DrawShape> shapes;
    shapes.reserve(frames.size() + 2);
    const float step = 2 * hx / static_cast<float>(FrameProfiler::kRecentFrames);
    // Bar width comes from the full history length, so a short history fills from the right edge
    // and the newest frame stays there.
    const float x0 = hx - step * static_cast<float>(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        DrawShape bar;
        bar.kind = DrawShape::Kind::Line;
        const float x = x0 + step * (static_cast<float>(i) + 0.5f);
        bar.a = {x, -hy};
        // Half the scale reaches mid-height. The cap matters for a frame just over the scale,
        // which the slack in ProfilerGraphScale allows.
        bar.b = {x, -hy + 2 * hy * std::min(1.0f, frames[i].totalMs / scale)};
        bar.size = step;
        // The subsystem that cost most in that frame colours it.
        const auto top = std::max_element(frames[i].ms.begin(), frames[i].ms.end()) - frames[i].ms.begin();
        bar.color = kSubsystemColours[top];
        shapes.push_back(bar);
    }
    DrawShape ceiling;
    ceiling.kind = DrawShape::Kind::Line;
    ceiling.a = {-hx, hy};
    ceiling.b = {hx, hy};
    ceiling.size = 0.02f;
    ceiling.color = {1, 1, 1, 0.4f};
    shapes.push_back(ceiling);
    graph.shapes = std::make_shared<const std::vector<DrawShape>>(std::move(shapes));
    out.push_back(std::move(graph));
    y -= pad + graphH + pad;
    text(y, format("last %.0f frames, top line ", static_cast<double>(frames.size())) + format("%.3g ms", scale),
         {0.75f, 0.75f, 0.75f, 1});
    y -= line;
    for (size_t k = 0; k < kSubsystemCount; ++k) {
        // Coloured like the bars, so these lines double as the graph's legend.
        text(y, std::string(SubsystemName(static_cast<Subsystem>(k))) + format("  %.3f ms", sums[k] / static_cast<double>(n)),
             kSubsystemColours[k]);
        y -= line;
    }
}

}  // namespace cv
