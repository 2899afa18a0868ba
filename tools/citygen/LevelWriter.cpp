#include "tools/citygen/LevelWriter.h"

#include <cmath>

namespace citygen {

using nlohmann::json;

namespace {

json v3(const Vec3& v) {
    // Two decimals keep the file small and the values exact enough for driving.
    auto r = [](float f) { return std::round(f * 1000.0f) / 1000.0f; };
    return json::array({r(v.x), r(v.y), r(v.z)});
}

json object(const std::string& name, const Vec3& pos) {
    json o;
    o["name"] = name;
    o["position"] = v3(pos);
    return o;
}

json component(const std::string& type, json fields = json::object()) {
    json c;
    c["type"] = type;
    if (!fields.empty()) c["fields"] = std::move(fields);
    return c;
}

float yawOf(const Vec3& d) { return std::atan2(d.x, d.z) * cv::math::Rad2Deg; }

// Heading quaternion [x, y, z, w] facing along d, up +Y.
json heading(const Vec3& d) {
    const cv::Quat q = cv::math::LookRotation(d);
    auto r = [](float f) { return std::round(f * 1e5f) / 1e5f; };
    return json::array({r(q.x), r(q.y), r(q.z), r(q.w)});
}

Vec3 tangent(const PlanLane& l, float t) {
    const float e = 0.01f;
    const float a = std::max(0.0f, t - e), b = std::min(1.0f, t + e);
    Vec3 d = LanePoint(l, b) - LanePoint(l, a);
    if (l.controls.empty()) d = l.end - l.start;
    d.y = 0;
    return glm::length(d) > 1e-6f ? glm::normalize(d) : Vec3(0, 0, 1);
}

}  // namespace

json WriteDrivingLevel(const CityPlan& plan) {
    json level;
    level["format"] = "corvadine-level";
    level["version"] = 1;
    level["name"] = "driving";
    level["layers"] = {{"8", "Road"}, {"9", "Traffic"}, {"10", "Player"}, {"11", "Obstacle"}};
    json objects = json::array();

    // Ground: everything north of the waterfront.
    {
        const float zMin = plan.waterEdgeZ, zMax = plan.extent;
        json g = object("Ground", {0, -0.5f, (zMin + zMax) / 2});
        g["components"] = json::array({component("BoxCollider", {{"size", v3({2 * plan.extent, 1, zMax - zMin})}})});
        objects.push_back(g);
    }
    // Roads: thin slabs on the road layer, a hair above the ground.
    {
        json roads = object("Roads", {0, 0, 0});
        roads["children"] = json::array();
        for (size_t i = 0; i < plan.roads.size(); ++i) {
            const PlanRoad& r = plan.roads[i];
            json o;
            if (r.intersection >= 0) {
                o = object(r.name, {r.a.x, -0.05f, r.a.z});
                o["components"] = json::array({component("BoxCollider", {{"size", v3({r.width, 0.1f, r.width})}})});
            } else if (r.centreLine.empty()) {
                const Vec3 d = r.b - r.a;
                const Vec3 mid = (r.a + r.b) * 0.5f;
                o = object(r.name, {mid.x, -0.05f, mid.z});
                o["rotation"] = v3({0, yawOf(d), 0});
                // Each direction carries its own half of the street.
                const Vec3 right = glm::normalize(Vec3(d.z, 0, -d.x));
                o["position"] = v3(Vec3(mid.x, -0.05f, mid.z) + right * (r.width / 4));
                o["components"] = json::array({component("BoxCollider", {{"size", v3({r.width / 2, 0.1f, glm::length(d)})}})});
            } else {
                // A bent street: a strip of triangles along its centre line.
                o = object(r.name, {0, 0, 0});
                json verts = json::array(), tris = json::array();
                const auto& cl = r.centreLine;
                for (size_t k = 0; k < cl.size(); ++k) {
                    const Vec3 d = cl[std::min(k + 1, cl.size() - 1)] - cl[k > 0 ? k - 1 : 0];
                    const Vec3 right = glm::normalize(Vec3(d.z, 0, -d.x));
                    verts.push_back(v3(cl[k]));
                    verts.push_back(v3(cl[k] + right * (r.width / 2)));
                    if (k + 1 < cl.size()) {
                        const int a = static_cast<int>(2 * k);
                        tris.insert(tris.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
                    }
                }
                o["components"] = json::array({component("MeshCollider", {{"vertices", verts}, {"triangles", tris}})});
            }
            o["id"] = "road" + std::to_string(i);
            o["layer"] = "Road";
            roads["children"].push_back(o);
        }
        objects.push_back(roads);
    }
    // Buildings block the way.
    {
        json group = object("Buildings", {0, 0, 0});
        group["children"] = json::array();
        for (size_t i = 0; i < plan.buildings.size(); ++i) {
            const PlanBox& b = plan.buildings[i];
            json o = object("Building " + std::to_string(i), b.centre);
            o["layer"] = "Obstacle";
            o["components"] = json::array({component("BoxCollider", {{"size", v3(b.size)}})});
            group["children"].push_back(o);
        }
        objects.push_back(group);
    }
    // The water: a trigger volume under the surface, and a sea bed to rest on.
    {
        const float depth = 12;
        const float zLen = 400;
        json w = object("Water", {0, plan.waterLevel - depth / 2, plan.waterEdgeZ - zLen / 2});
        w["tag"] = "Water";
        w["layer"] = "Water";
        w["components"] = json::array({component("BoxCollider", {{"size", v3({2 * plan.extent + 400, depth, zLen})}, {"isTrigger", true}})});
        objects.push_back(w);
        json bed = object("SeaBed", {0, plan.waterLevel - depth - 0.5f, plan.waterEdgeZ - zLen / 2});
        bed["components"] = json::array({component("BoxCollider", {{"size", v3({2 * plan.extent + 400, 1, zLen})}})});
        objects.push_back(bed);
    }
    // Lanes: a start object with the curve, its end and control points as children.
    {
        json group = object("TrafficLanes", {0, 0, 0});
        group["children"] = json::array();
        for (size_t li = 0; li < plan.lanes.size(); ++li) {
            const PlanLane& l = plan.lanes[li];
            const std::string id = "lane" + std::to_string(li);
            json start = object("Lane " + std::to_string(l.road) + "." + std::to_string(l.index), l.start);
            start["id"] = id;
            json kids = json::array();
            json end = object("End", l.end - l.start);
            end["id"] = id + "e";
            kids.push_back(end);
            json controls = json::array();
            for (size_t c = 0; c < l.controls.size(); ++c) {
                json cp = object("Control " + std::to_string(c), l.controls[c] - l.start);
                cp["id"] = id + "c" + std::to_string(c);
                controls.push_back(cp["id"]);
                kids.push_back(cp);
            }
            start["children"] = kids;
            json dirs = json::array();
            for (int k = 0; k <= 5; ++k) dirs.push_back(heading(tangent(l, k / 5.0f)));
            const bool inter = plan.roads[l.road].intersection >= 0;
            start["components"] = json::array({component(
                "LaneBezierHandler", {{"IsStartPoint", true},
                                      {"EndPoint", id + "e"},
                                      {"BezierPoints", controls},
                                      {"IsIntersection", inter},
                                      {"WaitForClearIntersection", l.waitForClearIntersection},
                                      {"DontWaitForThisLane", l.dontWaitForThisLane},
                                      {"CachedLength", std::round(MeasuredLength(l) * 1000.0f) / 1000.0f},
                                      {"CachedDir", dirs}})});
            group["children"].push_back(start);
        }
        objects.push_back(group);
    }
    // Places the game's own parts attach to.
    {
        json start = object("StartPoint", plan.playerStart);
        start["id"] = "startPoint";
        start["rotation"] = v3({0, plan.playerStartYaw, 0});
        objects.push_back(start);
    }
    {
        json group = object("Pickups", {0, 0, 0});
        group["children"] = json::array();
        for (size_t i = 0; i < plan.pickups.size(); ++i) {
            json c = object("Coin " + std::to_string(i), plan.pickups[i]);
            c["tag"] = "Coin";
            c["components"] = json::array({component("SphereCollider", {{"radius", 1.0f}, {"isTrigger", true}})});
            group["children"].push_back(c);
        }
        objects.push_back(group);
    }
    {
        json group = object("StreetLights", {0, 0, 0});
        group["children"] = json::array();
        for (size_t i = 0; i < plan.streetLights.size(); ++i) {
            json s = object("Street Light " + std::to_string(i), plan.streetLights[i].first + Vec3(0, 3, 0));
            s["rotation"] = v3({0, plan.streetLights[i].second, 0});
            s["tag"] = "StreetLight";
            s["components"] = json::array({component("BoxCollider", {{"size", v3({0.3f, 6, 0.3f})}})});
            group["children"].push_back(s);
        }
        objects.push_back(group);
    }
    {
        json group = object("Missions", {0, 0, 0});
        group["children"] = json::array();
        for (int m = 0; m < 5; ++m) {
            const MissionSite& s = plan.missions[m];
            const std::string n = std::to_string(m + 1);
            json site = object("Mission " + n, {0, 0, 0});
            json marker = object("Marker " + n, s.marker);
            marker["id"] = "missionMarker" + n;
            marker["tag"] = "Mission_" + n;
            marker["components"] = json::array({component("BoxCollider", {{"size", v3({4, 3, 4})}, {"isTrigger", true}})});
            json startPose = object("Start " + n, s.start);
            startPose["id"] = "missionStart" + n;
            startPose["rotation"] = v3({0, s.startYaw, 0});
            json startGate = object("Start Gate " + n, s.start + Vec3(0, 1, 0));
            startGate["tag"] = "Start_point";
            startGate["components"] = json::array({component("BoxCollider", {{"size", v3({10, 3, 2})}, {"isTrigger", true}})});
            startGate["rotation"] = v3({0, s.startYaw, 0});
            json finish = object("Finish " + n, s.finish);
            finish["tag"] = "Finish_Point";
            finish["rotation"] = v3({0, s.startYaw, 0});
            finish["components"] = json::array({component("BoxCollider", {{"size", v3({14, 4, 3})}, {"isTrigger", true}})});
            json objective = object("Objective " + n, {0, 0, 0});
            objective["id"] = "missionObjective" + n;
            objective["active"] = false;
            objective["children"] = json::array({startGate, finish});
            json endPose = object("End " + n, s.marker + Vec3(0, 0.1f, 0) - Vec3(0, 0.5f, 0) + Vec3(0, 0.6f, 0));
            endPose["id"] = "missionEnd" + n;
            endPose["rotation"] = v3({0, s.startYaw, 0});
            site["children"] = json::array({marker, startPose, objective, endPose});
            group["children"].push_back(site);
        }
        objects.push_back(group);
    }
    level["objects"] = objects;
    return level;
}

cv::NavMeshBuildSettings NavSettings() {
    cv::NavMeshBuildSettings s;
    s.agentRadius = 1.0f;
    s.agentHeight = 2.0f;
    s.agentClimb = 0.3f;
    s.cellSize = 0.5f;
    s.cellHeight = 0.2f;
    s.tileSize = 96.0f;
    s.maxEdgeLength = 24.0f;
    return s;
}

void WalkableGeometry(const CityPlan& plan, std::vector<float>& verts, std::vector<int>& tris) {
    auto quad = [&](const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        const int base = static_cast<int>(verts.size() / 3);
        for (const Vec3* p : {&a, &b, &c, &d}) verts.insert(verts.end(), {p->x, p->y, p->z});
        // Counter-clockwise seen from above (+Y up): a, b, c, d go round.
        tris.insert(tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    };
    for (const PlanRoad& r : plan.roads) {
        if (r.intersection >= 0) {
            const float h = r.width / 2;
            quad({r.a.x - h, 0, r.a.z - h}, {r.a.x + h, 0, r.a.z - h}, {r.a.x + h, 0, r.a.z + h}, {r.a.x - h, 0, r.a.z + h});
            continue;
        }
        std::vector<Vec3> line = r.centreLine;
        if (line.empty()) line = {r.a, r.b};
        for (size_t k = 0; k + 1 < line.size(); ++k) {
            const Vec3 d = line[k + 1] - line[k];
            const Vec3 right = glm::normalize(Vec3(d.z, 0, -d.x)) * (r.width / 2);
            quad(line[k], line[k] + right, line[k + 1] + right, line[k + 1]);
        }
    }
}

}  // namespace citygen
