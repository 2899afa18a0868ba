#include "tools/garagegen/CarMeshes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace garagegen {

using levelgen::MeshData;
using levelgen::P3;

namespace {

double smooth(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

struct Frame {
    const CarShape& s;
    double zF, zR;            // nose and tail
    double zWs, zRw;          // windscreen and rear window bases
    double zRoofF, zRoofR;    // where the roof starts and ends
    double archR;             // wheel arch radius
    double wheels[2];         // wheel centres along z

    explicit Frame(const CarShape& shape) : s(shape) {
        zF = s.length / 2;
        zR = -s.length / 2;
        archR = s.wheelRadius + 0.07;
        wheels[0] = s.wheelBase / 2;
        wheels[1] = -s.wheelBase / 2;
        zWs = std::min(s.cabinZ + s.cabinLength / 2 + (s.boxy ? 0.05 : 0.25), zF - 0.5);
        zRw = std::max(s.cabinZ - s.cabinLength / 2 - (s.boxy ? 0.0 : 0.1), zR + (s.boxy ? 0.08 : 0.3));
        zRoofF = s.cabinZ + s.cabinLength * (s.boxy ? 0.4 : 0.22);
        zRoofR = s.boxy ? zRw + 0.08 : s.cabinZ - s.cabinLength * 0.32;
    }
    double top0() const { return s.rideHeight + s.height; }
    // The deck: bonnet, cabin floor line and boot, lower at nose and tail,
    // raised into flares over wheels that would stand above it.
    double deck(double z) const {
        double t = top0();
        if (z > zWs) t -= 0.06 * smooth((z - zWs) / std::max(0.1, zF - zWs));
        if (z < zRw) t -= 0.03;
        const double nose = 0.45, tail = 0.3;
        if (z > zF - nose) t -= s.height * s.noseDrop * (1 - std::cos(0.5 * M_PI * (z - (zF - nose)) / nose));
        if (z < zR + tail) t -= s.height * s.tailDrop * (1 - std::cos(0.5 * M_PI * ((zR + tail) - z) / tail));
        const double flareTop = s.wheelRadius + archR + 0.06;
        for (double zw : wheels) {
            const double reach = archR * 1.45, dz = std::fabs(z - zw);
            if (dz < reach && flareTop > t) t += (flareTop - t) * std::pow(std::cos(0.5 * M_PI * dz / reach), 2);
        }
        return t;
    }
    // The underside: the sills, cut up round the wheels.
    double bottom(double z) const {
        double b = s.rideHeight;
        for (double zw : wheels) {
            const double dz = std::fabs(z - zw);
            if (dz < archR) b = std::max(b, s.wheelRadius + std::sqrt(archR * archR - dz * dz));
        }
        return b;
    }
    // Half width, rounded in plan towards the ends.
    double halfWidth(double z) const {
        const double t = std::fabs(z) / (s.length / 2);
        return s.width / 2 * (0.8 + 0.2 * std::pow(std::max(0.0, 1 - std::pow(t, 6)), 1.0 / 6));
    }
    double roof(double z) const {
        const double base = deck(zRw), top = top0() + s.cabinHeight;
        if (z >= zRoofR && z <= zRoofF) return top + 0.02 * std::sin(M_PI * (z - zRoofR) / std::max(0.1, zRoofF - zRoofR));
        if (z > zRoofF) {
            const double t = (z - zRoofF) / std::max(0.05, zWs - zRoofF);
            return deck(zWs) + (top - deck(zWs)) * (1 - t * t * 0.35 - t * 0.65) + 0.004;
        }
        const double t = (zRoofR - z) / std::max(0.05, zRoofR - zRw);
        return base + (top - base) * (1 - std::pow(t, s.boxy ? 4.0 : 1.6)) + 0.004;
    }
};

// Stations along the body: evenly spread, with pairs a hair apart where the
// arches cut the sills, so the cut stands upright with its own edge.
std::vector<double> stations(const Frame& f, int even, std::vector<bool>& hard) {
    std::vector<double> z;
    for (int i = 0; i <= even; ++i) z.push_back(f.zR + (f.zF - f.zR) * i / even);
    for (double zw : f.wheels) {
        for (int i = 1; i < 6; ++i) z.push_back(zw - f.archR + 2 * f.archR * i / 6);
        for (double side : {-1.0, 1.0}) {
            z.push_back(zw + side * (f.archR + 0.003));
            z.push_back(zw + side * (f.archR - 0.003));
        }
    }
    std::sort(z.begin(), z.end());
    std::vector<double> out;
    for (double v : z)
        if (out.empty() || v - out.back() > 0.004) out.push_back(v);
        else if (v - out.back() > 0.001) out.push_back(v);
    hard.assign(out.size(), false);
    for (size_t i = 0; i < out.size(); ++i)
        for (double zw : f.wheels)
            if (std::fabs(std::fabs(out[i] - zw) - f.archR) < 0.0045) hard[i] = true;
    return out;
}

// A thin beam from a to b, its flat side facing `out`.
MeshData beam(const P3& a, const P3& b, const P3& out, double width, double depth) {
    const P3 d = levelgen::Unit(b - a);
    const P3 side = levelgen::Unit(levelgen::Cross(d, out));
    P3 o = levelgen::Unit(levelgen::Cross(side, d));
    if (levelgen::Dot(o, out) < 0) o = o * -1.0;
    std::vector<std::vector<P3>> loops;
    for (const P3& c : {a, b})
        loops.push_back({c + side * (width / 2) + o * depth, c - side * (width / 2) + o * depth, c - side * (width / 2) - o * 0.01,
                         c + side * (width / 2) - o * 0.01});
    return levelgen::Loft(loops, {true, true, true, true}, (a + b) * 0.5 - o * 0.2);
}

}  // namespace

double DeckHeight(const CarShape& s, double z) { return Frame(s).deck(z); }

CarMeshes BuildCar(const CarShape& s, int detail) {
    const Frame f(s);
    CarMeshes out;

    // Lower body: a rounded box section carried along the length.
    std::vector<bool> hardStations;
    const std::vector<double> zs = stations(f, detail ? 24 : 12, hardStations);
    std::vector<std::vector<P3>> loops;
    std::vector<bool> hard;
    for (double z : zs) {
        const double hw = f.halfWidth(z), b = f.bottom(z), t = f.deck(z);
        const double r = std::min(detail ? 0.14 : 0.1, 0.35 * (t - b));
        const double belt = b + 0.3 * (t - b);
        std::vector<P3> loop;
        std::vector<bool> h;
        auto add = [&](double x, double y, bool isHard) {
            loop.push_back({x, y, z});
            h.push_back(isHard);
        };
        add(hw * 0.95, b, true);
        add(hw, belt, false);
        const int arc = detail ? 3 : 1;
        for (int i = 0; i <= arc; ++i) {
            const double a = 0.5 * M_PI * i / arc;
            add(hw - r + r * std::cos(a), t - r + r * std::sin(a), false);
        }
        if (detail) add(0, t + 0.015, false);  // a slight crown
        for (int i = arc; i >= 0; --i) {
            const double a = 0.5 * M_PI * i / arc;
            add(-(hw - r + r * std::cos(a)), t - r + r * std::sin(a), false);
        }
        add(-hw, belt, false);
        add(-hw * 0.95, b, true);
        loops.push_back(loop);
        hard = h;
    }
    out.body = levelgen::Loft(loops, hard, {0, f.top0() - s.height / 2, 0}, true, hardStations);

    // The glasshouse, sunk a little into the deck.
    const int gs = detail ? 16 : 6;
    std::vector<std::vector<P3>> glass;
    for (int i = 0; i <= gs; ++i) {
        const double z = f.zRw + (f.zWs - f.zRw) * i / gs;
        const double base = f.deck(z) - 0.03, top = std::max(f.roof(z), base + 0.01);
        const double bw = f.halfWidth(z) * 0.93 - 0.02, tw = f.halfWidth(z) * 0.72;
        glass.push_back({{bw, base, z}, {tw, top, z}, {-tw, top, z}, {-bw, base, z}});
    }
    out.glass = levelgen::Loft(glass, {true, true, true, true}, {0, f.top0(), s.cabinZ}, false);

    // The roof in the body's colour, and its pillars down to the deck.
    std::vector<std::vector<P3>> roof;
    const double r0 = f.zRoofR - (s.boxy ? 0.06 : 0.12), r1 = f.zRoofF + 0.1;
    for (int i = 0; i <= 8; ++i) {
        const double z = r0 + (r1 - r0) * i / 8, y = f.roof(z), tw = f.halfWidth(z) * 0.72;
        roof.push_back({{tw + 0.014, y - 0.05, z}, {tw - 0.03, y + 0.014, z}, {-(tw - 0.03), y + 0.014, z}, {-(tw + 0.014), y - 0.05, z}});
    }
    out.body.Append(levelgen::Loft(roof, {true, false, false, true}, {0, f.roof(s.cabinZ) - 0.2, s.cabinZ}));
    for (double side : {-1.0, 1.0}) {
        auto edge = [&](double z, bool atTop) {
            const double base = f.deck(z) - 0.02, bw = f.halfWidth(z) * 0.93 - 0.02, tw = f.halfWidth(z) * 0.72;
            return atTop ? P3{side * (tw + 0.005), f.roof(z), z} : P3{side * (bw + 0.005), base, z};
        };
        const P3 out3{side, 0.35, 0};
        out.body.Append(beam(edge(f.zWs, false), edge(f.zRoofF, true), out3, 0.07, 0.012));
        out.body.Append(beam(edge(f.zRw, false), edge(f.zRoofR, true), out3, s.boxy ? 0.1 : 0.16, 0.012));
        const double zb = s.boxy ? (f.zRoofR + f.zRoofF) / 2 : f.zRoofR + (f.zRoofF - f.zRoofR) * 0.45;
        out.body.Append(beam(edge(zb, false), edge(zb, true), out3, 0.08, 0.012));
    }

    // Twin stripes along the bonnet and the boot.
    if (detail)
        for (double side : {-1.0, 1.0})
            for (int part = 0; part < 2; ++part) {
                const double z0 = part ? f.zWs + 0.05 : f.zR + 0.08, z1 = part ? f.zF - 0.06 : f.zRw - 0.05;
                if (z1 - z0 < 0.2) continue;
                // Painted on: a strip of quads just over the deck's crown.
                const double x0 = side * s.width * 0.05, x1 = side * s.width * 0.13;
                // Short quads, so their chords stay clear of the curved deck.
                const int n = 14;
                for (int i = 0; i < n; ++i) {
                    const double za = z0 + (z1 - z0) * i / n, zb = z0 + (z1 - z0) * (i + 1) / n;
                    const double ya = f.deck(za) + 0.024, yb = f.deck(zb) + 0.024;
                    out.stripes.Quad({x0, ya, za}, {x1, ya, za}, {x1, yb, zb}, {x0, yb, zb}, {0, 1, 0});
                }
            }
    return out;
}

MeshData WheelTyre(int segments) {
    // Round the tread and shoulders, down the sidewalls to the rim, and a
    // dark dish inside each face for the spokes to stand out against.
    MeshData m = levelgen::Lathe({{-0.5, 0.31}, {-0.5, 0.41}, {-0.47, 0.475}, {-0.4, 0.5}, {0.4, 0.5}, {0.47, 0.475},
                                  {0.5, 0.41}, {0.5, 0.31}},
                                 {false, true, false, false, false, false, true, false}, segments);
    m.Append(levelgen::Lathe({{-0.42, 0.0}, {-0.42, 0.3}, {-0.5, 0.31}}, {}, segments));
    m.Append(levelgen::Lathe({{0.5, 0.31}, {0.42, 0.3}, {0.42, 0.0}}, {}, segments));
    return m;
}

MeshData WheelRim(int segments, int spokes) {
    // The rim's lip on each face, and the spokes and hub in front of the dish.
    MeshData m = levelgen::Lathe({{-0.44, 0.2}, {-0.46, 0.25}, {-0.46, 0.31}}, {false, true, false}, segments);
    m.Append(levelgen::Lathe({{0.46, 0.31}, {0.46, 0.25}, {0.44, 0.2}}, {false, true, false}, segments));
    for (double face : {-1.0, 1.0}) {
        const double x = face * 0.45;
        const P3 out{face, 0, 0};
        for (int k = 0; k < spokes; ++k) {
            const double a = 2 * M_PI * k / spokes;
            auto at = [&](double r, double off) {
                const double c = std::cos(a), s = std::sin(a);
                return P3{x, r * c - off * s, r * s + off * c};
            };
            m.Quad(at(0.05, -0.035), at(0.05, 0.035), at(0.26, 0.022), at(0.26, -0.022), out);
        }
        m.Append(levelgen::Lathe(face < 0 ? std::vector<std::array<double, 2>>{{-0.452, 0.0}, {-0.452, 0.07}, {-0.44, 0.08}}
                                          : std::vector<std::array<double, 2>>{{0.44, 0.08}, {0.452, 0.07}, {0.452, 0.0}},
                                 {}, std::max(8, segments / 2)));
    }
    return m;
}

}  // namespace garagegen
