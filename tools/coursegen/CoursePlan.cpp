#include "tools/coursegen/CoursePlan.h"

#include <cmath>

namespace coursegen {

namespace {
constexpr float kDeg = 0.017453292519943295f;
// Sideways grip a corner is rated for, m/s²: a car a little faster than
// this has to slide through.
constexpr float kCornerGrip = 7.0f;

Vec3 dir(float heading) { return Vec3(std::sin(heading * kDeg), 0, std::cos(heading * kDeg)); }
Vec3 rightOf(float heading) { return Vec3(std::cos(heading * kDeg), 0, -std::sin(heading * kDeg)); }

// The pose `d` metres into a piece that starts at `p`.
CoursePose along(const Piece& piece, const CoursePose& p, float d) {
    CoursePose out;
    if (!piece.corner()) {
        out.position = p.position + dir(p.heading) * d;
        out.heading = p.heading;
        return out;
    }
    const float side = piece.angle > 0 ? 1.0f : -1.0f;
    const Vec3 centre = p.position + rightOf(p.heading) * (side * piece.radius);
    const float turned = side * d / piece.radius / kDeg;
    out.heading = p.heading + turned;
    out.position = centre - rightOf(out.heading) * (side * piece.radius);
    return out;
}

float lengthOf(const Piece& p) { return p.corner() ? std::fabs(p.angle) * kDeg * p.radius : p.length; }

CoursePose endOf(const std::vector<Piece>& pieces) {
    CoursePose p;
    for (const Piece& piece : pieces) p = along(piece, p, lengthOf(piece));
    return p;
}
}  // namespace

Vec3 CoursePose::forward() const { return dir(heading); }
Vec3 CoursePose::right() const { return rightOf(heading); }

CoursePose CoursePlan::At(float s) const {
    if (length > 0) s = std::fmod(std::fmod(s, length) + length, length);
    CoursePose p;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const float len = lengthOf(pieces[i]);
        if (s <= len || i + 1 == pieces.size()) return along(pieces[i], p, std::min(s, len));
        p = along(pieces[i], p, len);
        s -= len;
    }
    return p;
}

std::vector<Vec3> CoursePlan::Sample(float spacing) const {
    std::vector<Vec3> out;
    const int n = static_cast<int>(std::round(length / spacing));
    for (int i = 0; i < n; ++i) out.push_back(At(length * static_cast<float>(i) / static_cast<float>(n)).position);
    return out;
}

CoursePlan DriftCircuit() {
    CoursePlan plan;
    // Clockwise from the start line, north up the main straight. The back
    // straight and the run to the line are sized below so the loop closes.
    plan.pieces = {
        {"Main Straight", 120, 0, 0},
        {"Turn 1", 0, 90, 26},
        {"Paddock Straight", 40, 0, 0},
        {"Esses Left", 0, -60, 30},
        {"Esses Right", 0, 60, 30},
        {"Hill Straight", 30, 0, 0},
        {"Hairpin", 0, 150, 22},
        {"Hairpin Exit", 50, 0, 0},
        {"Kink", 0, -60, 35},
        {"Long Straight", 95, 0, 0},
        {"Turn 6", 0, 90, 30},
        {"Back Straight", 0, 0, 0},
        {"Last Turn", 0, 90, 28},
        {"Run to the Line", 0, 0, 0},
    };
    const size_t back = 11, last = 13;
    // The end point moves linearly with the two straights' lengths.
    const Vec3 e0 = endOf(plan.pieces).position;
    plan.pieces[back].length = 1;
    const Vec3 ea = endOf(plan.pieces).position - e0;
    plan.pieces[back].length = 0;
    plan.pieces[last].length = 1;
    const Vec3 eb = endOf(plan.pieces).position - e0;
    const float det = ea.x * eb.z - ea.z * eb.x;
    plan.pieces[back].length = (-e0.x * eb.z + e0.z * eb.x) / det;
    plan.pieces[last].length = (-ea.x * e0.z + ea.z * e0.x) / det;

    for (const Piece& p : plan.pieces) {
        plan.pieceStart.push_back(plan.length);
        if (p.corner() && std::fabs(p.angle) >= 45 && p.radius <= 40) {
            const float speed = std::sqrt(kCornerGrip * p.radius) * 3.6f;
            plan.corners.push_back({plan.length, p.radius, std::round(speed)});
        }
        plan.length += lengthOf(p);
    }
    // Checkpoints half way along the stretches after the big corners.
    plan.gates.push_back(plan.startLine);
    for (size_t i : {2u, 5u, 7u, 9u, 11u}) plan.gates.push_back(plan.pieceStart[i] + lengthOf(plan.pieces[i]) / 2);
    return plan;
}

}  // namespace coursegen
