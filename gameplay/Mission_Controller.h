#pragma once
// A mission trigger: a marker ("Mission_1" to "Mission_5"), a start gate
// ("Start_point") or a finish ("Finish_Point"), told apart by its own tag.
// It reacts to the player's car (collider tagged "Player_1").
#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"

namespace cv {
class Collider;
}

namespace gameplay {

class Mission_Controller : public cv::Component {
public:
    // When set, the object this trigger stands in for: the trigger's
    // colliders are live only while that object is in the scene and active,
    // so a stand-in beside a marker or inside an objective comes and goes
    // with it.
    cv::ObjectRef Site;

    // The mission of a marker tag, 0..4; -1 for any other tag.
    static int MissionOfTag(const std::string& tag);

    void Start() override;
    void FixedUpdate() override;
    void OnTriggerEnter(cv::Collider& other) override;

private:
    void followSite();
};

}  // namespace gameplay
