/*
 * Keeps a lane's curve as four positions copied from scene objects, and works out lengths,
 * tangents and baked headings from that copy. Moving an object changes no answer until
 * UpdateCachedPoints runs: SetPoint calls it, the other editing operations leave it to the caller.
 * Length and headings are caches of their own, so after an edit refresh the points first, then
 * force GetLength and bake the directions. The number of control points picks the formula: cubic
 * for two or more, quadratic for one, a straight line for none.
 */
#include "traffic/LaneBezierHandler.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/physics/Physics.h"

namespace traffic {

namespace {

void IndexError(const char* what, int index, const cv::GameObject* context) {
    cv::Log::Error(std::string(what) + ": index " + std::to_string(index) + " is out of range", context);
}

cv::Vec3 PositionOf(const cv::ObjectRef& ref) {
    const cv::GameObject* go = ref.get();
    return go ? go->transform().position() : cv::Vec3(0);
}

}  // namespace

cv::Vec3 LaneBezierHandler::GetPoint(int i) const {
    if (i < 0 || i > 3) {
        IndexError("GetPoint", i, gameObject());
        return cv::Vec3(0);
    }
    return CachedPoints[static_cast<size_t>(i)];
}

void LaneBezierHandler::SetPoint(int i, const cv::Vec3& position) {
    cv::GameObject* target = nullptr;
    switch (i) {
        case 0: target = gameObject(); break;
        case 1:
        case 2:
            // Point i is held at BezierPoints[i - 1], so i = 2 needs two entries. An empty
            // reference is reported like a bad index, and the cache is left as it was.
            if (ControlPointCount() < i || !BezierPoints[static_cast<size_t>(i - 1)]) {
                IndexError("SetPoint", i, gameObject());
                return;
            }
            target = BezierPoints[static_cast<size_t>(i - 1)].get();
            break;
        case 3:
            if (!EndPoint) {
                IndexError("SetPoint", i, gameObject());
                return;
            }
            target = EndPoint.get();
            break;
        default: break;  // any other index moves nothing
    }
    if (target) target->transform().SetPosition(position);
    // All four are read again, because moving the start also carries along the points parented to
    // it.
    UpdateCachedPoints();
}

void LaneBezierHandler::UpdateCachedPoints() {
    // Without the start mark, an end or an owning object, the previous values stay as a whole.
    if (!IsStartPoint || !EndPoint || !gameObject()) return;
    CachedPoints[0] = transform().position();
    // A slot with no control point is zeroed; the curve formulas go by the size of BezierPoints
    // and do not read it.
    CachedPoints[1] = BezierPoints.size() >= 1 ? PositionOf(BezierPoints[0]) : cv::Vec3(0);
    CachedPoints[2] = BezierPoints.size() >= 2 ? PositionOf(BezierPoints[1]) : cv::Vec3(0);
    CachedPoints[3] = EndPoint->transform().position();
}

float LaneBezierHandler::MeasureLength(int accuracy) const {
    const auto& p = CachedPoints;
    const size_t controls = BezierPoints.size();
    if (controls >= 2) return Bezier::GetLength(p[0], p[1], p[2], p[3], accuracy);
    // The end is at p[3] even with a single control point, so the quadratic skips the unused p[2].
    if (controls == 1) return Bezier::GetLength(p[0], p[1], p[3], accuracy);
    return glm::length(p[3] - p[0]);
}

float LaneBezierHandler::GetLength(int accuracy, bool forceRegenerate) {
    // A stored length is returned whatever accuracy is asked for. A result of 0 counts as not
    // measured, so such a lane is measured again on the next call.
    if (CachedLength > 0.0f && !forceRegenerate) return CachedLength;
    CachedLength = MeasureLength(accuracy);
    return CachedLength;
}

cv::Vec3 LaneBezierHandler::GetVelocity(float t) const {
    const auto& p = CachedPoints;
    const size_t controls = BezierPoints.size();
    if (controls >= 2) return Bezier::GetFirstDerivative(p[0], p[1], p[2], p[3], t);
    if (controls == 1) return Bezier::GetFirstDerivative(p[0], p[1], p[3], t);
    // The derivative of the straight line, the same for every t and as long as the chord; callers
    // wanting a direction must normalise it.
    return p[3] - p[0];
}

void LaneBezierHandler::SnapPointsToRoadSurface() {
    const uint32_t roadMask = cv::Layers::GetMask({"Road"});
    // Authoring runs between physics steps: let the casts see the road as it
    // stands now.
    cv::Physics::SyncTransforms();
    auto snap = [&](cv::GameObject* go) {
        if (!go) return;
        cv::RaycastHit hit;
        // Starting 10 above lets a point sunk slightly below the road still find it; the ray then
        // reaches 990 below the point.
        const cv::Vec3 origin = go->transform().position() + cv::Vec3(0, 10, 0);
        if (roadMask != 0 && cv::Physics::Raycast(origin, cv::Vec3(0, -1, 0), hit, 1000.0f, roadMask)) {
            go->transform().SetPosition(hit.point);
            cv::Log::Info(go->name + " snapped to road surface!", go);
        } else {
            cv::Log::Warning("Could not find any valid surfaces below " + go->name + " to snap to!", go);
        }
    };
    // The other points are usually children of the start: each must snap
    // from where it stands, not be dragged along by the start's drop (a
    // point that finds no road would otherwise move anyway).
    std::vector<std::pair<cv::GameObject*, cv::Vec3>> others;
    auto keep = [&](const cv::ObjectRef& r) {
        if (cv::GameObject* go = r.get()) others.emplace_back(go, go->transform().position());
    };
    keep(EndPoint);
    for (const auto& p : BezierPoints) keep(p);
    snap(gameObject());
    // If the start drops by 3, a child at height 8 is carried to 5; this puts it back at 8 before
    // its own cast.
    for (auto& [go, at] : others) go->transform().SetPosition(at);
    snap(EndPoint.get());
    if (BezierPoints.size() >= 2) snap(BezierPoints[1].get());
    if (BezierPoints.size() >= 1) snap(BezierPoints[0].get());
}

void LaneBezierHandler::AddBezierPoint() {
    // The first point goes to t = 0.333 and the second to 0.666. From the fourth on t passes 1,
    // where the clamped cubic puts the point on the lane's end.
    const size_t n = BezierPoints.size() + 1;
    // Placed with the points cached before the addition.
    const cv::Vec3 at = GetPosition(static_cast<float>(n) * 0.333f, true);
    cv::GameObject* point = cv::Engine::Get().CreateObject("Bezier " + std::to_string(n - 1), &transform());
    point->transform().SetPosition(at);
    BezierPoints.push_back(point);
}

void LaneBezierHandler::RemoveBezierPoint(int index) {
    if (index < 0 || index >= ControlPointCount()) {
        IndexError("RemoveBezierPoint", index, gameObject());
        return;
    }
    const auto at = BezierPoints.begin() + index;
    // An entry whose object is already gone is still erased. Later entries move down one, so
    // removing index 0 makes the second control point the first.
    if (cv::GameObject* go = at->get()) cv::Engine::Get().DestroyImmediate(go);
    BezierPoints.erase(at);
}

void LaneBezierHandler::SwapStartAndEndPositions() {
    cv::GameObject* end = EndPoint.get();
    if (!end) return;
    // Detached first, since moving the start would otherwise drag the end and control points with
    // it.
    end->transform().SetParent(nullptr, true);
    for (auto& p : BezierPoints)
        if (p) p->transform().SetParent(nullptr, true);
    // Saved before the next line overwrites it; the end needs it afterwards.
    const cv::Vec3 start = transform().position();
    transform().SetPosition(end->transform().position());
    end->transform().SetPosition(start);
    // The end and the control points finish as children of the start, even those that were not
    // before.
    end->transform().SetParent(&transform(), true);
    for (auto& p : BezierPoints)
        if (p) p->transform().SetParent(&transform(), true);
}

void LaneBezierHandler::BakeCachedDirections() {
    const cv::Vec3 up = gameObject() ? transform().up() : cv::math::kUp;
    // Samples at k / 5 match the lookup in HeadingIndex: t = 0.5 gives 2.5, which rounds to the
    // even 2 and reads the heading baked at t = 0.4.
    for (int k = 0; k < 6; ++k) {
        cv::Vec3 along = GetVelocity(static_cast<float>(k) / 5.0f);
        // A control point sitting on an end gives no tangent there.
        if (cv::math::Normalized(along) == cv::Vec3(0)) along = CachedPoints[3] - CachedPoints[0];
        CachedDir[static_cast<size_t>(k)] = cv::math::LookRotation(along, up);
    }
}

REGISTER_COMPONENT(LaneBezierHandler,
                   FIELDS(EndPoint, IsStartPoint, BezierPoints, JointLanes, IsIntersection, WaitForClearIntersection,
                          DontWaitForThisLane, CachedLength, CachedPoints, CachedDir),
                   OPERATIONS(UpdateCachedPoints, SnapPointsToRoadSurface, AddBezierPoint, RemoveBezierPoint,
                              SwapStartAndEndPositions, BakeCachedDirections));

}  // namespace traffic
