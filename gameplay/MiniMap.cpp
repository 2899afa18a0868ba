#include "gameplay/MiniMap.h"

#include <algorithm>
#include <cmath>

#include "gameplay/GiftCollector.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/kit/CarController.h"
#include "platform/media/MeshRenderer.h"
#include "shell/MiniMapSetting.h"
#include "traffic/TrafficLaneManager.h"

using cv::Vec2;
using cv::Vec3;
using cv::DrawShape;

namespace gameplay {

namespace {

DrawShape triangle(Vec2 a, Vec2 b, Vec2 c, const cv::Color& col) {
    DrawShape s;
    s.kind = DrawShape::Kind::Triangle;
    s.a = a;
    s.b = b;
    s.c = c;
    s.color = col;
    return s;
}

DrawShape circle(Vec2 at, float radius, const cv::Color& col) {
    DrawShape s;
    s.kind = DrawShape::Kind::Circle;
    s.a = at;
    s.size = radius;
    s.color = col;
    return s;
}

bool onMap(Vec2 p, float margin) { return std::fabs(p.x) <= 1 + margin && std::fabs(p.y) <= 1 + margin; }

// A square marker as two triangles.
void square(std::vector<DrawShape>& out, Vec2 at, float half, const cv::Color& col) {
    const Vec2 a = at + Vec2(-half, -half), b = at + Vec2(half, -half), c = at + Vec2(half, half), d = at + Vec2(-half, half);
    out.push_back(triangle(a, b, c, col));
    out.push_back(triangle(a, c, d, col));
}

}  // namespace

void MiniMap::Start() {
    shown_ = shell::MiniMapSetting::MiniMapShown();
    if (cv::GameObject* plane = mapPlane.get()) {
        plane->SetActive(shown_);
        drawing_ = plane->GetComponentInChildren<cv::Drawing>(true);
    }
    if (!shown_) {
        SetEnabled(false);  // nothing to draw, nothing to pay for
        return;
    }
    gatherGround();
}

void MiniMap::gatherGround() {
    // The ground never moves: its flat outline is taken once, layer by layer
    // in the order given, so later layers draw over earlier ones.
    ground_.clear();
    for (const MiniMapLayer& layer : mapLayers) {
        const int index = cv::Layers::NameToLayer(layer.LayerName);
        if (index < 0) continue;
        for (cv::MeshRenderer* r : cv::MeshRenderer::All()) {
            if (!r->mesh || r->gameObject()->layer != index) continue;
            const cv::Mesh& mesh = *r->mesh;
            const cv::Mat4& m = r->worldMatrix();
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
                Vec3 p[3];
                Vec3 n(0);
                for (int k = 0; k < 3; ++k) {
                    const cv::Mesh::Vertex& v = mesh.vertices[mesh.indices[i + k]];
                    p[k] = Vec3(m * cv::Vec4(v.position, 1));
                    n += Vec3(m * cv::Vec4(v.normal, 0));
                }
                // Only faces turned up: walls seen from above are lines, and
                // a box's bottom would draw its top again. (Merged meshes
                // hold tops at many heights, so their height says nothing.)
                if (glm::length(n) < 1e-6f || glm::normalize(n).y < 0.5f) continue;
                GroundTriangle t;
                t.a = {p[0].x, p[0].z};
                t.b = {p[1].x, p[1].z};
                t.c = {p[2].x, p[2].z};
                t.color = layer.color;
                t.centre = (t.a + t.b + t.c) / 3.0f;
                t.radius = std::sqrt(std::max({glm::dot(t.a - t.centre, t.a - t.centre), glm::dot(t.b - t.centre, t.b - t.centre),
                                               glm::dot(t.c - t.centre, t.c - t.centre)}));
                ground_.push_back(t);
            }
        }
    }
}

