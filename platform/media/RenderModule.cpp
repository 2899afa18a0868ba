#include "platform/media/RenderModule.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/core/Time.h"
#include "platform/media/Camera.h"
#include "platform/media/Display.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/SkidMarks.h"
#include "platform/media/Light.h"
#include "platform/media/Texture.h"
#include "platform/media/UIModule.h"

namespace cv {

namespace {
RenderModule* g_current = nullptr;
long long g_drawnFrame = 0;

uint64_t cellKey(const Vec3& c) {
    auto axis = [](float v) {
        return static_cast<uint64_t>(static_cast<int64_t>(std::floor(v / RenderModule::kCellSize))) & 0x1FFFFFu;
    };
    return (axis(c.x) << 42) | (axis(c.y) << 21) | axis(c.z);
}
}  // namespace

LightingPlan PlanLighting(const QualitySettings::Level& level, const RenderCaps& caps) {
    LightingPlan p;
    p.shadows = level.shadows;
    if (p.shadows == ShadowPath::Map) {
        // A map smaller than 256 texels a side shows nothing but blocks.
        const int size = std::min(level.shadowMapSize, caps.maxShadowMapSize);
        if (!caps.shadowMaps || size < 256 || level.shadowDistance <= 0) {
            p.shadows = ShadowPath::Blob;
        } else {
            p.shadowMapSize = size;
            p.shadowDistance = level.shadowDistance;
            p.shadowFilterTaps = std::clamp(level.shadowFilterTaps, 1, 3);
        }
    }
    // Sample counts go in powers of two; 1 is no multisampling at all.
    int samples = std::min(level.msaaSamples, std::max(caps.maxSamples, 0));
    while (samples & (samples - 1)) samples &= samples - 1;
    p.msaaSamples = samples >= 2 ? samples : 0;
    return p;
}

ShadowView FitShadowView(const Vec3& cameraPosition, const Vec3& cameraForward, const Vec3& sunDir, float distance,
                         int size) {
    ShadowView s;
    s.sunDir = math::Normalized(sunDir);
    if (glm::dot(s.sunDir, s.sunDir) < 0.5f) s.sunDir = Vec3(0, -1, 0);
    s.size = std::max(size, 1);
    s.radius = std::max(distance, 1.0f);
    // The ground the camera looks at: its shadows matter, the ones behind it
    // hardly show.
    Vec3 ahead(cameraForward.x, 0, cameraForward.z);
    ahead = glm::dot(ahead, ahead) > 1e-6f ? glm::normalize(ahead) : Vec3(0);
    const Vec3 focus = cameraPosition + ahead * (s.radius * 0.6f);
    const Vec3 up = std::fabs(s.sunDir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    // Mirrored in x like the cameras' views, so faces wind the same way.
    s.view = glm::scale(Mat4(1), Vec3(-1, 1, 1)) * glm::lookAt(Vec3(0), s.sunDir, up);
    Vec3 f = Vec3(s.view * Vec4(focus, 1));
    const float texel = s.texel();
    f.x = std::round(f.x / texel) * texel;
    f.y = std::round(f.y / texel) * texel;
    f.z = std::round(f.z / texel) * texel;
    // Deep enough along the sun for the towers behind the focus to cast.
    const float depth = s.radius + 200.0f;
    s.projection = glm::ortho(f.x - s.radius, f.x + s.radius, f.y - s.radius, f.y + s.radius, -f.z - depth, -f.z + depth);
    s.viewProj = s.projection * s.view;
    s.focus = Vec3(glm::inverse(s.view) * Vec4(f, 1));
    return s;
}

struct RenderModule::Frustum {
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
    bool boxVisible(const Vec3& mn, const Vec3& mx) const {
        for (auto& p : planes) {
            // The corner farthest along the plane's normal.
            const Vec3 far(p.x >= 0 ? mx.x : mn.x, p.y >= 0 ? mx.y : mn.y, p.z >= 0 ? mx.z : mn.z);
            if (glm::dot(Vec3(p), far) + p.w < 0) return false;
        }
        return true;
    }
};

RenderModule::RenderModule(std::unique_ptr<RenderBackend> backend) : backend_(std::move(backend)) {
    if (!backend_) backend_ = std::make_unique<RenderBackend>();
    g_current = this;
    // Renderers enabled before the module existed.
    for (MeshRenderer* r : MeshRenderer::All()) addRenderer(*r);
}

RenderModule::~RenderModule() {
    for (Item& it : items_) {
        it.renderer->grid_.index = MeshRenderer::GridSlot::kNone;
        it.renderer->transform().Unwatch();
    }
    if (g_current == this) g_current = nullptr;
}

RenderModule* RenderModule::Current() { return g_current; }
long long RenderModule::drawnFrame() { return g_drawnFrame; }

void RenderModule::Render() {
    const float dt = Time::deltaTime();
    for (ParticleSystem* p : ParticleSystem::All()) p->Simulate(dt);
    DrawFrame(true);
}

// ------------------------------------------------------------------ the grid

void RenderModule::addRenderer(MeshRenderer& r) {
    if (r.grid_.index != MeshRenderer::GridSlot::kNone) return;
    const auto index = static_cast<uint32_t>(items_.size());
    r.grid_.index = index;
    items_.push_back(Item{});
    items_.back().renderer = &r;
    items_.back().cell = kUnplaced;
    r.transform().Watch();
    refresh(index);
}

void RenderModule::removeRenderer(MeshRenderer& r) {
    const uint32_t index = r.grid_.index;
    if (index == MeshRenderer::GridSlot::kNone || index >= items_.size() || items_[index].renderer != &r) return;
    unplace(index);
    r.transform().Unwatch();
    r.grid_.index = MeshRenderer::GridSlot::kNone;
    const auto last = static_cast<uint32_t>(items_.size() - 1);
    if (index != last) {
        // The last item takes the freed place; its cell list follows it.
        unplace(last);
        items_[index] = items_[last];
        items_[index].renderer->grid_.index = index;
        place(index);
    }
    items_.pop_back();
}

void RenderModule::meshChanged(MeshRenderer& r) {
    if (r.grid_.index < items_.size() && items_[r.grid_.index].renderer == &r) refresh(r.grid_.index);
}

void RenderModule::unplace(uint32_t index) {
    Item& it = items_[index];
    if (it.cell == kUnplaced) return;
    std::vector<uint32_t>& list = it.cell == kLarge ? large_ : cells_[it.cell].items;
    if (it.slot < list.size() && list[it.slot] == index) {
        const uint32_t moved = list.back();
        list[it.slot] = moved;
        items_[moved].slot = it.slot;
        list.pop_back();
        if (it.cell != kLarge) {
            auto& spheres = cells_[it.cell].spheres;
            spheres[it.slot] = spheres.back();
            spheres.pop_back();
        }
    }
    if (it.cell != kLarge && list.empty()) cells_[it.cell].min = cells_[it.cell].max = Vec3(0);
    it.cell = kUnplaced;
}

void RenderModule::place(uint32_t index) {
    Item& it = items_[index];
    const bool finite = std::isfinite(it.centre.x) && std::isfinite(it.centre.y) && std::isfinite(it.centre.z) &&
                        std::isfinite(it.radius);
    if (!finite || it.radius > kCellSize) {
        it.cell = kLarge;
        it.slot = static_cast<uint32_t>(large_.size());
        large_.push_back(index);
        return;
    }
    auto [found, isNew] = cellIndex_.try_emplace(cellKey(it.centre), static_cast<uint32_t>(cells_.size()));
    if (isNew) cells_.emplace_back();
    Cell& cell = cells_[found->second];
    const Vec3 lo = it.centre - Vec3(it.radius), hi = it.centre + Vec3(it.radius);
    if (cell.items.empty()) {
        cell.min = lo;
        cell.max = hi;
    } else {
        cell.min = glm::min(cell.min, lo);
        cell.max = glm::max(cell.max, hi);
    }
    it.cell = found->second;
    it.slot = static_cast<uint32_t>(cell.items.size());
    cell.items.push_back(index);
    cell.spheres.emplace_back(it.centre, it.radius);
}

// New bounds in the same cell: the cell only grows round them.
void RenderModule::setBounds(Item& it, const Vec3& centre, float radius) {
    it.centre = centre;
    it.radius = radius;
    if (it.cell == kLarge || it.cell == kUnplaced) return;
    Cell& cell = cells_[it.cell];
    cell.min = glm::min(cell.min, centre - Vec3(radius));
    cell.max = glm::max(cell.max, centre + Vec3(radius));
    cell.spheres[it.slot] = Vec4(centre, radius);
}

// New bounds from the renderer's transform and mesh, and a new cell when
// they left the old one.
void RenderModule::refresh(uint32_t index) { refresh(index, items_[index].renderer->worldMatrix()); }

void RenderModule::refresh(uint32_t index, const Mat4& m) {
    Item& it = items_[index];
    MeshRenderer& r = *it.renderer;
    const Mesh* mesh = r.mesh.get();
    Vec3 centre = Vec3(m[3]);
    float radius = 0;
    if (mesh) {
        centre = Vec3(m * Vec4(mesh->boundsCenter, 1));
        const float s2 = std::max({glm::dot(Vec3(m[0]), Vec3(m[0])), glm::dot(Vec3(m[1]), Vec3(m[1])),
                                   glm::dot(Vec3(m[2]), Vec3(m[2]))});
        radius = mesh->boundsRadius * std::sqrt(s2);
        it.meshCentre = mesh->boundsCenter;
        it.meshRadius = mesh->boundsRadius;
    }
    it.mesh = mesh;
    if (it.cell != kUnplaced && it.cell != kLarge && radius <= kCellSize && std::isfinite(centre.x + centre.y + centre.z) &&
        cellKey(centre) == cellKey(it.centre)) {
        setBounds(it, centre, radius);
        return;
    }
    unplace(index);
    it.centre = centre;
    it.radius = radius;
    place(index);
}

void RenderModule::movedSubtree(Transform& t, const Mat4& world, uint64_t versionAbove) {
    const auto& children = t.children();
    // The walk is bound by memory, not sums: ask for the children early.
    for (Transform* ch : children) {
        __builtin_prefetch(ch);
        __builtin_prefetch(reinterpret_cast<const char*>(ch) + 64);
    }
    const uint64_t version = versionAbove + t.localVersion();
    if (t.watched())
        for (auto& c : t.gameObject()->components())
            if (c->kindTag() == MeshRenderer::kKindTag) {
                auto* r = static_cast<MeshRenderer*>(c.get());
                const uint32_t index = r->grid_.index;
                if (index >= items_.size() || items_[index].stamp == frame_) continue;
                items_[index].stamp = frame_;
                ++stats_.renderersMoved;
                // The matrix made on the way down saves every renderer its own walk up.
                r->cache_.world = world;
                r->cache_.version = version;
                refresh(index, world);
            }
    for (Transform* ch : children)
        if (ch->watchedBelow()) {
            // Translation, rotation and scale put straight into the columns:
            // the same matrix as the transform's own, without two products.
            Mat4 local = glm::mat4_cast(ch->localRotation());
            const Vec3& sc = ch->localScale();
            local[0] *= sc.x;
            local[1] *= sc.y;
            local[2] *= sc.z;
            local[3] = Vec4(ch->localPosition(), 1);
            movedSubtree(*ch, world * local, version);
        }
}

void RenderModule::takeMoves() {
    const auto& moved = Transform::Moved();
    stats_.movedTransforms = static_cast<int>(moved.size());
    for (size_t i = 0; i < moved.size(); ++i)
        if (Transform* t = moved[i]; t && t->watchedBelow())
            movedSubtree(*t, t->localToWorldMatrix(), t->parent() ? t->parent()->version() : 0);
    Transform::ClearMoved();
    // A mesh swapped by writing the field tells nobody: a slice a frame.
    const size_t n = items_.size();
    const size_t slice = std::min(n, n / kSweepFrames + 1);
    constexpr size_t kAhead = 8;  // renderers asked for before they are read
    for (size_t k = 0; k < slice; ++k) {
        if (k + kAhead < slice) __builtin_prefetch(&items_[(sweep_ + kAhead) % n].renderer->mesh);
        const auto index = static_cast<uint32_t>(sweep_++ % n);
        const Item& it = items_[index];
        const Mesh* m = it.renderer->mesh.get();
        if (m != it.mesh || (m && (m->boundsRadius != it.meshRadius || m->boundsCenter != it.meshCentre))) refresh(index);
    }
}

// ------------------------------------------------------------------ drawing

void RenderModule::DrawFrame(bool present) {
    const auto t0 = std::chrono::steady_clock::now();
    stats_ = RenderStats{};
    ++frame_;
    g_drawnFrame = frame_;
    takeMoves();
    const int w = Display::width(), h = Display::height();
    const LightingPlan plan = PlanLighting(QualitySettings::current(), backend_->caps());
    stats_.msaaSamples = plan.msaaSamples;
    backend_->BeginFrame(w, h, plan.msaaSamples);
    std::vector<Camera*> cams;
    for (Camera* c : Camera::allCameras())
        if (c->isActiveAndEnabled()) cams.push_back(c);
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // One map a frame, round the main camera: the player's surroundings.
    ShadowView shadow;
    bool haveMap = false;
    stats_.shadowPath = plan.shadows;
    if (plan.shadows == ShadowPath::Map) {
        Camera* main = Camera::main();
        haveMap = main && drawShadowMap(*main, plan, shadow);
        // Nothing round the camera casts: no map to read, and no blobs either.
        if (!haveMap && stats_.shadowPath == ShadowPath::Map && stats_.shadowCasters == 0) stats_.shadowPath = ShadowPath::None;
    }
    for (Camera* c : cams) drawCamera(*c, w, h, haveMap ? &shadow : nullptr);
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

// The casters inside the sun's box, by mesh alone (depth has no colour), into
// the map. False, with the frame's path set to blobs, when the backend
// cannot draw it; false without a change when nothing casts.
bool RenderModule::drawShadowMap(Camera& cam, const LightingPlan& plan, ShadowView& out) {
    Vec3 sunDir = math::Normalized(Vec3(-0.4f, -1.0f, 0.3f));
    if (Light* sun = Light::sun()) sunDir = sun->transform().forward();
    // A sun at or under the horizon casts nothing worth a map.
    if (sunDir.y > -0.05f) return false;
    out = FitShadowView(cam.transform().position(), cam.transform().forward(), sunDir, plan.shadowDistance,
                        plan.shadowMapSize);
    out.filterTaps = plan.shadowFilterTaps;
    const Frustum box(out.viewProj);
    for (auto& b : shadowBuckets_) b.worlds.clear();
    const uint32_t mask = cam.cullingMask;
    auto consider = [&](uint32_t index) {
        Item& it = items_[index];
        if (!box.sphereVisible(it.centre, it.radius)) return;
        MeshRenderer& r = *it.renderer;
        if (!r.castShadows || !r.mesh || r.materials.empty() || !r.materials[0]) return;
        // Lamps, glows, glass and water give light or let it through.
        const ShaderInfo& sh = r.materials[0]->shader();
        if (!sh.lit || sh.blend != ShaderInfo::Blend::Opaque) return;
        if (!(mask & (1u << (r.gameObject()->layer & 31)))) return;
        auto [found, isNew] = shadowIndex_.try_emplace(r.mesh->id(), shadowBuckets_.size());
        if (isNew) shadowBuckets_.push_back({r.mesh.get(), {}});
        shadowBuckets_[found->second].worlds.push_back(r.worldMatrix());
        ++stats_.shadowCasters;
    };
    if (useGrid) {
        for (Cell& cell : cells_)
            if (!cell.items.empty() && box.boxVisible(cell.min, cell.max))
                for (uint32_t index : cell.items) consider(index);
        for (uint32_t index : large_) consider(index);
    } else {
        for (uint32_t i = 0; i < items_.size(); ++i) consider(i);
    }
    if (stats_.shadowCasters == 0) return false;
    if (!backend_->BeginShadowMap(out)) {
        stats_.shadowPath = ShadowPath::Blob;
        return false;
    }
    for (auto& b : shadowBuckets_) {
        for (size_t i = 0; i < b.worlds.size(); i += kMaxInstancesPerDraw) {
            DrawBatch batch;
            batch.mesh = b.mesh;
            batch.worlds = b.worlds.data() + i;
            batch.count = static_cast<int>(std::min<size_t>(kMaxInstancesPerDraw, b.worlds.size() - i));
            batch.pass = DrawBatch::Pass::Depth;
            backend_->Draw(batch);
            ++stats_.drawCalls;
            ++stats_.shadowDrawCalls;
        }
    }
    backend_->EndShadowMap();
    if (shadowBuckets_.size() > 4096) {
        shadowBuckets_.clear();
        shadowIndex_.clear();
    }
    return true;
}

// Its matrix into the bucket of each of its materials; the buckets found
// last time are used again while the mesh, materials and table are the same.
void RenderModule::bucketItem(Item& it, const Mat4& m) {
    MeshRenderer& r = *it.renderer;
    const uint64_t meshId = r.mesh->id();
    const size_t n = r.materials.size();
    bool cached = it.bucketGen == bucketGen_ && it.bucketCount == n && it.bucketMesh == meshId &&
                  it.bucketShadows == r.castShadows;
    for (size_t i = 0; cached && i < n; ++i) cached = r.materials[i] && r.materials[i]->id() == it.bucketMaterial[i];
    if (cached) {
        for (size_t i = 0; i < n; ++i) buckets_[it.bucket[i]].worlds.push_back(m);
        return;
    }
    it.bucketGen = n <= it.bucket.size() ? bucketGen_ : 0;
    it.bucketCount = static_cast<uint32_t>(n);
    it.bucketMesh = meshId;
    it.bucketShadows = r.castShadows;
    for (size_t i = 0; i < n; ++i) {
        const auto& mat = r.materials[i];
        if (!mat) {
            it.bucketGen = 0;  // a hole in the list: looked up afresh each time
            continue;
        }
        const BucketKey key{meshId, mat->id(), r.castShadows};
        auto [found, isNew] = bucketIndex_.try_emplace(key, buckets_.size());
        if (isNew) buckets_.push_back({r.mesh.get(), mat.get(), r.castShadows, {}});
        buckets_[found->second].worlds.push_back(m);
        if (i < it.bucket.size()) {
            it.bucket[i] = static_cast<uint32_t>(found->second);
            it.bucketMaterial[i] = mat->id();
        }
    }
}

void RenderModule::cullItem(uint32_t index, const Frustum& frustum, const std::array<float, 32>& cull, float reach,
                            uint32_t mask, const Vec3& eye) {
    Item& it = items_[index];
    // Past every layer's distance or out of view on the bounds it has:
    // nothing of the renderer itself is read.
    const float d = glm::length(it.centre - eye) - it.radius;
    if (d > reach || !frustum.sphereVisible(it.centre, it.radius)) {
        ++stats_.objectsCulled;
        return;
    }
    MeshRenderer& r = *it.renderer;
    if (!r.mesh || r.materials.empty()) return;
    const int layer = r.gameObject()->layer & 31;
    if (!(mask & (1u << layer))) return;
    // A mesh swapped or reshaped in place since the bounds were made: new
    // bounds now (a cull on the old ones waits for the sweep), the cell when
    // the transform next moves.
    // Every watched transform that changed was taken off the moved list at
    // the start of the frame, which made its renderers' matrices afresh.
    const Mat4& m = r.cache_.world;
    if (r.mesh.get() != it.mesh || r.mesh->boundsRadius != it.meshRadius || r.mesh->boundsCenter != it.meshCentre) {
        const Vec3 centre = Vec3(m * Vec4(r.mesh->boundsCenter, 1));
        const float radius = r.mesh->boundsRadius *
                             std::max({glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))});
        it.mesh = r.mesh.get();
        it.meshCentre = r.mesh->boundsCenter;
        it.meshRadius = r.mesh->boundsRadius;
        setBounds(it, centre, radius);
    }
    if (glm::length(it.centre - eye) - it.radius > cull[static_cast<size_t>(layer)] ||
        !frustum.sphereVisible(it.centre, it.radius)) {
        ++stats_.objectsCulled;
        return;
    }
    r.visibleFrame_ = frame_;
    ++stats_.objectsDrawn;
    bucketItem(it, m);
}

void RenderModule::drawCamera(Camera& cam, int w, int h, const ShadowView* shadow) {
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
    v.clear = cam.clearFlags != CameraClearFlags::Depth;
    v.sky = cam.clearFlags == CameraClearFlags::Skybox;
    v.fogScale = QualitySettings::current().drawDistanceScale;
    v.time = Time::time();
    v.shadow = shadow;
    backend_->BeginView(v);
    if (v.sky) ++stats_.drawCalls;

    const Frustum frustum(v.projection * v.view);
    for (auto& b : buckets_) b.worlds.clear();
    std::array<float, 32> cull;
    float reach = 0;
    for (int i = 0; i < 32; ++i) {
        cull[static_cast<size_t>(i)] = cam.CullDistanceFor(i);
        if (cam.cullingMask & (1u << i)) reach = std::max(reach, cull[static_cast<size_t>(i)]);
    }
    const uint32_t mask = cam.cullingMask;
    if (useGrid) {
        for (Cell& cell : cells_) {
            if (cell.items.empty()) continue;
            // The cell's box nearer than the farthest layer's distance and
            // inside the frustum, or nothing in it shows.
            const Vec3 nearest = glm::clamp(v.position, cell.min, cell.max);
            if (glm::length(nearest - v.position) > reach || !frustum.boxVisible(cell.min, cell.max)) {
                stats_.objectsCulled += static_cast<int>(cell.items.size());
                continue;
            }
            // The spheres first, side by side; only a renderer that may show is read.
            const size_t count = cell.items.size();
            for (size_t i = 0; i < count; ++i) {
                const Vec4& sp = cell.spheres[i];
                const Vec3 c(sp);
                if (glm::length(c - v.position) - sp.w > reach || !frustum.sphereVisible(c, sp.w)) {
                    ++stats_.objectsCulled;
                    continue;
                }
                cullItem(cell.items[i], frustum, cull, reach, mask, v.position);
            }
        }
        for (size_t i = 0; i < large_.size(); ++i) cullItem(large_[i], frustum, cull, reach, mask, v.position);
    } else {
        for (uint32_t i = 0; i < items_.size(); ++i) cullItem(i, frustum, cull, reach, mask, v.position);
    }
    // Opaque first, then the blended materials over them.
    auto submit = [&](bool blended, bool blob) {
        for (auto& b : buckets_) {
            if (b.worlds.empty()) continue;
            if ((b.material->shader().blend != ShaderInfo::Blend::Opaque) != blended) continue;
            if (blob && !b.castShadows) continue;
            if (!blob) ++stats_.batches;
            for (size_t i = 0; i < b.worlds.size(); i += kMaxInstancesPerDraw) {
                DrawBatch batch{b.mesh, b.material, b.worlds.data() + i,
                                static_cast<int>(std::min<size_t>(kMaxInstancesPerDraw, b.worlds.size() - i)),
                                blob ? DrawBatch::Pass::Blob : DrawBatch::Pass::Colour};
                backend_->Draw(batch);
                ++stats_.drawCalls;
                if (blob) ++stats_.shadowDrawCalls;
            }
        }
    };
    submit(false, false);
    if (stats_.shadowPath == ShadowPath::Blob) submit(false, true);
    // Tyre marks lie on the road under whatever is blended over it.
    for (SkidMarks* m : SkidMarks::All()) {
        if (!m->isActiveAndEnabled() || !m->AnyVisible(v.time)) continue;
        if (!(cam.cullingMask & (1u << (m->gameObject()->layer & 31)))) continue;
        stats_.skidQuads = m->VisibleCount(v.time);
        backend_->DrawSkidMarks(*m, v);
        ++stats_.drawCalls;
    }
    submit(true, false);
    // Every system of one blend mode in one draw.
    for (const auto blend : {ShaderInfo::Blend::Alpha, ShaderInfo::Blend::Additive}) {
        particleGroup_.clear();
        for (ParticleSystem* p : ParticleSystem::All()) {
            if (p->particleCount() == 0 || !p->isActiveAndEnabled()) continue;
            if (!(cam.cullingMask & (1u << (p->gameObject()->layer & 31)))) continue;
            const ShaderInfo::Blend b = p->material ? p->material->shader().blend : ShaderInfo::Blend::Alpha;
            if ((b == ShaderInfo::Blend::Additive) != (blend == ShaderInfo::Blend::Additive)) continue;
            stats_.particles += p->particleCount();
            particleGroup_.push_back(p);
        }
        if (particleGroup_.empty()) continue;
        backend_->DrawParticles(particleGroup_, v);
        ++stats_.drawCalls;
    }
    // Drop buckets that have stayed empty, so the table does not grow without end.
    if (buckets_.size() > 4096) {
        buckets_.clear();
        bucketIndex_.clear();
        ++bucketGen_;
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
