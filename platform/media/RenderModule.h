#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/media/Material.h"
#include "platform/media/Mesh.h"

namespace cv {

class ParticleSystem;
struct UIDrawItem;

// What one frame cost, counted in the submission path so a headless run
// reports the same figures a windowed one does.
struct RenderStats {
    int drawCalls = 0;      // mesh batches, particle systems and the UI pass
    int batches = 0;        // distinct mesh and material pairs drawn
    int objectsDrawn = 0;
    int objectsCulled = 0;  // out of view or beyond their layer's distance
    int particles = 0;
    int uiItems = 0;
    double submitMs = 0;    // CPU time spent building and submitting the frame, before the swap
    double frameMs = 0;     // the same with the swap (which waits for the GPU)
};

// One camera's view, as the backend needs it.
struct ViewSetup {
    Mat4 view{1}, projection{1};
    Vec3 position{0};
    Vec3 right{1, 0, 0}, up{0, 1, 0};
    int viewport[4] = {0, 0, 1, 1};  // x, y, w, h in pixels
    Color background;
    bool clear = true;  // the colour too; the depth buffer is always cleared
    float fogScale = 1;
};

// Instances of one mesh with one material: one draw call.
struct DrawBatch {
    const Mesh* mesh = nullptr;
    const Material* material = nullptr;
    const Mat4* worlds = nullptr;
    int count = 0;
    bool shadow = false;  // the flattened dark pass of shadow casters
};

// Where the frames go: the GL window, or nowhere (headless).
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual bool isNull() const { return true; }
    virtual void BeginFrame(int /*width*/, int /*height*/) {}
    virtual void BeginView(const ViewSetup&) {}
    virtual void Draw(const DrawBatch&) {}
    virtual void DrawParticles(const ParticleSystem&, const ViewSetup&) {}
    virtual void DrawUI(const std::vector<UIDrawItem>&) {}
    virtual void EndFrame(bool /*present*/) {}
    // The picture just drawn, RGBA rows from the top.
    virtual bool ReadPixels(std::vector<uint8_t>& /*rgba*/, int& /*w*/, int& /*h*/) { return false; }
};

// Simulates particles with the frame's scaled time, then draws every enabled
// camera in depth order: visible renderers grouped by mesh and material and
// drawn instanced, blob shadows on the higher quality levels, particles,
// then the UI.
class RenderModule : public EngineModule {
public:
    static constexpr int kMaxInstancesPerDraw = 1024;
    explicit RenderModule(std::unique_ptr<RenderBackend> backend = nullptr);
    ~RenderModule() override;

    void Render() override;
    const RenderStats& stats() const { return stats_; }
    RenderBackend& backend() { return *backend_; }
    bool headless() const { return backend_->isNull(); }

    // Draws the current state once more and writes it to a PNG file.
    bool Capture(const std::string& file, std::string* error);
    // One frame of drawing without simulation (benchmarks, captures).
    void DrawFrame(bool present);

private:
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
    void drawCamera(class Camera& cam, int w, int h);
    std::unique_ptr<RenderBackend> backend_;
    RenderStats stats_;
    std::vector<Bucket> buckets_;
    std::unordered_map<BucketKey, size_t, BucketHash> bucketIndex_;
};

}  // namespace cv
