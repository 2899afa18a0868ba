// Finding the way back to the lane: the route cut into ground points, each
// moved across the street to a quarter of its width from the left-hand edge,
// the lane's own point last, the list handed over in one piece, one run
// after another while the car stays off the road, and the cases that give a
// shorter list or none.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "AICarFixture.h"
#include "platform/core/Log.h"

namespace aicar {
namespace {

constexpr int kRoadLayer = 9;
constexpr int kTrafficLayer = 12;

// Streets for the navigation mesh: strips along +Z from z = -80 to 220,
// each from x0 to x1, and nothing else walkable.
std::shared_ptr<cv::NavMeshData> StreetMesh(const std::vector<std::pair<float, float>>& strips) {
    static std::map<std::vector<std::pair<float, float>>, std::shared_ptr<cv::NavMeshData>> made;
    auto& mesh = made[strips];
    if (mesh) return mesh;
    std::vector<Vec3> v;
    std::vector<int> t;
    for (const auto& [x0, x1] : strips) {
        const int b = static_cast<int>(v.size());
        v.insert(v.end(), {{x0, 0, -80}, {x0, 0, 220}, {x1, 0, 220}, {x1, 0, -80}});
        t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    cv::NavMeshBuildSettings s;
    s.agentRadius = 0.0f;  // the mesh's edges are the street's
    s.cellSize = 0.2f;
    s.tileSize = 96.0f;
    s.detailSampleDistance = 0.0f;
    mesh = std::make_shared<cv::NavMeshData>();
    EXPECT_TRUE(cv::BuildNavMesh(v, t, s, *mesh));
    return mesh;
}

// The handler's world with streets instead of the open square: the ground
// goes on all round, the streets' surface is on the road layer, and the
// cars are on a layer of their own.
struct StreetWorld : HandlerWorld {
    explicit StreetWorld(const std::vector<std::pair<float, float>>& strips) {
        cv::Layers::SetName(kRoadLayer, "Road");
        cv::NavMesh::SetActive(StreetMesh(strips));
        for (const auto& [x0, x1] : strips) {
            cv::GameObject* road = engine->CreateObject("Street");
            road->layer = kRoadLayer;
            road->transform().SetPosition({(x0 + x1) / 2, -0.02f, 70});
            road->AddComponent<cv::BoxCollider>()->size = {x1 - x0, 0.02f, 300};
        }
    }
    CarParts OffTheRoad(const Vec3& at, const Vec3& laneTarget) {
        CarParts c = Car(at);
        c.root->layer = kTrafficLayer;
        for (cv::Transform* child : c.root->transform().children()) child->gameObject()->layer = kTrafficLayer;
        c.data->LastTargetPosition = laneTarget;
        // Held where it is: the search reads the car, not its driving.
        c.body->isKinematic = true;
        return c;
    }
    // Starts one search and runs until it hands over; the frames it took.
    int OneRun(CarParts& c, int maxFrames = 2000) {
        const int before = c.handler->rejoinRunsFinished;
        c.handler->GenerateRejoinPath();
        int f = 0;
        while (c.handler->rejoinRunsFinished == before && f < maxFrames) {
            Tick();
            ++f;
        }
        return f;
    }
};

TEST(AICarRejoinPath, ARouteIsCutIntoGroundPointsAtMostTwentyMetresApartWithoutItsEnd) {
    const struct {
        float length;
        std::vector<float> at;  // ground points, metres along
    } cases[] = {{45, {0, 15, 30}}, {40, {0, 20}}, {12, {0}}, {0, {}}};
    for (const auto& k : cases) {
        HandlerWorld w;
        CarParts c = w.Car({0, 0, 0});
        c.body->isKinematic = true;
        c.data->LastTargetPosition = {0, 0, k.length};
        const int before = c.handler->rejoinRunsFinished;
        c.handler->GenerateRejoinPath();
        for (int f = 0; f < 400 && c.handler->rejoinRunsFinished == before; ++f) w.Tick();
        ASSERT_GT(c.handler->rejoinRunsFinished, before) << k.length;
        const auto& g = c.handler->RejoinGroundPoints;
        ASSERT_EQ(g.size(), k.at.size()) << k.length;
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_NEAR(g[i].z, k.at[i], 0.3f) << k.length << " point " << i;
            EXPECT_NEAR(g[i].x, 0.0f, 0.3f);
        }
        // In the open no edge is near: the list is the ground below the
        // lane's point (under the car itself, its roof).
        if (k.length == 0) continue;
        ASSERT_EQ(c.handler->PathData.GeneratedPath.size(), 1u) << k.length;
        EXPECT_NEAR(glm::distance(c.handler->PathData.GeneratedPath[0], Vec3(0, 0, k.length)), 0.0f, 0.05f);
    }
}

TEST(AICarRejoinPath, CrossingPointsLieAQuarterOfTheStreetInFromItsLeftEdgeWhicheverEdgeIsNearer) {
    // An 8 m street from x = 0 to 8; going up it (+Z) its left edge is x = 0.
    const struct {
        const char* name;
        float x;
    } cases[] = {{"beside the left edge", 1.0f}, {"beside the right edge", 7.0f}};
    for (const auto& k : cases) {
        StreetWorld w({{0.0f, 8.0f}});
        CarParts c = w.OffTheRoad({k.x, 0, 0}, {k.x, 0, 100});
        cv::LogCapture log;
        const int frames = w.OneRun(c);
        const auto& ground = c.handler->RejoinGroundPoints;
        const auto& path = c.handler->PathData.GeneratedPath;
        ASSERT_EQ(ground.size(), 5u) << k.name;
        ASSERT_EQ(path.size(), ground.size() + 1) << k.name << ": one crossing point each, and the lane's";
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            EXPECT_NEAR(path[i].x, 2.0f, 0.35f) << k.name << " crossing " << i;
            EXPECT_NEAR(path[i].z, ground[i].z, 0.5f) << k.name << " beside its ground point";
        }
        EXPECT_NEAR(glm::distance(path.back(), Vec3(k.x, 0, 100)), 0.0f, 0.05f) << "the lane's point last";
        EXPECT_TRUE(c.handler->PathData.HasPathGenerated);
        EXPECT_EQ(c.handler->PathData.CurPathId, 0);
        EXPECT_FALSE(c.handler->PathData.Path.has_value());
        EXPECT_TRUE(log.entries().empty()) << log.entries().front().message;
        // Three frames to the route, one a ground point, fourteen a crossing:
        // never more than a ray and a sample a frame while cutting the route.
        EXPECT_GE(frames, 3 + 5 + 14 * 5) << k.name;
        EXPECT_LE(frames, 3 + 5 + 14 * 5 + 1) << k.name;
    }
}

TEST(AICarRejoinPath, NoCrossingPointWhereTheOtherEdgeIsOutOfReachOrNoProbeIsOffTheStreet) {
    const struct {
        const char* name;
        std::vector<std::pair<float, float>> strips;
        float x;
    } cases[] = {
        // From 5 to 20 m in, the nearest edge is still the first one.
        {"a paved area 50 m wide", {{0.0f, 50.0f}}, 1.0f},
        // The edge beside the ground point is a slit: every probe is within
        // a metre of the mesh, on one side of it or the other.
        {"a slit in the mesh", {{0.0f, 8.0f}, {8.6f, 16.6f}}, 7.0f},
    };
    for (const auto& k : cases) {
        StreetWorld w(k.strips);
        CarParts c = w.OffTheRoad({k.x, 0, 0}, {k.x, 0, 60});
        w.OneRun(c);
        EXPECT_EQ(c.handler->RejoinGroundPoints.size(), 3u) << k.name;
        ASSERT_EQ(c.handler->PathData.GeneratedPath.size(), 1u) << k.name << ": only the lane's point";
        EXPECT_NEAR(c.handler->PathData.GeneratedPath[0].z, 60.0f, 0.05f);
    }
}

TEST(AICarRejoinPath, WithoutGroundBelowTheLanesPointTheListEndsWithoutIt) {
    // The lane's point 60 m up: its ground is found from 5 m above within
    // 100 m, but not from 3 m above within 50 m.
    StreetWorld w({{0.0f, 8.0f}});
    CarParts c = w.OffTheRoad({1, 0, 0}, {1, 60, 30});
    cv::LogCapture log;
    w.OneRun(c);
    EXPECT_EQ(log.count("Failed to raycast final point. Final point not added to path list!"), 1);
    const auto& path = c.handler->PathData.GeneratedPath;
    EXPECT_EQ(path.size(), c.handler->RejoinGroundPoints.size()) << "the crossing points alone";
    for (const Vec3& p : path) EXPECT_NEAR(p.x, 2.0f, 0.35f);

    // In the open there are no crossing points either: an empty list, which
    // ends the drive back at once.
    HandlerWorld open;
    CarParts d = open.Car({0, 0, 0});
    d.data->LastTargetPosition = {0, 60, 30};
    d.handler->GenerateRejoinPath();
    for (int f = 0; f < 200 && !d.data->IsOnRoad; ++f) open.Tick();
    EXPECT_GE(d.handler->rejoinRunsFinished, 1);
    EXPECT_TRUE(d.data->IsOnRoad) << "nowhere to drive is as good as there";
}

TEST(AICarRejoinPath, NoGroundBelowTheCarOrTheLaneGivesNoPathAndNoFurtherRun) {
    const struct {
        const char* name;
        Vec3 car, lane;
    } cases[] = {
        {"the car in the air", {0, 300, 0}, {0, 0, 40}},
        {"the car off the map", {0, 0, 2000}, {0, 0, 40}},
        {"the lane's point off the map", {0, 0, 0}, {0, 0, 2000}},
    };
    for (const auto& k : cases) {
        HandlerWorld w;
        CarParts c = w.Car(k.car);
        c.body->isKinematic = true;
        c.data->LastTargetPosition = k.lane;
        c.handler->GenerateRejoinPath();
        w.Tick(100);
        EXPECT_EQ(c.handler->rejoinRunsStarted, 1) << k.name;
        EXPECT_EQ(c.handler->rejoinRunsFinished, 0) << k.name;
        EXPECT_FALSE(c.handler->PathData.HasPathGenerated) << k.name;
        EXPECT_FALSE(c.data->IsOnRoad) << k.name << ": off the road until the lanes take it back";
    }
}

TEST(AICarRejoinPath, RunsFollowOneAnotherWhileTheCarIsOffTheRoadOnly) {
    StreetWorld w({{0.0f, 8.0f}});
    CarParts c = w.OffTheRoad({1, 0, 0}, {1, 0, 30});
    w.OneRun(c);
    const int first = c.handler->rejoinRunsStarted;
    EXPECT_EQ(first, 2) << "the next one starts as one ends";
    // A fresh list each time, from where the car is then.
    c.handler->PathData.HasPathGenerated = false;
    c.body->isKinematic = false;
    w.Tick(60);
    EXPECT_GE(c.handler->rejoinRunsFinished, 2);
    EXPECT_TRUE(c.handler->PathData.HasPathGenerated || c.data->IsOnRoad);

    // Back on the road, the running one is the last.
    c.data->IsOnRoad = true;
    const int started = c.handler->rejoinRunsStarted;
    w.Tick(200);
    EXPECT_LE(c.handler->rejoinRunsStarted, started);
    EXPECT_EQ(c.handler->rejoinRunsFinished, started);

    // Burnt out, likewise.
    CarParts d = w.OffTheRoad({6, 0, 0}, {6, 0, 30});
    d.handler->GenerateRejoinPath();
    d.handler->IsDestroyed = true;
    w.Tick(200);
    EXPECT_EQ(d.handler->rejoinRunsStarted, 1);
}

}  // namespace
}  // namespace aicar
