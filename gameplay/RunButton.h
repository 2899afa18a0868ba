#pragma once
// A keyboard shortcut for the button on the same object: the key going down
// presses it, as a tap on it would.
#include "platform/core/Component.h"
#include "platform/media/Input.h"

namespace gameplay {

class RunButton : public cv::Component {
public:
    cv::Key keyPress = cv::Key::None;

    void Update() override;
};

}  // namespace gameplay
