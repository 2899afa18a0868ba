#include "platform/media/RenderModule.h"

#include <algorithm>
#include <chrono>

#include "platform/core/Time.h"
#include "platform/media/Camera.h"
#include "platform/media/Display.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/Texture.h"
#include "platform/media/UIModule.h"

namespace cv {

RenderModule::RenderModule(std::unique_ptr<RenderBackend> backend) : backend_(std::move(backend)) {
    if (!backend_) backend_ = std::make_unique<RenderBackend>();
}
RenderModule::~RenderModule() = default;

void RenderModule::Render() {
    const float dt = Time::deltaTime();
    for (ParticleSystem* p : ParticleSystem::All()) p->Simulate(dt);
    DrawFrame(true);
}

namespace {
struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
        const Mat4 t = glm::transpose(m);
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
        for (auto& p : planes) p /= glm::length(Vec3(p));
    }
    bool sphereVisible(const Vec3& c, float r) const {
        for (auto& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -r) return false;
        return true;
    }
};
}  // namespace

void RenderModule::DrawFrame(bool present) {
    const auto t0 = std::chrono::steady_clock::now();
    stats_ = RenderStats{};
    const int w = Display::width(), h = Display::height();
    backend_->BeginFrame(w, h);
    std::vector<Camera*> cams;
    for (Camera* c : Camera::allCameras())
        if (c->isActiveAndEnabled()) cams.push_back(c);
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    for (Camera* c : cams) drawCamera(*c, w, h);
    if (auto* ui = Engine::Exists() ? Engine::Get().GetModule<UIModule>() : nullptr) {
        stats_.uiItems = static_cast<int>(ui->drawList().size());
        if (!ui->drawList().empty()) {
            backend_->DrawUI(ui->drawList());
            ++stats_.drawCalls;
        }
    }
    stats_.submitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    backend_->EndFrame(present);
    stats_.frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void RenderModule::drawCamera(Camera& cam, int w, int h) {
    ViewSetup v;
    v.viewport[0] = static_cast<int>(cam.rect.x * w);
    v.viewport[1] = static_cast<int>(cam.rect.y * h);
    v.viewport[2] = std::max(1, static_cast<int>(cam.rect.z * w));
    v.viewport[3] = std::max(1, static_cast<int>(cam.rect.w * h));
    const float aspect = static_cast<float>(v.viewport[2]) / v.viewport[3];
    // The quality level's draw distance shortens the far plane too.
    const float n = std::max(cam.nearClipPlane, 0.001f);
    const float f = std::max(cam.farClipPlane * QualitySettings::current().drawDistanceScale, n + 0.01f);
    v.view = cam.viewMatrix();
    v.projection = glm::perspective(glm::radians(math::Clamp(cam.fieldOfView, 1.0f, 179.0f)), aspect, n, f);
    v.position = cam.transform().position();
    v.right = cam.transform().right();
    v.up = cam.transform().up();
    v.background = cam.backgroundColor;
    v.clear = cam.clearFlags == CameraClearFlags::SolidColor;
    v.fogScale = QualitySettings::current().drawDistanceScale;
    backend_->BeginView(v);

    const Frustum frustum(v.projection * v.view);
    for (auto& b : buckets_) b.worlds.clear();
    std::array<float, 32> cull;
    for (int i = 0; i < 32; ++i) cull[static_cast<size_t>(i)] = cam.CullDistanceFor(i);
    for (MeshRenderer* r : MeshRenderer::All()) {
        if (!r->mesh || r->materials.empty()) continue;
        GameObject* go = r->gameObject();
        const int layer = go->layer;
        if (!(cam.cullingMask & (1u << layer))) continue;
        const Mat4& m = r->worldMatrix();
        const Vec3 centre = Vec3(m * Vec4(r->mesh->boundsCenter, 1));
        const float sx = glm::length(Vec3(m[0])), sy = glm::length(Vec3(m[1])), sz = glm::length(Vec3(m[2]));
        const float radius = r->mesh->boundsRadius * std::max({sx, sy, sz});
        const float d = glm::length(centre - v.position) - radius;
        r->lastFrame_ = Time::frameCount() + 1;
        if (d > cull[static_cast<size_t>(layer)] || !frustum.sphereVisible(centre, radius)) {
            ++stats_.objectsCulled;
            continue;
        }
        r->visibleFrame_ = r->lastFrame_;
        ++stats_.objectsDrawn;
        for (auto& mat : r->materials) {
            if (!mat) continue;
            const BucketKey key{r->mesh->id(), mat->id(), r->castShadows};
            auto it = bucketIndex_.find(key);
            size_t idx;
            if (it == bucketIndex_.end()) {
                idx = buckets_.size();
                bucketIndex_.emplace(key, idx);
                buckets_.push_back({r->mesh.get(), mat.get(), r->castShadows, {}});
            } else {
                idx = it->second;
            }
            buckets_[idx].worlds.push_back(m);
        }
    }
    // Opaque first, then the blended materials over them.
    auto submit = [&](bool blended, bool shadow) {
        for (auto& b : buckets_) {
            if (b.worlds.empty()) continue;
            if ((b.material->shader().blend != ShaderInfo::Blend::Opaque) != blended) continue;
            if (shadow && !b.castShadows) continue;
            if (!shadow) ++stats_.batches;
            for (size_t i = 0; i < b.worlds.size(); i += kMaxInstancesPerDraw) {
                DrawBatch batch{b.mesh, b.material, b.worlds.data() + i,
                                static_cast<int>(std::min<size_t>(kMaxInstancesPerDraw, b.worlds.size() - i)), shadow};
                backend_->Draw(batch);
                ++stats_.drawCalls;
            }
        }
    };
    submit(false, false);
    if (QualitySettings::current().shadows) submit(false, true);
    submit(true, false);
    for (ParticleSystem* p : ParticleSystem::All()) {
        if (p->particleCount() == 0 || !p->isActiveAndEnabled()) continue;
        if (!(cam.cullingMask & (1u << p->gameObject()->layer))) continue;
        stats_.particles += p->particleCount();
        backend_->DrawParticles(*p, v);
        ++stats_.drawCalls;
    }
    // Drop buckets that have stayed empty, so the table does not grow without end.
    if (buckets_.size() > 4096) {
        buckets_.clear();
        bucketIndex_.clear();
    }
}

bool RenderModule::Capture(const std::string& file, std::string* error) {
    if (backend_->isNull()) {
        if (error) *error = "screenshots need a window (this run is headless)";
        return false;
    }
    DrawFrame(false);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!backend_->ReadPixels(px, w, h)) {
        if (error) *error = "cannot read the window's picture";
        return false;
    }
    return WritePng(file, w, h, px.data(), error);
}

}  // namespace cv
