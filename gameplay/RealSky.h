#pragma once
// The sky's own camera, which draws the far sky behind the city: it turns
// with the main camera every frame (but never moves), so the clouds stay at
// the horizon however the car turns.
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace gameplay {

class RealSky : public cv::Component {
public:
    cv::ObjectRef mainCamera;

    // After the chase camera has moved this frame, so the sky never lags it.
    void LateUpdate() override;
};

}  // namespace gameplay
