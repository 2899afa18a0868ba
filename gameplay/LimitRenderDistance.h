#pragma once
// Per-layer draw distances for the camera on the same object: small things
// (pickups, street lights) stop being drawn well before the far plane.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"

namespace cv {
class Camera;
}

namespace gameplay {

struct LayerRenderLimitData {
    std::string LayerName;
    float RenderDistance = 200;
};
REGISTER_RECORD(LayerRenderLimitData, FIELDS(LayerName, RenderDistance))

class LimitRenderDistance : public cv::Component {
public:
    cv::Ref<cv::Camera> SelfCamera;
    std::vector<LayerRenderLimitData> RenderLimitData;

    // At creation: the table goes to the camera once.
    void Awake() override;
};

}  // namespace gameplay
