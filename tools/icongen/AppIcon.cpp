#include "tools/icongen/AppIcon.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace icongen {

namespace {

constexpr float kPi = 3.14159265358979f;

struct Rgb {
    float r, g, b;
};
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Paints shapes given as "is this point inside" over the picture, in units
// where it spans -1..1 (y up), sampled several times a pixel so edges stay
// smooth at 32 pixels as at 256.
class Painter {
public:
    explicit Painter(int size) : size_(size), sub_(size <= 64 ? 8 : 4), px_(static_cast<size_t>(size) * size * 4, 0) {}

    void paint(const std::function<bool(float, float)>& inside, const std::function<Rgb(float, float)>& colour,
               float alpha = 1) {
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < sub_; ++sy)
                    for (int sx = 0; sx < sub_; ++sx) hits += inside(u(x, sx), v(y, sy));
                if (hits) over(x, y, colour(u(x, sub_ / 2), v(y, sub_ / 2)), alpha * hits / (sub_ * sub_));
            }
    }
    void paint(const std::function<bool(float, float)>& inside, Rgb c, float alpha = 1) {
        paint(inside, [c](float, float) { return c; }, alpha);
    }
    std::vector<uint8_t> take() { return std::move(px_); }

private:
    float u(int x, int s) const { return ((x + (s + 0.5f) / sub_) / size_) * 2 - 1; }
    float v(int y, int s) const { return 1 - ((y + (s + 0.5f) / sub_) / size_) * 2; }
    void over(int x, int y, Rgb c, float a) {
        uint8_t* p = &px_[(static_cast<size_t>(y) * size_ + x) * 4];
        const float da = p[3] / 255.0f;
        const float oa = a + da * (1 - a);
        auto blend = [&](uint8_t dst, float src) {
            const float o = oa > 0 ? (src * a + dst / 255.0f * da * (1 - a)) / oa : 0;
            return static_cast<uint8_t>(std::lround(std::clamp(o, 0.0f, 1.0f) * 255));
        };
        p[0] = blend(p[0], c.r);
        p[1] = blend(p[1], c.g);
        p[2] = blend(p[2], c.b);
        p[3] = static_cast<uint8_t>(std::lround(std::clamp(oa, 0.0f, 1.0f) * 255));
    }
    int size_, sub_;
    std::vector<uint8_t> px_;
};

// A rectangle of half sizes hx, hy with corners rounded by r, about the origin.
bool roundedBox(float u, float v, float hx, float hy, float r) {
    const float qx = std::max(std::fabs(u) - (hx - r), 0.0f), qy = std::max(std::fabs(v) - (hy - r), 0.0f);
    return std::fabs(u) <= hx && std::fabs(v) <= hy && qx * qx + qy * qy <= r * r;
}

// The bend: a quarter ring about a point off the bottom left corner, so the
// road sweeps across the middle from the top left to the bottom right.
constexpr float kBendX = -1.15f, kBendY = -1.15f;
constexpr float kRoadMid = 1.47f, kRoadHalf = 0.36f;
float bendRadius(float u, float v) { return std::hypot(u - kBendX, v - kBendY); }
float bendAngle(float u, float v) { return std::atan2(v - kBendY, u - kBendX); }  // 0 along +x, pi/2 up

// The car: centred on the road at 45 degrees round the bend, its nose
// turned into the bend by the drift angle.
constexpr float kCarAngle = kPi / 4;
const float kCarX = kBendX + kRoadMid * std::cos(kCarAngle), kCarY = kBendY + kRoadMid * std::sin(kCarAngle);
// Driving clockwise round the bend (top left to bottom right): the road's
// direction there is the radius turned a quarter clockwise; drifting, the
// nose points further in.
constexpr float kDrift = 0.5f;
constexpr float kHeading = kCarAngle - kPi / 2 - kDrift;

// A point in the car's own units: x to the nose, y to its left.
void toCar(float u, float v, float& x, float& y) {
    const float du = u - kCarX, dv = v - kCarY;
    const float c = std::cos(kHeading), s = std::sin(kHeading);
    x = du * c + dv * s;
    y = -du * s + dv * c;
}

}  // namespace

