#pragma once
// Scene 0's way on to the menu. It belongs to the scene (not kept across
// loads), so every load of scene 0 (the first start, an erase, the level
// HUD's way back) passes on again. While the consent question is up (see
// shell/Collaborators.h) the scene waits; the answer continues it.
#include "platform/core/Component.h"

namespace shell {

class StartupFlow : public cv::Component {
public:
    cv::ObjectRef GDPR_Popup;    // the consent popup, hidden until the consent side shows it
    cv::ObjectRef LoadingPanel;  // shown while the menu loads
    int nextScene = 1;

    static cv::Live<StartupFlow> Instance;

    void Awake() override;
    void Start() override;
    // Shows the loading panel and loads the menu.
    void PassOn();
};

}  // namespace shell
