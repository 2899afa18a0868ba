/*
 * Maps the touched collider's tag to a mission and reports it to the live mission manager.
 */
#include "gameplay/Player_Script.h"

#include "gameplay/Mission_Controller.h"
#include "gameplay/Mission_manager.h"
#include "platform/physics/Collider.h"

namespace gameplay {

void Player_Script::OnTriggerEnter(cv::Collider& other) {
    const int mission = Mission_Controller::MissionOfTag(other.tag());
    if (mission < 0) return;
    // Without stopCar the offer is flagged immediately; during a run the manager ignores the call.
    if (Mission_manager* manager = Mission_manager::instance.get()) manager->MarkerEntered(mission, /*stopCar=*/false);
}

REGISTER_COMPONENT(Player_Script);

}  // namespace gameplay
