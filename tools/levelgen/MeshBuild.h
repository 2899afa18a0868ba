#pragma once
// Triangle meshes the generators build for level files: lofts (a loop of
// points carried along a path, its ends capped), lathes (a profile turned
// round an axis) and plain quads, with smooth normals inside a surface and
// hard edges where asked, written as "triangles" mesh assets.
//
// Front faces wind so that cross(b - a, c - a) points out of the surface,
// as the engine's own shapes do.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace levelgen {

struct P3 {
    double x = 0, y = 0, z = 0;
    P3() = default;
    P3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    P3 operator+(const P3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    P3 operator-(const P3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    P3 operator*(double k) const { return {x * k, y * k, z * k}; }
    P3& operator+=(const P3& o) { x += o.x; y += o.y; z += o.z; return *this; }
};
inline double Dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P3 Cross(const P3& a, const P3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(const P3& a) { return std::sqrt(Dot(a, a)); }
inline P3 Unit(const P3& a) {
    const double l = Length(a);
    return l > 1e-12 ? a * (1.0 / l) : P3(0, 1, 0);
}

struct MeshData {
    std::vector<P3> pos, nrm;
    std::vector<std::array<double, 2>> uv;
    std::vector<uint32_t> idx;

    uint32_t Vertex(const P3& p, const P3& n, double u = 0, double v = 0) {
        pos.push_back(p);
        nrm.push_back(Unit(n));
        uv.push_back({u, v});
        return static_cast<uint32_t>(pos.size() - 1);
    }
    // A triangle whose front faces `outward` (flipped when it winds the other way).
    void Triangle(uint32_t a, uint32_t b, uint32_t c, const P3& outward) {
        if (Dot(Cross(pos[b] - pos[a], pos[c] - pos[a]), outward) < 0) std::swap(b, c);
        idx.insert(idx.end(), {a, b, c});
    }
    // A flat quad a-b-c-d (in order round it) facing `outward`, with its own
    // vertices and normal; uv across it from (0, 0) at a to (us, vs) at c.
    void Quad(const P3& a, const P3& b, const P3& c, const P3& d, const P3& outward, double us = 1, double vs = 1) {
        P3 n = Unit(Cross(b - a, c - a));
        if (Dot(n, outward) < 0) n = n * -1.0;
        const uint32_t ia = Vertex(a, n, 0, 0), ib = Vertex(b, n, us, 0), ic = Vertex(c, n, us, vs), id = Vertex(d, n, 0, vs);
        Triangle(ia, ib, ic, n);
        Triangle(ia, ic, id, n);
    }
    void Append(const MeshData& o) {
        const uint32_t base = static_cast<uint32_t>(pos.size());
        pos.insert(pos.end(), o.pos.begin(), o.pos.end());
        nrm.insert(nrm.end(), o.nrm.begin(), o.nrm.end());
        uv.insert(uv.end(), o.uv.begin(), o.uv.end());
        for (uint32_t i : o.idx) idx.push_back(base + i);
    }
    // Moved by an offset and turned about +Y by yaw degrees (clockwise seen from above).
    MeshData Placed(const P3& offset, double yawDeg = 0, const P3& scale = {1, 1, 1}) const {
        MeshData m = *this;
        const double a = yawDeg * M_PI / 180, c = std::cos(a), s = std::sin(a);
        for (P3& p : m.pos) {
            const P3 q{p.x * scale.x, p.y * scale.y, p.z * scale.z};
            p = P3{q.x * c + q.z * s, q.y, -q.x * s + q.z * c} + offset;
        }
        for (P3& n : m.nrm) {
            const P3 q = Unit(P3{n.x / scale.x, n.y / scale.y, n.z / scale.z});
            n = P3{q.x * c + q.z * s, q.y, -q.x * s + q.z * c};
        }
        return m;
    }
    size_t triangles() const { return idx.size() / 3; }
    // An upright box turned by yaw degrees about +Y (clockwise seen from
    // above), without its bottom face unless asked.
    void Box(const P3& centre, const P3& size, double yawDeg = 0, bool bottom = false) {
        const double a = yawDeg * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const P3 ax{c * size.x / 2, 0, -s * size.x / 2}, az{s * size.z / 2, 0, c * size.z / 2}, ay{0, size.y / 2, 0};
        const P3 faces[6][3] = {{ax, az, ay}, {ax * -1.0, az, ay}, {az, ax, ay}, {az * -1.0, ax, ay}, {ay, ax, az}, {ay * -1.0, ax, az}};
        for (int f = 0; f < (bottom ? 6 : 5); ++f) {
            const P3 n = faces[f][0], u = faces[f][1], v = faces[f][2];
            const P3 o = centre + n;
            Quad(o - u - v, o + u - v, o + u + v, o - u + v, n, 2 * Length(u), 2 * Length(v));
        }
    }

    // The numbers of a mesh file; three decimals keep it small and stable.
    nlohmann::json File(bool withUv = false) const {
        auto r = [](double v) { return std::round(v * 1000.0) / 1000.0; };
        nlohmann::json p = nlohmann::json::array(), n = nlohmann::json::array(), t = nlohmann::json::array();
        for (size_t i = 0; i < pos.size(); ++i) {
            p.insert(p.end(), {r(pos[i].x), r(pos[i].y), r(pos[i].z)});
            n.insert(n.end(), {r(nrm[i].x), r(nrm[i].y), r(nrm[i].z)});
            if (withUv) t.insert(t.end(), {r(uv[i][0]), r(uv[i][1])});
        }
        nlohmann::json f = {{"positions", p}, {"normals", n}, {"indices", idx}};
        if (withUv) f["uvs"] = t;
        return f;
    }
};

// A mesh the generators write to a file of its own (under the data folder)
// and the levels name by id.
struct MeshFile {
    std::string id;    // "mesh/vehicleTyre"
    std::string path;  // "meshes/vehicle_tyre.json", from the data folder
    nlohmann::json numbers;
    nlohmann::json Asset() const { return {{"id", id}, {"type", "Mesh"}, {"shape", "triangles"}, {"file", path}}; }
};

// A loft: loops[s][k] are the points of station s, the same count on every
// station, going round once (closed) and all the same way round. Normals are
// smooth along the loft and round each loop, except at loop points marked
// hard and at stations marked hard, where each side keeps its own. Ends are
// capped flat unless capEnds is false. `inside` is a point inside the solid
// the loft wraps: the side most faces turn from it is the outside of all of
// them (so concave parts come out right too); v runs along the loft
// (metres) and u round the loop (metres).
inline MeshData Loft(const std::vector<std::vector<P3>>& loops, const std::vector<bool>& hard, const P3& inside,
                     bool capEnds = true, const std::vector<bool>& hardStations = {}) {
    MeshData m;
    const size_t S = loops.size(), K = loops.empty() ? 0 : loops[0].size();
    if (S < 2 || K < 3) return m;
    auto centre = [&](size_t s) {
        P3 c;
        for (const P3& p : loops[s]) c += p;
        return c * (1.0 / static_cast<double>(K));
    };
    // Face normals of every quad (s, k) .. (s + 1, k + 1), pointing out.
    std::vector<P3> face((S - 1) * K);
    double vote = 0;
    for (size_t s = 0; s + 1 < S; ++s)
        for (size_t k = 0; k < K; ++k) {
            const size_t k1 = (k + 1) % K;
            const P3 &a = loops[s][k], &b = loops[s][k1], &c = loops[s + 1][k1], &d = loops[s + 1][k];
            const P3 n = Cross(c - a, d - b);
            vote += Dot(n, (a + b + c + d) * 0.25 - inside) > 0 ? 1 : -1;
            face[s * K + k] = Length(n) > 1e-12 ? Unit(n) : P3(0, 0, 0);
        }
    if (vote < 0)
        for (P3& n : face) n = n * -1.0;
    auto hardStation = [&](size_t s) { return s < hardStations.size() && hardStations[s]; };
    // Vertex (s, k) sits between loop edges k - 1 and k: one vertex for both
    // when smooth, one per edge when hard; [0] for the quads before the
    // station and [1] for those after it.
    std::vector<std::array<std::array<uint32_t, 2>, 2>> vid(S * K);
    std::vector<double> along(S, 0.0);
    for (size_t s = 1; s < S; ++s) along[s] = along[s - 1] + Length(centre(s) - centre(s - 1));
    for (size_t s = 0; s < S; ++s) {
        double round = 0;
        for (size_t k = 0; k < K; ++k) {
            if (k > 0) round += Length(loops[s][k] - loops[s][k - 1]);
            const size_t kp = (k + K - 1) % K;
            for (int half = 0; half < 2; ++half) {
                if (half == 1 && !hardStation(s)) {
                    vid[s * K + k][1] = vid[s * K + k][0];
                    break;
                }
                const bool before = !hardStation(s) || half == 0, after = !hardStation(s) || half == 1;
                auto sum = [&](size_t edge) {
                    P3 n;
                    if (s > 0 && before) n += face[(s - 1) * K + edge];
                    if (s + 1 < S && after) n += face[s * K + edge];
                    return n;
                };
                if (k < hard.size() && hard[k]) {
                    vid[s * K + k][half][0] = m.Vertex(loops[s][k], sum(kp), round, along[s]);
                    vid[s * K + k][half][1] = m.Vertex(loops[s][k], sum(k), round, along[s]);
                } else {
                    const uint32_t v = m.Vertex(loops[s][k], sum(kp) + sum(k), round, along[s]);
                    vid[s * K + k][half] = {v, v};
                }
            }
        }
    }
    for (size_t s = 0; s + 1 < S; ++s)
        for (size_t k = 0; k < K; ++k) {
            const size_t k1 = (k + 1) % K;
            const P3& n = face[s * K + k];
            if (Length(n) < 0.5) continue;  // a collapsed quad
            // Edge k leaves point k (its second vertex) and reaches k + 1 (its first).
            const uint32_t a = vid[s * K + k][1][1], b = vid[s * K + k1][1][0], c = vid[(s + 1) * K + k1][0][0],
                           d = vid[(s + 1) * K + k][0][1];
            m.Triangle(a, b, c, n);
            m.Triangle(a, c, d, n);
        }
    if (capEnds)
        for (size_t s : {size_t(0), S - 1}) {
            const P3 c = centre(s);
            P3 out = c - centre(s == 0 ? 1 : S - 2);
            P3 n;
            for (size_t k = 0; k < K; ++k) n += Cross(loops[s][k] - c, loops[s][(k + 1) % K] - c);
            n = Unit(n);
            if (Dot(n, out) < 0) n = n * -1.0;
            const uint32_t ci = m.Vertex(c, n, 0, 0);
            std::vector<uint32_t> ring;
            for (size_t k = 0; k < K; ++k) ring.push_back(m.Vertex(loops[s][k], n, loops[s][k].x, loops[s][k].y));
            for (size_t k = 0; k < K; ++k) {
                const uint32_t a = ring[k], b = ring[(k + 1) % K];
                if (Length(Cross(m.pos[a] - c, m.pos[b] - c)) < 1e-12) continue;
                m.Triangle(ci, a, b, n);
            }
        }
    return m;
}

// A lathe round the X axis: profile points (x along the axis, r from it),
// turned through `segments` steps. Normals smooth round the axis and along
// the profile except at hard profile points (and its ends). The outside is
// on the left going along the profile in the (x, r) plane: a tread drawn
// towards +x faces away from the axis.
inline MeshData Lathe(const std::vector<std::array<double, 2>>& profile, const std::vector<bool>& hard, int segments) {
    MeshData m;
    const size_t N = profile.size();
    if (N < 2 || segments < 3) return m;
    // Normal of profile edge i in the (x, r) plane: its left.
    std::vector<std::array<double, 2>> en(N - 1);
    for (size_t i = 0; i + 1 < N; ++i) {
        const double dx = profile[i + 1][0] - profile[i][0], dr = profile[i + 1][1] - profile[i][1];
        const double l = std::max(1e-12, std::sqrt(dx * dx + dr * dr));
        en[i] = {-dr / l, dx / l};
    }
    auto ringPoint = [](double x, double r, double a) { return P3{x, r * std::cos(a), r * std::sin(a)}; };
    auto ringNormal = [](double nx, double nr, double a) { return P3{nx, nr * std::cos(a), nr * std::sin(a)}; };
    // Vertices: for every profile point, one ring per side (two at hard points).
    std::vector<std::array<uint32_t, 2>> start(N);
    const int R = segments + 1;
    for (size_t i = 0; i < N; ++i) {
        const bool h = (i < hard.size() && hard[i]) || i == 0 || i + 1 == N;
        std::array<double, 2> nb = i > 0 ? en[i - 1] : en[0], na = i + 1 < N ? en[i] : en[N - 2];
        if (!h) nb = na = {nb[0] + na[0], nb[1] + na[1]};
        for (int side = 0; side < 2; ++side) {
            const auto& n = side == 0 ? nb : na;
            if (side == 1 && !h) {
                start[i][1] = start[i][0];
                break;
            }
            start[i][side] = static_cast<uint32_t>(m.pos.size());
            for (int j = 0; j < R; ++j) {
                const double a = 2 * M_PI * j / segments;
                m.Vertex(ringPoint(profile[i][0], profile[i][1], a), ringNormal(n[0], n[1], a), static_cast<double>(j) / segments,
                         static_cast<double>(i) / (N - 1));
            }
        }
    }
    for (size_t i = 0; i + 1 < N; ++i)
        for (int j = 0; j < segments; ++j) {
            const double a = 2 * M_PI * (j + 0.5) / segments;
            const P3 out = ringNormal(en[i][0], en[i][1], a);
            const uint32_t p = start[i][1] + j, q = start[i][1] + j + 1, r = start[i + 1][0] + j + 1, s = start[i + 1][0] + j;
            if (Length(out) < 1e-9) continue;
            m.Triangle(p, q, r, out);
            m.Triangle(p, r, s, out);
        }
    return m;
}

}  // namespace levelgen
