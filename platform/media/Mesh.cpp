/*
 * Builds triangle meshes, from shape parameters or from given lists, and measures their bounds.
 * Each builder fills the vertex and index lists and ends with RecalculateBounds, so a new mesh has
 * bounds that match its vertices. Code that edits the vertices later must call MarkChanged, which
 * raises the version and measures again. The procedural shapes wind their triangles
 * counter-clockwise seen from the side the normals point to.
 */
#include "platform/media/Mesh.h"

#include <atomic>

namespace cv {

namespace {
// Atomic, so meshes created on several threads still get different ids.
std::atomic<uint64_t> nextMeshId{1};
}

Mesh::Mesh() : id_(nextMeshId++) {}

void Mesh::RecalculateBounds() {
    // The code below starts from vertices[0], so an empty mesh gets zero bounds here.
    if (vertices.empty()) {
        boundsMin = boundsMax = boundsCenter = Vec3(0);
        boundsRadius = 0;
        return;
    }
    boundsMin = boundsMax = vertices[0].position;
    for (auto& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
    boundsCenter = (boundsMin + boundsMax) * 0.5f;
    // The radius reaches the farthest vertex, which can be less than half the box diagonal. Points
    // at 1 and -1 on X and on Y give radius 1, not 1.41. Squares are compared so that one root is
    // enough.
    float r2 = 0;
    for (auto& v : vertices) r2 = std::max(r2, glm::dot(v.position - boundsCenter, v.position - boundsCenter));
    boundsRadius = std::sqrt(r2);
}

std::shared_ptr<Mesh> Mesh::Box(Vec3 size) {
    auto m = std::make_shared<Mesh>();
    m->name = "Box";
    const Vec3 h = size * 0.5f;
    // Six faces, four vertices each, so every face gets its own normal.
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // u must not be parallel to n, or the cross product would be zero and the face would
        // collapse. Faces along Y therefore use X.
        const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        // For n = +X, u is +Y and v is +Z.
        const Vec3 v = glm::cross(n, u);
        const uint32_t base = static_cast<uint32_t>(m->vertices.size());
        const Vec2 c[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const Vec2& k : c) {
            // A corner of the cube from -1 to 1, scaled by the half size. For size (2, 4, 6), n =
            // +X and k = (-1, -1) this gives (1, -2, -3), with uv (0, 0).
            Vec3 p = (n + u * k.x + v * k.y) * h;
            m->vertices.push_back({p, n, (k + 1.0f) * 0.5f});
        }
        // Counter-clockwise seen from outside.
        const bool flip = glm::dot(glm::cross(u, v), n) < 0;
        if (!flip) m->indices.insert(m->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        else m->indices.insert(m->indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    m->RecalculateBounds();
    return m;
}

std::shared_ptr<Mesh> Mesh::Cylinder(float radius, float height, int segments) {
    auto m = std::make_shared<Mesh>();
    m->name = "Cylinder";
    // Fewer than three sides enclose no volume, and zero would divide by zero below.
    segments = std::max(segments, 3);
    const float hh = height * 0.5f;
    // The first column is repeated at the end so that u can run from 0 to 1 without jumping back;
    // 16 segments make 17 columns.
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * math::kPi * i / segments;
        const Vec3 n(std::sin(a), 0, std::cos(a));
        const float u = static_cast<float>(i) / segments;
        m->vertices.push_back({n * radius + Vec3(0, -hh, 0), n, {u, 0}});
        m->vertices.push_back({n * radius + Vec3(0, hh, 0), n, {u, 1}});
    }
    for (int i = 0; i < segments; ++i) {
        // Columns are bottom and top pairs, so even indices are at the bottom.
        const uint32_t b = 2 * i;
        m->indices.insert(m->indices.end(), {b, b + 2, b + 1, b + 1, b + 2, b + 3});
    }
    for (int cap = 0; cap < 2; ++cap) {
        const float y = cap ? hh : -hh;
        const Vec3 n(0, cap ? 1.0f : -1.0f, 0);
        // Caps have their own rim vertices because their normals point along Y, while the side's
        // point outwards.
        const uint32_t centre = static_cast<uint32_t>(m->vertices.size());
        m->vertices.push_back({Vec3(0, y, 0), n, {0.5f, 0.5f}});
        for (int i = 0; i <= segments; ++i) {
            const float a = 2 * math::kPi * i / segments;
            m->vertices.push_back({Vec3(std::sin(a) * radius, y, std::cos(a) * radius), n,
                                   {0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)}});
        }
        for (int i = 0; i < segments; ++i) {
            const uint32_t a = centre + 1 + i, b = a + 1;
            // The bottom cap swaps the rim vertices so that it faces down.
            if (cap) m->indices.insert(m->indices.end(), {centre, a, b});
            else m->indices.insert(m->indices.end(), {centre, b, a});
        }
    }
    m->RecalculateBounds();
    return m;
}

std::shared_ptr<Mesh> Mesh::Plane(Vec2 size, int cells) {
    auto m = std::make_shared<Mesh>();
    m->name = "Plane";
    cells = std::max(cells, 1);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            const float u = static_cast<float>(x) / cells, v = static_cast<float>(z) / cells;
            m->vertices.push_back({Vec3((u - 0.5f) * size.x, 0, (v - 0.5f) * size.y), Vec3(0, 1, 0), {u, v}});
        }
    // Vertices per row, one more than cells. With 2 cells the last cell has a = 4 and triangles 4,
    // 7, 5 and 5, 7, 8.
    const uint32_t row = cells + 1;
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            const uint32_t a = z * row + x;
            m->indices.insert(m->indices.end(), {a, a + row, a + 1, a + 1, a + row, a + row + 1});
        }
    m->RecalculateBounds();
    return m;
}

std::shared_ptr<Mesh> Mesh::FromTriangles(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices,
                                          const std::vector<Vec3>* normals, const std::vector<Vec2>* uvs) {
    auto m = std::make_shared<Mesh>();
    m->name = "Triangles";
    // Normals of the wrong count are ignored and the flat path is taken; uvs of the wrong count
    // become zero.
    if (normals && normals->size() == positions.size()) {
        const bool withUv = uvs && uvs->size() == positions.size();
        for (size_t i = 0; i < positions.size(); ++i)
            m->vertices.push_back({positions[i], (*normals)[i], withUv ? (*uvs)[i] : Vec2(0)});
        // Copied without a range check, so the caller must ensure each index is below
        // positions.size().
        m->indices = indices;
    } else {
        // Flat shading: each triangle gets its own three vertices.
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            // A triangle with an index out of range is left out, and the rest are kept.
            if (indices[i] >= positions.size() || indices[i + 1] >= positions.size() || indices[i + 2] >= positions.size())
                continue;
            const Vec3 a = positions[indices[i]], b = positions[indices[i + 1]], c = positions[indices[i + 2]];
            // The order of the corners decides which way the normal points.
            const Vec3 n = math::Normalized(glm::cross(b - a, c - a));
            const uint32_t base = static_cast<uint32_t>(m->vertices.size());
            m->vertices.push_back({a, n, Vec2(0)});
            m->vertices.push_back({b, n, Vec2(0)});
            m->vertices.push_back({c, n, Vec2(0)});
            m->indices.insert(m->indices.end(), {base, base + 1, base + 2});
        }
    }
    m->RecalculateBounds();
    return m;
}

}  // namespace cv
