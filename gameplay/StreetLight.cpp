#include "gameplay/StreetLight.h"

#include "platform/core/Registry.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Rigidbody.h"

namespace gameplay {

void StreetLight::OnCollisionEnter(cv::Collision& collision) {
    if (collision.tag != "Player") return;
    cv::Rigidbody* body = cv::RequireRigidbody(gameObject());
    if (!body || body->useGravity) return;
    body->useGravity = true;
    // A light hit so gently that it went to sleep would otherwise hang in the air.
    body->WakeUp();
}

REGISTER_COMPONENT(StreetLight);

}  // namespace gameplay
