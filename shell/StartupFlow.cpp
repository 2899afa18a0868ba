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
// Passing on to a scene the game lacks would strand the player on the start-up screen.
REGISTER_FIELD_RULE(StartupFlow, nextScene, cv::rules::RegisteredScene());

}  // namespace shell
