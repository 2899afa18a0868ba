// The player's car physics step: controller, four wheels and the rigid body,
// one fixed step per iteration, driving in circles on a flat road.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/kit/CarController.h"
#include "platform/kit/CarFactory.h"
#include "platform/physics/PhysicsWorld.h"

using namespace cv;

namespace {

void KitCarStep(benchmark::State& state) {
    Engine engine;
    engine.AddModule(std::make_unique<PhysicsWorld>());
    GameObject* road = engine.CreateObject("Road");
    road->transform().SetPosition({0, -0.5f, 0});
    road->AddComponent<BoxCollider>()->size = {2000, 1, 2000};
    const int cars = static_cast<int>(state.range(0));
    std::vector<CarController*> all;
    for (int i = 0; i < cars; ++i) {
        CarController* car = CreateKitCar("Car", {i * 30.0f - 450.0f, 0.3f, 0});
        car->handling = i % 2 ? HandlingMode::Drift : HandlingMode::Grip;
        car->onPhysicsStep.Set([](CarStep& s) { s.driftAngle = s.rearRightHit.sidewaysSlip * 0.75f; });
        all.push_back(car);
    }
    engine.RunFrames(50, 0.02f);
    for (CarController* car : all) {
        car->input.throttle = 0.6f;
        car->input.steer = 0.5f;
    }
    engine.RunFrames(100, 0.02f);
    for (auto _ : state) engine.Tick(0.02f);
    // Seconds per car and step (printed with an SI suffix, "u" for µs).
    state.counters["per_car_step"] = benchmark::Counter(static_cast<double>(state.iterations()) * cars,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(KitCarStep)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
