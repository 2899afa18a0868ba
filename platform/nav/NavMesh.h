#pragma once
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

class dtNavMesh;

namespace cv {

constexpr int kNavAllAreas = -1;

// A nearest-point or edge query's answer. When nothing is found, hit is
// false and position is +infinity in every component.
struct NavMeshHit {
    bool hit = false;
    Vec3 position{std::numeric_limits<float>::infinity()};
    Vec3 normal{0};
    float distance = std::numeric_limits<float>::infinity();
    int mask = 0;
};

enum class NavMeshPathStatus { PathComplete = 0, PathPartial = 1, PathInvalid = 2 };

// Corner 0 is the start; a partial path ends at the reachable point nearest the target.
struct NavMeshPath {
    NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
    std::vector<Vec3> corners;
    void ClearCorners() {
        corners.clear();
        status = NavMeshPathStatus::PathInvalid;
    }
};

// One navigation mesh: load it (or take one from the builder, which the tools
// link: platform/nav/builder), save it, query it. Failures are logged and
// give a safe answer (no hit, an invalid path, false).
class NavMeshData {
public:
    NavMeshData();
    ~NavMeshData();
    NavMeshData(const NavMeshData&) = delete;
    NavMeshData& operator=(const NavMeshData&) = delete;

    // The file format and its reading: NavMeshFile.h.
    bool Save(const std::string& path) const;
    bool Load(const std::string& path);
    // A file's bytes already in memory; name heads the messages.
    bool LoadBytes(const std::string& bytes, const std::string& name);
    // Takes over a Detour mesh made elsewhere (the builder's) and frees it in
    // time; false, and this left empty, for null or a mesh Detour can't query.
    bool Adopt(dtNavMesh* mesh);
    void Clear();
    bool valid() const;
    // What a metre over each area costs a route (1, the least, by default):
    // routes keep to cheap areas where there is a way over them.
    static constexpr int kAreas = 16;
    void SetAreaCost(int area, float cost);
    float GetAreaCost(int area) const;
    int tileCount() const;
    int polygonCount() const;

    // Nearest mesh point within maxDistance of source.
    bool SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask = kNavAllAreas) const;
    // Nearest boundary edge to source (first placed on the mesh within queryExtents).
    bool FindClosestEdge(const Vec3& source, NavMeshHit& hit, int areaMask = kNavAllAreas) const;
    // Path from source to target, both placed on the mesh within queryExtents.
    // True for a complete or partial path.
    bool CalculatePath(const Vec3& source, const Vec3& target, int areaMask, NavMeshPath& path) const;

    Vec3 queryExtents{2.0f, 4.0f, 2.0f};  // half box for placing points on the mesh
    float edgeSearchRadius = 200.0f;      // FindClosestEdge looks this far

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The navigation mesh of the running level, as game code queries it.
class NavMesh {
public:
    static void SetActive(std::shared_ptr<NavMeshData> data);
    static NavMeshData* active();
    static bool SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask = kNavAllAreas);
    static bool FindClosestEdge(const Vec3& source, NavMeshHit& hit, int areaMask = kNavAllAreas);
    static bool CalculatePath(const Vec3& source, const Vec3& target, int areaMask, NavMeshPath& path);
};

}  // namespace cv
