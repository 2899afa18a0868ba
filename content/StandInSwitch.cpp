/*
 * Awake walks the listed references and deactivates each object that resolves, skipping those that
 * yield null.
 */
#include "content/StandInSwitch.h"

#include "platform/core/Registry.h"

namespace content {

void StandInSwitch::Awake() {
    for (const auto& obj : standIns)
        if (cv::GameObject* o = obj.get()) o->SetActive(false);
}

REGISTER_COMPONENT(StandInSwitch, FIELDS(standIns));

}  // namespace content
