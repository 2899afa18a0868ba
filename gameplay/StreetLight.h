#pragma once
// A street light that the player can knock over: its rigid body stands
// without gravity until the player's car hits it, then falls as a free body
// and stays where it lands. Other hits leave gravity off.
#include "platform/core/Component.h"

namespace cv {
struct Collision;
}

namespace gameplay {

class StreetLight : public cv::Component {
public:
    void OnCollisionEnter(cv::Collision& collision) override;
};

}  // namespace gameplay
