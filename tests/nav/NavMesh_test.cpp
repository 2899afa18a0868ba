/*
 * Builds small navigation meshes out of flat quads and checks the answers to path, nearest-point
 * and edge queries against distances worked out from the quads' coordinates. Most tests share one
 * L-shaped mesh that the fixture builds once for the suite, so a test that altered it would change
 * what the others see. The area test has its own mesh, kept in a function-local static, whose area
 * costs outlast a single query. Two more pieces of state need care: the process-wide active mesh,
 * which its test clears at both ends, and the temporary folder, which is made and removed around
 * each fixture test.
 */
#include <gtest/gtest.h>

#include "TestDirs.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/core/Log.h"
#include "platform/nav/NavMesh.h"
#include "platform/nav/builder/NavMeshBuilder.h"

using namespace cv;
namespace fs = std::filesystem;

namespace {

// Needs x0 < x1 and z0 < z1: the corners then run so that both triangles face up (+Y).
void AddQuad(std::vector<Vec3>& v, std::vector<int>& t, float x0, float z0, float x1, float z1) {
    // Taken before the insert, so the indices stay right when quads are chained. The second quad
    // starts at b = 4 and adds the triangles 4, 5, 6 and 4, 6, 7.
    const int b = static_cast<int>(v.size());
    v.insert(v.end(), {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}});
    t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

// An L-shaped road 8 m wide (up +Z, then along +X) and a separate square island.
class NavTest : public ::testing::Test {
protected:
    // Built once for the whole suite. The tests only query or save it, which keeps them
    // independent of their order.
    static std::shared_ptr<NavMeshData> mesh;
    static void SetUpTestSuite() {
        std::vector<Vec3> v;
        std::vector<int> t;
        AddQuad(v, t, 0, 0, 8, 60);
        AddQuad(v, t, 0, 52, 60, 60);
        AddQuad(v, t, 100, 0, 115, 15);
        NavMeshBuildSettings s;
        s.tileSize = 32;  // several tiles, so paths cross tile borders
        mesh = std::make_shared<NavMeshData>();
        ASSERT_TRUE(BuildNavMesh(v, t, s, *mesh));
    }
    static void TearDownTestSuite() { mesh.reset(); }
    void SetUp() override { dir = testdirs::Fresh("corvadine-nav"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Temp(const char* name) const { return dir / name; }
    fs::path dir;
};
std::shared_ptr<NavMeshData> NavTest::mesh;

TEST_F(NavTest, PathAroundTheBendIsCompleteWithACornerThere) {
    NavMeshPath path;
    ASSERT_TRUE(mesh->CalculatePath({4, 0, 5}, {55, 0, 56}, kNavAllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
    // The straight line between the two ends leaves the road, so start, bend and end are the
    // fewest corners a correct path can have.
    ASSERT_GE(path.corners.size(), 3u);
    EXPECT_NEAR(glm::distance(path.corners.front(), Vec3(4, 0, 5)), 0.0f, 0.3f);
    EXPECT_NEAR(glm::distance(path.corners.back(), Vec3(55, 0, 56)), 0.0f, 0.3f);
    bool bend = false;  // the inner corner of the L, kept clear by the agent radius
    // Looks at the inner corners only. Writing the bound as i + 1 < size() avoids the unsigned
    // wrap that size() - 1 would give on an empty list.
    for (size_t i = 1; i + 1 < path.corners.size(); ++i)
        bend = bend || glm::distance(path.corners[i], Vec3(8, 0, 52)) < 1.5f;
    EXPECT_TRUE(bend);
}

TEST_F(NavTest, ClosestEdgeOfAStraightStrip) {
    NavMeshHit hit;
    // The point is 2.5 m from the left side of the strip and 5.5 m from the right, so the left
    // edge has to win.
    ASSERT_TRUE(mesh->FindClosestEdge({2.5f, 0, 30}, hit));
    // The left edge at x = 0, moved in by the agent radius (rounded up to whole voxels).
    EXPECT_NEAR(hit.position.x, 0.75f, 0.3f);
    EXPECT_NEAR(hit.position.z, 30.0f, 0.5f);
    // Ties the distance to the position reported with it: for an edge at 0.75 it must be about
    // 1.75.
    EXPECT_NEAR(hit.distance, 2.5f - hit.position.x, 0.05f);
    // The normal points from the edge back into the walkable side, here +X.
    EXPECT_GT(hit.normal.x, 0.9f);
}

TEST_F(NavTest, NearestPointWithinDistanceOnly) {
    NavMeshHit hit;
    // The height counts as part of the distance: the point hangs 5 m above the road and is found 5
    // m away, within the range of 10.
    ASSERT_TRUE(mesh->SamplePosition({4, 5, 30}, hit, 10));
    EXPECT_NEAR(hit.position.y, 0.0f, 0.3f);
    EXPECT_NEAR(hit.distance, 5.0f, 0.3f);

    EXPECT_FALSE(mesh->SamplePosition({30, 0, 20}, hit, 10));  // 22 m from the road
    // The same hit object was filled by the successful query above, so this and the next check
    // show that a miss overwrites the old result.
    EXPECT_FALSE(hit.hit);
    EXPECT_TRUE(std::isinf(hit.position.x) && hit.position.x > 0);
    EXPECT_TRUE(mesh->SamplePosition({30, 0, 20}, hit, 30));
    // A range of 0 finds nothing, even for a point right above the middle of the road at ground
    // height.
    EXPECT_FALSE(mesh->SamplePosition({4, 0, 30}, hit, 0));
}

TEST_F(NavTest, IslandIsNotReachable) {
    NavMeshPath path;
    const bool found = mesh->CalculatePath({4, 0, 5}, {107, 0, 7}, kNavAllAreas, path);
    // Either refusal is accepted: no path at all, or a partial one that stops where the road does.
    // Only a complete path would be wrong.
    EXPECT_NE(path.status, NavMeshPathStatus::PathComplete);
    if (found) {
        EXPECT_EQ(path.status, NavMeshPathStatus::PathPartial);
        ASSERT_FALSE(path.corners.empty());
        EXPECT_LT(path.corners.back().x, 61.0f);  // ends on the road, not on the island
    }
    // Off the mesh altogether: invalid, no corners.
    EXPECT_FALSE(mesh->CalculatePath({4, 0, 5}, {200, 0, 200}, kNavAllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
    EXPECT_TRUE(path.corners.empty());
}

TEST_F(NavTest, SavedMeshLoadsAndAnswersTheSame) {
    const fs::path file = Temp("saved.bin");
    ASSERT_TRUE(mesh->Save(file.string()));
    NavMeshData loaded;
    ASSERT_TRUE(loaded.Load(file.string()));
    EXPECT_EQ(loaded.tileCount(), mesh->tileCount());
    NavMeshPath a, b;
    ASSERT_TRUE(mesh->CalculatePath({4, 0, 5}, {55, 0, 56}, kNavAllAreas, a));
    ASSERT_TRUE(loaded.CalculatePath({4, 0, 5}, {55, 0, 56}, kNavAllAreas, b));
    // Fatal on a mismatch, because the loop below indexes both lists by the length of the first.
    ASSERT_EQ(a.corners.size(), b.corners.size());
    // Compared exactly, without a tolerance: saving and loading must not change the geometry at
    // all.
    for (size_t i = 0; i < a.corners.size(); ++i) EXPECT_EQ(a.corners[i], b.corners[i]);
    fs::remove(file);
}

TEST_F(NavTest, BadFilesAreLoggedAndLeaveAnEmptyMesh) {
    const fs::path good = Temp("good.bin"), cut = Temp("cut.bin"), foreign = Temp("foreign.bin");
    ASSERT_TRUE(mesh->Save(good.string()));
    {
        std::ifstream in(good, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is loaded below.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::ofstream(foreign, std::ios::binary) << "{\"this is\": \"not a navigation mesh, just some JSON text\"}";
    }
    struct Case {
        fs::path file;
        const char* message;
    };
    const Case cases[] = {
        {Temp("missing.bin"), "cannot open"},
        {cut, "truncated"},
        {foreign, "not a navigation mesh file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh capture for each case, so a message from an earlier case cannot satisfy this
        // one.
        LogCapture log;
        NavMeshData data;
        EXPECT_FALSE(data.Load(c.file.string()));
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_FALSE(data.valid());
        // A failed load must leave an object that can still be asked: the three queries below
        // return false and log why.
        NavMeshHit hit;
        NavMeshPath path;
        EXPECT_FALSE(data.SamplePosition({4, 0, 5}, hit, 10));
        EXPECT_FALSE(data.FindClosestEdge({4, 0, 5}, hit));
        EXPECT_FALSE(data.CalculatePath({4, 0, 5}, {4, 0, 50}, kNavAllAreas, path));
        EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
        EXPECT_TRUE(log.contains("no navigation mesh has been built or loaded"));
    }
    fs::remove(good);
    fs::remove(cut);
    fs::remove(foreign);
}

TEST_F(NavTest, BadBuildInputIsRefused) {
    LogCapture log;
    NavMeshData data;
    EXPECT_FALSE(BuildNavMesh({}, {}, data));
    EXPECT_TRUE(log.contains("no triangles"));
    // Index 2 is out of range, since only vertices 0 and 1 exist.
    EXPECT_FALSE(BuildNavMesh({{0, 0, 0}, {0, 0, 1}}, {0, 1, 2}, data));
    EXPECT_TRUE(log.contains("names a missing or invalid vertex"));
    // The largest circle inside this triangle has a radius of about 0.15 m, so nothing is left
    // once the agent radius is taken off its sides.
    EXPECT_FALSE(BuildNavMesh({{0, 0, 0}, {0, 0, 0.5f}, {0.5f, 0, 0}}, {0, 1, 2}, data));  // too small for the agent
    EXPECT_TRUE(log.contains("nothing walkable"));
    EXPECT_FALSE(data.valid());
}

TEST_F(NavTest, ActiveMeshServesGameQueries) {
    LogCapture log;
    // The active mesh is global, so the test first puts it into a known state.
    NavMesh::SetActive(nullptr);
    NavMeshHit hit;
    NavMeshPath path;
    EXPECT_FALSE(NavMesh::SamplePosition({4, 0, 5}, hit, 10));
    EXPECT_FALSE(NavMesh::CalculatePath({4, 0, 5}, {4, 0, 50}, kNavAllAreas, path));
    // Two queries failed but the message is expected once: it is not repeated for each query.
    EXPECT_EQ(log.count("no navigation mesh is active"), 1);
    NavMesh::SetActive(mesh);
    EXPECT_TRUE(NavMesh::SamplePosition({4, 0, 5}, hit, 10));
    EXPECT_TRUE(NavMesh::FindClosestEdge({4, 0, 5}, hit));
    EXPECT_TRUE(NavMesh::CalculatePath({4, 0, 5}, {4, 0, 50}, kNavAllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
    // Leaves no mesh active for whatever test runs next.
    NavMesh::SetActive(nullptr);
}

}  // namespace

TEST_F(NavTest, FlatGroundNeedsNoHeightDetail) {
    // A sample spacing of 0 asks for no height detail; it must still build a
    // usable mesh (it used to crash inside the detail pass).
    std::vector<Vec3> v;
    std::vector<int> t;
    AddQuad(v, t, 0, 0, 8, 60);
    AddQuad(v, t, 0, 52, 60, 60);
    NavMeshBuildSettings s;
    s.detailSampleDistance = 0;
    NavMeshData flat;
    ASSERT_TRUE(BuildNavMesh(v, t, s, flat));
    NavMeshPath path;
    EXPECT_TRUE(flat.CalculatePath({4, 0, 2}, {56, 0, 56}, kNavAllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
}

namespace {

// Two streets 20 m apart joined at their far end, with grass between them
// that a route may cross: the grass is area 1.
NavMeshData& StreetsAndGrass() {
    // Built on the first call and handed out by reference, so a cost set on it stays set for later
    // callers.
    static NavMeshData mesh;
    if (mesh.valid()) return mesh;
    std::vector<Vec3> v;
    std::vector<int> t, areas;
    // The argument order is x0, x1, z0, z1, unlike AddQuad, which takes x0, z0, x1, z1.
    auto rect = [&](float x0, float x1, float z0, float z1, int area) {
        const int b = static_cast<int>(v.size());
        v.insert(v.end(), {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}});
        t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        // One area per triangle, hence two entries for each rectangle.
        areas.insert(areas.end(), {area, area});
    };
    rect(0, 6, 0, 100, 0);
    rect(20, 26, 0, 100, 0);
    rect(6, 20, 94, 100, 0);
    // The grass shares its borders with both streets and with the link at z = 94, so it can be
    // entered from three sides.
    rect(6, 20, 0, 94, 1);
    NavMeshBuildSettings s;
    s.agentRadius = 0.3f;
    s.detailSampleDistance = 0.0f;
    EXPECT_TRUE(BuildNavMesh(v, t, areas, s, mesh));
    return mesh;
}

// Starting at 1 makes a path with no corner or a single one 0 long.
float Length(const NavMeshPath& p) {
    float d = 0;
    for (size_t i = 1; i < p.corners.size(); ++i) d += glm::distance(p.corners[i - 1], p.corners[i]);
    return d;
}

}  // namespace

// Straight across is 20 m, 14 of them grass, so it costs 6 + 14 * cost: 20, 48 and 286 for the
// three cases. The way round by the streets is roughly 190 m, so only the last case makes the
// detour cheaper.
TEST(NavAreas, RoutesKeepToTheCheapAreasWhereThereIsAWayOverThem) {
    NavMeshData& mesh = StreetsAndGrass();
    const struct {
        float grassCost;
        bool acrossTheGrass;
    } cases[] = {{1, true}, {3, true}, {20, false}};
    for (const auto& k : cases) {
        mesh.SetAreaCost(1, k.grassCost);
        NavMeshPath path;
        ASSERT_TRUE(mesh.CalculatePath({3, 0, 5}, {23, 0, 5}, kNavAllAreas, path)) << k.grassCost;
        EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
        if (k.acrossTheGrass) {
            EXPECT_LT(Length(path), 30.0f) << k.grassCost;
        } else {
            EXPECT_GT(Length(path), 150.0f) << k.grassCost << ": up one street and down the other";
            for (const Vec3& c : path.corners)
                EXPECT_FALSE(c.x > 7 && c.x < 19 && c.z < 92) << "a corner on the grass at " << c.x << ", " << c.z;
        }
    }
    // The mask leaves an area out altogether; a cost below 1 is taken as 1.
    mesh.SetAreaCost(1, 0.1f);
    EXPECT_FLOAT_EQ(mesh.GetAreaCost(1), 1.0f);
    NavMeshPath streets;
    // The mask holds area 0 alone, so the route goes round although the grass is at its lowest
    // cost.
    ASSERT_TRUE(mesh.CalculatePath({3, 0, 5}, {23, 0, 5}, 1 << 0, streets));
    EXPECT_GT(Length(streets), 150.0f);
    NavMeshHit onGrass;
    // The point is 7 m from either street, so with the grass masked out nothing lies within 2 m.
    EXPECT_FALSE(mesh.SamplePosition({13, 0, 40}, onGrass, 2.0f, 1 << 0));
    EXPECT_TRUE(mesh.SamplePosition({13, 0, 40}, onGrass, 2.0f, 1 << 1));
    // Puts the cost back, because the mesh outlives this test.
    mesh.SetAreaCost(1, 1.0f);
}
