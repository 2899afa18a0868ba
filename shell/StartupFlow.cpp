#include "shell/StartupFlow.h"

#include "platform/core/Registry.h"
#include "platform/core/Scene.h"

namespace shell {

std::function<bool(StartupFlow&)> StartupFlow::consentTakesOver;

void StartupFlow::Start() {
    if (consentTakesOver && consentTakesOver(*this)) return;
    PassOn();
}

void StartupFlow::PassOn() {
    if (GDPR_Popup) GDPR_Popup->SetActive(false);
    if (LoadingPanel) LoadingPanel->SetActive(true);
    cv::Scenes::Load(nextScene);
}

REGISTER_COMPONENT(StartupFlow, FIELDS(GDPR_Popup, LoadingPanel, nextScene), OPERATIONS(PassOn));

}  // namespace shell
