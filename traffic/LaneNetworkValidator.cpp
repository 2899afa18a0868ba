/*
 * Walks a map's roads, their lanes and the lanes' joints, and records broken rules as
 * LaneNetworkProblem entries instead of stopping at the first. Control goes down from Checker::Run
 * through CheckRoad to CheckLane, which runs CheckCurve once and then CheckJoint per joint. A
 * problem found on a road or lane does not keep the levels below it from being checked. The map is
 * only read. Both Validate overloads collect into one vector in walking order, and Text puts a
 * problem's address in front of its message.
 */
#include "traffic/LaneNetworkValidator.h"

#include <cmath>
#include <string>

namespace traffic {

namespace {

std::string Str(long long v) { return std::to_string(v); }

// Holds references to the map and the result vector, so both must outlive it; Validate uses it as
// a temporary that ends with its statement. In the addresses it reports, -1 stands for a level the
// problem is not tied to: Report(3, -1, -1, ...) names road 3 as a whole.
class Checker {
public:
    Checker(const MapTrafficData& map, int mapIndex, std::vector<LaneNetworkProblem>& out)
        : map_(map), mapIndex_(mapIndex), out_(out) {}

    void Run() {
        // The stored count and the real size are separate fields and can disagree. The walk below
        // goes by the vector's size, so a RoadCount of 5 with 4 roads gives one problem and still
        // checks the 4 roads.
        if (map_.RoadCount != static_cast<int>(map_.RoadData.size()))
            Report(-1, -1, -1, "RoadCount is " + Str(map_.RoadCount) + " but the map has " +
                                   Str(static_cast<long long>(map_.RoadData.size())) + " roads");
        for (size_t r = 0; r < map_.RoadData.size(); ++r) CheckRoad(static_cast<int>(r));
    }

private:
    void Report(int road, int lane, int joint, std::string msg) {
        out_.push_back({mapIndex_, road, lane, joint, std::move(msg)});
    }

    void CheckRoad(int r) {
        const TrafficRoadData& road = map_.RoadData[static_cast<size_t>(r)];
        if (road.LaneCount != static_cast<int>(road.Lanes.size()))
            Report(r, -1, -1, "LaneCount is " + Str(road.LaneCount) + " but the road has " +
                                  Str(static_cast<long long>(road.Lanes.size())) + " lanes");
        if (road.IntersectionID < -1)
            Report(r, -1, -1, "IntersectionID " + Str(road.IntersectionID) + " is neither -1 nor 0 or more");
        for (size_t l = 0; l < road.Lanes.size(); ++l) CheckLane(r, road, static_cast<int>(l));
    }

    void CheckLane(int r, const TrafficRoadData& road, int l) {
        const TrafficLaneData& lane = road.Lanes[static_cast<size_t>(l)];
        if (lane.RoadID != r) Report(r, l, -1, "RoadID is " + Str(lane.RoadID) + " but the lane lies on road " + Str(r));
        if (lane.JointLaneCount != static_cast<int>(lane.JointLanes.size()))
            Report(r, l, -1, "JointLaneCount is " + Str(lane.JointLaneCount) + " but the lane has " +
                                 Str(static_cast<long long>(lane.JointLanes.size())) + " joints");
        if (lane.TotalActiveAIVehicles != static_cast<int>(lane.ActiveAIVehicles.size()))
            Report(r, l, -1, "TotalActiveAIVehicles is " + Str(lane.TotalActiveAIVehicles) + " but the lane holds " +
                                 Str(static_cast<long long>(lane.ActiveAIVehicles.size())) + " vehicles");
        CheckCurve(r, road, l, lane);
        for (size_t j = 0; j < lane.JointLanes.size(); ++j) CheckJoint(r, l, static_cast<int>(j), lane.JointLanes[j]);
    }

