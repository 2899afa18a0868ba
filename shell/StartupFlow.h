#pragma once
// Scene 0's way on to the menu. It belongs to the scene (not kept across
// loads), so every load of scene 0 (the first start, an erase, the level
// HUD's way back) passes on again. The consent dialog, when it is built,
// plugs into `consentTakesOver`: while its question is open it keeps the
// scene and loads the menu itself once answered.
#include <functional>

#include "platform/core/Component.h"

namespace shell {

class StartupFlow : public cv::Component {
public:
    cv::ObjectRef GDPR_Popup;    // the consent popup, hidden until the consent side shows it
    cv::ObjectRef LoadingPanel;  // shown while the menu loads
    int nextScene = 1;

    // True when the consent side has taken over this start (its popup is up).
    static std::function<bool(StartupFlow&)> consentTakesOver;

    void Start() override;
    // Shows the loading panel and loads the menu.
    void PassOn();
};

}  // namespace shell
