// The traffic manager's frame (its per-step and per-frame loops) on a grid
// city grown with the traffic it has to carry, while the player drives
// through it. Read ns_per_vehicle: the cost of one frame divided by the
// number of vehicles; it should stay flat as the city grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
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
    explicit TrafficCity(int vehicles) : wanted(vehicles) {
        Log::SetQuiet(true);
        EngineConfig cfg;
        cfg.seed = 42;
        engine = std::make_unique<Engine>(cfg);
        side = std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(vehicles) / kVehiclesPerJunction))));
        GridCity city(*engine, side);
        valid = LaneNetworkValidator::Validate(city.map).empty();
        lanes = city.laneCount();
        GameObject* tmpl = CarTemplate(*engine);

        engine->BeginBuild();
        GameObject* obj = engine->CreateObject("Traffic");
        mgr = obj->AddComponent<TrafficLaneManager>();
        mgr->TrafficData.push_back(std::move(city.map));
        VehicleTrafficData entry;
        entry.VehicleObj = tmpl;
        mgr->CarTemplates.push_back(entry);
        engine->EndBuild();

        // The player drives east along the middle street, in its outer lane.
        row = static_cast<float>(side / 2) * kSpacing - 5.5f;
        player = engine->CreateObject("Player");
        player->transform().SetPosition({0, 0, row});
        mgr->SetActiveMap(0);
        mgr->AddMonitoredTransform(&player->transform());
        for (int i = 0; i < 50 * vehicles && mgr->TotalAIVehicles < vehicles; ++i) mgr->SpawnRandomTrafficVehicle(-1, -1);
        for (int f = 0; f < 100; ++f) Frame();  // let traffic settle into its lanes and bands
    }

    void Frame() {
        x += speed * kDt;
        const float end = static_cast<float>(side - 1) * kSpacing;
        if (x > end || x < 0) {
            speed = -speed;
            x = std::clamp(x, 0.0f, end);
        }
        player->transform().SetPosition({x, 0, row});
        engine->Tick(kDt);
    }

    int wanted;
    int side = 0;
    int lanes = 0;
    bool valid = false;
    std::unique_ptr<Engine> engine;
    TrafficLaneManager* mgr = nullptr;
    GameObject* player = nullptr;
    float row = 0, x = 0, speed = 20.0f;
};

std::unique_ptr<TrafficCity>& Shared(int vehicles) {
    static std::unique_ptr<TrafficCity> city;
    if (!city || city->wanted != vehicles) {
        city.reset();  // one engine at a time
        city = std::make_unique<TrafficCity>(vehicles);
    }
    return city;
}

void BM_TrafficFrame(benchmark::State& state) {
    const int vehicles = static_cast<int>(state.range(0));
    TrafficCity& c = *Shared(vehicles);
    if (!c.valid) {
        state.SkipWithError("the generated network does not pass the lane checks");
        return;
    }
    if (c.mgr->TotalAIVehicles < vehicles) {
        state.SkipWithError("the city has no room for that many vehicles");
        return;
    }
    const float end = static_cast<float>(c.side - 1) * kSpacing;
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
    }
    state.counters["vehicles"] = static_cast<double>(c.mgr->TotalAIVehicles);
    state.counters["lanes"] = c.lanes;
    state.counters["near_mid_far"] =
        static_cast<double>(c.mgr->CalcMode0Count + c.mgr->CalcMode1Count + c.mgr->CalcMode2Count);
    state.counters["ns_per_vehicle"] = benchmark::Counter(
        static_cast<double>(vehicles) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_TrafficFrame)->Arg(24)->Arg(250)->Arg(2500)->Arg(25000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
