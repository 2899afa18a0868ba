#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/media/Material.h"
#include "platform/media/Mesh.h"
#include "platform/media/QualitySettings.h"

namespace cv {

class ParticleSystem;
class SkidMarks;
struct UIDrawItem;

// What one frame cost, counted in the submission path so a headless run
// reports the same figures a windowed one does.
struct RenderStats {
    int drawCalls = 0;      // every draw: mesh batches, shadows, sky, marks, particles and the UI pass
    int batches = 0;        // distinct mesh and material pairs drawn
    int objectsDrawn = 0;
    int objectsCulled = 0;  // out of view or beyond their layer's distance
    int particles = 0;
    int uiItems = 0;
    int movedTransforms = 0;   // taken off the moved list this frame
    int renderersMoved = 0;    // whose bounds were made again because of it
    int shadowCasters = 0;     // drawn into the shadow map
    int shadowDrawCalls = 0;   // of drawCalls, those of the shadow map or the blobs
    int skidQuads = 0;         // tyre marks still to be seen
    ShadowPath shadowPath = ShadowPath::None;  // what the frame drew
    int msaaSamples = 0;
    double submitMs = 0;    // CPU time spent building and submitting the frame, before the swap
    double frameMs = 0;     // the same with the swap (which waits for the GPU)
};

// What the backend can do; asked every frame, so a part that failed (a
// shadow map or multisample buffer the driver refused) stays off after it.
struct RenderCaps {
    bool shadowMaps = true;
    int maxShadowMapSize = 4096;
    int maxSamples = 8;
};

// The quality level's wishes, cut down to what the backend can do.
struct LightingPlan {
    ShadowPath shadows = ShadowPath::None;
    int shadowMapSize = 0;
    float shadowDistance = 0;
    int shadowFilterTaps = 1;
    int msaaSamples = 0;
};
LightingPlan PlanLighting(const QualitySettings::Level& level, const RenderCaps& caps);

// The sun's view for the shadow map: an orthographic box along the sun
// round a focus ahead of the camera, moved only in whole texels so the
// shadows' edges stand still while the camera glides.
struct ShadowView {
    Mat4 view{1}, projection{1}, viewProj{1};
    Vec3 sunDir{0, -1, 0};
    Vec3 focus{0};
    float radius = 0;     // half the box's side, metres
    int size = 0;         // texels a side
    int filterTaps = 1;
    float texel() const { return size > 0 ? 2 * radius / static_cast<float>(size) : 0; }
};
ShadowView FitShadowView(const Vec3& cameraPosition, const Vec3& cameraForward, const Vec3& sunDir, float distance,
                         int size);

// One camera's view, as the backend needs it.
struct ViewSetup {
    Mat4 view{1}, projection{1};
    Vec3 position{0};
    Vec3 right{1, 0, 0}, up{0, 1, 0};
    int viewport[4] = {0, 0, 1, 1};  // x, y, w, h in pixels
    Color background;
    bool clear = true;  // the colour too; the depth buffer is always cleared
    bool sky = false;   // the colour cleared to the sky's gradient and sun
    float fogScale = 1;
    float time = 0;     // scaled game time, for what moves on its own (water)
    const ShadowView* shadow = nullptr;  // the shadow map to read, when one was drawn this frame
};

// Instances of one mesh with one material: one draw call.
struct DrawBatch {
    enum class Pass { Colour, Blob, Depth };
    const Mesh* mesh = nullptr;
    const Material* material = nullptr;  // unused by the depth pass
    const Mat4* worlds = nullptr;
    int count = 0;
    Pass pass = Pass::Colour;  // Blob: the flattened dark pass of casters; Depth: into the shadow map
};

// Where the frames go: the GL window, or nowhere (headless).
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual bool isNull() const { return true; }
    virtual RenderCaps caps() const { return {}; }
    virtual void BeginFrame(int /*width*/, int /*height*/, int /*msaaSamples*/) {}
    // False when the map cannot be drawn (the frame falls back to blobs).
    virtual bool BeginShadowMap(const ShadowView&) { return true; }
    virtual void EndShadowMap() {}
    virtual void BeginView(const ViewSetup&) {}
    virtual void Draw(const DrawBatch&) {}
    virtual void DrawSkidMarks(const SkidMarks&, const ViewSetup&) {}
    // Systems of one blend mode, all in one draw.
    virtual void DrawParticles(const std::vector<const ParticleSystem*>&, const ViewSetup&) {}
    virtual void DrawUI(const std::vector<UIDrawItem>&) {}
    virtual void EndFrame(bool /*present*/) {}
    // The picture just drawn, RGBA rows from the top.
    virtual bool ReadPixels(std::vector<uint8_t>& /*rgba*/, int& /*w*/, int& /*h*/) { return false; }
};

class MeshRenderer;
class Transform;

