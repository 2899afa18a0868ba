#include "platform/media/MeshRenderer.h"

#include "platform/core/Registry.h"

namespace cv {

const std::vector<MeshRenderer*>& MeshRenderer::All() { return Registered<MeshRenderer>::list(); }
void MeshRenderer::OnEnable() { registered_.enlist(this); }
void MeshRenderer::OnDisable() { registered_.delist(); }
void MeshRenderer::OnDestroy() { registered_.delist(); }

const Mat4& MeshRenderer::worldMatrix() {
    const uint64_t v = transform().version();
    if (v != cache_.version || cache_.version == 0) {
        cache_.world = transform().localToWorldMatrix();
        cache_.version = v;
    }
    return cache_.world;
}

REGISTER_COMPONENT(MeshRenderer, FIELDS(mesh, materials, castShadows, isStatic));

}  // namespace cv
