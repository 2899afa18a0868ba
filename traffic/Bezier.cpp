/*
 * Measures quadratic and cubic curves by adding up straight chords between evenly spaced parameter
 * values. Both overloads turn away a low accuracy first, then hand a point evaluator to one shared
 * loop.
 */
#include "traffic/Bezier.h"

#include "platform/core/Log.h"

namespace traffic {

namespace {

constexpr const char* kBadAccuracy = "GetLength accuracy must be higher than 1!";

template <class PointAt>
float PolylineLength(int accuracy, PointAt&& pointAt) {
    float length = 0.0f;
    cv::Vec3 previous = pointAt(0.0f);
    // With accuracy 4 the points are taken at t = 0, 0.25, 0.5 and 0.75, giving three chords;
    // accuracy 2 leaves one.
    for (int i = 1; i < accuracy; ++i) {
        const cv::Vec3 p = pointAt(static_cast<float>(i) / static_cast<float>(accuracy));
        length += glm::length(p - previous);
        previous = p;
    }
    return length;
}

}  // namespace

float Bezier::GetLength(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2, int accuracy) {
    if (accuracy < 2) {
        cv::Log::Error(kBadAccuracy);
        return 0.0f;
    }
    return PolylineLength(accuracy, [&](float t) { return GetPoint(p0, p1, p2, t); });
}

float Bezier::GetLength(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2, const cv::Vec3& p3,
                        int accuracy) {
    if (accuracy < 2) {
        cv::Log::Error(kBadAccuracy);
        return 0.0f;
    }
    return PolylineLength(accuracy, [&](float t) { return GetPoint(p0, p1, p2, p3, t); });
}

}  // namespace traffic
