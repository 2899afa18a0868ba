/*
 * Connects a mesh renderer to the list of enabled renderers and to the current render module, if
 * there is one, as it is switched on and off. It also caches the world matrix until the
 * transform's version changes.
 */
#include "platform/media/MeshRenderer.h"

#include "platform/core/Registry.h"
#include "platform/media/RenderModule.h"

namespace cv {

const std::vector<MeshRenderer*>& MeshRenderer::All() { return Registered<MeshRenderer>::list(); }

void MeshRenderer::OnEnable() {
    registered_.enlist(this);
    if (RenderModule* m = RenderModule::Current()) m->addRenderer(*this);
}

void MeshRenderer::OnDisable() {
    registered_.delist();
    if (RenderModule* m = RenderModule::Current()) m->removeRenderer(*this);
}

void MeshRenderer::OnDestroy() { OnDisable(); }

void MeshRenderer::SetMesh(std::shared_ptr<Mesh> m) {
    mesh = std::move(m);
    if (RenderModule* r = RenderModule::Current()) r->meshChanged(*this);
}

// Zero means not drawn yet, so it must not match a frame counter that is still zero.
bool MeshRenderer::isVisible() const { return visibleFrame_ != 0 && visibleFrame_ == RenderModule::drawnFrame(); }

const Mat4& MeshRenderer::worldMatrix() {
    const uint64_t v = transform().version();
    // Version 0 marks an empty cache, as in a fresh copy, and forces a computation.
    if (v != cache_.version || cache_.version == 0) {
        cache_.world = transform().localToWorldMatrix();
        cache_.version = v;
    }
    return cache_.world;
}

REGISTER_COMPONENT(MeshRenderer, FIELDS(mesh, materials, castShadows, isStatic));

}  // namespace cv
