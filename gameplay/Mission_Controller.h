#pragma once
// A mission trigger: a marker ("Mission_1" to "Mission_5"), a start gate
// ("Start_point") or a finish ("Finish_Point"), told apart by its own tag.
// It reacts to the player's car (collider tagged "Player_1").
#include "platform/core/Component.h"
#include "platform/core/Registry.h"

namespace cv {
class Collider;
}

namespace gameplay {

class Mission_Controller : public cv::Component {
public:
    // The mission of a marker tag, 0..4; -1 for any other tag.
    static int MissionOfTag(const std::string& tag);

    void OnTriggerEnter(cv::Collider& other) override;
};

}  // namespace gameplay
