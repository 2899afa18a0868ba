// The traffic manager's frame (its per-step and per-frame loops, grading and
// road alignment included) on a grid city grown with the traffic it has to
// carry, while the player drives through it. Read ns_per_vehicle: the cost of
// one frame divided by the number of vehicles; it should stay flat as the
// city grows. The second argument is DormantStepFrames, 1 and 4 side by side.
// BM_TrafficBand puts every vehicle into one band to price each band alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "traffic/AICarHandler.h"
#include "traffic/LaneNetworkValidator.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/VehicleRefData.h"

using namespace cv;
using namespace traffic;

namespace {

constexpr float kSpacing = 170.0f;   // between junction centres, as in the shipped city
constexpr float kJunction = 12.0f;   // streets stop this far from a junction centre
constexpr float kVehiclesPerJunction = 10.0f;
constexpr float kDt = 0.02f;

Vec3 RightOf(const Vec3& dir) { return {dir.z, 0, -dir.x}; }

// A grid of two-way streets with two lanes each way and a junction piece at
// every crossing whose lanes join every street to every other one.
class GridCity {
public:
    GridCity(Engine& engine, int side) : engine_(engine), side_(side) {
        engine.BeginBuild();
        // Ordinary roads first: one per direction of each street.
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                if (i + 1 < side) {
                    addStreet(node(i, j), node(i + 1, j));
                    addStreet(node(i + 1, j), node(i, j));
                }
                if (j + 1 < side) {
                    addStreet(node(i, j), node(i, j + 1));
                    addStreet(node(i, j + 1), node(i, j));
                }
            }
        for (int n = 0; n < side * side; ++n) addJunction(n);
        engine.EndBuild();
        for (auto& road : map.RoadData) {
            for (auto& lane : road.Lanes) {
                lane.Bezier->BakeCachedDirections();
                lane.JointLaneCount = static_cast<int>(lane.JointLanes.size());
            }
            road.LaneCount = static_cast<int>(road.Lanes.size());
        }
        map.RoadCount = static_cast<int>(map.RoadData.size());
    }

    MapTrafficData map;
    int laneCount() const { return lanes_; }

private:
    struct Street {
        int from, to, road;
        Vec3 dir;
    };

    int node(int i, int j) const { return j * side_ + i; }
    Vec3 centre(int n) const { return {static_cast<float>(n % side_) * kSpacing, 0, static_cast<float>(n / side_) * kSpacing}; }
    static Vec3 laneOffset(const Vec3& dir, int lane) { return RightOf(dir) * (2.0f + 3.5f * static_cast<float>(lane)); }

    LaneBezierHandler* makeLane(const Vec3& a, const Vec3& b, const Vec3* control, bool junction) {
        const std::string name = "Lane " + std::to_string(lanes_++);
        GameObject* start = engine_.CreateObject(name);
        start->transform().SetPosition(a);
        GameObject* end = engine_.CreateObject(name + " end", &start->transform());
        end->transform().SetPosition(b);
        auto* curve = start->AddComponent<LaneBezierHandler>();
        curve->IsStartPoint = true;
        curve->IsIntersection = junction;
        curve->EndPoint = end;
        if (control) {
            GameObject* c = engine_.CreateObject(name + " bend", &start->transform());
            c->transform().SetPosition(*control);
            curve->BezierPoints.push_back(c);
        }
        return curve;
    }

    static TrafficLaneData laneRecord(LaneBezierHandler* curve, int road) {
        TrafficLaneData lane;
        lane.StartLane = curve->gameObject();
        lane.EndLane = curve->EndPoint;
        lane.Bezier = curve;
        lane.RoadID = road;
        return lane;
    }

    void addStreet(int from, int to) {
        const Vec3 a = centre(from), b = centre(to);
        const Vec3 dir = glm::normalize(b - a);
        const int road = static_cast<int>(map.RoadData.size());
        TrafficRoadData r;
        for (int k = 0; k < 2; ++k) {
            const Vec3 off = laneOffset(dir, k);
            r.Lanes.push_back(laneRecord(makeLane(a + dir * kJunction + off, b - dir * kJunction + off, nullptr, false), road));
        }
        map.RoadData.push_back(std::move(r));
        streets_.push_back({from, to, road, dir});
    }

