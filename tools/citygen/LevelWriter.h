#pragma once
#include <nlohmann/json.hpp>

#include "platform/nav/builder/NavMeshBuilder.h"
#include "tools/citygen/CityPlan.h"

namespace citygen {

// The driving scene's level file for a plan.
nlohmann::json WriteDrivingLevel(const CityPlan& plan);

// The walkable triangle soup (roads, ground, piers) the navigation mesh is
// built from: positions as x, y, z triples and three indices per triangle.
// How the city's navigation mesh is built: car-sized agents on flat streets.
cv::NavMeshBuildSettings NavSettings();

void WalkableGeometry(const CityPlan& plan, std::vector<float>& verts, std::vector<int>& tris);

}  // namespace citygen
