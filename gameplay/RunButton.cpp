#include "gameplay/RunButton.h"

#include "platform/core/Registry.h"
#include "platform/media/Widgets.h"

namespace gameplay {

void RunButton::Update() {
    if (keyPress == cv::Key::None || !cv::Input::GetKeyDown(keyPress)) return;
    // A greyed-out button ignores its key as it ignores a tap.
    if (cv::Button* b = GetComponent<cv::Button>()) b->Press();
}

REGISTER_COMPONENT(RunButton, FIELDS(keyPress));

}  // namespace gameplay
