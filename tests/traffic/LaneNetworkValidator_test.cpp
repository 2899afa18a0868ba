// A network the validator passes can be walked by the movement step without
// a bad index; every way the level data can break that is reported with the
// road, lane and joint it concerns.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LaneFixture.h"
#include "traffic/LaneNetworkValidator.h"

using namespace cv;
using namespace traffic;

namespace {

class LaneNetworkTest : public ::testing::Test {
protected:
    // Road 0: two ordinary lanes, the first leading into the intersection
    // piece of road 1, which leads into road 2, which leads back to road 0.
    void SetUp() override {
        // AddLane indexes into RoadData, so the roads have to exist before the first lane is
        // added.
        map.RoadData.resize(3);
        AddLane(0, {{0, 0, 0}, {}, {50, 0, 0}}, {{1, 0}});
        AddLane(0, {{50, 0, 4}, {}, {0, 0, 4}}, {});
        // The road's IntersectionID and the IsIntersection mark on its lanes must agree; either
        // one without the other is reported.
        map.RoadData[1].IntersectionID = 0;
        AddLane(1, {{50, 0, 0}, {{60, 0, 0}}, {60, 0, 10}}, {{2, 0}}, /*intersection=*/true);
        // This lane ends at (60, 0, 60), away from the starts of both lanes it joins, and the
        // network is still expected to pass: joints are judged by their indices, not by distance.
        AddLane(2, {{60, 0, 10}, {{60, 0, 20}, {60, 0, 40}}, {60, 0, 60}}, {{0, 1}, {0, 0}});
        map.RoadCount = 3;
        // The counts are stored beside the vectors and must equal their sizes, so they are set
        // after the last lane is added.
        for (auto& road : map.RoadData) road.LaneCount = static_cast<int>(road.Lanes.size());
    }

    void AddLane(int road, const lanes::LaneShape& shape, std::vector<JointLaneData> joints, bool intersection = false) {
        auto& lanes = map.RoadData[road].Lanes;
        // The name uses the lane count before the push, so the first lane of road 0 is "R0L0".
        // MakeLane appends " start" and " end", which the expected messages quote.
        LaneBezierHandler* curve =
            lanes::MakeLane(engine, shape, "R" + std::to_string(road) + "L" + std::to_string(lanes.size()));
        curve->IsIntersection = intersection;
        // Without baking, the six headings would not be filled from the curve, and the validator
        // requires each to be a rotation.
        curve->BakeCachedDirections();
        TrafficLaneData lane;
        lane.StartLane = curve->gameObject();
        lane.EndLane = curve->EndPoint;
        lane.Bezier = curve;
        lane.RoadID = road;
        lane.JointLanes = std::move(joints);
        // Counted from the lane's own vector, because the parameter has just been moved from.
        lane.JointLaneCount = static_cast<int>(lane.JointLanes.size());
        lanes.push_back(std::move(lane));
    }

    TrafficLaneData& Lane(int road, int lane) { return map.RoadData[road].Lanes[lane]; }