bool MiniMap::GroundColourAt(const Vec3& world, cv::Color& colour) const {
    const Vec2 p(world.x, world.z);
    auto side = [](Vec2 a, Vec2 b, Vec2 q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
    bool found = false;
    for (const GroundTriangle& t : ground_) {
        const float u = side(t.a, t.b, p), v = side(t.b, t.c, p), w = side(t.c, t.a, p);
        if ((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0)) {
            colour = t.color;
            found = true;
        }
    }
    return found;
}

cv::GameObject* MiniMap::followed() {
    if (cv::GameObject* t = target.get()) return t;
    cv::GameObject* car = followed_.get();
    if (car && car->activeInHierarchy()) return car;
    // The car the vehicle manager put in the city; looked for again only when it changes.
    followed_ = nullptr;
    if (auto* manager = cv::Engine::Get().FindObjectOfType<VehicleManager>())
        if (cv::CarController* c = manager->CurrentPlayer.get()) followed_ = c->gameObject();
    return followed_.get();
}

Vec2 MiniMap::ToMap(const Vec3& world) const {
    const Vec2 d(world.x - centre_.x, world.z - centre_.z);
    const float r = viewRadius > 0 ? viewRadius : 1.0f;
    return {glm::dot(d, right_) / r, glm::dot(d, forward_) / r - playerOffset};
}

void MiniMap::placeView(const Vec3& at) {
    if (cv::GameObject* view = miniMapCamera.get()) {
        view->transform().SetPosition(at + Vec3(0, viewHeight, 0));
        const float yaw = std::atan2(forward_.x, forward_.y) * cv::math::Rad2Deg;
        view->transform().SetRotation(cv::math::Euler({90, yaw, 0}));
    }
}

void MiniMap::LateUpdate() {
    cv::GameObject* car = followed();
    if (!car) return;
    centre_ = car->transform().position();
    Vec3 f = car->transform().forward();
    // A car standing on its nose keeps the heading it last had.
    if (const Vec2 flat(f.x, f.z); glm::length(flat) > 1e-3f) {
        forward_ = glm::normalize(flat);
        right_ = Vec2(forward_.y, -forward_.x);
    }
    placeView(centre_);
    draw();
}

void MiniMap::draw() {
    shapes_.clear();
    counts_ = {};
    // The map's square lies within this distance of the car (it sits
    // playerOffset below the middle); a triangle whose circle lies beyond it
    // cannot reach the map, and most of the city is that far.
    const float r = viewRadius > 0 ? viewRadius : 1.0f;
    const float offset = 1 + std::fabs(playerOffset);
    const float reach = r * std::sqrt(1 + offset * offset);
    const Vec2 here(centre_.x, centre_.z);
    for (const GroundTriangle& t : ground_) {
        const Vec2 d = t.centre - here;
        const float within = reach + t.radius;
        if (glm::dot(d, d) > within * within) continue;
        const Vec2 a = ToMap({t.a.x, 0, t.a.y}), b = ToMap({t.b.x, 0, t.b.y}), c = ToMap({t.c.x, 0, t.c.y});
        // Wholly off one side of the map: skipped; the rest is cut at the edge.
        if ((a.x > 1 && b.x > 1 && c.x > 1) || (a.x < -1 && b.x < -1 && c.x < -1) || (a.y > 1 && b.y > 1 && c.y > 1) ||
            (a.y < -1 && b.y < -1 && c.y < -1))
            continue;
        shapes_.push_back(triangle(a, b, c, t.color));
        ++counts_.ground;
    }
    for (const cv::ObjectRef& ref : missionMarkers) {
        const cv::GameObject* marker = ref.get();
        if (!marker || !marker->activeInHierarchy()) continue;
        Vec2 p = ToMap(marker->transform().position());
        // Off the map it waits at the edge, in its direction, smaller.
        float size = markerSize;
        if (const float out = std::max(std::fabs(p.x), std::fabs(p.y)); out > 1 - markerSize) {
            size = markerSize * 0.6f;
            p *= (1 - size) / out;
        }
        square(shapes_, p, size + 0.02f, outlineColor);
        square(shapes_, p, size, markerColor);
        ++counts_.markers;
    }
    for (const GiftCollector* coin : GiftCollector::All()) {
        const Vec2 p = ToMap(coin->position());
        if (!onMap(p, coinDotSize)) continue;
        shapes_.push_back(circle(p, coinDotSize, coinColor));
        ++counts_.coins;
    }
    if (traffic::TrafficLaneManager* lanes = traffic::TrafficLaneManager::Instance.get()) {
        lanes->VehiclePositions(traffic_);
        for (const Vec3& at : traffic_) {
            const Vec2 p = ToMap(at);
            if (!onMap(p, trafficDotSize)) continue;
            shapes_.push_back(circle(p, trafficDotSize + 0.012f, outlineColor));
            shapes_.push_back(circle(p, trafficDotSize, trafficColor));
            ++counts_.traffic;
        }
    }
    // The player's arrow on top: an arrowhead with a notch, on a dark rim.
    const Vec2 me(0, -playerOffset);
    for (int pass = 0; pass < 2; ++pass) {
        const float s = arrowSize * (pass == 0 ? 1.3f : 1.0f);
        const cv::Color& col = pass == 0 ? outlineColor : playerColor;
        const Vec2 tip = me + Vec2(0, s), left = me + Vec2(-0.7f * s, -0.7f * s), right = me + Vec2(0.7f * s, -0.7f * s);
        const Vec2 notch = me + Vec2(0, -0.3f * s);
        shapes_.push_back(triangle(tip, left, notch, col));
        shapes_.push_back(triangle(tip, notch, right, col));
    }
    if (cv::Drawing* d = drawing_.get()) d->SetShapes(shapes_);
}

REGISTER_COMPONENT(MiniMap, FIELDS(mapPlane, miniMapCamera, target, viewRadius, viewHeight, playerOffset, mapLayers,
                                   missionMarkers, playerColor, outlineColor, trafficColor, coinColor, markerColor, arrowSize,
                                   trafficDotSize, coinDotSize, markerSize));

}  // namespace gameplay
