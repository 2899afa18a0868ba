#pragma once
// The player's six vehicles as the garage shows them and the city drives
// them: names, prices, power figures and looks, in one table. The index in
// the table is the vehicle index of the saved keys and of both scenes.
#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/levelgen/MeshBuild.h"

namespace garagegen {

struct VehicleLook {
    const char* name;
    int price;
    float speed, braking, nitro;  // power figures (the menu shows them / 100)
    float body[3];                // body colour
    float accent[3];              // stripe / spoiler colour
    float width, height, length;  // lower body
    float cabinHeight, cabinLength, cabinZ;
    float wheelRadius, wheelWidth;
    float wheelBase;              // front to rear axle
    float rideHeight;             // ground to the bottom of the body
    bool spoiler;
};

inline constexpr std::array<VehicleLook, 6> kVehicles = {{
    {"Urban Hatch", 0, 80, 1000, 10, {0.95f, 0.72f, 0.12f}, {0.12f, 0.12f, 0.14f}, 1.75f, 0.70f, 3.80f, 0.62f, 2.00f, -0.25f, 0.33f, 0.24f, 2.40f, 0.22f, false},
    {"Street Coupe", 5000, 110, 1300, 30, {0.78f, 0.08f, 0.10f}, {0.95f, 0.95f, 0.95f}, 1.85f, 0.62f, 4.30f, 0.52f, 1.90f, -0.30f, 0.34f, 0.26f, 2.65f, 0.20f, false},
    {"Desert Runner", 12000, 100, 1500, 40, {0.45f, 0.50f, 0.28f}, {0.20f, 0.16f, 0.10f}, 2.00f, 0.90f, 4.50f, 0.75f, 2.40f, -0.35f, 0.44f, 0.32f, 2.80f, 0.42f, false},
    {"Midnight GT", 25000, 150, 1800, 60, {0.10f, 0.18f, 0.55f}, {0.85f, 0.85f, 0.90f}, 1.95f, 0.58f, 4.60f, 0.48f, 2.00f, -0.40f, 0.35f, 0.28f, 2.80f, 0.17f, true},
    {"Drift King", 40000, 170, 2000, 80, {0.93f, 0.93f, 0.95f}, {0.85f, 0.10f, 0.45f}, 1.95f, 0.55f, 4.40f, 0.47f, 1.80f, -0.35f, 0.35f, 0.30f, 2.70f, 0.15f, true},
    {"Apex Hyper", 60000, 200, 2400, 100, {0.98f, 0.45f, 0.05f}, {0.08f, 0.08f, 0.09f}, 2.05f, 0.50f, 4.70f, 0.40f, 1.70f, -0.20f, 0.36f, 0.32f, 2.85f, 0.14f, true},
}};

// Asset ids shared by every scene that shows vehicle i; the first scene to
// load one makes it and the others reuse it, so colours picked in the menu
// are the colours driven in the city.
std::string RingMaterialId(int vehicle);     // "mat/ring<i>": rims, "Diffuse" shader
std::string SmokeMaterialId(int vehicle);    // "mat/smoke<i>": tyre smoke, "_TintColor"
std::string BodyMaterialId(int vehicle);     // "mat/vehicleBody<i>"
std::string AccentMaterialId(int vehicle);   // "mat/vehicleAccent<i>"

// The level-file assets the models below use (materials of every vehicle
// and the shared meshes).
nlohmann::json VehicleAssets();
// The meshes among them that live in files of their own, with their numbers
// (the generator writes them; every level showing the cars names them).
std::vector<levelgen::MeshFile> VehicleMeshFiles();

struct VehicleModelIds {
    std::string root, rearWheels, wheelSmokes;  // level ids of the parts the menu needs
};
// One vehicle as a level-file object tree, facing +Z with its wheels on y = 0.
// Ids are prefixed with `idPrefix`.
nlohmann::json VehicleModel(int vehicle, const std::string& idPrefix, VehicleModelIds* ids = nullptr);

// The two level files this generator writes.
nlohmann::json MenuLevel();
nlohmann::json StartupLevel();

}  // namespace garagegen