AppIcon DrawAppIcon(int size) {
    Painter p(size);
    // The tile: dusk blue, lighter at the top.
    const Rgb deep{0.07f, 0.11f, 0.27f}, light{0.16f, 0.43f, 0.78f};
    p.paint([](float u, float v) { return roundedBox(u, v, 0.96f, 0.96f, 0.34f); },
            [&](float, float v) { return mix(deep, light, std::clamp((v + 1) / 2, 0.0f, 1.0f)); });
    auto onTile = [](float u, float v) { return roundedBox(u, v, 0.96f, 0.96f, 0.34f); };
    // The road with kerbs, and its dashed centre line.
    p.paint([&](float u, float v) { return onTile(u, v) && std::fabs(bendRadius(u, v) - kRoadMid) <= kRoadHalf + 0.06f; },
            Rgb{0.93f, 0.93f, 0.95f});
    p.paint([&](float u, float v) { return onTile(u, v) && std::fabs(bendRadius(u, v) - kRoadMid) <= kRoadHalf; },
            Rgb{0.2f, 0.21f, 0.24f});
    p.paint([&](float u, float v) {
        if (!onTile(u, v) || std::fabs(bendRadius(u, v) - kRoadMid) > 0.035f) return false;
        return std::fmod(bendAngle(u, v) + 2 * kPi, 0.16f) < 0.09f;
    }, Rgb{0.98f, 0.85f, 0.25f});
    // Tyre marks behind the car, up the bend, fading away from it.
    p.paint([&](float u, float v) {
        const float a = bendAngle(u, v);
        if (!onTile(u, v) || a < kCarAngle + 0.05f || a > kCarAngle + 0.62f) return false;
        const float r = bendRadius(u, v);
        return std::fabs(r - (kRoadMid - 0.15f)) < 0.045f || std::fabs(r - (kRoadMid + 0.15f)) < 0.045f;
    }, Rgb{0.06f, 0.06f, 0.07f}, 0.7f);
    // The car from above: wheels, body, glass, roof.
    auto carPart = [](float hx, float hy, float r, float ox = 0, float oy = 0) {
        return [=](float u, float v) {
            float x = 0, y = 0;
            toCar(u, v, x, y);
            return roundedBox(x - ox, y - oy, hx, hy, r);
        };
    };
    const Rgb tyre{0.05f, 0.05f, 0.06f};
    for (float wx : {0.26f, -0.25f})
        for (float wy : {0.2f, -0.2f}) p.paint(carPart(0.085f, 0.05f, 0.02f, wx, wy), tyre);
    p.paint(carPart(0.42f, 0.22f, 0.1f), [](float u, float v) {
        float x = 0, y = 0;
        toCar(u, v, x, y);
        return mix(Rgb{0.72f, 0.06f, 0.08f}, Rgb{1.0f, 0.3f, 0.16f}, std::clamp(0.5f + y * 2.2f, 0.0f, 1.0f));
    });
    p.paint(carPart(0.07f, 0.17f, 0.04f, 0.12f), Rgb{0.62f, 0.83f, 0.95f});   // windscreen
    p.paint(carPart(0.05f, 0.16f, 0.03f, -0.22f), Rgb{0.45f, 0.64f, 0.78f});  // rear window
    p.paint(carPart(0.1f, 0.16f, 0.05f, -0.05f), Rgb{0.85f, 0.1f, 0.1f});     // roof
    for (float ly : {0.14f, -0.14f}) p.paint(carPart(0.025f, 0.045f, 0.02f, 0.405f, ly), Rgb{1.0f, 0.96f, 0.75f});
    AppIcon icon;
    icon.size = size;
    icon.rgba = p.take();
    icon.file = "icons/corvadine_" + std::to_string(size) + ".png";
    return icon;
}

std::vector<AppIcon> AppIcons() {
    std::vector<AppIcon> out;
    for (int s : kIconSizes) out.push_back(DrawAppIcon(s));
    return out;
}

}  // namespace icongen
