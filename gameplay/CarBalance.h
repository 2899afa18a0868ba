#pragma once
// Where a car's weight sits. Level data can't reach the rigid body's centre
// of mass, and left to the colliders it would sit at the middle of the body,
// high enough for the car to roll over in every hard slide.
#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"

namespace gameplay {

class CarBalance : public cv::Component {
public:
    cv::Vec3 centerOfMass{0, 0.3f, 0};  // in the car's own space

    void Awake() override;
};

}  // namespace gameplay