// Simulates particles with the frame's scaled time, then draws the sun's
// shadow map round the main camera (where the quality level asks for it and
// the backend can), then every enabled camera in depth order: the sky,
// visible renderers grouped by mesh and material and drawn instanced, blob
// shadows where the level asks for those instead, tyre marks, blended
// materials, particles in one draw per blend mode, then the UI.
//
// Renderers are kept in a grid of world cells by their bounding spheres,
// filled as they are enabled and moved only when their transform (or one
// above it) moves, so a camera looks at the cells within its reach and the
// renderers in them; a city that stands still, and traffic parked out of
// the world, cost nothing per frame.
class RenderModule : public EngineModule {
public:
    static constexpr int kMaxInstancesPerDraw = 1024;
    static constexpr float kCellSize = 64.0f;  // metres
    explicit RenderModule(std::unique_ptr<RenderBackend> backend = nullptr);
    ~RenderModule() override;

    // The module renderers register with; nullptr when none exists.
    static RenderModule* Current();
    // Counts DrawFrame calls; what MeshRenderer::isVisible compares with.
    static long long drawnFrame();

    void Render() override;
    Subsystem subsystem() const override { return Subsystem::Render; }
    const RenderStats& stats() const { return stats_; }
    RenderBackend& backend() { return *backend_; }
    bool headless() const { return backend_->isNull(); }

    // Draws the current state once more and writes it to a PNG file.
    bool Capture(const std::string& file, std::string* error);
    // One frame of drawing without simulation (benchmarks, captures).
    void DrawFrame(bool present);

    // Sizes of the grid, for tests and benchmarks.
    size_t gridRenderers() const { return items_.size(); }
    size_t gridCells() const { return cells_.size(); }
    // Off, every camera tests every renderer (benchmarks compare the two).
    bool useGrid = true;
    // Renderers whose mesh may have been replaced by a plain field write are
    // looked at a slice a frame, all of them within this many frames.
    static constexpr size_t kSweepFrames = 32;

private:
    friend class MeshRenderer;
    void addRenderer(MeshRenderer& r);
    void removeRenderer(MeshRenderer& r);
    void meshChanged(MeshRenderer& r);

    struct Item {
        MeshRenderer* renderer = nullptr;
        Vec3 centre{0};
        float radius = 0;
        uint32_t cell = kUnplaced;  // kLarge: in large_ instead
        uint32_t slot = 0;       // index in its cell's (or large_) list
        const Mesh* mesh = nullptr;  // the bounds were made with this mesh...
        Vec3 meshCentre{0};
        float meshRadius = 0;        // ...as it was then
        long long stamp = 0;         // the frame its move was last taken
        // The buckets of its materials, while the bucket table is the same.
        uint32_t bucketGen = 0;
        uint32_t bucketCount = 0;
        uint64_t bucketMesh = 0;
        bool bucketShadows = false;
        std::array<uint64_t, 2> bucketMaterial{};
        std::array<uint32_t, 2> bucket{};
    };
    struct Cell {
        Vec3 min{0}, max{0};  // around every sphere it has held since it was last empty
        std::vector<uint32_t> items;
        // The items' bounding spheres beside them (centre, radius), so a
        // camera tests a cell's renderers without reaching their records.
        std::vector<Vec4> spheres;
    };
    static constexpr uint32_t kLarge = ~0u, kUnplaced = ~0u - 1;
    void takeMoves();
    void refresh(uint32_t index);
    void refresh(uint32_t index, const Mat4& world);
    void setBounds(Item& it, const Vec3& centre, float radius);
    void place(uint32_t index);
    void unplace(uint32_t index);
    void movedSubtree(Transform& t, const Mat4& world, uint64_t versionAbove);
    struct Frustum;
    void cullItem(uint32_t index, const Frustum& frustum, const std::array<float, 32>& cull, float reach, uint32_t mask,
                  const Vec3& eye);
    void bucketItem(Item& it, const Mat4& m);

    struct Bucket {
        const Mesh* mesh;
        const Material* material;
        bool castShadows;
        std::vector<Mat4> worlds;
    };
    // Ids are never reused, so a bucket's pointers stay those of its key
    // while it has instances this frame.
    struct BucketKey {
        uint64_t mesh, material;
        bool shadows;
        bool operator==(const BucketKey&) const = default;
    };
    struct BucketHash {
        size_t operator()(const BucketKey& k) const {
            return std::hash<uint64_t>()(k.mesh * 0x9E3779B97F4A7C15ull ^ (k.material << 1) ^ (k.shadows ? 1 : 0));
        }
    };
    void drawCamera(class Camera& cam, int w, int h, const ShadowView* shadow);
    bool drawShadowMap(class Camera& cam, const LightingPlan& plan, ShadowView& out);
    struct ShadowBucket {
        const Mesh* mesh;
        std::vector<Mat4> worlds;
    };
    std::vector<ShadowBucket> shadowBuckets_;
    std::unordered_map<uint64_t, size_t> shadowIndex_;
    std::vector<const ParticleSystem*> particleGroup_;
    std::unique_ptr<RenderBackend> backend_;
    RenderStats stats_;
    std::vector<Bucket> buckets_;
    std::unordered_map<BucketKey, size_t, BucketHash> bucketIndex_;
    uint32_t bucketGen_ = 1;

    std::vector<Item> items_;
    std::vector<Cell> cells_;
    std::unordered_map<uint64_t, uint32_t> cellIndex_;
    std::vector<uint32_t> large_;  // too big for a cell, or nowhere (not finite)
    long long frame_ = 0;
    size_t sweep_ = 0;
};

}  // namespace cv
