#pragma once
// The curve of one traffic lane, on the lane's start-point object. The traffic
// loop asks it for positions, headings and lengths many times per frame, so
// everything it answers comes from cached values, never from the scene objects.
#include <array>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "traffic/Bezier.h"

namespace traffic {

class LaneBezierHandler : public cv::Component {
public:
    cv::ObjectRef EndPoint;
    bool IsStartPoint = false;
    std::vector<cv::ObjectRef> BezierPoints;  // only the first two shape the curve
    std::vector<cv::ObjectRef> JointLanes;    // authoring only; the lane record holds the real joints
    bool IsIntersection = false;
    bool WaitForClearIntersection = false;
    bool DontWaitForThisLane = false;
    float CachedLength = 0.0f;  // 0 or less: not measured yet
    // [0] start, [1] first control point, [2] second control point, [3] end.
    std::array<cv::Vec3, 4> CachedPoints{cv::Vec3(0), cv::Vec3(0), cv::Vec3(0), cv::Vec3(0)};
    // Headings at t = 0, 0.2, ... 1.0; shipped with the level.
    std::array<cv::Quat, 6> CachedDir{cv::Quat(0, 0, 0, 0), cv::Quat(0, 0, 0, 0), cv::Quat(0, 0, 0, 0),
                                      cv::Quat(0, 0, 0, 0), cv::Quat(0, 0, 0, 0), cv::Quat(0, 0, 0, 0)};

    void Awake() override { UpdateCachedPoints(); }

    // Cached point i (0 to 3); any other index logs an error and reads zero.
    cv::Vec3 GetPoint(int i) const;
    // Moves the object behind point i, then refreshes the cache.
    void SetPoint(int i, const cv::Vec3& position);
    void UpdateCachedPoints();

    int ControlPointCount() const { return static_cast<int>(BezierPoints.size()); }

    // Forced inline: called out of line this costs three times as much, and
    // the movement step calls it for every vehicle every frame.
    [[gnu::always_inline]] cv::Vec3 GetPosition(float t, bool useCurve) const {
        const auto& p = CachedPoints;
        if (t == 0.0f) return p[0];
        if (t == 1.0f) return p[3];
        if (useCurve) {
            const size_t controls = BezierPoints.size();
            if (controls >= 2) return Bezier::GetPoint(p[0], p[1], p[2], p[3], t);
            if (controls == 1) return Bezier::GetPoint(p[0], p[1], p[3], t);
        }
        // Not clamped: progress past the end runs on along the chord.
        return p[0] + (p[3] - p[0]) * t;
    }

    float GetLength(int accuracy, bool forceRegenerate);
    // The measure GetLength would store, without storing it.
    float MeasureLength(int accuracy) const;
    cv::Vec3 GetVelocity(float t) const;

    // No curve maths: the nearest of the six shipped headings.
    [[gnu::always_inline]] const cv::Quat& GetDirection(float t) const { return CachedDir[HeadingIndex(t)]; }
    // Heading sample for t: t clamped, times 5, rounded with halves to even.
    static int HeadingIndex(float t) {
        const float x = cv::math::Clamp01(t) * 5.0f;
        int i = static_cast<int>(x);
        const float frac = x - static_cast<float>(i);
        if (frac > 0.5f || (frac == 0.5f && (i & 1))) ++i;
        return i;
    }

    // Authoring.
    void SnapPointsToRoadSurface();
    void AddBezierPoint();
    void RemoveBezierPoint(int index);
    void SwapStartAndEndPositions();
    // Fills CachedDir from the current points: facing along the lane at
    // t = k / 5 with the start object's up as up. For the city generator.
    void BakeCachedDirections();
};

}  // namespace traffic
