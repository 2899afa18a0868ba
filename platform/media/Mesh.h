#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace cv {

// Triangle mesh in the object's own space. Shared between renderers; the
// backend uploads it once and again whenever `version` changes.
class Mesh {
public:
    struct Vertex {
        Vec3 position;
        Vec3 normal;
        Vec2 uv;
    };
    std::string name;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle

    // Procedural shapes, centred on the origin.
    static std::shared_ptr<Mesh> Box(Vec3 size = Vec3(1));
    static std::shared_ptr<Mesh> Cylinder(float radius = 0.5f, float height = 1.0f, int segments = 16);  // along Y
    static std::shared_ptr<Mesh> Plane(Vec2 size = Vec2(10), int cells = 1);  // in XZ, facing up
    // Level geometry: positions and triangle indices; flat normals are made
    // when none are given (and then texture coordinates are dropped too).
    static std::shared_ptr<Mesh> FromTriangles(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices,
                                               const std::vector<Vec3>* normals = nullptr,
                                               const std::vector<Vec2>* uvs = nullptr);

    void RecalculateBounds();
    void MarkChanged() { ++version; RecalculateBounds(); }
    Vec3 boundsCenter{0};
    float boundsRadius = 0;  // bounding sphere around boundsCenter
    Vec3 boundsMin{0}, boundsMax{0};
    uint64_t version = 1;
    uint64_t id() const { return id_; }

    Mesh();

private:
    uint64_t id_;
};

}  // namespace cv
