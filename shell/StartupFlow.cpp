#include "shell/StartupFlow.h"

#include "platform/core/Registry.h"
#include "platform/core/Scene.h"
#include "shell/Collaborators.h"

namespace shell {

cv::Live<StartupFlow> StartupFlow::Instance;

void StartupFlow::Awake() { Instance = this; }

void StartupFlow::Start() {
    if (ask::ConsentTakesOverStartup()) return;
    PassOn();
}

void StartupFlow::PassOn() {
    if (GDPR_Popup) GDPR_Popup->SetActive(false);
    if (LoadingPanel) LoadingPanel->SetActive(true);
    cv::Scenes::Load(nextScene);
}

REGISTER_COMPONENT(StartupFlow, FIELDS(GDPR_Popup, LoadingPanel, nextScene), OPERATIONS(PassOn));

}  // namespace shell
