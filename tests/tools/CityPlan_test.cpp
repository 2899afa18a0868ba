// The generated city plan: a connected, drivable network, the same for a seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <queue>
#include <set>

#include "tools/citygen/CityPlan.h"
#include "tools/citygen/LevelWriter.h"

using namespace citygen;

// Generates city plans in memory and checks them as a graph of lanes, as places on the ground and
// as the level written from them. The plan refers to its parts by index: a lane names its road,
// and a joint names a road and a lane position within it, which the road's own list turns into an
// index into all lanes. Apart from the seed comparison, the tests use default options, the same
// ones the committed level is held against.
TEST(CityPlan, SameSeedSameCity) {
    CityOptions o;
    EXPECT_EQ(WriteDrivingLevel(GeneratePlan(o)).dump(), WriteDrivingLevel(GeneratePlan(o)).dump());
    CityOptions other = o;
    // Nothing but the seed differs, so a changed level can only come from it.
    other.seed = o.seed + 1;
    EXPECT_NE(WriteDrivingLevel(GeneratePlan(o)).dump(), WriteDrivingLevel(GeneratePlan(other)).dump());
}

TEST(CityPlan, EveryLaneLeadsOnExceptThePiers) {
    const CityPlan plan = GeneratePlan({});
    int deadEnds = 0;
    for (const PlanLane& l : plan.lanes) {
        const PlanRoad& road = plan.roads[l.road];
        if (l.joints.empty()) {
            ++deadEnds;
            EXPECT_EQ(road.name.rfind("Pier", 0), 0u) << road.name << " lane " << l.index << " is a dead end";
        }
        for (auto& j : l.joints) {
            // These two stop the test before a bad joint is used as an index below.
            ASSERT_LT(j[0], static_cast<int>(plan.roads.size()));
            ASSERT_LT(j[1], static_cast<int>(plan.roads[j[0]].lanes.size()));
            // A joint {3, 1} means the second lane of road 3, found at
            // plan.lanes[plan.roads[3].lanes[1]].
            const PlanLane& next = plan.lanes[plan.roads[j[0]].lanes[j[1]]];
            EXPECT_LT(glm::length(next.start - l.end), 1e-3f) << "a continuation starts where its lane ends";
        }
        if (road.intersection >= 0) {
            // A lane across an intersection has one way out; the choice of turn is made by picking
            // the lane.
            EXPECT_EQ(l.joints.size(), 1u);
            // Unequal means exactly one of the two flags is set.
            EXPECT_NE(l.waitForClearIntersection, l.dontWaitForThisLane) << "straight and left turns wait, right turns don't";
        }
        EXPECT_GT(MeasuredLength(l), 5.0f);
    }
    EXPECT_EQ(deadEnds, 2);
    // From any street lane every other street lane can be reached.
    std::vector<std::vector<int>> next(plan.lanes.size());
    for (size_t i = 0; i < plan.lanes.size(); ++i)
        for (auto& j : plan.lanes[i].joints) next[i].push_back(plan.roads[j[0]].lanes[j[1]]);
    std::set<int> seen = {0};
    std::queue<int> q;
    q.push(0);
    while (!q.empty()) {
        const int at = q.front();
        q.pop();
        // insert tells whether the lane is new, so each lane is queued once and the search ends
        // even though the streets form loops.
        for (int n : next[at])
            if (seen.insert(n).second) q.push(n);
    }
    EXPECT_EQ(seen.size(), plan.lanes.size());
}

TEST(CityPlan, PlacesAreOnTheGroundAndClearOfBuildings) {
    const CityPlan plan = GeneratePlan({});
    auto insideBuilding = [&](const cv::Vec3& p) {
        // The footprint is widened by 1 on each side and height is ignored: a building 20 wide
        // covers 11 either way from its centre.
        for (auto& b : plan.buildings)
            if (std::abs(p.x - b.centre.x) < b.size.x / 2 + 1 && std::abs(p.z - b.centre.z) < b.size.z / 2 + 1) return true;
        return false;
    };
    // Water bounds the land on the low z side only; the other three sides end at the extent.
    auto onLand = [&](const cv::Vec3& p) { return std::abs(p.x) < plan.extent && p.z > plan.waterEdgeZ && p.z < plan.extent; };
    std::vector<cv::Vec3> places = plan.pickups;
    places.push_back(plan.playerStart);
    for (auto& m : plan.missions) places.insert(places.end(), {m.marker, m.start});
    for (auto& p : places) {
        EXPECT_TRUE(onLand(p)) << p.x << "," << p.z;
        EXPECT_FALSE(insideBuilding(p)) << p.x << "," << p.z;
    }
    EXPECT_EQ(plan.pickups.size(), 30u);
    EXPECT_GT(plan.streetLights.size(), 100u);
    for (auto& l : plan.lanes)
        EXPECT_FALSE(insideBuilding(LanePoint(l, 0.5f))) << "lane through a building";
}

TEST(CityPlan, TheCommittedCityIsWhatTheGeneratorWrites) {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "run through ctest";
    std::ifstream in(std::filesystem::path(src) / "data" / "levels" / "driving.json");
    ASSERT_TRUE(in);
    const nlohmann::json committed = nlohmann::json::parse(in);
    EXPECT_TRUE(committed == WriteDrivingLevel(GeneratePlan({}))) << "run corvadine-citygen and commit its output";
}
