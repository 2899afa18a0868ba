#pragma once
// Shows the loaded interstitial behind a loading panel: the panel for 3 s,
// the advert, 0.2 s more, then the banner again and, from the menu, the
// start of the game. Without an advert loaded the game starts at once.
// Lives and dies with its scene (the menu and the driving scene each have one).
#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Task.h"
#include "shell/Collaborators.h"

namespace promo {

class loadingAdvertScript : public cv::Component, public shell::LoadingAdvertRole {
public:
    static cv::Live<loadingAdvertScript> Instance;

    cv::ObjectRef LoadingAdvert;

    ~loadingAdvertScript() override;

    void Awake() override;

    void ShowLoading_Advert();
    cv::Task LoadingAdvertPanel();

    bool ShowLoadingAdvert() override;
    // The advert sequence is under way.
    bool running() const { return task_.running(); }

private:
    cv::TaskHandle task_;
};

}  // namespace promo
