#pragma once
#include "platform/core/Component.h"

namespace shell {

// Lets a button show or hide a panel by name in scene data (the OK of a
// message box, say).
class ObjectSwitch : public cv::Component {
public:
    void Show();
    void Hide();
    void SetShown(bool shown);
};

}  // namespace shell
