// Tyre marks, the sun's shadows and multisampling as the render pass plans
// and submits them: the marks' ring of quads and its fading, the shadow path
// and sample count each quality level gets from what the backend can do
// (and what it falls back to when the backend refuses), the sun's box round
// the camera, and particles drawn one call per blend mode. No GL anywhere:
// a recording backend stands in for the window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/media/Camera.h"
#include "platform/media/Light.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"
#include "platform/media/SkidMarks.h"

using namespace cv;

namespace {

// What the render pass asked of its backend in one frame.
struct Recording {
    int frameSamples = -1;
    int shadowMaps = 0;
    int depthDraws = 0, blobDraws = 0, colourDraws = 0;
    int markDraws = 0;
    std::vector<int> particleGroups;  // systems in each particle draw
    bool viewHadShadow = false;
};

class RecordingBackend : public RenderBackend {
public:
    RenderCaps offered;
    bool refuseMap = false;  // as a driver that will not make the depth target
    Recording rec;
    bool isNull() const override { return false; }
    RenderCaps caps() const override { return offered; }
    void BeginFrame(int, int, int samples) override {
        rec = Recording{};
        rec.frameSamples = samples;
    }
    bool BeginShadowMap(const ShadowView&) override {
        if (refuseMap) {
            offered.shadowMaps = false;  // and says so from now on
            return false;
        }
        ++rec.shadowMaps;
        return true;
    }
    void BeginView(const ViewSetup& v) override { rec.viewHadShadow = rec.viewHadShadow || v.shadow; }
    void Draw(const DrawBatch& b) override {
        if (b.pass == DrawBatch::Pass::Depth) ++rec.depthDraws;
        else if (b.pass == DrawBatch::Pass::Blob) ++rec.blobDraws;
        else ++rec.colourDraws;
    }
    void DrawSkidMarks(const SkidMarks&, const ViewSetup&) override { ++rec.markDraws; }
    void DrawParticles(const std::vector<const ParticleSystem*>& s, const ViewSetup&) override {
        rec.particleGroups.push_back(static_cast<int>(s.size()));
    }
};

// A camera over a street with a few boxes on it and the sun up.
class RenderEffects : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_unique<RecordingBackend>();
        backend = b.get();
        render = engine.AddModule(std::make_unique<RenderModule>(std::move(b)));
        GameObject* camObj = engine.CreateObject("Camera");
        camObj->tag = "MainCamera";
        camObj->transform().SetPosition({0, 5, -20});
        camObj->transform().LookAt({0, 0, 10});
        camObj->AddComponent<Camera>()->farClipPlane = 500;
        GameObject* sun = engine.CreateObject("Sun");
        sun->transform().SetEulerAngles({50, 30, 0});
        sun->AddComponent<Light>();
        auto mat = std::make_shared<Material>();
        for (int i = 0; i < 4; ++i) {
            GameObject* go = engine.CreateObject("Box");
            go->transform().SetPosition({i * 4.0f - 6, 1, 10});
            auto* r = go->AddComponent<MeshRenderer>();
            r->mesh = Mesh::Box();
            r->SetMaterial(mat);
        }
    }
    void TearDown() override { QualitySettings::SetQualityLevel(3); }
    const Recording& frame(int quality) {
        QualitySettings::SetQualityLevel(quality);
        render->DrawFrame(false);
        return backend->rec;
    }
    Engine engine;
    RecordingBackend* backend = nullptr;
    RenderModule* render = nullptr;
};

// A pool laid along +Z, one quad per metre.
SkidMarks* layStraight(Engine& e, int capacity, int quads) {
    auto* marks = e.CreateObject("Tyre Marks")->AddComponent<SkidMarks>();
    marks->capacity = capacity;
    SkidMarks::Strip strip;
    for (int i = 0; i <= quads; ++i)
        marks->Lay(strip, {0, 0, static_cast<float>(i)}, {0, 1, 0}, {1, 0, 0}, 0.3f, 1.0f);
    return marks;
}

}  // namespace