    void CheckCurve(int r, const TrafficRoadData& road, int l, const TrafficLaneData& lane) {
        if (!lane.StartLane) Report(r, l, -1, "StartLane is missing");
        if (!lane.EndLane) Report(r, l, -1, "EndLane is missing");
        const LaneBezierHandler* curve = lane.Bezier.get();
        if (!curve) {
            Report(r, l, -1, "Bezier is missing");
            return;
        }
        // Compared only when the end object exists: a missing one was reported above and has no
        // name to print.
        if (lane.StartLane && curve->gameObject() != lane.StartLane.get())
            Report(r, l, -1, "Bezier is not the curve on StartLane '" + lane.StartLane->name + "'");
        if (lane.EndLane && curve->EndPoint.get() != lane.EndLane.get())
            Report(r, l, -1, "Bezier does not end at EndLane '" + lane.EndLane->name + "'");
        if (!curve->IsStartPoint)
            Report(r, l, -1, "Bezier is not marked IsStartPoint, so its points are never read from the scene");
        for (int c = 0; c < 2 && c < curve->ControlPointCount(); ++c)
            if (!curve->BezierPoints[static_cast<size_t>(c)])
                Report(r, l, -1, "Bezier control point " + Str(c) + " is missing");
        const float length = curve->CachedLength > 0.0f ? curve->CachedLength : curve->MeasureLength(10);
        // The comparison is negated because NaN fails it: !(NaN > 0) is true and gets reported,
        // where length <= 0 would let it through. Infinity passes the first test and is caught by
        // isfinite.
        if (!(length > 0.0f) || !std::isfinite(length))
            Report(r, l, -1, "the lane has no length; vehicles would cross it in one step");
        for (size_t k = 0; k < curve->CachedDir.size(); ++k) {
            const cv::Quat& q = curve->CachedDir[k];
            // Squared length of the quaternion, 1 for a rotation. A length of 1.0004 gives about
            // 1.0008 and passes; 1.001 gives about 1.002 and is reported, as are an all-zero entry
            // and NaN. The first bad entry ends the loop, so a lane gets at most one such problem.
            const float norm = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
            if (!(std::fabs(norm - 1.0f) < 1e-3f)) {
                Report(r, l, -1, "CachedDir " + Str(static_cast<long long>(k)) + " is not a rotation; headings ship with the level");
                break;
            }
        }
        // All pieces of an intersection carry its number; no ordinary road does.
        if (curve->IsIntersection && !road.IsIntersection())
            Report(r, l, -1, "the lane's curve belongs to an intersection but the road's IntersectionID is -1");
        if (!curve->IsIntersection && road.IsIntersection())
            Report(r, l, -1, "the road is a piece of intersection " + Str(road.IntersectionID) +
                                 " but the lane's curve is not marked IsIntersection");
    }

    void CheckJoint(int r, int l, int j, const JointLaneData& joint) {
        const auto roads = static_cast<int>(map_.RoadData.size());
        // Has to return after reporting, because RoadID indexes RoadData below. With 4 roads the
        // accepted values are 0 to 3.
        if (joint.RoadID < 0 || joint.RoadID >= roads) {
            Report(r, l, j, "addresses road " + Str(joint.RoadID) + " but the map has " + Str(roads) + " roads");
            return;
        }
        const auto lanes = static_cast<int>(map_.RoadData[static_cast<size_t>(joint.RoadID)].Lanes.size());
        if (joint.LaneID < 0 || joint.LaneID >= lanes)
            Report(r, l, j, "addresses lane " + Str(joint.LaneID) + " of road " + Str(joint.RoadID) + ", which has " +
                                Str(lanes) + " lanes");
    }

    const MapTrafficData& map_;
    int mapIndex_;
    std::vector<LaneNetworkProblem>& out_;
};

}  // namespace

std::string LaneNetworkProblem::Text() const {
    std::string where;
    auto add = [&](const char* what, int v) {
        // Negative means not set, while 0 is a real index and is printed. Road 3 and lane 1 with
        // the rest unset give "road 3 lane 1: " and then the message.
        if (v < 0) return;
        if (!where.empty()) where += ' ';
        where += what;
        where += ' ';
        where += std::to_string(v);
    };
    add("map", Map);
    add("road", Road);
    add("lane", Lane);
    add("joint", Joint);
    return where.empty() ? Message : where + ": " + Message;
}

std::vector<LaneNetworkProblem> LaneNetworkValidator::Validate(const MapTrafficData& map, int mapIndex) {
    std::vector<LaneNetworkProblem> out;
    Checker(map, mapIndex, out).Run();
    return out;
}

std::vector<LaneNetworkProblem> LaneNetworkValidator::Validate(const std::vector<MapTrafficData>& maps) {
    std::vector<LaneNetworkProblem> out;
    for (size_t m = 0; m < maps.size(); ++m) Checker(maps[m], static_cast<int>(m), out).Run();
    return out;
}

std::vector<std::string> LaneNetworkValidator::Messages(const std::vector<LaneNetworkProblem>& problems) {
    std::vector<std::string> out;
    out.reserve(problems.size());
    for (auto& p : problems) out.push_back(p.Text());
    return out;
}

}  // namespace traffic
