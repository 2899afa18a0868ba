/*
 * Registers the template's references as named fields, with the types its header only
 * forward-declares fully included here.
 */
#include "traffic/VehicleRefData.h"

#include "platform/core/Registry.h"
#include "platform/media/AudioSource.h"
#include "traffic/AICarHandler.h"

namespace traffic {

REGISTER_COMPONENT(VehicleRefData, FIELDS(Wheels, HornAudio, ColliderObj, CarHandlerScript, VehicleRigidbody,
                                          HazardLightsOff, HazardLightsOn));

}  // namespace traffic
