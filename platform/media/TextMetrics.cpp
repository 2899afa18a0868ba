/*
 * Measures wrapped text on the CPU with a private ImGui font atlas and turns the result into a
 * rectangle on screen. TextInkRect chains the two steps: MeasureText gives the size, then
 * PlaceText sets it against the item's rectangle by its alignment. The atlas is built on the first
 * measurement that has text and a positive size, and later calls share it under one mutex.
 */
#include "platform/media/TextMetrics.h"

#include <cfloat>
#include <filesystem>
#include <mutex>

#include <imgui.h>

#include "platform/media/Media.h"

namespace cv {

std::string FindFontFile(bool bold) {
    // The game's own copy first (installed with its data), then Debian's
    // fonts-dejavu-core and other places for other systems.
    const char* name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::error_code ec;
    if (const std::string own = ResolveMediaPath(std::string("fonts/") + name); std::filesystem::is_regular_file(own, ec))
        return own;
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF",
                            "/usr/local/share/fonts"}) {
        const auto p = std::filesystem::path(dir) / name;
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

namespace {
// A font atlas of its own, never drawn: only its glyph advances are read,
// which needs no ImGui context or GL.
struct Metrics {
    ImFontAtlas atlas;
    ImFont* regular = nullptr;
    ImFont* bold = nullptr;
    Metrics() {
        auto load = [&](bool b) -> ImFont* {
            const std::string file = FindFontFile(b);
            ImFont* f = file.empty() ? nullptr : atlas.AddFontFromFileTTF(file.c_str(), 36);
            // A missing or unloadable file falls back to the built-in font, so MeasureText can use
            // either pointer without a null check.
            if (!f) {
                ImFontConfig cfg;
                cfg.SizePixels = 36;
                f = atlas.AddFontDefault(&cfg);
            }
            return f;
        };
        regular = load(false);
        bold = load(true);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsAlpha8(&px, &w, &h);  // builds the glyphs
    }
};
Metrics& metrics() {
    static Metrics m;
    return m;
}
std::mutex gMetricsMutex;
}  // namespace

Vec2 MeasureText(const std::string& text, float fontPixels, bool bold, float wrapWidth) {
    // Written as a negated comparison so that a NaN size is turned away too.
    if (text.empty() || !(fontPixels > 0)) return Vec2(0);
    std::lock_guard<std::mutex> lock(gMetricsMutex);
    Metrics& m = metrics();
    ImFont* f = bold ? m.bold : m.regular;
    // ImGui takes a wrap width of 0 as no wrapping, so the floor of 1 keeps text in an empty or
    // inverted rectangle wrapping.
    const ImVec2 s = f->CalcTextSizeA(fontPixels, FLT_MAX, std::max(1.0f, wrapWidth), text.c_str());
    return Vec2(s.x, s.y);
}

UIRect PlaceText(const UIRect& r, Text::Alignment alignment, Vec2 size) {
    const int a = static_cast<int>(alignment);
    // Alignments count left to right, then top to bottom: 5 gives column 2 and row 1, the right
    // edge at middle height.
    const int column = a % 3, row = a / 3;
    float x = r.min.x, top = r.max.y;
    if (column == 1) x = r.center().x - size.x * 0.5f;
    else if (column == 2) x = r.max.x - size.x;
    if (row == 1) top = r.center().y + size.y * 0.5f;
    else if (row == 2) top = r.min.y + size.y;
    return UIRect{Vec2(x, top - size.y), Vec2(x + size.x, top)};
}

UIRect TextInkRect(const UIDrawItem& item) {
    const Vec2 size = MeasureText(item.text, item.fontPixels, item.bold, item.rect.size().x);
    return PlaceText(item.rect, item.alignment, size);
}

}  // namespace cv
