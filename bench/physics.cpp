// Physics step and cast costs: a hundred wheeled cars, and casts against a
// city-sized static world.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/PhysicsWorld.h"

using namespace cv;

namespace {

// The box is centred on pos and has no Rigidbody, so it stays put as static geometry.
GameObject* StaticBox(Engine& e, Vec3 pos, Vec3 size) {
    GameObject* go = e.CreateObject("Box");
    go->transform().SetPosition(pos);
    go->AddComponent<BoxCollider>()->size = size;
    return go;
}

// Makes a 1200 kg body on four wheels. The hull spans 0.4 to 1.0 m above the root, while the
// centre of mass sits lower, at the wheels' 0.3 m.
void Car(Engine& e, Vec3 at, float torque) {
    GameObject* root = e.CreateObject("Car");
    root->transform().SetPosition(at);
    auto* rb = root->AddComponent<Rigidbody>();
    rb->mass = 1200;
    auto* box = root->AddComponent<BoxCollider>();
    box->center = {0, 0.7f, 0};
    box->size = {1.8f, 0.6f, 4.2f};
    rb->SetCenterOfMass({0, 0.3f, 0});
    const Vec3 pos[4] = {{-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}, {-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}};
    for (int i = 0; i < 4; ++i) {
        GameObject* w = e.CreateObject("Wheel", &root->transform());
        w->transform().SetLocalPosition(pos[i]);
        auto* wc = w->AddComponent<WheelCollider>();
        // Wheels 0 and 1 are at the front (+z) and steer by 5 degrees; 2 and 3 at the rear take
        // the torque. The constant steer is what makes the cars circle.
        wc->motorTorque = i >= 2 ? torque : 0;
        wc->steerAngle = i < 2 ? 5.0f : 0;
    }
}

// 100 four-wheel cars driving in circles on flat ground, one 50 Hz step per iteration.
void BM_HundredCarsStep(benchmark::State& state) {
    Log::SetQuiet(true);
    Engine engine;
    engine.AddModule(std::make_unique<PhysicsWorld>());
    // A box 1 m thick centred at -0.5 puts the road surface at y = 0.
    StaticBox(engine, {0, -0.5f, 0}, {2000, 1, 2000});
    // Ten cars to a row, 40 m apart: car 37 stands at x = 280, z = 120.
    for (int i = 0; i < 100; ++i) Car(engine, {(i % 10) * 40.0f, 0.3f, (i / 10) * 40.0f}, 300);
    // One simulated second goes by untimed, so the cars have settled on their wheels and are
    // moving when timing starts.
    engine.RunFrames(50, 0.02f);
    for (auto _ : state) engine.Tick(0.02f);
    state.counters["cars"] = 100;
}
BENCHMARK(BM_HundredCarsStep)->Unit(benchmark::kMillisecond);

// A 1 km² city: ground mesh of 20,000 triangles and 3,000 buildings.
struct City {
    Engine engine;
    // The fixed seed gives every City the same buildings and rays, so the hit counts of the two
    // cast modes can be compared.
    std::mt19937 rng{1234};
    City() {
        Log::SetQuiet(true);
        engine.AddModule(std::make_unique<PhysicsWorld>());
        std::vector<Vec3> v;
        std::vector<int> t;
        const int n = 100;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) v.emplace_back(x * 10.0f - 500, 0, z * 10.0f - 500);
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                // a is the cell's lowest corner and b the one a row further in z. Rows hold 101
                // vertices, so cell x = 2, z = 1 has a = 103 and b = 204.
                const int a = z * (n + 1) + x, b = a + n + 1;
                t.insert(t.end(), {a, b, b + 1, a, b + 1, a + 1});
            }
        engine.CreateObject("Ground")->AddComponent<MeshCollider>()->SetMesh(v, t);
        std::uniform_real_distribution<float> pos(-480, 480), size(5, 25), height(6, 60);
        for (int i = 0; i < 3000; ++i) {
            // The height is drawn once because it sets both the size and the centre; at h / 2 the
            // building stands on the ground. Buildings may overlap each other.
            const float h = height(rng);
            StaticBox(engine, {pos(rng), h / 2, pos(rng)}, {size(rng), h, size(rng)});
        }
        // The first physics step builds the static world, so it is run here, before any cast is
        // timed.
        engine.RunFrames(1, 0.02f);
    }
    // Appends 1000 rays. Directions are not unit length and lean downwards, with y between -1.3
    // and 0.7.
    void Rays(std::vector<Vec3>& origins, std::vector<Vec3>& dirs) {
        std::uniform_real_distribution<float> p(-500, 500), h(0.5f, 30), d(-1, 1);
        for (int i = 0; i < 1000; ++i) {
            origins.emplace_back(p(rng), h(rng), p(rng));
            dirs.emplace_back(d(rng), d(rng) - 0.3f, d(rng));
        }
    }
};

// Argument: the early-out walk (1) or Bullet's own world cast (0), side by side.
void BM_ThousandRaycasts(benchmark::State& state) {
    // This switch is shared by the whole process, so it is set on entry and left at true for
    // whatever runs next.
    Physics::earlyOutCasts = state.range(0) != 0;
    City city;
    std::vector<Vec3> o, d;
    city.Rays(o, d);
    int hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the hits of one pass, at most 1000.
        hits = 0;
        for (size_t i = 0; i < o.size(); ++i) {
            RaycastHit hit;
            hits += Physics::Raycast(o[i], d[i], hit, 100.0f, Physics::kDefaultRaycastLayers);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    Physics::earlyOutCasts = true;
}
BENCHMARK(BM_ThousandRaycasts)->ArgName("earlyOut")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Argument: the early-out walk (1) or Bullet's own world cast (0), side by side.
void BM_ThousandSphereCasts(benchmark::State& state) {
    Physics::earlyOutCasts = state.range(0) != 0;
    City city;
    std::vector<Vec3> o, d;
    city.Rays(o, d);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (size_t i = 0; i < o.size(); ++i) {
            RaycastHit hit;
            // Sweeps a sphere of 0.5 m radius along the same rays as the raycast benchmark, since
            // both draw them from an identically seeded City.
            hits += Physics::SphereCast(o[i], 0.5f, d[i], hit, 100.0f, Physics::kDefaultRaycastLayers);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    Physics::earlyOutCasts = true;
}
BENCHMARK(BM_ThousandSphereCasts)->ArgName("earlyOut")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
