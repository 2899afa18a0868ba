#pragma once
// The city as a plan: a grid of intersections joined by two-way roads, the
// lanes on them with their curves and continuations, and the places of
// everything else. Pure data, deterministic for a seed; the level writer turns
// it into scene objects.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace citygen {

using cv::Vec3;

struct PlanLane {
    Vec3 start{0}, end{0};
    std::vector<Vec3> controls;  // 0, 1 or 2 control points
    int road = 0;                // index of its road
    int index = 0;               // index within the road
    bool waitForClearIntersection = false;
    bool dontWaitForThisLane = false;
    std::vector<std::array<int, 2>> joints;  // (road, lane) continuations
};

struct PlanRoad {
    std::string name;
    int intersection = -1;  // -1 ordinary road, else the node it belongs to
    std::vector<int> lanes;  // indexes into CityPlan::lanes
    // Surface: a strip from a to b of this width (ordinary roads), or a
    // square around the node (pieces); curved roads carry their centre line.
    Vec3 a{0}, b{0};
    std::vector<Vec3> centreLine;
    float width = 0;
};

struct PlanBox {
    Vec3 centre{0}, size{1};
    float yaw = 0;
    int look = 0;
};

struct MissionSite {
    Vec3 marker{0};      // where the offer trigger stands
    Vec3 start{0};       // where the car is put when the mission starts
    float startYaw = 0;
};

struct CityPlan {
    uint64_t seed = 0;
    float extent = 0;  // half size of the ground square
    std::vector<Vec3> nodes;
    std::vector<PlanRoad> roads;
    std::vector<PlanLane> lanes;
    std::vector<PlanBox> buildings;
    std::vector<Vec3> pickups;
    std::vector<std::pair<Vec3, float>> streetLights;  // position, yaw
    std::array<MissionSite, 5> missions{};
    Vec3 playerStart{0};
    float playerStartYaw = 0;
    // The waterfront: water fills z below waterEdgeZ.
    float waterEdgeZ = 0;
    float waterLevel = -3;
};

struct CityOptions {
    uint64_t seed = 20261223;
    int gridX = 6, gridZ = 6;
    float spacing = 170;    // between intersection centres, metres
    float laneWidth = 3.5f;
};

CityPlan GeneratePlan(const CityOptions& options);

// Length as the traffic code measures it: the chord of a straight lane; 10
// samples, up to t = 0.9, of a curved one.
float MeasuredLength(const PlanLane& lane);
// Position on the lane curve at t, as the traffic code evaluates it.
Vec3 LanePoint(const PlanLane& lane, float t);

}  // namespace citygen
