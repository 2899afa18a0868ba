/*
 * Deactivates the listed objects once, on waking; references that resolve to nothing are skipped.
 */
#include "gameplay/StandInSwitch.h"

#include "platform/core/Registry.h"

namespace gameplay {

void StandInSwitch::Awake() {
    for (const auto& obj : standIns)
        if (cv::GameObject* o = obj.get()) o->SetActive(false);
}

REGISTER_COMPONENT(StandInSwitch, FIELDS(standIns));

}  // namespace gameplay
