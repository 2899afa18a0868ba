#pragma once
// The drift course as a plan: a closed loop of straights and constant-radius
// corners (the kind a car holds a slide through), laid out clockwise from the
// start line, with the checkpoint gates, the corners that deserve a brake
// warning and the start pose. The course level files are written from it.
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace coursegen {

using cv::Vec3;

// One piece of the loop: a straight of `length` metres, or a corner of
// `angle` degrees (positive turns right) on `radius` metres.
struct Piece {
    std::string name;
    float length = 0;
    float angle = 0;
    float radius = 0;
    bool corner() const { return angle != 0; }
};

// Where the course is at a distance along it.
struct CoursePose {
    Vec3 position{0};
    float heading = 0;  // degrees, 0 along +Z, 90 along +X
    Vec3 forward() const;
    Vec3 right() const;
};

struct PlanCorner {
    float entry = 0;  // metres along the course
    float radius = 0;
    float speedKmh = 0;
};

struct CoursePlan {
    std::vector<Piece> pieces;
    std::vector<float> pieceStart;  // metres along the course where each piece begins
    float length = 0;
    float halfWidth = 7;   // the road
    float runOff = 5;      // grass between the road's edge and the barrier
    float startLine = 10;  // metres along the first straight
    float startPose = 16;  // where the car waits, just past the line
    std::vector<float> gates;  // metres along; the first is the start and finish line
    std::vector<PlanCorner> corners;
    // Seconds a lap may take for one, two and three stars.
    std::vector<float> starTimes{70, 55, 45};

    CoursePose At(float along) const;
    // The centre line, a point every `spacing` metres, once round.
    std::vector<Vec3> Sample(float spacing) const;
    float barrierOffset() const { return halfWidth + runOff; }
};

// The course as the game ships it.
CoursePlan DriftCircuit();

}  // namespace coursegen
