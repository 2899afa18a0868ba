#pragma once
#include <string>

#include "platform/core/MathUtil.h"

namespace cv {

class CarController;
class GameObject;

// The shape of the kit's stock car: a 1200 kg saloon with the wheels at the
// corners of a 2.6 m wheelbase.
struct KitCarShape {
    float mass = 1200;
    Vec3 bodySize{1.8f, 0.6f, 4.2f};
    Vec3 bodyCenter{0, 0.7f, 0};
    Vec3 centerOfMass{0, 0.3f, 0};
    float halfTrack = 0.8f;
    float halfWheelbase = 1.3f;
    float wheelHeight = 0.3f;  // suspension tops above the car's origin
    float drag = 0.05f;        // the driving value the game restores
};

// Builds a ready, active car: Rigidbody, body BoxCollider and CarController
// on the root, children "WheelFL", "WheelFR", "WheelRL", "WheelRR" with a
// WheelCollider and a CarWheel each. Needs a PhysicsWorld in the engine.
CarController* CreateKitCar(const std::string& name, const Vec3& position, const Quat& rotation = Quat(1, 0, 0, 0),
                            const KitCarShape& shape = {});

}  // namespace cv
