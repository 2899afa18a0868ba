#include "tools/citygen/CityPlan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace citygen {

namespace {

// A small seeded generator of our own, so the plan is the same on every
// standard library.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 40) / 16777216.0f; }
    int range(int lo, int hiExclusive) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hiExclusive - lo)); }
};

Vec3 rightOf(const Vec3& d) { return {d.z, 0, -d.x}; }

Vec3 cubic(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const float u = 1 - t;
    return u * u * u * p0 + 3 * t * u * u * p1 + 3 * t * t * u * p2 + t * t * t * p3;
}

// One direction of travel between two nodes (or out to a stub's end).
struct Bundle {
    int from = -1, to = -1;  // node indexes; to = -1 for a stub
    Vec3 dir{0};
    int laneCount = 1;
    int road = -1;  // the road record carrying these lanes
    Vec3 bulge{0};  // sideways offset of a curved road's control points
};

}  // namespace

Vec3 LanePoint(const PlanLane& l, float t) {
    if (t == 0.0f) return l.start;
    if (t == 1.0f) return l.end;
    if (l.controls.size() >= 2) return cubic(l.start, l.controls[0], l.controls[1], l.end, t);
    if (l.controls.size() == 1) {
        t = std::clamp(t, 0.0f, 1.0f);
        const float u = 1 - t;
        return u * u * l.start + 2 * t * u * l.controls[0] + t * t * l.end;
    }
    return l.start + (l.end - l.start) * t;
}

float MeasuredLength(const PlanLane& l) {
    if (l.controls.empty()) return glm::length(l.end - l.start);  // straight lanes: the whole chord
    float len = 0;
    Vec3 prev = LanePoint(l, 0.0f);
    for (int i = 1; i < 10; ++i) {
        const Vec3 p = LanePoint(l, static_cast<float>(i) / 10.0f);
        len += glm::length(p - prev);
        prev = p;
    }
    return len;
}

