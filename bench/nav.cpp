// Detour path queries between random points of a 1 km² road grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "platform/core/Log.h"
#include "platform/nav/builder/NavMeshBuilder.h"

using namespace cv;

namespace {

// Eleven streets each way, 100 m apart and 10 m wide, across 1 km.
std::shared_ptr<NavMeshData> RoadGrid() {
    std::vector<Vec3> v;
    std::vector<int> t;
    // Adds one flat rectangle as two triangles. The base index b is read before the corners go in,
    // and the winding makes both face up (+y).
    auto quad = [&](float x0, float z0, float x1, float z1) {
        const int b = static_cast<int>(v.size());
        v.insert(v.end(), {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}});
        t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    };
    // Each pass lays one street along z and one along x. For i = 3 the first covers x 295 to 305
    // and z -5 to 1005. Streets overlap at crossings, which joins them into one network.
    for (int i = 0; i <= 10; ++i) {
        const float c = i * 100.0f;
        quad(c - 5, -5, c + 5, 1005);
        quad(-5, c - 5, 1005, c + 5);
    }
    auto mesh = std::make_shared<NavMeshData>();
    NavMeshBuildSettings s;
    // On a street reaching 5 m either side of its middle, a 1 m agent can stand up to 4 m out, so
    // RoadPoint's 3 m offset stays walkable.
    s.agentRadius = 1.0f;
    BuildNavMesh(v, t, s, *mesh);
    return mesh;
}

// Picks a street, a sideways offset and a direction. Street 4 with offset -2 gives c = 398, so the
// point is (398, 0, along) or (along, 0, 398).
Vec3 RoadPoint(std::mt19937& rng) {
    std::uniform_int_distribution<int> street(0, 10), axis(0, 1);
    std::uniform_real_distribution<float> along(0, 1000), across(-3, 3);
    const float c = street(rng) * 100.0f + across(rng);
    return axis(rng) ? Vec3(c, 0, along(rng)) : Vec3(along(rng), 0, c);
}

void BM_PathBetweenRandomRoadPoints(benchmark::State& state) {
    Log::SetQuiet(true);
    // Static, so the mesh is built once even when the library calls this function several times.
    static std::shared_ptr<NavMeshData> mesh = RoadGrid();
    std::mt19937 rng(99);
    std::vector<double> us;
    NavMeshPath path;
    size_t corners = 0, complete = 0;
    for (auto _ : state) {
        const Vec3 a = RoadPoint(rng), b = RoadPoint(rng);
        // Timed by hand around the query alone, which keeps the drawing of points out of the
        // median.
        const auto t0 = std::chrono::steady_clock::now();
        mesh->CalculatePath(a, b, kNavAllAreas, path);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        corners += path.corners.size();
        complete += path.status == NavMeshPathStatus::PathComplete;
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
    state.counters["corners"] = us.empty() ? 0 : static_cast<double>(corners) / us.size();
    state.counters["complete"] = us.empty() ? 0 : static_cast<double>(complete) / us.size();
    state.counters["polys"] = mesh->polygonCount();
}
BENCHMARK(BM_PathBetweenRandomRoadPoints)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
