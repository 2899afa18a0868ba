#include "tools/citygen/CityLooks.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/garagegen/CarMeshes.h"

namespace citygen {

using levelgen::MeshData;
using levelgen::P3;
using nlohmann::json;

namespace {

P3 p3(const Vec3& v) { return {v.x, v.y, v.z}; }
P3 flat(const P3& p, double y) { return {p.x, y, p.z}; }

// A small seeded hash, so looks vary by building and tree but never by run.
double hash01(uint64_t a, uint64_t b = 0) {
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

json material(const std::string& id, const std::string& shader, const json& colour) {
    return {{"id", id}, {"type", "Material"}, {"shader", shader}, {"colors", {{"_Color", colour}}}};
}
json rgba(double r, double g, double b, double a = 1) {
    auto q = [](double v) { return std::round(v * 1000.0) / 1000.0; };
    return json::array({q(r), q(g), q(b), q(a)});
}
json v3(double x, double y, double z) {
    auto q = [](double v) { return std::round(v * 1000.0) / 1000.0; };
    return json::array({q(x), q(y), q(z)});
}

// A polyline with its length, for paint and kerbs that follow a street.
struct Path {
    std::vector<P3> pts;
    std::vector<double> at;  // arc length at each point
    explicit Path(std::vector<P3> p) : pts(std::move(p)) {
        at.assign(pts.size(), 0.0);
        for (size_t i = 1; i < pts.size(); ++i) at[i] = at[i - 1] + levelgen::Length(pts[i] - pts[i - 1]);
    }
    double length() const { return at.back(); }
    // The point and the flat right-hand direction at arc length s.
    void sample(double s, P3& p, P3& right) const {
        s = std::clamp(s, 0.0, length());
        size_t i = 1;
        while (i + 1 < pts.size() && at[i] < s) ++i;
        const double seg = std::max(1e-9, at[i] - at[i - 1]);
        const double t = (s - at[i - 1]) / seg;
        p = pts[i - 1] + (pts[i] - pts[i - 1]) * t;
        const P3 d = levelgen::Unit(flat(pts[i] - pts[i - 1], 0));
        right = {d.z, 0, -d.x};
    }
};

// Paint: a flat band from s0 to s1 along the path, between two offsets.
void band(MeshData& m, const Path& path, double s0, double s1, double o0, double o1, double y) {
    // One piece on a straight street; short ones on a bend, to follow it.
    const int n = path.pts.size() <= 2 ? 1 : std::max(1, static_cast<int>(std::ceil((s1 - s0) / 2.0)));
    for (int i = 0; i < n; ++i) {
        P3 a, ra, b, rb;
        path.sample(s0 + (s1 - s0) * i / n, a, ra);
        path.sample(s0 + (s1 - s0) * (i + 1) / n, b, rb);
        a.y = b.y = y;
        m.Quad(a + ra * o0, a + ra * o1, b + rb * o1, b + rb * o0, {0, 1, 0}, o1 - o0, (s1 - s0) / n);
    }
}
void dashes(MeshData& m, const Path& path, double s0, double s1, double offset, double width, double dash, double gap, double y) {
    for (double s = s0; s + dash <= s1 + 1e-6; s += dash + gap) band(m, path, s, s + dash, offset - width / 2, offset + width / 2, y);
}

// The facade picture: four bays of windows by four floors.
constexpr int kFacadeBays = 4, kFacadeFloors = 4;
constexpr double kBayWidth = 3.6, kFloorHeight = 3.2;

constexpr double kPaintY = 0.022;   // over the road's top at 0.01
constexpr double kRoadTop = 0.01;

struct Tiles {
    double min = 0, size = 1;
    int n = 3;
    std::vector<MeshData> paint, pavement, kerb, roofs;
    // Walls are few triangles: one mesh per look for the whole city is
    // fewer draws than culling them tile by tile would save.
    std::vector<MeshData> walls = std::vector<MeshData>(kBuildingLooks);
    explicit Tiles(const CityPlan& plan) {
        min = -plan.extent - 200;  // the piers and the water's edge too
        size = (2 * plan.extent + 400) / n;
        paint.resize(n * n);
        pavement.resize(n * n);
        kerb.resize(n * n);
        roofs.resize(n * n);
    }
    int at(double x, double z) const {
        const int i = std::clamp(static_cast<int>((x - min) / size), 0, n - 1);
        const int j = std::clamp(static_cast<int>((z - min) / size), 0, n - 1);
        return j * n + i;
    }
};

bool isPier(const PlanRoad& r) { return r.name.rfind("Pier", 0) == 0; }

// The street's centre line from a to b: the road's own bend, or straight.
Path streetPath(const PlanRoad& r) {
    std::vector<P3> pts;
    if (!r.centreLine.empty())
        for (const Vec3& p : r.centreLine) pts.push_back(p3(p));
    else
        pts = {p3(r.a), p3(r.b)};
    for (P3& p : pts) p.y = 0;
    return Path(pts);
}

// Lane lines, edge lines, crossings and stop lines of one street (drawn
// once, from the road that runs towards +x or +z).
void paintStreet(Tiles& tiles, const PlanRoad& r) {
    const Path path = streetPath(r);
    const double len = path.length();
    const int lanes = static_cast<int>(r.lanes.size());
    const double half = r.width / 2, lw = half / std::max(1, lanes);
    P3 mid, right;
    path.sample(len / 2, mid, right);
    MeshData& m = tiles.paint[tiles.at(mid.x, mid.z)];
    const double from = 5.8, to = len - 5.8;
    if (to <= from) return;
    if (lanes >= 2) {
        // Main streets: a double line between the directions, dashes between lanes.
        band(m, path, from, to, -0.22, -0.1, kPaintY);
        band(m, path, from, to, 0.1, 0.22, kPaintY);
        for (int k = 1; k < lanes; ++k)
            for (double side : {-1.0, 1.0}) dashes(m, path, from, to, side * k * lw, 0.12, 3, 6, kPaintY);
    } else {
        dashes(m, path, from, to, 0, 0.12, 3, 6, kPaintY);
    }
    for (double side : {-1.0, 1.0}) band(m, path, 4.6, len - 4.6, side * (half - 0.42), side * (half - 0.27), kPaintY);
    // Crossings at both ends, and the stop line of the lanes arriving there.
    for (int end = 0; end < 2; ++end) {
        const double z0 = end ? len - 4.2 : 1.0, z1 = end ? len - 1.0 : 4.2;
        for (double o = -half + 0.7; o + 0.5 <= half - 0.45; o += 1.0) band(m, path, z0, z1, o, o + 0.5, kPaintY);
        const double s = end ? len - 5.4 : 4.9;
        // Arriving at b are the lanes on the road's right; at a, those on its left.
        if (end) band(m, path, s, s + 0.45, 0.15, half - 0.2, kPaintY);
        else band(m, path, s, s + 0.45, -(half - 0.2), -0.15, kPaintY);
    }
}

// A stretch of pavement beside a street: its top, the kerb facing the road
// and the low step down at the back. `o0` is at the road, `o1` behind it
// (offsets to the path's right; negative runs on its left).
void pavement(Tiles& tiles, const Path& path, double s0, double s1, double o0, double o1) {
    const double y = kPavementHeight;
    const int n = path.pts.size() <= 2 ? 1 : std::max(1, static_cast<int>(std::ceil((s1 - s0) / 4.0)));
    const double away = o1 > o0 ? 1.0 : -1.0;
    for (int i = 0; i < n; ++i) {
        P3 a, ra, b, rb;
        path.sample(s0 + (s1 - s0) * i / n, a, ra);
        path.sample(s0 + (s1 - s0) * (i + 1) / n, b, rb);
        const P3 mid = (a + b) * 0.5;
        const int t = tiles.at(mid.x, mid.z);
        const P3 ai = flat(a + ra * o0, y), bi = flat(b + rb * o0, y), ao = flat(a + ra * o1, y), bo = flat(b + rb * o1, y);
        tiles.pavement[t].Quad(ai, ao, bo, bi, {0, 1, 0}, std::fabs(o1 - o0), levelgen::Length(b - a));
        tiles.kerb[t].Quad(flat(ai, kRoadTop - 0.02), ai, bi, flat(bi, kRoadTop - 0.02), ra * -away);
        tiles.kerb[t].Quad(ao, flat(ao, -0.05), flat(bo, -0.05), bo, ra * away);
    }
}

// A corner pad of pavement, a flat rectangle in the plane.
void pad(Tiles& tiles, double x0, double z0, double x1, double z1) {
    if (x1 - x0 < 0.05 || z1 - z0 < 0.05) return;
    const double y = kPavementHeight;
    const int t = tiles.at((x0 + x1) / 2, (z0 + z1) / 2);
    tiles.pavement[t].Quad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, 1, 0}, x1 - x0, z1 - z0);
}

// The four walls of a building with the facade picture across them: whole
// bays of windows along each wall and whole floors up it, so no window is
// cut at a corner or under the roof.
void walls(MeshData& m, const PlanBox& b) {
    const double h = b.size.y, base = b.centre.y - h / 2;
    const double a = b.yaw * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const P3 ax{c, 0, -s}, az{s, 0, c}, centre = p3(b.centre);
    const double floors = std::max(1.0, std::round(h / kFloorHeight)) / kFacadeFloors;
    for (int side = 0; side < 4; ++side) {
        // Outward normal, along-wall direction (left to right seen from outside) and the half sizes.
        const bool alongX = side < 2;
        const double sign = side % 2 ? -1.0 : 1.0;
        const P3 n = (alongX ? az : ax) * sign;
        const P3 along = (alongX ? ax : az) * (alongX ? -sign : sign);
        const double half = (alongX ? b.size.x : b.size.z) / 2, depth = (alongX ? b.size.z : b.size.x) / 2;
        const double bays = std::max(1.0, std::round(2 * half / kBayWidth)) / kFacadeBays;
        const P3 mid = flat(centre + n * depth, base);
        const P3 p0 = mid - along * half, p1 = mid + along * half, up{0, h, 0};
        // Rows of the picture run from its top: v = 0 at the roof line.
        const uint32_t i0 = m.Vertex(p0, n, 0, floors), i1 = m.Vertex(p1, n, bays, floors), i2 = m.Vertex(p1 + up, n, bays, 0),
                       i3 = m.Vertex(p0 + up, n, 0, 0);
        m.Triangle(i0, i1, i2, n);
        m.Triangle(i0, i2, i3, n);
    }
}

// A roof: a dark slab over the top, a parapet round it and a unit or two
// on it, varied by the building's number.
void roof(MeshData& m, const PlanBox& b, size_t index) {
    const double top = b.centre.y + b.size.y / 2;
    const P3 c{b.centre.x, top, b.centre.z};
    const double w = b.size.x, d = b.size.z, wall = 0.35, rise = 0.9;
    m.Box(c + P3{0, 0.02, 0}, {w - 2 * wall, 0.04, d - 2 * wall}, b.yaw);
    m.Box(c + P3{0, rise / 2, d / 2 - wall / 2}, {w, rise, wall}, b.yaw);
    m.Box(c + P3{0, rise / 2, -d / 2 + wall / 2}, {w, rise, wall}, b.yaw);
    m.Box(c + P3{w / 2 - wall / 2, rise / 2, 0}, {wall, rise, d - 2 * wall}, b.yaw);
    m.Box(c + P3{-w / 2 + wall / 2, rise / 2, 0}, {wall, rise, d - 2 * wall}, b.yaw);
    // A stair house and machinery, kept clear of the parapet.
    const double sx = std::min(4.0, w * 0.3), sz = std::min(4.0, d * 0.3), sh = 2.6;
    const double px = (hash01(index, 1) - 0.5) * (w - sx - 2), pz = (hash01(index, 2) - 0.5) * (d - sz - 2);
    m.Box(c + P3{px, sh / 2, pz}, {sx, sh, sz}, b.yaw);
    if (hash01(index, 3) < 0.7) {
        const double ux = -px * 0.6 + (hash01(index, 4) - 0.5) * 2, uz = -pz * 0.6;
        m.Box(c + P3{ux, 0.7, uz}, {2.2, 1.4, 1.4}, b.yaw);
    }
}

// A low-poly crown of leaves: an icosahedron split once, its points pushed
// in and out a little, radius about 1.
MeshData crown() {
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<P3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                                         {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                                         {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    std::map<std::pair<int, int>, int> mids;
    auto midpoint = [&](int a, int b) {
        const auto key = std::minmax(a, b);
        auto it = mids.find(key);
        if (it != mids.end()) return it->second;
        v.push_back((v[a] + v[b]) * 0.5);
        return mids[key] = static_cast<int>(v.size()) - 1;
    };
    std::vector<std::array<int, 3>> g;
    for (auto& tri : f) {
        const int a = midpoint(tri[0], tri[1]), b = midpoint(tri[1], tri[2]), c = midpoint(tri[2], tri[0]);
        g.insert(g.end(), {{tri[0], a, c}, {tri[1], b, a}, {tri[2], c, b}, {a, b, c}});
    }
    MeshData m;
    for (size_t i = 0; i < v.size(); ++i) {
        const P3 u = levelgen::Unit(v[i]);
        const double r = 0.85 + 0.3 * hash01(i, 7);
        m.Vertex({u.x * r, u.y * r * 0.85, u.z * r}, u);
    }
    for (auto& tri : g) m.Triangle(tri[0], tri[1], tri[2], m.pos[tri[0]] + m.pos[tri[1]] + m.pos[tri[2]]);
    return m;
}

json tree(const std::string& name, const P3& at, double size, int leaves) {
    const double trunk = 2.4 * size;
    json o = {{"name", name}, {"position", v3(at.x, trunk / 2, at.z)}, {"scale", v3(size, size, size)}};
    o["components"] = json::array({
        {{"type", "MeshRenderer"}, {"fields", {{"mesh", "mesh/treeTrunk"}, {"materials", {"mat/bark"}}, {"isStatic", true}}}},
        {{"type", "BoxCollider"}, {"fields", {{"size", v3(0.4, 2.4, 0.4)}}}},
    });
    json c = {{"name", "Leaves"}, {"position", v3(0, 1.2 + 1.1, 0)}, {"scale", v3(1.9, 1.9, 1.9)}};
    c["components"] = json::array({{{"type", "MeshRenderer"},
                                    {"fields", {{"mesh", "mesh/treeCrown"}, {"materials", {"mat/leaves" + std::to_string(leaves)}}, {"isStatic", true}}}}});
    o["children"] = json::array({c});
    return o;
}

garagegen::CarShape trafficShape(int look) {
    garagegen::CarShape s;
    s.rideHeight = 0.32;
    s.wheelRadius = 0.35;
    s.width = look == 2 ? 2.2 : 1.9;
    s.length = look == 2 ? 5.6 : 4.4;
    s.wheelBase = s.length * 0.64;
    switch (look) {
        case 0: s.height = 0.72; s.cabinHeight = 0.6; s.cabinLength = 2.1; s.cabinZ = -0.25; break;              // saloon
        case 1: s.height = 0.74; s.cabinHeight = 0.66; s.cabinLength = 2.3; s.cabinZ = -0.55; s.tailDrop = 0.05; break;  // hatch
        case 2: s.height = 0.95; s.cabinHeight = 1.0; s.cabinLength = 4.3; s.cabinZ = -0.55; s.boxy = true; s.noseDrop = 0.15; break;  // van
        default: s.height = 0.7; s.cabinHeight = 0.6; s.cabinLength = 2.6; s.cabinZ = -0.5; s.tailDrop = 0.06; break;  // estate
    }
    return s;
}

}  // namespace

std::string TrafficBodyMesh(int look) { return "mesh/trafficBody" + std::to_string(look); }
std::string TrafficGlassMesh(int look) { return "mesh/trafficGlass" + std::to_string(look); }

CityLooks BuildCityLooks(const CityPlan& plan) {
    CityLooks out;
    Tiles tiles(plan);

    // Paint on every ordinary street.
    for (const PlanRoad& r : plan.roads) {
        if (r.intersection >= 0 || isPier(r)) continue;
        const Vec3 d = r.b - r.a;
        if (d.x < 0 || d.z < 0) continue;  // once per street
        paintStreet(tiles, r);
    }

    // Pavements along both sides of every street, and pads filling the
    // corners of the junctions round them.
    for (const PlanRoad& r : plan.roads) {
        if (r.intersection >= 0 || isPier(r)) continue;
        const Path path = streetPath(r);
        const double half = r.width / 2;
        pavement(tiles, path, 0, path.length(), half, half + kPavementWidth);
    }
    for (size_t n = 0; n < plan.nodes.size(); ++n) {
        const Vec3 c = plan.nodes[n];
        double R = 0;
        // Half widths of the streets leaving towards +x, -x, +z, -z (-1: none).
        double hw[4] = {-1, -1, -1, -1};
        for (const PlanRoad& r : plan.roads) {
            if (r.intersection == static_cast<int>(n)) R = r.width / 2;
            if (r.intersection >= 0 || isPier(r) || glm::length(Vec3(r.a.x - c.x, 0, r.a.z - c.z)) > 30) continue;
            const Vec3 d = r.b - r.a;
            const int k = std::fabs(d.x) > std::fabs(d.z) ? (d.x > 0 ? 0 : 1) : (d.z > 0 ? 2 : 3);
            hw[k] = std::max(hw[k], static_cast<double>(r.width / 2));
        }
        if (R <= 0) continue;
        for (int sx : {-1, 1})
            for (int sz : {-1, 1}) {
                // In this corner the street along z (on the z side) and the one
                // along x (on the x side) have pavements of their own from R
                // out; the pad fills the rest of the corner round them.
                const double streetZ = hw[sz > 0 ? 2 : 3], streetX = hw[sx > 0 ? 0 : 1];
                const double hx = std::max(0.0, streetZ), hz = std::max(0.0, streetX);
                const double X = std::max(R, hx + kPavementWidth), Z = std::max(R, hz + kPavementWidth);
                std::vector<double> xs = {hx, R, hx + kPavementWidth, X}, zs = {hz, R, hz + kPavementWidth, Z};
                for (auto* v : {&xs, &zs}) {
                    std::sort(v->begin(), v->end());
                    v->erase(std::unique(v->begin(), v->end(), [](double a, double b) { return std::fabs(a - b) < 1e-6; }), v->end());
                }
                for (size_t a = 0; a + 1 < xs.size(); ++a)
                    for (size_t b = 0; b + 1 < zs.size(); ++b) {
                        const double x0 = xs[a], x1 = xs[a + 1], z0 = zs[b], z1 = zs[b + 1];
                        if (x0 < hx - 1e-6 || z0 < hz - 1e-6 || x1 > X + 1e-6 || z1 > Z + 1e-6) continue;
                        const double cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
                        const bool byStreetZ = streetZ >= 0 && cx < hx + kPavementWidth && cz > R;
                        const bool byStreetX = streetX >= 0 && cz < hz + kPavementWidth && cx > R;
                        if (byStreetZ || byStreetX) continue;
                        const double ax = c.x + sx * x0, bx = c.x + sx * x1, az = c.z + sz * z0, bz = c.z + sz * z1;
                        pad(tiles, std::min(ax, bx), std::min(az, bz), std::max(ax, bx), std::max(az, bz));
                    }
            }
    }

    for (size_t i = 0; i < plan.buildings.size(); ++i) {
        const PlanBox& b = plan.buildings[i];
        roof(tiles.roofs[tiles.at(b.centre.x, b.centre.z)], b, i);
        walls(tiles.walls[std::clamp(b.look, 0, kBuildingLooks - 1)], b);
    }

    // Tile meshes and their objects.
    json tilesObj = {{"name", "City Tiles"}, {"position", v3(0, 0, 0)}, {"children", json::array()}};
    auto emit = [&](std::vector<MeshData>& list, const std::string& kind, const std::string& mat, bool shadows, bool uvs = false,
                    const char* layer = nullptr) {
        for (size_t t = 0; t < list.size(); ++t) {
            if (list[t].idx.empty()) continue;
            const std::string id = std::string("mesh/city") + kind + std::to_string(t);
            out.meshes.push_back({id, std::string("meshes/city_") + kind + std::to_string(t) + ".json", list[t].File(uvs)});
            json o = {{"name", std::string(kind) + " " + std::to_string(t)}};
            o["components"] = json::array({{{"type", "MeshRenderer"},
                                            {"fields", {{"mesh", id}, {"materials", {mat}}, {"isStatic", true}, {"castShadows", shadows}}}}});
            if (layer) o["layer"] = layer;
            tilesObj["children"].push_back(o);
        }
    };
    emit(tiles.paint, "Paint", "mat/paint", false);
    emit(tiles.pavement, "Pavement", "mat/pavement", false);
    emit(tiles.kerb, "Kerb", "mat/kerb", false);
    // The buildings' own layer: the map draws their roofs.
    emit(tiles.roofs, "Roofs", "mat/roof", true, false, "Obstacle");
    for (int k = 0; k < kBuildingLooks; ++k) {
        std::vector<MeshData> one = {tiles.walls[k]};
        emit(one, "Walls" + std::to_string(k) + "_", "mat/building" + std::to_string(k), true, true, "Obstacle");
    }
    out.objects.push_back(tilesObj);

    // Trees: along the pavements between the street lights, and in the parks.
    json trees = {{"name", "Trees"}, {"position", v3(0, 0, 0)}, {"children", json::array()}};
    int count = 0;
    auto plant = [&](const P3& at) {
        const double size = 0.85 + 0.35 * hash01(static_cast<uint64_t>(count), 11);
        trees["children"].push_back(tree("Tree " + std::to_string(count), at, size, hash01(count, 12) < 0.5 ? 0 : 1));
        ++count;
    };
    for (const PlanRoad& r : plan.roads) {
        if (r.intersection >= 0 || isPier(r) || !r.centreLine.empty()) continue;
        const Path path = streetPath(r);
        for (double s = 34.5; s < path.length() - 12; s += 45) {
            P3 p, right;
            path.sample(s, p, right);
            plant(p + right * (r.width / 2 + 2.5));
        }
    }
    // Parks: the blocks the plan leaves without buildings.
    const int gx = static_cast<int>(std::count_if(plan.nodes.begin(), plan.nodes.end(), [&](const Vec3& p) { return p.z == plan.nodes[0].z; }));
    const int gz = static_cast<int>(plan.nodes.size()) / std::max(1, gx);
    for (int j = 0; j + 1 < gz; ++j)
        for (int i = 0; i + 1 < gx; ++i) {
            if ((i + j) % 7 != 3) continue;
            const Vec3 lo = plan.nodes[j * gx + i], hi = plan.nodes[(j + 1) * gx + i + 1];
            const double inset = 24;
            for (double x = lo.x + inset; x <= hi.x - inset + 1e-6; x += 15)
                for (double z = lo.z + inset; z <= hi.z - inset + 1e-6; z += 15) {
                    const double jx = (hash01(count, 21) - 0.5) * 7, jz = (hash01(count, 22) - 0.5) * 7;
                    if (hash01(count, 23) < 0.2) {
                        ++count;
                        continue;  // a clearing
                    }
                    plant({x + jx, 0, z + jz});
                }
        }
    out.objects.push_back(trees);

    // The traffic's shapes and the shared pieces.
    for (int look = 0; look < 4; ++look) {
        const garagegen::CarMeshes m = garagegen::BuildCar(trafficShape(look), 0);
        const std::string n = std::to_string(look);
        out.meshes.push_back({TrafficBodyMesh(look), "meshes/traffic" + n + "_body.json", m.body.File()});
        out.meshes.push_back({TrafficGlassMesh(look), "meshes/traffic" + n + "_glass.json", m.glass.File()});
    }
    out.meshes.push_back({kTrafficTyreMesh, "meshes/traffic_tyre.json", garagegen::WheelTyre(12).File()});
    out.meshes.push_back({"mesh/treeCrown", "meshes/tree_crown.json", crown().File()});
    for (const auto& m : out.meshes) out.assets.push_back(m.Asset());
    out.assets.push_back({{"id", "mesh/treeTrunk"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 0.16}, {"height", 2.4}, {"segments", 7}});
    out.assets.push_back(material("mat/kerb", "Standard", rgba(0.74, 0.73, 0.7)));
    out.assets.push_back(material("mat/roof", "Standard", rgba(0.3, 0.3, 0.32)));
    out.assets.push_back(material("mat/bark", "Standard", rgba(0.33, 0.24, 0.16)));
    out.assets.push_back(material("mat/leaves0", "Standard", rgba(0.22, 0.45, 0.18)));
    out.assets.push_back(material("mat/leaves1", "Standard", rgba(0.3, 0.52, 0.2)));
    out.assets.push_back(material("mat/headlight", "Unlit", rgba(1.0, 0.97, 0.86)));
    out.assets.push_back(material("mat/taillight", "Standard", rgba(0.6, 0.05, 0.05)));
    out.assets.push_back(material("mat/brakeLight", "Unlit", rgba(1.0, 0.12, 0.08)));
    return out;
}

double TrafficDeckHeight(int look, double z) { return garagegen::DeckHeight(trafficShape(look), z); }

std::vector<uint8_t> FacadePixels(int& width, int& height) {
    // Four bays by four floors of 64 pixels: plaster with a window in each,
    // some with their blinds down, a sill under each row.
    const int bay = 64;
    width = height = bay * 4;
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int bx = x / bay, by = y / bay, lx = x % bay, ly = y % bay;
            const double grain = 0.96 + 0.04 * hash01(static_cast<uint64_t>(x * 7 + y * 131), 3);
            double r = 0.93 * grain, g = 0.92 * grain, b = 0.9 * grain;
            const bool window = lx >= 14 && lx < 50 && ly >= 12 && ly < 46;
            const bool frame = window && (lx < 16 || lx >= 48 || ly < 14 || ly >= 44 || (lx >= 31 && lx < 33));
            if (ly >= 46 && ly < 50 && lx >= 11 && lx < 53) r = g = b = 0.78;  // the sill
            else if (frame) r = g = b = 0.35;
            else if (window) {
                const double blind = hash01(static_cast<uint64_t>(bx + by * 4), 5);
                const double sky = static_cast<double>(46 - ly) / 34.0;  // the sky's light in the top of the pane
                r = 0.16 + 0.16 * sky;
                g = 0.22 + 0.18 * sky;
                b = 0.3 + 0.22 * sky;
                if (blind < 0.25 && ly < 12 + static_cast<int>(34 * (0.4 + blind * 2))) r = 0.78, g = 0.74, b = 0.62;
                else if (blind > 0.85) r += 0.35, g += 0.3, b += 0.12;  // a lit room
            }
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(std::clamp(r, 0.0, 1.0) * 255);
            p[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 1.0) * 255);
            p[2] = static_cast<uint8_t>(std::clamp(b, 0.0, 1.0) * 255);
            p[3] = 255;
        }
    return px;
}

}  // namespace citygen
