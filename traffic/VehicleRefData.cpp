#include "traffic/VehicleRefData.h"

#include "platform/core/Registry.h"

// HornAudio and CarHandlerScript join the list once their component types
// exist; the level cannot name them before that.
REGISTER_COMPONENT(VehicleRefData, FIELDS(Wheels, ColliderObj, VehicleRigidbody, HazardLightsOff, HazardLightsOn));
