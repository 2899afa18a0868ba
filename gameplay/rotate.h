#pragma once
// Spins a decoration (a pickup's coin, say) about its own axes at a steady
// rate, whatever the frame rate.
#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"

namespace gameplay {

class rotate : public cv::Component {
public:
    cv::Vec3 axis{0};  // degrees per second about the local x, y and z axes

    void LateUpdate() override;
};

}  // namespace gameplay