CityPlan GeneratePlan(const CityOptions& o) {
    CityPlan plan;
    plan.seed = o.seed;
    Rng rng(o.seed);
    const float lw = o.laneWidth;
    const float x0 = -(o.gridX - 1) * o.spacing / 2, z0 = -(o.gridZ - 1) * o.spacing / 2;
    auto nodeIndex = [&](int i, int j) { return j * o.gridX + i; };
    for (int j = 0; j < o.gridZ; ++j)
        for (int i = 0; i < o.gridX; ++i) plan.nodes.push_back({x0 + i * o.spacing, 0, z0 + j * o.spacing});
    plan.extent = (o.gridX - 1) * o.spacing / 2 + 120;
    plan.waterEdgeZ = z0 - 70;

    // Main streets (even rows and columns) carry two lanes each way.
    auto lanesFor = [](int lineIndex) { return lineIndex % 2 == 0 ? 2 : 1; };
    std::vector<Bundle> bundles;
    struct Segment { int a, b, lanes; Vec3 bulge; };
    std::vector<Segment> segments;
    for (int j = 0; j < o.gridZ; ++j)
        for (int i = 0; i + 1 < o.gridX; ++i) segments.push_back({nodeIndex(i, j), nodeIndex(i + 1, j), lanesFor(j), Vec3(0)});
    for (int i = 0; i < o.gridX; ++i)
        for (int j = 0; j + 1 < o.gridZ; ++j) segments.push_back({nodeIndex(i, j), nodeIndex(i, j + 1), lanesFor(i), Vec3(0)});
    // A few streets bend: their lanes get sideways control points.
    for (int k = 0; k < 5; ++k) {
        Segment& s = segments[rng.range(0, static_cast<int>(segments.size()))];
        if (s.bulge != Vec3(0)) continue;
        const Vec3 d = glm::normalize(plan.nodes[s.b] - plan.nodes[s.a]);
        s.bulge = rightOf(d) * (rng.uniform(0, 1) < 0.5f ? -1.0f : 1.0f) * rng.uniform(10, 14);
    }

    // Half the widest street meeting a node, plus room to turn.
    std::vector<float> radius(plan.nodes.size(), 0.0f);
    for (auto& s : segments) {
        radius[s.a] = std::max(radius[s.a], s.lanes * lw + 3.0f);
        radius[s.b] = std::max(radius[s.b], s.lanes * lw + 3.0f);
    }

    auto addRoad = [&](const std::string& name, int intersection) {
        PlanRoad r;
        r.name = name;
        r.intersection = intersection;
        plan.roads.push_back(r);
        return static_cast<int>(plan.roads.size()) - 1;
    };
    auto addLane = [&](int road, const Vec3& s, const Vec3& e, std::vector<Vec3> controls) {
        PlanLane l;
        l.start = s;
        l.end = e;
        l.controls = std::move(controls);
        l.road = road;
        l.index = static_cast<int>(plan.roads[road].lanes.size());
        plan.lanes.push_back(l);
        plan.roads[road].lanes.push_back(static_cast<int>(plan.lanes.size()) - 1);
        return static_cast<int>(plan.lanes.size()) - 1;
    };

    // Ordinary roads: one per direction of each street.
    for (auto& s : segments) {
        for (int dirSign = 0; dirSign < 2; ++dirSign) {
            Bundle b;
            b.from = dirSign == 0 ? s.a : s.b;
            b.to = dirSign == 0 ? s.b : s.a;
            b.dir = glm::normalize(plan.nodes[b.to] - plan.nodes[b.from]);
            b.laneCount = s.lanes;
            b.bulge = s.bulge;
            b.road = addRoad("Road " + std::to_string(b.from) + "-" + std::to_string(b.to), -1);
            PlanRoad& road = plan.roads[b.road];
            const Vec3 A = plan.nodes[b.from] + b.dir * radius[b.from];
            const Vec3 B = plan.nodes[b.to] - b.dir * radius[b.to];
            road.a = A;
            road.b = B;
            road.width = 2 * s.lanes * lw;
            if (s.bulge != Vec3(0))
                for (int k = 0; k <= 16; ++k)
                    road.centreLine.push_back(cubic(A, A + (B - A) / 3.0f + s.bulge, A + (B - A) * (2.0f / 3.0f) + s.bulge, B, k / 16.0f));
            for (int k = 0; k < s.lanes; ++k) {
                const Vec3 off = rightOf(b.dir) * ((k + 0.5f) * lw);
                const Vec3 ls = A + off, le = B + off;
                std::vector<Vec3> c;
                if (s.bulge != Vec3(0)) c = {ls + (le - ls) / 3.0f + s.bulge, ls + (le - ls) * (2.0f / 3.0f) + s.bulge};
                addLane(b.road, ls, le, c);
            }
            bundles.push_back(b);
        }
    }
    // Two piers run south from the waterfront row into the water: dead ends.
    for (int i : {1, 4}) {
        Bundle b;
        b.from = nodeIndex(i, 0);
        b.to = -1;
        b.dir = {0, 0, -1};
        b.laneCount = 1;
        b.road = addRoad("Pier " + std::to_string(i), -1);
        const Vec3 A = plan.nodes[b.from] + b.dir * radius[b.from];
        const Vec3 B = {A.x, 0, plan.waterEdgeZ - 2};
        PlanRoad& road = plan.roads[b.road];
        road.a = A;
        road.b = B + Vec3(0, 0, -4);  // the pier's deck runs out over the water
        road.width = 2 * lw + 2;
        addLane(b.road, A + rightOf(b.dir) * (0.5f * lw), B + rightOf(b.dir) * (0.5f * lw), {});
        bundles.push_back(b);
    }

    // Intersection pieces: every way across each node.
    for (int n = 0; n < static_cast<int>(plan.nodes.size()); ++n) {
        const int piece = addRoad("Intersection " + std::to_string(n), n);
        PlanRoad& pr = plan.roads[piece];
        pr.a = pr.b = plan.nodes[n];
        pr.width = 2 * radius[n];
        std::vector<const Bundle*> in, out;
        std::set<std::pair<int, int>> fed;  // exit (road, lane) pairs with a way in
        auto connect = [&](const Bundle* bi, int k, const Bundle* bo, int lane, int kind) {
            const PlanLane& approach = plan.lanes[plan.roads[bi->road].lanes[k]];
            const PlanLane& exitLane = plan.lanes[plan.roads[bo->road].lanes[lane]];
            const Vec3 s = approach.end, t = exitLane.start;
            std::vector<Vec3> c;
            if (kind != 0) {
                // Control points pulled towards the corner of the two lane lines.
                const Vec3 d1 = bi->dir, d2 = bo->dir;
                const float r1 = std::fabs(glm::dot(t - s, d1)), r2 = std::fabs(glm::dot(t - s, d2));
                c = {s + d1 * (0.55f * r1), t - d2 * (0.55f * r2)};
            }
            const int li = addLane(piece, s, t, c);
            PlanLane& il = plan.lanes[li];
            il.waitForClearIntersection = kind != 2;
            il.dontWaitForThisLane = kind == 2;
            il.joints.push_back({bo->road, lane});
            plan.lanes[plan.roads[bi->road].lanes[k]].joints.push_back({piece, il.index});
            fed.insert({bo->road, lane});
        };
        for (auto& b : bundles) {
            if (b.to == n) in.push_back(&b);
            if (b.from == n) out.push_back(&b);
        }
        for (const Bundle* bi : in) {
            for (int k = 0; k < bi->laneCount; ++k) {
                struct Exit { const Bundle* b; int lane; int kind; };  // kind: 0 straight, 1 left, 2 right
                std::vector<Exit> exits;
                for (const Bundle* bo : out) {
                    if (bo->to == bi->from) continue;  // no U-turns
                    const float straight = glm::dot(bi->dir, bo->dir);
                    const float right = glm::dot(rightOf(bi->dir), bo->dir);
                    int kind = straight > 0.7f ? 0 : (right > 0.7f ? 2 : (right < -0.7f ? 1 : -1));
                    if (kind < 0) continue;
                    const bool inner = k == 0, outer = k == bi->laneCount - 1;
                    if (kind == 1 && !inner) continue;   // left turns from the inner lane
                    if (kind == 2 && !outer) continue;   // right turns from the outer lane
                    const int lane = kind == 0 ? std::min(k, bo->laneCount - 1) : (kind == 1 ? 0 : bo->laneCount - 1);
                    exits.push_back({bo, lane, kind});
                }
                if (exits.empty())  // a corner: take whatever way there is
                    for (const Bundle* bo : out)
                        if (bo->to != bi->from)
                            exits.push_back({bo, std::min(k, bo->laneCount - 1),
                                             glm::dot(rightOf(bi->dir), bo->dir) > 0.7f ? 2 : 1});
                for (auto& e : exits) connect(bi, k, e.b, e.lane, e.kind);
            }
        }
        // Every lane leaving the node must be reachable: along the edges of the
        // grid no straight or turn feeds some outer lanes, so borrow the best
        // approach lane for them.
        for (const Bundle* bo : out)
            for (int lane = 0; lane < bo->laneCount; ++lane) {
                if (fed.count({bo->road, lane})) continue;
                const Bundle* best = nullptr;
                int bestK = 0, bestScore = 1 << 30, bestKind = 0;
                for (const Bundle* bi : in) {
                    if (bo->to == bi->from) continue;
                    const float straight = glm::dot(bi->dir, bo->dir);
                    const float right = glm::dot(rightOf(bi->dir), bo->dir);
                    const int kind = straight > 0.7f ? 0 : (right > 0.7f ? 2 : 1);
                    for (int k = 0; k < bi->laneCount; ++k) {
                        const int score = kind * 10 + std::abs(k - lane);
                        if (score < bestScore) { bestScore = score; best = bi; bestK = k; bestKind = kind; }
                    }
                }
                if (best) connect(best, bestK, bo, lane, bestKind);
            }
    }

    // Blocks of buildings between the streets; the row by the water is a promenade.
    for (int j = 0; j + 1 < o.gridZ; ++j)
        for (int i = 0; i + 1 < o.gridX; ++i) {
            const Vec3 lo = plan.nodes[nodeIndex(i, j)], hi = plan.nodes[nodeIndex(i + 1, j + 1)];
            const float margin = 2 * 2 * lw + 6;  // clear of the widest street and its pavement
            const float minX = lo.x + margin, maxX = hi.x - margin, minZ = lo.z + margin, maxZ = hi.z - margin;
            if ((i + j) % 7 == 3) continue;  // a park
            const int n = 3;
            const float cw = (maxX - minX) / n, cd = (maxZ - minZ) / n;
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    if (a == 1 && b == 1 && rng.uniform(0, 1) < 0.6f) continue;  // courtyards
                    PlanBox box;
                    const float w = cw * rng.uniform(0.6f, 0.85f), d = cd * rng.uniform(0.6f, 0.85f);
                    const float h = rng.uniform(8, 48);
                    box.centre = {minX + (a + 0.5f) * cw, h / 2, minZ + (b + 0.5f) * cd};
                    box.size = {w, h, d};
                    box.look = rng.range(0, 4);
                    plan.buildings.push_back(box);
                }
        }

    // Street lights along ordinary roads, on the kerb to the right of travel.
    for (const auto& r : plan.roads) {
        if (r.intersection >= 0 || r.name.rfind("Pier", 0) == 0) continue;
        const Vec3 d = glm::normalize(r.b - r.a);
        const float len = glm::length(r.b - r.a);
        const bool curved = !r.centreLine.empty();
        for (float s = 12; s < len - 8; s += 45) {
            Vec3 p = r.a + d * s;
            if (curved) p = r.centreLine[static_cast<size_t>(std::round(s / len * 16))];
            p += rightOf(d) * (r.width / 2 + 1.5f);
            const float yaw = std::atan2(-rightOf(d).x, -rightOf(d).z) * cv::math::Rad2Deg;  // facing the road
            plan.streetLights.push_back({p, yaw});
        }
    }

    // Coins on ordinary lanes.
    std::vector<int> ordinaryLanes;
    for (int li = 0; li < static_cast<int>(plan.lanes.size()); ++li)
        if (plan.roads[plan.lanes[li].road].intersection < 0) ordinaryLanes.push_back(li);
    for (int k = 0; k < 30; ++k) {
        const PlanLane& l = plan.lanes[ordinaryLanes[rng.range(0, static_cast<int>(ordinaryLanes.size()))]];
        plan.pickups.push_back(LanePoint(l, rng.uniform(0.2f, 0.8f)) + Vec3(0, 1.0f, 0));
    }

    // The player starts on the main street through the middle, heading north.
    {
        const Vec3 c = plan.nodes[nodeIndex(o.gridX / 2, o.gridZ / 2 - 1)];
        plan.playerStart = c + Vec3(0, 0.6f, 0) + Vec3(lw * 0.5f, 0, 40);
        plan.playerStartYaw = 0;
    }

    // Mission sites along straight main streets: the marker on the outer lane,
    // the start pose on the inner lane further on (the runs are the missions' own).
    const int mi[5][2] = {{0, 2}, {2, 4}, {4, 0}, {2, 2}, {4, 4}};
    for (int m = 0; m < 5; ++m) {
        const int node = nodeIndex(mi[m][0], mi[m][1]);
        const Bundle* chosen = nullptr;
        for (const Bundle& b : bundles)
            if (b.from == node && b.to >= 0 && b.bulge == Vec3(0) && b.laneCount == 2) {
                // Prefer a street that goes on straight for a second block.
                const Vec3 beyond = plan.nodes[b.to] + b.dir * o.spacing;
                const bool twoBlocks = std::any_of(plan.nodes.begin(), plan.nodes.end(),
                                                   [&](const Vec3& n) { return glm::length(n - beyond) < 1.0f; });
                if (!chosen || twoBlocks) chosen = &b;
                if (twoBlocks) break;
            }
        const Bundle& b = *chosen;
        const PlanRoad& road = plan.roads[b.road];
        const PlanLane& outer = plan.lanes[road.lanes[1]];
        const PlanLane& inner = plan.lanes[road.lanes[0]];
        const float len = glm::length(road.b - road.a);
        MissionSite& s = plan.missions[m];
        s.marker = LanePoint(outer, 25.0f / len) + rightOf(b.dir) * (0.3f * lw) + Vec3(0, 0.5f, 0);
        s.start = LanePoint(inner, 45.0f / len) + Vec3(0, 0.6f, 0);
        s.startYaw = std::atan2(b.dir.x, b.dir.z) * cv::math::Rad2Deg;
    }
    return plan;
}

}  // namespace citygen
