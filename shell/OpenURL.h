#pragma once
#include <string>

#include "platform/core/Component.h"

namespace shell {

// For buttons that lead to a web page.
class OpenURL : public cv::Component {
public:
    // Hands an http or https address to the system; anything else is
    // refused (and logged) rather than run.
    void OpenTab(const std::string& address);
};

}  // namespace shell
