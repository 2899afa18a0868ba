/*
 * Answers position, tangent, heading and length queries on a chain of cubic segments kept in one
 * flat point list. A query checks through HasSegment that the list reaches far enough, then passes
 * the four points from index 3k to the Bezier formulas; when the check fails it returns a neutral
 * value.
 */
#include "traffic/BezierCurve.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "traffic/Bezier.h"

namespace traffic {

bool BezierCurve::HasSegment(int k) const {
    // Segment k ends at index 3k + 3, so k = 1 needs 7 points. The sign test matters: k = -1 would
    // ask for just 1 point and pass.
    if (k < 0 || Points.size() < static_cast<size_t>(3 * k + 4)) {
        cv::Log::Error("Invalid wanted point, there isn't enough points available!", gameObject());
        return false;
    }
    return true;
}

cv::Vec3 BezierCurve::GetPointPos(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= Points.size()) {
        cv::Log::Error("GetPointPos: index " + std::to_string(i) + " is out of range", gameObject());
        return cv::Vec3(0);
    }
    return Points[static_cast<size_t>(i)];
}

bool BezierCurve::IsTeleportPoint(int k) const {
    if (k == 0) return false;
    if (!HasSegment(k)) return false;
    // The tolerance is on the squared length, so a point within 0.00001 of the local origin counts
    // as zero.
    auto isZero = [](const cv::Vec3& v) { return cv::math::SqrMagnitude(v) < 1e-10f; };
    return isZero(Points[3 * k + 1]) && isZero(Points[3 * k + 2]);
}

cv::Vec3 BezierCurve::GetPoint(float t, int k, bool inWorldSpace) const {
    if (!HasSegment(k)) return cv::Vec3(0);
    const size_t i = static_cast<size_t>(3 * k);
    cv::Vec3 p = Bezier::GetPoint(Points[i], Points[i + 1], Points[i + 2], Points[i + 3], t);
    // Only the object's position is added; its rotation and scale do not affect the result.
    if (inWorldSpace && gameObject()) p += transform().position();
    return p;
}

float BezierCurve::GetLength(int k, int accuracy) const {
    if (!HasSegment(k)) return 0.0f;
    const size_t i = static_cast<size_t>(3 * k);
    return Bezier::GetLength(Points[i], Points[i + 1], Points[i + 2], Points[i + 3], accuracy);
}

cv::Vec3 BezierCurve::GetVelocity(float t, int k) const {
    if (!HasSegment(k)) return cv::Vec3(0);
    const size_t i = static_cast<size_t>(3 * k);
    return Bezier::GetFirstDerivative(Points[i], Points[i + 1], Points[i + 2], Points[i + 3], t);
}

cv::Quat BezierCurve::GetDirection(float t, int k) const {
    const cv::Vec3 d = cv::math::Normalized(GetVelocity(t, k));
    if (d == cv::Vec3(0)) return cv::Quat(1, 0, 0, 0);
    return cv::math::LookRotation(d, cv::math::kUp);
}

REGISTER_COMPONENT(BezierCurve,
                   FIELDS(Points, ScriptDisabled, IsPlayerPath, DisplayMargin, DisplayCenter, DrawLinkLines,
                          OpacityOfHidden));

}  // namespace traffic
