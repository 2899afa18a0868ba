// The way back to the lane: a route over the navigation mesh from where the
// car lies to where its lane record has got to, cut into ground points on
// the road, each moved across the street to a quarter of its width in from
// its left-hand edge seen in the way the car goes. The work is
// spread over many frames: one ray and one mesh query a frame while cutting
// the route, one probe a frame while looking for the road's edges.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Task.h"
#include "platform/nav/NavMesh.h"
#include "platform/physics/Physics.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

namespace traffic {

using cv::Vec3;
namespace m = cv::math;

namespace {

const Vec3 kDown{0.0f, -1.0f, 0.0f};

constexpr float kGroundPointSpacing = 20.0f;  // m between ground points at most
constexpr float kProbeRadius = 2.0f;          // m from the edge point to each side probe
constexpr int kProbeCount = 12;               // every 30 degrees
constexpr float kOnMeshDistance = 1.0f;       // a probe hit this near the mesh is on the road

uint32_t RoadMask() {
    const int layer = cv::Layers::NameToLayer("Road");
    return layer >= 0 && layer < 32 ? 1u << static_cast<uint32_t>(layer) : 0u;
}

// The horizontal unit vector from a towards b, or zero when they stand on
// one another.
Vec3 Across(const Vec3& from, const Vec3& to) { return m::Normalized(Vec3(to.x - from.x, 0.0f, to.z - from.z)); }

}  // namespace

uint32_t AICarHandler::GroundMask() const {
    // Cars are not ground: a probe that lands on a roof (this car's, another
    // one's, the player's) would be taken for a place off the road.
    uint32_t mask = cv::Physics::kDefaultRaycastLayers;
    if (const int own = gameObject()->layer; own > 0 && own < 32) mask &= ~(1u << static_cast<uint32_t>(own));
    if (const TrafficLaneManager* mgr = TrafficLaneManager::Instance.get()) mask &= ~mgr->PlayerLayer;
    return mask;
}

cv::Task AICarHandler::InitialRejoinPathDelay() {
    co_await cv::WaitSeconds(kRejoinPathDelay);  // scaled: a paused game does not start the drive
    GenerateRejoinPath();
}

void AICarHandler::GenerateRejoinPath() {
    // Back on its lane or burnt out in the meantime: nothing to find.
    if (!SelfVehicleData || SelfVehicleData->IsOnRoad || IsDestroyed) return;
    StartTask(GeneratePath(SelfVehicleData->LastTargetPosition));
}

cv::Task AICarHandler::GeneratePath(Vec3 destination) {
    ++rejoinRunsStarted;
    const Vec3 up = m::kUp;
    const uint32_t groundMask = GroundMask();
    cv::RaycastHit hit;

    // 1. Where the car is, on the mesh.
    cv::NavMeshHit startPointHitNav;
    if (!cv::Physics::Raycast(transform().position() + up * 5.0f, kDown, hit, 100.0f, groundMask)) co_return;
    if (!cv::NavMesh::SamplePosition(hit.point, startPointHitNav, 100.0f)) co_return;
    co_await cv::NextFrame{};

    // 2. Where its lane is, on the mesh.
    cv::NavMeshHit endPointHitNav;
    if (!cv::Physics::Raycast(destination + up * 5.0f, kDown, hit, 100.0f, groundMask)) co_return;
    if (!cv::NavMesh::SamplePosition(hit.point, endPointHitNav, 100.0f)) co_return;
    co_await cv::NextFrame{};

    // 3. The route between them.
    cv::NavMeshPath temporaryPath;
    if (!cv::NavMesh::CalculatePath(startPointHitNav.position, endPointHitNav.position, cv::kNavAllAreas,
                                    temporaryPath) ||
        temporaryPath.corners.empty())
        co_return;
    co_await cv::NextFrame{};

    // 4. Ground points along it, at most 20 m apart, on the road surface;
    // each one keeps the height of the one before, so a bridge stays a bridge.
    const uint32_t roadMask = RoadMask();
    std::vector<Vec3> finalPaths;
    Vec3 lastPos = temporaryPath.corners.front();
    for (size_t c = 1; c < temporaryPath.corners.size(); ++c) {
        const Vec3 corner = temporaryPath.corners[c];
        const int wantedSplits = static_cast<int>(std::ceil(m::Distance(lastPos, corner) / kGroundPointSpacing));
        bool hasLastY = false;
        float lastY = 0.0f;
        for (int split = 0; split < wantedSplits; ++split) {
            const Vec3 p = lastPos + (corner - lastPos) * (static_cast<float>(split) / static_cast<float>(wantedSplits));
            Vec3 q(p.x, hasLastY ? lastY : p.y, p.z);
            if (roadMask && (cv::Physics::Raycast(q, kDown, hit, 50.0f, roadMask) ||
                             cv::Physics::Raycast(q, up, hit, 50.0f, roadMask)))
                q = hit.point;
            cv::NavMeshHit ground;
            if (cv::NavMesh::SamplePosition(q, ground, 50.0f)) {
                finalPaths.push_back(ground.position);
                hasLastY = true;
                lastY = ground.position.y;
            } else {
                cv::Log::Error("Failed to SamplePosition D:", gameObject());
            }
            co_await cv::NextFrame{};
        }
        lastPos = corner;
    }
    RejoinGroundPoints = finalPaths;

    // 5. Crossing points: for each ground point find the nearest road edge,
    // tell by probing round it which side of the car it is on, find the edge
    // across the street and take the point a quarter of the way in from the
    // left-hand one.
    std::vector<Vec3> pathTempStorage;
    for (const Vec3& g : finalPaths) {
        cv::NavMeshHit edge, closestEdge;
        if (!cv::NavMesh::FindClosestEdge(g, edge)) continue;
        if (!cv::NavMesh::SamplePosition(edge.position, closestEdge, 10.0f)) continue;
        const Vec3 e = closestEdge.position;

        // Back along the way the car goes.
        const Vec3 forwardComparedToPrevious =
            pathTempStorage.empty() ? -transform().forward() : m::Normalized(pathTempStorage.back() - e);

        Vec3 offMeshPositions(0.0f);
        int offMeshCount = 0;
        float angleSum = 0.0f;
        for (int i = 0; i < kProbeCount; ++i) {
            const float a = 30.0f * static_cast<float>(i);
            const Vec3 probe = e + (m::AngleAxis(a, up) * forwardComparedToPrevious) * kProbeRadius;
            if (!cv::Physics::Raycast(probe + up * 5.0f, kDown, hit, 50.0f, groundMask)) {
                cv::Log::Error("Failed to hit ground alignment raycast!", gameObject());
            } else {
                cv::NavMeshHit onMesh;
                if (!cv::NavMesh::SamplePosition(hit.point, onMesh, kOnMeshDistance)) {
                    offMeshPositions += hit.point;
                    ++offMeshCount;
                    angleSum += a;
                }
            }
            co_await cv::NextFrame{};
        }
        if (offMeshCount == 0) {
            co_await cv::NextFrame{};
            continue;
        }

        const Vec3 mean = offMeshPositions / static_cast<float>(offMeshCount);
        const float medianAngle = angleSum / static_cast<float>(offMeshCount);
        const Vec3 dirToOtherEdge = Across(Vec3(mean.x, e.y, mean.z), e);
        bool diffEdgeFound = false;
        for (int k = 1; k <= 4 && !diffEdgeFound; ++k) {
            cv::NavMeshHit inside, otherEdge, e2;
            if (!cv::NavMesh::SamplePosition(e + dirToOtherEdge * (5.0f * static_cast<float>(k)), inside, 5.0f) ||
                !cv::NavMesh::FindClosestEdge(inside.position, otherEdge) ||
                !cv::NavMesh::SamplePosition(otherEdge.position, e2, 10.0f))
                continue;
            if (m::Distance(e, e2.position) < 5.0f) continue;  // still the same edge
            diffEdgeFound = true;
            // Angles below 180 are on the left of the way the car goes.
            const float t = medianAngle < 180.0f ? 0.25f : 0.75f;
            cv::NavMeshHit crossing;
            if (cv::NavMesh::SamplePosition(e + (e2.position - e) * t, crossing, 15.0f)) {
                pathTempStorage.push_back(crossing.position);
                co_await cv::NextFrame{};
            }
        }
        co_await cv::NextFrame{};
    }

    // 6. The lane's own point last.
    if (cv::Physics::Raycast(destination + up * 3.0f, kDown, hit, 50.0f, groundMask))
        pathTempStorage.push_back(hit.point);
    else
        cv::Log::Error("Failed to raycast final point. Final point not added to path list!", gameObject());

    // 7. Handed over in one piece: the controller never sees half a list.
    HandOverPath(std::move(pathTempStorage));
    ++rejoinRunsFinished;

    // 8. Still off the road: again, from where the car is now.
    GenerateRejoinPath();
}

}  // namespace traffic