TEST(SkidMarksPool, AFullRingOverwritesItsOldestMarksFirst) {
    Engine engine;
    SkidMarks* marks = layStraight(engine, 16, 40);
    ASSERT_EQ(marks->size(), 16);
    EXPECT_EQ(marks->revision(), 40u);
    // Slot 40 % 16 = 8 is next; the quad before it is the newest (z 39..40),
    // the one at it the oldest left (z 24..25).
    const auto& q = marks->quads();
    EXPECT_FLOAT_EQ(q[7].corners[2].z, 40.0f);
    EXPECT_FLOAT_EQ(q[8].corners[0].z, 24.0f);
    float oldest = 1e9f;
    for (const auto& quad : q) oldest = std::min(oldest, quad.corners[0].z);
    EXPECT_FLOAT_EQ(oldest, 24.0f);
    // Laid flat on the road, a little above it, as wide as asked.
    EXPECT_FLOAT_EQ(q[7].corners[2].y, marks->lift);
    EXPECT_NEAR(q[7].corners[2].x - q[7].corners[3].x, 0.3f, 1e-5f);
    // A capacity outside what the pool takes is held to it.
    EXPECT_EQ(layStraight(engine, 1, 2)->size(), SkidMarks::kMinCapacity);
}

TEST(SkidMarksPool, StripsJoinStepsLongEnoughAndBreakOnJumpsAndGrip) {
    Engine engine;
    auto* marks = engine.CreateObject("Tyre Marks")->AddComponent<SkidMarks>();
    SkidMarks::Strip strip;
    auto lay = [&](float z) { marks->Lay(strip, {0, 0, z}, {0, 1, 0}, {1, 0, 0}, 0.25f, 1.0f); };
    lay(0);
    EXPECT_EQ(marks->revision(), 0u);  // a strip's first point makes no quad
    lay(0.1f);
    EXPECT_EQ(marks->revision(), 0u);  // shorter than minSegment
    lay(0.5f);
    EXPECT_EQ(marks->revision(), 1u);
    EXPECT_FLOAT_EQ(marks->quads()[0].corners[0].z, 0.0f);  // from the first point, the short step left out
    lay(50);                                                 // reset to the start: no quad across the city
    EXPECT_EQ(marks->revision(), 1u);
    lay(51);
    EXPECT_EQ(marks->revision(), 2u);
    SkidMarks::Break(strip);  // the tyre grips again
    lay(52);
    EXPECT_EQ(marks->revision(), 2u);
    EXPECT_FLOAT_EQ(marks->quads()[1].corners[0].z, 50.0f);
}

TEST(SkidMarksPool, MarksHoldThenFadeAwayWithGameTime) {
    Engine engine;
    SkidMarks* marks = layStraight(engine, 64, 10);
    const float born = marks->quads()[0].born;
    const float a = marks->color.a;
    struct Case { float age; float alpha; };
    const float life = marks->lifetime, fade = marks->fadeTime;
    const Case cases[] = {{0, a},
                          {life - fade, a},                // the fade has not begun
                          {life - fade * 0.5f, a * 0.5f},  // half way through it
                          {life - 0.001f, a * 0.001f / fade},
                          {life, 0},
                          {-1, 0}};  // laid after this moment: not there yet
    for (const Case& c : cases) EXPECT_NEAR(marks->AlphaAt(marks->quads()[0], born + c.age, 0), c.alpha, 1e-3f) << c.age;
    EXPECT_EQ(marks->AlphaAt(marks->quads()[20], born, 0), 0.0f);  // a slot never used
    EXPECT_EQ(marks->VisibleCount(born), 10);
    EXPECT_TRUE(marks->AnyVisible(born + life - 0.01f));
    EXPECT_FALSE(marks->AnyVisible(born + life));
    EXPECT_EQ(marks->VisibleCount(born + life), 0);
    marks->Clear();
    EXPECT_EQ(marks->VisibleCount(born), 0);
}

TEST_F(RenderEffects, MarksAreOneDrawWhileAnyShowAndNoneOnceFaded) {
    SkidMarks* marks = layStraight(engine, 256, 300);  // wrapped round more than once
    EXPECT_EQ(frame(2).markDraws, 1);
    EXPECT_EQ(render->stats().skidQuads, 256);
    engine.RunFor(marks->lifetime + 0.5f, 0.1f);
    EXPECT_EQ(frame(2).markDraws, 0);
    // A camera that does not see the marks' layer draws none of them.
    layStraight(engine, 64, 3)->gameObject()->layer = 20;
    marks->Clear();
    Camera::main()->cullingMask = ~(1u << 20);
    EXPECT_EQ(frame(2).markDraws, 0);
}

