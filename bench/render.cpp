// Drawing a city block of 5,000 static objects at each quality level: draw
// calls (shadow_calls of them the shadow map's or the blobs') and the CPU
// time of building and submitting one frame. The effects case adds a full
// pool of tyre marks that four tyres keep writing to and four smoking tyres,
// as in a long drift. The headless case counts the same submission path
// without a GPU; the windowed one needs a display (run it under xvfb-run)
// and is skipped without one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "platform/core/Engine.h"
#include "platform/media/Camera.h"
#include "platform/media/Display.h"
#include "platform/media/Light.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"
#include "platform/media/SkidMarks.h"
#include "platform/core/Time.h"

namespace {

void buildBlock(cv::Engine& e) {
    cv::GameObject* cam = e.CreateObject("Camera");
    cam->tag = "MainCamera";
    cam->transform().SetLocalPosition({0, 40, -60});
    cam->transform().LookAt({0, 0, 60});
    cam->AddComponent<cv::Camera>()->farClipPlane = 600;
    // A sun high in the sky, as the city has it: the shadows are drawn.
    cv::GameObject* sun = e.CreateObject("Sun");
    sun->transform().SetLocalEulerAngles({50, 30, 0});
    sun->AddComponent<cv::Light>();
    std::shared_ptr<cv::Mesh> meshes[] = {cv::Mesh::Box(), cv::Mesh::Cylinder(0.5f, 1, 16), cv::Mesh::Box({1, 0.2f, 1}),
                                          cv::Mesh::Cylinder(0.3f, 2, 8)};
    std::vector<std::shared_ptr<cv::Material>> mats;
    for (int i = 0; i < 6; ++i) {
        auto m = std::make_shared<cv::Material>();
        m->SetMainColor({0.3f + 0.1f * i, 0.5f, 0.8f - 0.1f * i, 1});
        mats.push_back(m);
    }
    for (int i = 0; i < 5000; ++i) {
        cv::GameObject* go = e.CreateObject("Prop");
        go->transform().SetLocalPosition({(i % 100 - 50) * 4.0f, 0.5f, (i / 100) * 6.0f});
        go->transform().SetLocalScale({2, 1 + (i % 7), 2});
        auto* r = go->AddComponent<cv::MeshRenderer>();
        r->mesh = meshes[i % 4];
        r->SetMaterial(mats[(i / 4) % 6]);
        r->isStatic = true;
    }
}

struct Drift {
    cv::SkidMarks* marks = nullptr;
    cv::SkidMarks::Strip strips[4];
    float along = 0;
    void build(cv::Engine& e) {
        marks = e.CreateObject("Tyre Marks")->AddComponent<cv::SkidMarks>();
        auto smoke = std::make_shared<cv::Material>("Particles/Alpha");
        for (int k = 0; k < 4; ++k) {
            auto* p = e.CreateObject("Smoke")->AddComponent<cv::ParticleSystem>();
            p->transform().SetLocalPosition({k * 1.5f, 0.2f, 10});
            p->material = smoke;
            p->maxParticles = 120;
            p->Emit(120);
        }
        // The pool full before the first frame.
        while (marks->revision() < static_cast<uint64_t>(marks->capacity)) step();
    }
    // Each tyre a quarter of a metre on: one quad each.
    void step() {
        along += 0.35f;
        for (int k = 0; k < 4; ++k)
            marks->Lay(strips[k], {k * 1.5f + std::sin(along * 0.05f) * 20, 0, std::fmod(along, 300.0f)}, {0, 1, 0}, {1, 0, 0}, 0.24f, 1);
    }
};

void runFrames(benchmark::State& state, bool windowed, bool effects = false) {
    if (windowed) {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) {
            state.SkipWithError("no display (run under xvfb-run)");
            return;
        }
    }
    cv::Engine engine;
    cv::MediaConfig cfg;
    cfg.headless = !windowed;
    cfg.audio = false;
    cfg.window.vsync = false;
    std::string why;
    if (!cv::InstallMedia(engine, cfg, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    cv::QualitySettings::SetQualityLevel(static_cast<int>(state.range(0)));
    buildBlock(engine);
    Drift drift;
    if (effects) drift.build(engine);
    auto* render = engine.GetModule<cv::RenderModule>();
    render->DrawFrame(false);  // first uploads
    double submit = 0, frame = 0;
    for (auto _ : state) {
        if (effects) drift.step();
        render->DrawFrame(true);
        submit += render->stats().submitMs;
        frame += render->stats().frameMs;
    }
    const auto& st = render->stats();
    state.counters["draw_calls"] = st.drawCalls;
    state.counters["shadow_calls"] = st.shadowDrawCalls;
    state.counters["msaa"] = st.msaaSamples;
    state.counters["objects_drawn"] = st.objectsDrawn;
    state.counters["objects_culled"] = st.objectsCulled;
    state.counters["submit_ms"] = submit / static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frame / static_cast<double>(state.iterations());
}

void BM_Submit5000Headless(benchmark::State& state) { runFrames(state, false); }
void BM_Submit5000Window(benchmark::State& state) { runFrames(state, true); }
void BM_Submit5000EffectsHeadless(benchmark::State& state) { runFrames(state, false, true); }
void BM_Submit5000EffectsWindow(benchmark::State& state) { runFrames(state, true, true); }

}  // namespace

BENCHMARK(BM_Submit5000Headless)->ArgName("quality")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submit5000Window)->ArgName("quality")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submit5000EffectsHeadless)->ArgName("quality")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submit5000EffectsWindow)->ArgName("quality")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
