/*
 * Awake hands the configured centre of mass to the object's rigid body, when RequireRigidbody
 * yields one.
 */
#include "gameplay/CarBalance.h"

#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"

namespace gameplay {

void CarBalance::Awake() {
    if (cv::Rigidbody* body = cv::RequireRigidbody(gameObject())) body->SetCenterOfMass(centerOfMass);
}

REGISTER_COMPONENT(CarBalance, FIELDS(centerOfMass));

}  // namespace gameplay
