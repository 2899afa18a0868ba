// Traffic cars knocked off their lanes in the shipped city, driving
// themselves round the streets near the player: their controllers, one
// sphere cast each a frame, their wheels and the physics step that moves
// them. Read per_vehicle: one frame divided by the vehicles in it.
// BM_OnTheirLanes is the same city with the same vehicles left on their
// lanes, for the share of the frame that is not driving.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/LevelLoader.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Media.h"
#include "platform/nav/NavMesh.h"
#include "platform/physics/PhysicsWorld.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

using namespace cv;
using namespace traffic;

namespace {

constexpr float kDt = 0.02f;

struct City {
    std::unique_ptr<Engine> engine;
    content::LoadedLevel level;
    TrafficLaneManager* mgr = nullptr;
    GameObject* player = nullptr;
    std::mt19937 rng{2024};
    bool ok = false;

    explicit City(int vehicles) {
        Log::SetQuiet(true);
        EngineConfig cfg;
        cfg.seed = 99;
        engine = std::make_unique<Engine>(cfg);
        engine->AddModule(std::make_unique<PhysicsWorld>());
        InstallMedia(*engine, MediaConfig{});
        std::vector<std::string> errors;
        const auto path = std::filesystem::path(content::DataRoot()) / "levels" / "driving.json";
        if (!content::LoadLevelFile(path.string(), level, errors)) return;
        mgr = TrafficLaneManager::Instance.get();
        GameObject* start = level.find("startPoint");
        if (!mgr || !start || !NavMesh::active()) return;
        mgr->TrafficActionWhenHit = ActionWhenHit::SmartAIDynamicallyRejoin;
        mgr->SetActiveMap(0);
        // Nobody watching yet, so vehicles may start anywhere.
        for (int i = 0; i < 20000 && mgr->TotalAIVehicles < vehicles; ++i) mgr->SpawnRandomTrafficVehicle(-1, -1);
        player = engine->CreateObject("Player");
        player->transform().SetPosition(start->transform().position());
        mgr->AddMonitoredTransform(&player->transform());
        ok = mgr->TotalAIVehicles == vehicles;
    }

    // A street point about `radius` from the player.
    Vec3 StreetNear(float radius) {
        std::uniform_real_distribution<float> angle(0, 360), jitter(0.6f, 1.0f);
        for (int tries = 0; tries < 100; ++tries) {
            const Vec3 p = player->transform().position() + math::Euler(0, angle(rng), 0) * Vec3(0, 0, radius * jitter(rng));
            NavMeshHit hit;
            if (NavMesh::SamplePosition(p, hit, 10.0f)) return hit.position;
        }
        return player->transform().position();
    }

    // Every vehicle knocked off its lane near the player, then given a long
    // round of waypoints so none arrives while it is measured.
    void KnockAllOff() {
        std::uniform_real_distribution<float> yaw(0, 360);
        for (auto& v : mgr->CarObjects) {
            AICarHandler* h = v->CarHandler.get();
            Rigidbody* body = v->VehicleRigidbody.get();
            body->SetPosition(StreetNear(110));
            body->SetRotation(math::Euler(0, yaw(rng), 0));
            h->TimeSinceLastImpact = 1;
            h->DebugBringOffRoad();
        }
        // Past the wait before the way back is asked for.
        engine->RunFrames(static_cast<int>(AICarHandler::kRejoinPathDelay / kDt) + 2, kDt);
        for (auto& v : mgr->CarObjects) {
            std::vector<Vec3> round;
            for (int lap = 0; lap < 30; ++lap)
                for (int k = 0; k < 4; ++k) round.push_back(StreetNear(80));
            v->CarHandler->HandOverPath(std::move(round));
        }
        engine->RunFrames(100, kDt);
    }

    int OffRoad() const {
        int n = 0;
        for (auto& v : mgr->CarObjects) n += !v->IsOnRoad;
        return n;
    }
};

void Report(benchmark::State& state, int vehicles, int offRoad) {
    state.counters["vehicles"] = vehicles;
    state.counters["off_road"] = offRoad;
    // Seconds per vehicle and frame, shown with its SI prefix (u = microseconds).
    state.counters["per_vehicle"] =
        benchmark::Counter(vehicles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OffRoadDriving(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    City city(n);
    if (!city.ok) {
        state.SkipWithError("the city did not load or hold its traffic");
        return;
    }
    city.KnockAllOff();
    for (auto _ : state) city.engine->Tick(kDt);
    Report(state, n, city.OffRoad());
}
BENCHMARK(BM_OffRoadDriving)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// The handler's own share: the controller with its one sphere cast, and the
// wheel updates of one physics step, for every vehicle; no physics step.
void BM_ControllerAndWheels(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    City city(n);
    if (!city.ok) {
        state.SkipWithError("the city did not load or hold its traffic");
        return;
    }
    city.KnockAllOff();
    std::vector<AICarHandler*> handlers;
    for (auto& v : city.mgr->CarObjects) handlers.push_back(v->CarHandler.get());
    for (auto _ : state)
        for (AICarHandler* h : handlers) {
            h->TrafficAIUpdate();
            h->TrafficAIFixedUpdate();
        }
    Report(state, n, city.OffRoad());
}
BENCHMARK(BM_ControllerAndWheels)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_OnTheirLanes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    City city(n);
    if (!city.ok) {
        state.SkipWithError("the city did not load or hold its traffic");
        return;
    }
    city.engine->RunFrames(100, kDt);
    for (auto _ : state) city.engine->Tick(kDt);
    Report(state, n, city.OffRoad());
}
BENCHMARK(BM_OnTheirLanes)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// Finding the way back spread over frames: `searching` of 20 cars knocked
// off their lanes look for their way back at once, one search after another,
// while all 20 lie still as passive bodies (nobody drives, so the frames
// differ only by the searches). Read the frame beside the one with no
// search: the difference is what the searches cost a frame, for all of them.
void BM_RejoinSearch(benchmark::State& state) {
    const int searching = static_cast<int>(state.range(0));
    City city(20);
    if (!city.ok) {
        state.SkipWithError("the city did not load or hold its traffic");
        return;
    }
    city.mgr->TrafficActionWhenHit = ActionWhenHit::StopBecomePhysical;
    std::uniform_real_distribution<float> yaw(0, 360);
    for (auto& v : city.mgr->CarObjects) {
        Rigidbody* body = v->VehicleRigidbody.get();
        body->SetPosition(city.StreetNear(110));
        body->SetRotation(math::Euler(0, yaw(city.rng), 0));
        v->CarHandler->TimeSinceLastImpact = 1;
        v->CarHandler->DebugBringOffRoad();
        v->LastTargetPosition = city.StreetNear(60);
    }
    city.engine->RunFrames(100, kDt);  // at rest
    for (int i = 0; i < searching; ++i) city.mgr->CarObjects[static_cast<size_t>(i)]->CarHandler->GenerateRejoinPath();
    city.engine->RunFrames(10, kDt);
    int finished = 0;
    for (auto _ : state) city.engine->Tick(kDt);
    for (auto& v : city.mgr->CarObjects) finished += v->CarHandler->rejoinRunsFinished;
    state.counters["searching"] = searching;
    state.counters["searches_finished"] = finished;
    state.counters["off_road"] = city.OffRoad();
}
BENCHMARK(BM_RejoinSearch)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