    void addJunction(int n) {
        const int road = static_cast<int>(map.RoadData.size());
        TrafficRoadData piece;
        piece.IntersectionID = n;
        for (const Street& in : streets_) {
            if (in.to != n) continue;
            for (const Street& out : streets_) {
                if (out.from != n || out.to == in.from) continue;
                const float turn = in.dir.x * out.dir.z - in.dir.z * out.dir.x;  // > 0: left
                const bool straight = std::fabs(turn) < 0.5f;
                for (int k = 0; k < 2; ++k) {
                    const Vec3 a = centre(n) - in.dir * kJunction + laneOffset(in.dir, k);
                    const Vec3 b = centre(n) + out.dir * kJunction + laneOffset(out.dir, k);
                    const Vec3 bend = a + in.dir * glm::dot(b - a, in.dir);
                    TrafficLaneData lane = laneRecord(makeLane(a, b, straight ? nullptr : &bend, true), road);
                    lane.WaitForClearIntersection = straight || turn > 0;
                    lane.DontWaitForThisLane = !lane.WaitForClearIntersection;
                    lane.JointLanes.emplace_back(out.road, k);
                    map.RoadData[static_cast<size_t>(in.road)].Lanes[static_cast<size_t>(k)].JointLanes.emplace_back(
                        road, static_cast<int>(piece.Lanes.size()));
                    piece.Lanes.push_back(std::move(lane));
                }
            }
        }
        map.RoadData.push_back(std::move(piece));
    }

    Engine& engine_;
    int side_;
    int lanes_ = 0;
    std::vector<Street> streets_;
};

GameObject* CarTemplate(Engine& engine) {
    GameObject* car = engine.CreateTemplate("Traffic Car");
    auto* body = car->AddComponent<Rigidbody>();
    body->mass = 1200;
    body->isKinematic = true;
    auto* handler = car->AddComponent<AICarHandler>();
    auto* refs = car->AddComponent<VehicleRefData>();
    for (int w = 0; w < 4; ++w) refs->Wheels.emplace_back(engine.CreateTemplate("Wheel", &car->transform()));
    refs->CarHandlerScript = handler;
    refs->VehicleRigidbody = body;
    refs->HazardLightsOff = engine.CreateTemplate("Hazard Lights Off", &car->transform());
    refs->HazardLightsOn = engine.CreateTemplate("Hazard Lights On", &car->transform());
    return car;
}

// One city with its traffic, kept between the runs of one size.
struct TrafficCity {
    TrafficCity(int vehicles, int stride) : wanted(vehicles), stride(stride) {
        Log::SetQuiet(true);
        EngineConfig cfg;
        cfg.seed = 42;
        engine = std::make_unique<Engine>(cfg);
        engine->AddModule(std::make_unique<PhysicsWorld>());
        side = std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(vehicles) / kVehiclesPerJunction))));
        GridCity city(*engine, side);
        valid = LaneNetworkValidator::Validate(city.map).empty();
        lanes = city.laneCount();
        GameObject* tmpl = CarTemplate(*engine);

        engine->BeginBuild();
        // The road surface the ground probes hit.
        GameObject* ground = engine->CreateObject("Ground");
        ground->layer = 8;
        const float extent = static_cast<float>(side) * kSpacing;
        ground->transform().SetPosition({extent * 0.5f, -0.5f, extent * 0.5f});
        ground->AddComponent<BoxCollider>()->size = {extent + 200, 1, extent + 200};
        GameObject* obj = engine->CreateObject("Traffic");
        mgr = obj->AddComponent<TrafficLaneManager>();
        mgr->TrafficData.push_back(std::move(city.map));
        VehicleTrafficData entry;
        entry.VehicleObj = tmpl;
        mgr->CarTemplates.push_back(entry);
        mgr->RoadLayer = 1u << 8;
        mgr->DormantStepFrames = stride;
        // Dormant cars stay where they are: parked on one spot, thousands of
        // bodies would meet in the physics broadphase, which is not what is
        // measured here (these loops never step physics).
        mgr->TrafficActionWhenFar = ActionWhenFar::DisableGameObject;
        engine->EndBuild();

        // The player drives east along the middle street, in its outer lane.
        row = static_cast<float>(side / 2) * kSpacing - 5.5f;
        player = engine->CreateObject("Player");
        player->transform().SetPosition({0, 0, row});
        mgr->SetActiveMap(0);
        mgr->AddMonitoredTransform(&player->transform());
        for (int i = 0; i < 50 * vehicles && mgr->TotalAIVehicles < vehicles; ++i) mgr->SpawnRandomTrafficVehicle(-1, -1);
        // Let traffic settle into its lanes and bands. One engine frame sets
        // the clock and puts the ground into the physics world; the rest are
        // the manager's own loops, as the benchmark runs them.
        engine->Tick(kDt);
        for (int f = 0; f < 100; ++f) Frame();
    }

    void Frame() {
        x += speed * kDt;
        const float end = static_cast<float>(side - 1) * kSpacing;
        if (x > end || x < 0) {
            speed = -speed;
            x = std::clamp(x, 0.0f, end);
        }
        player->transform().SetPosition({x, 0, row});
        mgr->FixedUpdate();
        mgr->Update();
    }

    int wanted;
    int stride;
    int side = 0;
    int lanes = 0;
    bool valid = false;
    std::unique_ptr<Engine> engine;
    TrafficLaneManager* mgr = nullptr;
    GameObject* player = nullptr;
    float row = 0, x = 0, speed = 20.0f;
};

