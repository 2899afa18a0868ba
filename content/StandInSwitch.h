#pragma once
// Objects of an earlier level file that a later one takes the place of (the
// city's placeholder camera, once the chase camera is there), switched off
// when the scene is created so they never draw or listen alongside.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace content {

class StandInSwitch : public cv::Component {
public:
    std::vector<cv::ObjectRef> standIns;

    void Awake() override;
};

}  // namespace content
