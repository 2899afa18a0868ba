#pragma once
// A free-standing chain of cubic segments in the component's local frame.
// Segment k runs over Points[3k] to Points[3k+3]; neighbours share an end.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"

namespace traffic {

class BezierCurve : public cv::Component {
public:
    std::vector<cv::Vec3> Points;
    // Display and authoring settings; nothing at run time reads them.
    bool ScriptDisabled = false;
    bool IsPlayerPath = false;
    int DisplayMargin = 5;
    int DisplayCenter = 5;
    bool DrawLinkLines = false;
    float OpacityOfHidden = 0.25f;

    // Points[i]; an index outside the list logs an error and reads zero.
    cv::Vec3 GetPointPos(int i) const;
    // A segment whose inner points are both zero stands for a jump from its
    // start to its end. Never true for the first segment.
    bool IsTeleportPoint(int k) const;
    cv::Vec3 GetPoint(float t, int k, bool inWorldSpace) const;
    float GetLength(int k, int accuracy) const;
    cv::Vec3 GetVelocity(float t, int k) const;
    // Looking along the tangent with world up; identity where it vanishes.
    cv::Quat GetDirection(float t, int k) const;

    int SegmentCount() const { return Points.size() < 4 ? 0 : static_cast<int>((Points.size() - 1) / 3); }

private:
    // False, with the error logged, when segment k lacks points.
    bool HasSegment(int k) const;
};

}  // namespace traffic