TEST(LightingPlanTest, EachLevelGetsWhatTheBackendCanDo) {
    const RenderCaps full{};
    RenderCaps noMaps;
    noMaps.shadowMaps = false;
    RenderCaps small;
    small.maxShadowMapSize = 1024;
    small.maxSamples = 4;
    RenderCaps tiny;
    tiny.maxShadowMapSize = 128;
    tiny.maxSamples = 0;
    RenderCaps odd;
    odd.maxSamples = 6;
    struct Case { int level; RenderCaps caps; ShadowPath path; int mapSize; int samples; };
    const Case cases[] = {
        {0, full, ShadowPath::None, 0, 0},   {1, full, ShadowPath::Blob, 0, 0},   {2, full, ShadowPath::Blob, 0, 0},
        {3, full, ShadowPath::Map, 1024, 2}, {4, full, ShadowPath::Map, 2048, 4}, {5, full, ShadowPath::Map, 2048, 8},
        {5, noMaps, ShadowPath::Blob, 0, 8}, {5, small, ShadowPath::Map, 1024, 4}, {5, tiny, ShadowPath::Blob, 0, 0},
        {5, odd, ShadowPath::Map, 2048, 4},  {0, noMaps, ShadowPath::None, 0, 0},
    };
    for (const Case& c : cases) {
        const LightingPlan p = PlanLighting(QualitySettings::level(c.level), c.caps);
        EXPECT_EQ(p.shadows, c.path) << "level " << c.level;
        EXPECT_EQ(p.shadowMapSize, c.mapSize) << "level " << c.level;
        EXPECT_EQ(p.msaaSamples, c.samples) << "level " << c.level;
    }
}

TEST_F(RenderEffects, QualityLevelsSwitchBetweenNoShadowsBlobsAndTheMap) {
    struct Case { int level; int maps; bool depth; bool blobs; int samples; };
    const Case cases[] = {{0, 0, false, false, 0}, {1, 0, false, true, 0}, {5, 1, true, false, 8},
                          {2, 0, false, true, 0},  {3, 1, true, false, 2}, {0, 0, false, false, 0}};
    for (const Case& c : cases) {
        const Recording& r = frame(c.level);
        EXPECT_EQ(r.shadowMaps, c.maps) << "level " << c.level;
        EXPECT_EQ(r.depthDraws > 0, c.depth) << "level " << c.level;
        EXPECT_EQ(r.viewHadShadow, c.depth) << "level " << c.level;
        EXPECT_EQ(r.blobDraws > 0, c.blobs) << "level " << c.level;
        EXPECT_EQ(r.frameSamples, c.samples) << "level " << c.level;
        EXPECT_GT(r.colourDraws, 0);
        EXPECT_EQ(render->stats().shadowDrawCalls, r.depthDraws + r.blobDraws);
    }
}

TEST_F(RenderEffects, ARefusedShadowMapFallsBackToBlobsThatFrameAndAfter) {
    backend->refuseMap = true;
    const Recording& first = frame(5);
    EXPECT_EQ(first.depthDraws, 0);
    EXPECT_GT(first.blobDraws, 0);  // not a frame without shadows
    EXPECT_FALSE(first.viewHadShadow);
    EXPECT_EQ(render->stats().shadowPath, ShadowPath::Blob);
    backend->refuseMap = false;  // the backend now reports no maps
    const Recording& next = frame(5);
    EXPECT_EQ(next.shadowMaps, 0);
    EXPECT_GT(next.blobDraws, 0);
    // No multisampling on offer: frames are drawn without it.
    backend->offered.maxSamples = 0;
    EXPECT_EQ(frame(5).frameSamples, 0);
    EXPECT_EQ(render->stats().msaaSamples, 0);
}

TEST_F(RenderEffects, NothingToCastMeansNoMapAndNoBlobs) {
    for (MeshRenderer* r : std::vector<MeshRenderer*>(MeshRenderer::All())) r->castShadows = false;
    const Recording& r = frame(5);
    EXPECT_EQ(r.shadowMaps, 0);
    EXPECT_EQ(r.blobDraws, 0);
    EXPECT_EQ(render->stats().shadowPath, ShadowPath::None);
}

