#pragma once
// The shapes of the cars as meshes: a bevelled lower body with a bonnet, a
// boot and arches over the wheels, a glasshouse on it with a roof and
// pillars in the body's colour, stripes, and wheels with rims and tyres.
// The player's cars and the traffic are made the same way, the traffic
// with fewer sections.
#include <string>

#include <nlohmann/json.hpp>

#include "tools/levelgen/MeshBuild.h"

namespace garagegen {

struct CarShape {
    double width = 1.9, height = 0.6, length = 4.4;  // lower body
    double rideHeight = 0.2;                           // ground to the sills
    double cabinHeight = 0.5, cabinLength = 2.0, cabinZ = -0.3;
    double wheelRadius = 0.34, wheelBase = 2.7;
    // Shares of the lower body's height: the nose and the tail sit lower.
    double noseDrop = 0.3, tailDrop = 0.12;
    // A van's cabin runs back to the tail and stands upright.
    bool boxy = false;
};

// Heights of the body over a point of its length (model space, wheels on y = 0).
double DeckHeight(const CarShape& s, double z);

struct CarMeshes {
    levelgen::MeshData body;    // body colour: lower body, roof, pillars
    levelgen::MeshData glass;   // the glasshouse
    levelgen::MeshData stripes; // accent colour, on the bonnet and the boot
};
// detail 1: the garage's and the player's; 0: the traffic's.
CarMeshes BuildCar(const CarShape& s, int detail);

// The shared wheel meshes, axle along X, radius 0.5 and width 1 (scaled to
// each car): the tyre with its dark dish, and the rim with its spokes.
levelgen::MeshData WheelTyre(int segments);
levelgen::MeshData WheelRim(int segments, int spokes);

}  // namespace garagegen
