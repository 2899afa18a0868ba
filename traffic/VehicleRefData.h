#pragma once
// On the root of every traffic vehicle template: what the spawner needs from
// a fresh copy.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/physics/Rigidbody.h"

namespace cv {
class AudioSource;
}  // namespace cv

namespace traffic {
class AICarHandler;

class VehicleRefData : public cv::Component {
public:
    std::vector<cv::ObjectRef> Wheels;
    cv::Ref<cv::AudioSource> HornAudio;
    cv::ObjectRef ColliderObj;
    cv::Ref<AICarHandler> CarHandlerScript;
    cv::Ref<cv::Rigidbody> VehicleRigidbody;
    cv::ObjectRef HazardLightsOff;  // shown while the hazard lights are dark
    cv::ObjectRef HazardLightsOn;   // shown while they are lit
};

}  // namespace traffic
