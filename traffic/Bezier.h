#pragma once
// Curve formulas shared by the lane curves and the multi-segment paths.
// Inline: the traffic loop evaluates these thousands of times per frame.
#include "platform/core/MathUtil.h"

namespace traffic {

class Bezier {
public:
    // Quadratic point; t is clamped to [0, 1].
    static cv::Vec3 GetPoint(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2, float t) {
        t = cv::math::Clamp01(t);
        const float u = 1.0f - t;
        return (u * u) * p0 + (2.0f * t * u) * p1 + (t * t) * p2;
    }

    // Quadratic tangent; t is deliberately not clamped.
    static cv::Vec3 GetFirstDerivative(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2, float t) {
        return (2.0f * (1.0f - t)) * (p1 - p0) + (2.0f * t) * (p2 - p1);
    }

    // Cubic point; t is clamped to [0, 1].
    static cv::Vec3 GetPoint(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2, const cv::Vec3& p3,
                             float t) {
        t = cv::math::Clamp01(t);
        const float u = 1.0f - t;
        return (u * u * u) * p0 + (3.0f * t * u * u) * p1 + (3.0f * t * t * u) * p2 + (t * t * t) * p3;
    }

    // Cubic tangent; t is clamped to [0, 1].
    static cv::Vec3 GetFirstDerivative(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2,
                                       const cv::Vec3& p3, float t) {
        t = cv::math::Clamp01(t);
        const float u = 1.0f - t;
        return (3.0f * u * u) * (p1 - p0) + (6.0f * t * u) * (p2 - p1) + (3.0f * t * t) * (p3 - p2);
    }

    // Polyline through `accuracy` samples at t = i / accuracy. The last sample
    // sits at (accuracy - 1) / accuracy, so the final stretch to the end is not
    // counted: lane lengths (and so traffic speeds) were tuned with this
    // measure, keep it. Accuracy below 2 logs an error and measures 0.
    static float GetLength(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2, int accuracy);
    static float GetLength(const cv::Vec3& p0, const cv::Vec3& p1, const cv::Vec3& p2, const cv::Vec3& p3,
                           int accuracy);
};

}  // namespace traffic
