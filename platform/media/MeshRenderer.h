#pragma once
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/media/Material.h"
#include "platform/media/Mesh.h"
#include "platform/media/Registered.h"

namespace cv {

// Draws a mesh with a list of shared materials (one per submesh; this
// renderer's meshes have one submesh, so extra entries draw the mesh again on
// top, the way a second material pass would). Replacing the list is how a
// car gets its burnt look and back.
class MeshRenderer : public Component {
public:
    std::shared_ptr<Mesh> mesh;
    std::vector<std::shared_ptr<Material>> materials;
    bool castShadows = true;
    // Static objects never move after the scene is built; their matrices are
    // computed once and re-checked only when the transform changes.
    bool isStatic = false;

    // Replacing the mesh through here moves the renderer in the render grid
    // at once; a plain write to `mesh` is found within a few frames.
    void SetMesh(std::shared_ptr<Mesh> m);
    std::shared_ptr<Material> sharedMaterial() const { return materials.empty() ? nullptr : materials[0]; }
    void SetMaterial(std::shared_ptr<Material> m) { materials.assign(1, std::move(m)); }
    void SetMaterials(std::vector<std::shared_ptr<Material>> list) { materials = std::move(list); }
    // Drawn by a camera in the last frame drawn.
    bool isVisible() const;

    // Every enabled renderer in active objects, for the render pass.
    static const std::vector<MeshRenderer*>& All();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Cached world matrix (used by the render pass).
    const Mat4& worldMatrix();

    // The kind tag the render pass finds renderers among an object's
    // components by (widget kinds are small numbers).
    static constexpr uint8_t kKindTag = 0x40;
    MeshRenderer() { kindTag_ = kKindTag; }

private:
    friend class RenderModule;
    friend class Registered<MeshRenderer>;
    Registered<MeshRenderer> registered_;
    struct GridSlot {  // where the render module keeps this renderer; not copied
        static constexpr uint32_t kNone = ~0u;
        uint32_t index = kNone;
        GridSlot() = default;
        GridSlot(const GridSlot&) {}
        GridSlot& operator=(const GridSlot&) { return *this; }
    } grid_;
    struct MatrixCache {  // not copied: a copy sits elsewhere
        uint64_t version = 0;
        Mat4 world{1};
        MatrixCache() = default;
        MatrixCache(const MatrixCache&) {}
        MatrixCache& operator=(const MatrixCache&) { version = 0; return *this; }
    } cache_;
    long long visibleFrame_ = 0;
};

}  // namespace cv