    Engine engine;
    MapTrafficData map;
};

TEST_F(LaneNetworkTest, ConsistentNetworkPasses) {
    EXPECT_EQ(LaneNetworkValidator::Messages(LaneNetworkValidator::Validate(map)), std::vector<std::string>{});
}

TEST_F(LaneNetworkTest, EachBrokenRequirementIsReportedWhereItIs) {
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        // -1 marks a level the problem does not reach: a wrong road count has -1 for all three, a
        // wrong joint count on road 2 has 2, 0, -1.
        int road, lane, joint;
        const char* says;
    };
    // The lambdas capture by reference and run later, after the loop has rebuilt the network, so
    // each one breaks the fresh map.
    const Case cases[] = {
        {"road count", [&] { map.RoadCount = 4; }, -1, -1, -1, "RoadCount is 4 but the map has 3 roads"},
        {"lane count", [&] { map.RoadData[0].LaneCount = 1; }, 0, -1, -1, "LaneCount is 1 but the road has 2 lanes"},
        {"joint count", [&] { Lane(2, 0).JointLaneCount = 3; }, 2, 0, -1, "JointLaneCount is 3 but the lane has 2 joints"},
        {"lane on the wrong road", [&] { Lane(0, 1).RoadID = 2; }, 0, 1, -1, "RoadID is 2 but the lane lies on road 0"},
        {"joint to a missing road", [&] { Lane(2, 0).JointLanes[1].RoadID = 3; }, 2, 0, 1, "addresses road 3"},
        {"joint to a negative road", [&] { Lane(0, 0).JointLanes[0].RoadID = -1; }, 0, 0, 0, "addresses road -1"},
        {"joint to a missing lane", [&] { Lane(2, 0).JointLanes[0].LaneID = 2; }, 2, 0, 0,
         "addresses lane 2 of road 0, which has 2 lanes"},
        {"no curve", [&] { Lane(0, 1).Bezier = nullptr; }, 0, 1, -1, "Bezier is missing"},
        {"no start", [&] { Lane(0, 1).StartLane = nullptr; }, 0, 1, -1, "StartLane is missing"},
        {"no end", [&] { Lane(0, 1).EndLane = nullptr; }, 0, 1, -1, "EndLane is missing"},
        {"curve of another start", [&] { Lane(0, 1).StartLane = Lane(0, 0).StartLane; }, 0, 1, -1,
         "Bezier is not the curve on StartLane 'R0L0 start'"},
        {"curve ending elsewhere", [&] { Lane(1, 0).Bezier->EndPoint = Lane(2, 0).EndLane; }, 1, 0, -1,
         "Bezier does not end at EndLane 'R1L0 end'"},
        {"curve not a start point", [&] { Lane(2, 0).Bezier->IsStartPoint = false; }, 2, 0, -1,
         "not marked IsStartPoint"},
        {"control point gone", [&] { engine.DestroyImmediate(Lane(2, 0).Bezier->BezierPoints[1].get()); }, 2, 0, -1,
         "Bezier control point 1 is missing"},
        {"lane of no length", [&] { Lane(0, 0).Bezier->CachedPoints[3] = Lane(0, 0).Bezier->CachedPoints[0]; }, 0, 0,
         -1, "the lane has no length"},
        {"headings not shipped", [&] { Lane(1, 0).Bezier->CachedDir[5] = Quat(0, 0, 0, 0); }, 1, 0, -1,
         "CachedDir 5 is not a rotation"},
        {"stray intersection id", [&] { map.RoadData[2].IntersectionID = -2; }, 2, -1, -1,
         "IntersectionID -2 is neither -1 nor 0 or more"},
        {"intersection piece without its id", [&] { map.RoadData[1].IntersectionID = -1; }, 1, 0, -1,
         "belongs to an intersection but the road's IntersectionID is -1"},
        {"ordinary road with an intersection id", [&] { map.RoadData[0].IntersectionID = 0; }, 0, 1, -1,
         "the road is a piece of intersection 0 but the lane's curve is not marked IsIntersection"},
        {"vehicle count out of step", [&] { Lane(0, 0).TotalActiveAIVehicles = 1; }, 0, 0, -1,
         "TotalActiveAIVehicles is 1 but the lane holds 0 vehicles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        // SetUp appends lanes to whatever the roads hold, so without this reset road 0 would have
        // four lanes in the second case. The engine is kept, and lanes from earlier cases stay in
        // it unused.
        map = {};
        SetUp();
        c.breakIt();
        // The second argument is the map number that each problem must carry back.
        const auto problems = LaneNetworkValidator::Validate(map, 2);
        // One break may set off several messages, so a single match on place and text is enough
        // and the others are shown only on failure.
        bool found = false;
        for (const auto& p : problems)
            if (p.Road == c.road && p.Lane == c.lane && p.Joint == c.joint && p.Message.find(c.says) != std::string::npos) {
                EXPECT_EQ(p.Map, 2);
                found = true;
            }
        EXPECT_TRUE(found) << "got: " << testing::PrintToString(LaneNetworkValidator::Messages(problems));
    }
}

TEST_F(LaneNetworkTest, ProblemsNameTheirPlaceAndEveryMapIsChecked) {
    // Copied before RoadCount is changed below, so each map ends up with one fault of its own. The
    // joint lists are copied too, but both maps refer to the same curves.
    MapTrafficData second = map;
    // Road 2 has only lane 0, so lane 5 is out of range while the road index itself is valid.
    second.RoadData[1].Lanes[0].JointLanes[0] = JointLaneData(2, 5);
    map.RoadCount = 2;
    const auto messages = LaneNetworkValidator::Messages(LaneNetworkValidator::Validate({map, second}));
    // The whole list is compared, so one fault must give exactly one message. Maps are numbered by
    // their position in the list, and levels that do not apply are left out of the text.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "map 0: RoadCount is 2 but the map has 3 roads",
                            "map 1 road 1 lane 0 joint 0: addresses lane 5 of road 2, which has 1 lanes",
                        }));
}

}  // namespace
