/*
 * Turns a touch by the player's car into one call on the live mission manager, chosen by this
 * trigger's own tag.
 */
#include "gameplay/Mission_Controller.h"

#include "gameplay/Mission_manager.h"
#include "platform/physics/Collider.h"

namespace gameplay {

int Mission_Controller::MissionOfTag(const std::string& tag) {
    static const char* const tags[Mission_manager::kMissionCount] = {"Mission_1", "Mission_2", "Mission_3", "Mission_4",
                                                                     "Mission_5"};
    // The position in the list is the mission's index, so "Mission_3" gives 2.
    for (int i = 0; i < Mission_manager::kMissionCount; ++i)
        if (tag == tags[i]) return i;
    return -1;
}

void Mission_Controller::OnTriggerEnter(cv::Collider& other) {
    if (!other.CompareTag("Player_1")) return;
    Mission_manager* manager = Mission_manager::instance.get();
    if (!manager) return;
    // With stopCar the manager brakes the car first and raises the offer only once its drag passes
    // 50.
    if (const int mission = MissionOfTag(tag()); mission >= 0) manager->MarkerEntered(mission, /*stopCar=*/true);
    else if (CompareTag("Start_point")) manager->StartPointPassed();
    else if (CompareTag("Finish_Point")) manager->FinishReached();
}

REGISTER_COMPONENT(Mission_Controller);

}  // namespace gameplay
