#pragma once
// Builds navigation meshes from walkable geometry with Recast. Only the tools
// (the city generator) and their tests link it; the game loads the saved mesh.
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/nav/NavMesh.h"

namespace cv {

// How Recast turns walkable geometry into a navigation mesh.
struct NavMeshBuildSettings {
    float agentRadius = 0.5f;   // m kept clear of walls and edges
    float agentHeight = 2.0f;   // m of headroom
    float agentClimb = 0.4f;    // highest step, m
    float agentSlope = 45.0f;   // steepest walkable slope, degrees
    float cellSize = 0.3f;      // voxel size across, m
    float cellHeight = 0.2f;    // voxel size up, m
    float tileSize = 64.0f;     // m per tile side
    float minRegionArea = 8.0f;     // m²; smaller islands are dropped
    float mergeRegionArea = 20.0f;  // m²
    float maxEdgeLength = 12.0f;    // m
    float maxSimplificationError = 1.3f;  // m
    float detailSampleDistance = 6.0f;    // m, 0 = no height detail
    float detailSampleMaxError = 1.0f;    // m
};

// Builds `out` from a triangle soup (front faces up: cross(b - a, c - a)
// points up). False, the reason logged and `out` left empty, when the input
// is unusable or nothing is walkable for the agent.
// triangleAreas gives each triangle its area (0 to 15; missing entries are
// area 0): the mesh keeps them apart, and queries may cost them differently
// (NavMeshData::SetAreaCost) or leave some out by their area mask.
bool BuildNavMesh(const std::vector<Vec3>& vertices, const std::vector<int>& triangles,
                  const std::vector<int>& triangleAreas, const NavMeshBuildSettings& s, NavMeshData& out);
inline bool BuildNavMesh(const std::vector<Vec3>& vertices, const std::vector<int>& triangles, const NavMeshBuildSettings& s,
                         NavMeshData& out) {
    return BuildNavMesh(vertices, triangles, {}, s, out);
}
inline bool BuildNavMesh(const std::vector<Vec3>& vertices, const std::vector<int>& triangles, NavMeshData& out) {
    return BuildNavMesh(vertices, triangles, {}, NavMeshBuildSettings{}, out);
}

}  // namespace cv
