#pragma once
// On the player's car: entering a mission marker offers its mission at once,
// without waiting for the car to stop.
#include "platform/core/Component.h"
#include "platform/core/Registry.h"

namespace cv {
class Collider;
}

namespace gameplay {

class Player_Script : public cv::Component {
public:
    void OnTriggerEnter(cv::Collider& other) override;
};

}  // namespace gameplay