TEST(ShadowFit, TheSunsBoxCoversTheGroundAheadAndMovesInWholeTexels) {
    const Vec3 sun = math::Normalized(Vec3(-0.4f, -1.0f, 0.3f));
    const ShadowView a = FitShadowView({10, 5, 20}, {0, -0.2f, 1}, sun, 60, 1024);
    auto inMap = [&](const ShadowView& s, const Vec3& p) {
        const Vec4 c = s.viewProj * Vec4(p, 1);
        return std::abs(c.x) < 1 && std::abs(c.y) < 1 && std::abs(c.z) < 1;
    };
    EXPECT_TRUE(inMap(a, {10, 0, 20}));     // under the camera
    EXPECT_TRUE(inMap(a, {10, 0, 70}));     // ahead of it
    EXPECT_TRUE(inMap(a, {10, 80, 40}));    // the top of a tower
    EXPECT_FALSE(inMap(a, {10, 0, 160}));   // beyond the map's reach
    // A camera gliding along moves the box only by whole texels, so the
    // shadows' edges do not crawl: most small steps leave it where it was.
    const float texel = a.texel();
    int unchanged = 0;
    Mat4 last = a.viewProj;
    for (int k = 1; k <= 40; ++k) {
        const ShadowView b = FitShadowView({10 + texel * 0.13f * k, 5, 20 + texel * 0.07f * k}, {0, -0.2f, 1}, sun, 60, 1024);
        const Vec4 shift = (b.viewProj - a.viewProj) * Vec4(0, 0, 0, 1);
        for (float t : {shift.x / (2.0f / 1024), shift.y / (2.0f / 1024)}) EXPECT_NEAR(t, std::round(t), 2e-2f) << k;
        if (b.viewProj == last) ++unchanged;
        last = b.viewProj;
    }
    EXPECT_GE(unchanged, 25);
    EXPECT_NE(last, a.viewProj);  // five texels on, it did follow
}

TEST_F(RenderEffects, ParticlesOfEveryCarAreOneDrawPerBlendMode) {
    auto smokeMat = std::make_shared<Material>("Particles/Alpha");
    auto sparkMat = std::make_shared<Material>("Particles/Additive");
    for (auto& mat : {smokeMat, smokeMat, smokeMat, sparkMat}) {
        auto* p = engine.CreateObject("Effect")->AddComponent<ParticleSystem>();
        p->material = mat;
        p->Emit(5);
    }
    auto* bare = engine.CreateObject("Dust")->AddComponent<ParticleSystem>();  // no material: blended
    bare->Emit(3);
    engine.CreateObject("Idle")->AddComponent<ParticleSystem>()->Stop(true, true);
    const Recording& r = frame(3);
    EXPECT_EQ(r.particleGroups, (std::vector<int>{4, 1}));
    EXPECT_EQ(render->stats().particles, 23);
}

TEST(HeadlessRender, EveryLevelRunsItsPathWithoutAGpu) {
    Engine engine;
    ASSERT_TRUE(InstallMedia(engine, {}));
    auto* render = engine.GetModule<RenderModule>();
    ASSERT_TRUE(render->headless());
    GameObject* cam = engine.CreateObject("Camera");
    cam->transform().SetPosition({0, 4, -10});
    cam->AddComponent<Camera>()->clearFlags = CameraClearFlags::Skybox;
    engine.CreateObject("Sun")->AddComponent<Light>()->transform().SetEulerAngles({50, 30, 0});
    auto* box = engine.CreateObject("Box")->AddComponent<MeshRenderer>();
    box->mesh = Mesh::Box();
    box->SetMaterial(std::make_shared<Material>());
    layStraight(engine, 64, 5);
    for (int level = 0; level < QualitySettings::kLevelCount; ++level) {
        QualitySettings::SetQualityLevel(level);
        engine.Tick(1.0f / 60);
        const RenderStats& st = render->stats();
        const LightingPlan plan = PlanLighting(QualitySettings::current(), RenderCaps{});
        EXPECT_EQ(st.shadowPath, plan.shadows) << level;
        EXPECT_EQ(st.msaaSamples, plan.msaaSamples) << level;
        // Sky, box, marks, and the shadow pass where there is one.
        EXPECT_EQ(st.drawCalls, 3 + (plan.shadows == ShadowPath::None ? 0 : 1)) << level;
    }
    EXPECT_EQ(Graphics::rendererName(), "null");
    QualitySettings::SetQualityLevel(3);
}
