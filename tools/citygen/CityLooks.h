#pragma once
// What the city looks like beyond its streets' surfaces: paint on the
// roads (lane lines, edge lines, stop lines and crossings), pavements with
// their kerbs, roofs on the buildings, trees along the pavements and in the
// parks, and the traffic's car shapes. Static geometry is merged into a few
// meshes per tile of the city, so it costs a handful of draw calls however
// much of it there is; trees share two meshes and are drawn instanced.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/citygen/CityPlan.h"
#include "tools/levelgen/MeshBuild.h"

namespace citygen {

struct CityLooks {
    std::vector<levelgen::MeshFile> meshes;  // the generator writes these under the data folder
    nlohmann::json assets = nlohmann::json::array();   // materials and meshes the objects below name
    nlohmann::json objects = nlohmann::json::array();  // tiles, trees
};
CityLooks BuildCityLooks(const CityPlan& plan);

// The traffic's shapes, by look: mesh asset ids of the body and the glass
// (in BuildCityLooks' meshes), and the shared wheel meshes.
std::string TrafficBodyMesh(int look);
std::string TrafficGlassMesh(int look);
inline constexpr const char* kTrafficTyreMesh = "mesh/trafficTyre";
// The top of a traffic look's body over a point of its length.
double TrafficDeckHeight(int look, double z);

// The buildings' looks: their walls are drawn with "mat/building<look>",
// which the level declares with the facade picture.
inline constexpr int kBuildingLooks = 4;

// Pavement height over the road, and how far it runs from the road's edge.
inline constexpr float kPavementHeight = 0.09f;
inline constexpr float kPavementWidth = 3.5f;

// The facade picture of the buildings: RGBA rows from the top, a tile of
// windows that repeats over every wall (four bays by four floors).
std::vector<uint8_t> FacadePixels(int& width, int& height);

}  // namespace citygen
