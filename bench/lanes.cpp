// Lane curve queries as the traffic loop makes them: thousands per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "platform/core/Engine.h"
#include "traffic/LaneBezierHandler.h"

using namespace cv;
using namespace traffic;

namespace {

// Builds a lane from the origin to (40, 0, 30) with the first `controls` entries of `at` as its
// control points. That count must be 0 to 2, since a third would read past the array. The end and
// control points are attached before EndBuild, and the directions are baked last, when the lane's
// shape is complete.
LaneBezierHandler* MakeLane(Engine& engine, int controls) {
    engine.BeginBuild();
    GameObject* start = engine.CreateObject("Lane start");
    GameObject* end = engine.CreateObject("Lane end", &start->transform());
    end->transform().SetPosition({40, 0, 30});
    auto* lane = start->AddComponent<LaneBezierHandler>();
    lane->IsStartPoint = true;
    lane->EndPoint = end;
    const Vec3 at[2] = {{0, 0, 20}, {30, 2, 30}};
    for (int i = 0; i < controls; ++i) {
        GameObject* c = engine.CreateObject("Bezier", &start->transform());
        c->transform().SetPosition(at[i]);
        lane->BezierPoints.push_back(c);
    }
    engine.EndBuild();
    lane->BakeCachedDirections();
    return lane;
}

// Progress values spread over the lane, none exactly 0 or 1.
std::array<float, 256> Progresses() {
    std::array<float, 256> t{};
    // The half step puts each value in the middle of its slot: entry 0 is 0.5/256, about 0.002,
    // and entry 255 is 255.5/256, about 0.998.
    for (size_t i = 0; i < t.size(); ++i) t[i] = (static_cast<float>(i) + 0.5f) / static_cast<float>(t.size());
    return t;
}

void PositionOn(benchmark::State& state, int controls, bool useCurve) {
    Engine engine;
    LaneBezierHandler* lane = MakeLane(engine, controls);
    const auto ts = Progresses();
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index at the table's 256 entries, so it has to change along with the
        // array's size.
        Vec3 p = lane->GetPosition(ts[i++ & 255], useCurve);
        benchmark::DoNotOptimize(p);
    }
}

}  // namespace

static void BM_GetPositionCubicCurve(benchmark::State& state) { PositionOn(state, 2, true); }
BENCHMARK(BM_GetPositionCubicCurve);

static void BM_GetPositionQuadraticCurve(benchmark::State& state) { PositionOn(state, 1, true); }
BENCHMARK(BM_GetPositionQuadraticCurve);

// Uses the same two-control lane as the cubic case, so the two timings differ by the useCurve flag
// alone.
static void BM_GetPositionChord(benchmark::State& state) { PositionOn(state, 2, false); }
BENCHMARK(BM_GetPositionChord);

static void BM_GetDirection(benchmark::State& state) {
    Engine engine;
    LaneBezierHandler* lane = MakeLane(engine, 2);
    const auto ts = Progresses();
    size_t i = 0;
    for (auto _ : state) {
        const Quat& q = lane->GetDirection(ts[i++ & 255]);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_GetDirection);

// The movement step's pattern: one cached length and one position per
// vehicle, across many lanes.
static void BM_PositionAndLengthOver1000Lanes(benchmark::State& state) {
    Engine engine;
    std::vector<LaneBezierHandler*> lanes;
    // Control counts cycle through 0, 1 and 2, giving 334 lanes with none and 333 each with one
    // and two.
    for (int i = 0; i < 1000; ++i) lanes.push_back(MakeLane(engine, i % 3));
    const auto ts = Progresses();
    for (auto _ : state) {
        Vec3 sum(0);
        for (size_t i = 0; i < lanes.size(); ++i) {
            const float length = lanes[i]->GetLength(10, false);
            // Dividing by the length ties both queries into the sum, so neither result goes
            // unused.
            sum += lanes[i]->GetPosition(ts[i & 255], true) * (1.0f / length);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PositionAndLengthOver1000Lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
