/*
 * Scales axis by the frame's seconds: 90 over 0.02 s turns 1.8 degrees.
 */
#include "gameplay/rotate.h"

#include "platform/core/Registry.h"
#include "platform/core/Time.h"

namespace gameplay {

void rotate::LateUpdate() { transform().Rotate(axis * cv::Time::deltaTime()); }

REGISTER_COMPONENT(rotate, FIELDS(axis));

}  // namespace gameplay