// One engine at a time: whichever city a benchmark builds, the other goes.
std::unique_ptr<TrafficCity> gridCity;
void DropBandCity();

std::unique_ptr<TrafficCity>& Shared(int vehicles, int stride) {
    if (!gridCity || gridCity->wanted != vehicles || gridCity->stride != stride) {
        gridCity.reset();
        DropBandCity();
        gridCity = std::make_unique<TrafficCity>(vehicles, stride);
    }
    return gridCity;
}

void BM_TrafficFrame(benchmark::State& state) {
    const int vehicles = static_cast<int>(state.range(0));
    TrafficCity& c = *Shared(vehicles, static_cast<int>(state.range(1)));
    if (!c.valid) {
        state.SkipWithError("the generated network does not pass the lane checks");
        return;
    }
    if (c.mgr->TotalAIVehicles < vehicles) {
        state.SkipWithError("the city has no room for that many vehicles");
        return;
    }
    const float end = static_cast<float>(c.side - 1) * kSpacing;
    int64_t probes = 0;
    for (auto _ : state) {
        // The game's frame for traffic: one physics step, then the frame.
        c.x += c.speed * kDt;
        if (c.x > end || c.x < 0) {
            c.speed = -c.speed;
            c.x = std::clamp(c.x, 0.0f, end);
        }
        c.player->transform().SetPosition({c.x, 0, c.row});
        c.mgr->FixedUpdate();
        c.mgr->Update();
        probes += c.mgr->RaycastsThisFrame;
    }
    state.counters["probes_per_frame"] = static_cast<double>(probes) / static_cast<double>(state.iterations());
    state.counters["layout_bytes"] = static_cast<double>(c.mgr->laneStore().bytesUsed());
    state.counters["vehicles"] = static_cast<double>(c.mgr->TotalAIVehicles);
    state.counters["lanes"] = c.lanes;
    state.counters["near_mid_far"] =
        static_cast<double>(c.mgr->CalcMode0Count + c.mgr->CalcMode1Count + c.mgr->CalcMode2Count);
    state.counters["ns_per_vehicle"] = benchmark::Counter(
        static_cast<double>(vehicles) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}


// ----------------------------------------------------------------- bands

// Rings of lanes round a player who stands still, every ring inside one
// band, so the cost of a vehicle in each band can be read on its own.
struct BandCity {
    BandCity(int band, int vehicles, int stride) {
        Log::SetQuiet(true);
        EngineConfig cfg;
        cfg.seed = 7;
        engine = std::make_unique<Engine>(cfg);
        engine->AddModule(std::make_unique<PhysicsWorld>());
        static const float kFrom[4] = {8, 40, 146, 212}, kTo[4] = {28, 136, 194, 2000};
        static const float kChord[4] = {12, 30, 40, 120};  // short enough to keep each lane in its band
        GameObject* tmpl = CarTemplate(*engine);
        MapTrafficData map;
        engine->BeginBuild();
        int capacity = 0;
        for (float r = kFrom[band]; r <= kTo[band] && capacity < vehicles * 3; r += 4.0f) {
            // Chords short enough that their middle stays in the band.
            const int n = std::max(8, static_cast<int>(2.0f * math::kPi * r / kChord[band]));
            TrafficRoadData road;
            const int index = static_cast<int>(map.RoadData.size());
            for (int k = 0; k < n; ++k) {
                const float a0 = 2.0f * math::kPi * static_cast<float>(k) / static_cast<float>(n);
                const float a1 = 2.0f * math::kPi * static_cast<float>(k + 1) / static_cast<float>(n);
                GameObject* start = engine->CreateObject("Ring lane");
                start->transform().SetPosition({r * std::cos(a0), 0, r * std::sin(a0)});
                GameObject* end = engine->CreateObject("Ring lane end", &start->transform());
                end->transform().SetPosition({r * std::cos(a1), 0, r * std::sin(a1)});
                auto* curve = start->AddComponent<LaneBezierHandler>();
                curve->IsStartPoint = true;
                curve->EndPoint = end;
                TrafficLaneData lane;
                lane.StartLane = start;
                lane.EndLane = end;
                lane.Bezier = curve;
                lane.RoadID = index;
                lane.JointLanes.emplace_back(index, (k + 1) % n);
                lane.JointLaneCount = 1;
                road.Lanes.push_back(std::move(lane));
            }
            capacity += static_cast<int>(2.0f * math::kPi * r / 20.0f);
            road.LaneCount = static_cast<int>(road.Lanes.size());
            map.RoadData.push_back(std::move(road));
        }
        map.RoadCount = static_cast<int>(map.RoadData.size());
        GameObject* ground = engine->CreateObject("Ground");
        ground->layer = 8;
        ground->transform().SetPosition({0, -0.5f, 0});
        ground->AddComponent<BoxCollider>()->size = {5000, 1, 5000};
        GameObject* obj = engine->CreateObject("Traffic");
        mgr = obj->AddComponent<TrafficLaneManager>();
        mgr->TrafficData.push_back(std::move(map));
        VehicleTrafficData entry;
        entry.VehicleObj = tmpl;
        mgr->CarTemplates.push_back(entry);
        mgr->RoadLayer = 1u << 8;
        mgr->DormantStepFrames = stride;
        mgr->TrafficActionWhenFar = ActionWhenFar::DisableGameObject;  // as in the city above
        engine->EndBuild();
        for (auto& road : mgr->TrafficData[0].RoadData)
            for (auto& lane : road.Lanes) lane.Bezier->BakeCachedDirections();
        mgr->SetActiveMap(0);
        // Spawned before anyone is watched, so the rings near the player fill too.
        for (int i = 0; i < 100 * vehicles && mgr->TotalAIVehicles < vehicles; ++i) mgr->SpawnRandomTrafficVehicle(-1, -1);
        player = engine->CreateObject("Player");
        mgr->AddMonitoredTransform(&player->transform());
        engine->Tick(kDt);
        for (int f = 0; f < 50; ++f) {
            mgr->FixedUpdate();
            mgr->Update();
        }
    }
    std::unique_ptr<Engine> engine;
    TrafficLaneManager* mgr = nullptr;
    GameObject* player = nullptr;
};

std::unique_ptr<BandCity> bandCity;
int64_t bandKey = -1;
void DropBandCity() { bandCity.reset(); }

void BM_TrafficBand(benchmark::State& state) {
    const int band = static_cast<int>(state.range(0));
    const int wanted = static_cast<int>(state.range(1));
    const int stride = static_cast<int>(state.range(2));
    const int64_t k = state.range(0) * 1000000 + state.range(1) * 10 + state.range(2);
    if (!bandCity || bandKey != k) {
        bandCity.reset();
        gridCity.reset();
        bandCity = std::make_unique<BandCity>(band, wanted, stride);
        bandKey = k;
    }
    TrafficLaneManager& m = *bandCity->mgr;
    const int counts[4] = {m.CalcMode0Count, m.CalcMode1Count, m.CalcMode2Count, m.CalcMode3Count};
    if (counts[band] != m.TotalAIVehicles) {
        state.SkipWithError("not every vehicle is in the band");
        return;
    }
    int64_t probes = 0;
    for (auto _ : state) {
        m.FixedUpdate();
        m.Update();
        probes += m.RaycastsThisFrame;
    }
    state.counters["vehicles"] = m.TotalAIVehicles;
    state.counters["probes_per_frame"] = static_cast<double>(probes) / static_cast<double>(state.iterations());
    state.counters["ns_per_vehicle"] = benchmark::Counter(static_cast<double>(m.TotalAIVehicles) * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_TrafficFrame)
    ->ArgsProduct({{250, 2500, 20000, 25000}, {1, 4}})
    ->ArgNames({"vehicles", "dormant_step"})
    ->Unit(benchmark::kMicrosecond);
// Near holds few by nature; the others a city's worth of one band.
BENCHMARK(BM_TrafficBand)
    ->Args({0, 30, 1})
    ->Args({1, 500, 1})
    ->Args({2, 500, 1})
    ->Args({3, 5000, 1})
    ->Args({3, 5000, 4})
    ->ArgNames({"band", "vehicles", "dormant_step"})
    ->Unit(benchmark::kMicrosecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engines go before the statics they lean on.
    gridCity.reset();
    bandCity.reset();
    return 0;
}
