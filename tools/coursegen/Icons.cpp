#include "tools/coursegen/Icons.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace coursegen {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kSize = 128;
constexpr int kSub = 4;  // samples a side per pixel: smooth edges

struct Rgb {
    float r, g, b;
};

// Paints a shape given as "is this point inside" over the picture, in units
// where the picture spans -1..1 (y up).
class Canvas {
public:
    explicit Canvas(int size) : size_(size), px_(static_cast<size_t>(size) * size * 4, 0) {}

    void paint(const std::function<bool(float, float)>& inside, Rgb c, float alpha = 1) {
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSub; ++sy)
                    for (int sx = 0; sx < kSub; ++sx) {
                        const float u = ((x + (sx + 0.5f) / kSub) / size_) * 2 - 1;
                        const float v = 1 - ((y + (sy + 0.5f) / kSub) / size_) * 2;
                        hits += inside(u, v);
                    }
                if (hits) over(x, y, c, alpha * hits / (kSub * kSub));
            }
    }
    std::vector<uint8_t> take() { return std::move(px_); }

private:
    void over(int x, int y, Rgb c, float a) {
        uint8_t* p = &px_[(static_cast<size_t>(y) * size_ + x) * 4];
        const float da = p[3] / 255.0f;
        const float oa = a + da * (1 - a);
        auto mix = [&](uint8_t dst, float src) {
            const float d = dst / 255.0f;
            const float o = oa > 0 ? (src * a + d * da * (1 - a)) / oa : 0;
            return static_cast<uint8_t>(std::lround(std::clamp(o, 0.0f, 1.0f) * 255));
        };
        p[0] = mix(p[0], c.r);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.b);
        p[3] = static_cast<uint8_t>(std::lround(std::clamp(oa, 0.0f, 1.0f) * 255));
    }
    int size_;
    std::vector<uint8_t> px_;
};

bool disc(float u, float v, float r) { return u * u + v * v <= r * r; }
bool ring(float u, float v, float r0, float r1) {
    const float d = u * u + v * v;
    return d >= r0 * r0 && d <= r1 * r1;
}
bool box(float u, float v, float x0, float y0, float x1, float y1) { return u >= x0 && u <= x1 && v >= y0 && v <= y1; }

// The dashboard's brake warning: a ring with "!" inside, between two arcs.
Icon brakeWarning() {
    Canvas c(kSize);
    const Rgb amber{1.0f, 0.62f, 0.1f};
    c.paint([](float u, float v) { return ring(u, v, 0.46f, 0.62f); }, amber);
    c.paint([](float u, float v) {
        const float a = std::atan2(v, std::fabs(u));
        return ring(u, v, 0.78f, 0.92f) && std::fabs(a) < 0.75f;
    }, amber);
    c.paint([](float u, float v) { return box(u, v, -0.07f, -0.08f, 0.07f, 0.34f) || disc(u, v + 0.24f, 0.085f); }, amber);
    return {"textures/brake_warning.png", kSize, c.take()};
}

// No entry: a red disc with a white border and a white bar.
Icon wrongWay() {
    Canvas c(kSize);
    c.paint([](float u, float v) { return disc(u, v, 0.98f); }, {1, 1, 1});
    c.paint([](float u, float v) { return disc(u, v, 0.88f); }, {0.82f, 0.07f, 0.08f});
    c.paint([](float u, float v) { return box(u, v, -0.62f, -0.16f, 0.62f, 0.16f); }, {1, 1, 1});
    return {"textures/wrong_way.png", kSize, c.take()};
}

// A five-pointed star in white, for the panels to tint; a small one for
// the menu's level buttons, which would lose its points scaled down.
Icon star(const std::string& file, int size) {
    Canvas c(size);
    c.paint([](float u, float v) {
        const float r = std::sqrt(u * u + v * v);
        if (r > 0.96f) return false;
        // Distance to the star's edge along this direction: the outline
        // runs straight between the points (radius 0.96) and the notches.
        float a = std::atan2(u, v);  // 0 straight up
        const float sector = 2 * kPi / 5;
        a = std::fmod(std::fmod(a, sector) + sector, sector) - sector / 2;
        const float outer = 0.96f, inner = 0.46f;
        // The edge from the point (angle 0) to the notch (angle sector/2).
        const float px = 0, py = outer;
        const float nx = inner * std::sin(sector / 2), ny = inner * std::cos(sector / 2);
        const float qx = r * std::sin(std::fabs(a)), qy = r * std::cos(std::fabs(a));
        return (nx - px) * (qy - py) - (ny - py) * (qx - px) <= 0;
    }, {1, 1, 1});
    return {file, size, c.take()};
}

// The drift meter: a ring with notches, so its turning shows.
Icon driftRing() {
    Canvas c(kSize);
    c.paint([](float u, float v) {
        if (!ring(u, v, 0.66f, 0.96f)) return false;
        const float a = std::atan2(u, v);
        const float notch = std::fmod(a + 2 * kPi + kPi / 8, kPi / 4);
        return !(notch < 0.07f && u * u + v * v > 0.82f * 0.82f);
    }, {1, 1, 1});
    c.paint([](float u, float v) { return ring(u, v, 0.7f, 0.74f); }, {0.2f, 0.2f, 0.22f}, 0.5f);
    return {"textures/drift_ring.png", kSize, c.take()};
}

}  // namespace

std::vector<Icon> HudIcons() {
    return {brakeWarning(), wrongWay(), star("textures/star.png", kSize), star("textures/star_small.png", 24), driftRing()};
}

}  // namespace coursegen
