/*
 * Runs the pause between a request to play and the game itself. A request hides the banner, then
 * either starts the timed advert task or, with no advert loaded, goes straight on; both ways end
 * by showing the banner and asking the menu to start the game.
 */
#include "promo/loadingAdvertScript.h"

#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "promo/GoogleAdmobManagerScript.h"

namespace promo {

cv::Live<loadingAdvertScript> loadingAdvertScript::Instance;

namespace {
void show(const cv::ObjectRef& o, bool on) {
    if (cv::GameObject* g = o.get()) g->SetActive(on);
}
GoogleAdmobManagerScript* ads() { return GoogleAdmobManagerScript::Instance.get(); }
}  // namespace

loadingAdvertScript::~loadingAdvertScript() { shell::Seat<shell::LoadingAdvertRole>::Leave(this); }

void loadingAdvertScript::Awake() {
    // While one instance is live, a second takes neither Instance nor the seat, so requests
    // through the seat do not reach it.
    if (Instance) return;
    Instance = this;
    shell::Seat<shell::LoadingAdvertRole>::Take(this, *this);
}

void loadingAdvertScript::ShowLoading_Advert() {
    if (GoogleAdmobManagerScript* a = ads()) a->hidebanner();
    if (GoogleAdmobManagerScript* a = ads(); a && a->is_adLoaded()) {
        show(LoadingAdvert, true);
        a->hidebanner();
        cv::Log::Info("Ad Call here QUEB");
        // A second request while one runs would show its advert twice over.
        if (!task_.running()) task_ = StartTask(LoadingAdvertPanel());
        return;
    }
    cv::Log::Info("Ad Call here QUEB else ");
    if (GoogleAdmobManagerScript* a = ads()) a->ShowBanner();
    shell::StartGameOnLiveMenu();
}

cv::Task loadingAdvertScript::LoadingAdvertPanel() {
    co_await cv::WaitSeconds(3.0f);
    // The ad manager is looked up afresh after each wait, as it may have gone meanwhile. The panel
    // is still hidden and the start still asked for without it.
    if (GoogleAdmobManagerScript* a = ads()) a->ShowInterstitialAd();
    co_await cv::WaitSeconds(0.2f);
    show(LoadingAdvert, false);
    if (GoogleAdmobManagerScript* a = ads()) a->ShowBanner();
    shell::StartGameOnLiveMenu();
}

bool loadingAdvertScript::ShowLoadingAdvert() {
    ShowLoading_Advert();
    // True on both paths, because each leads to StartGameOnLiveMenu; a caller that got false would
    // go on by itself.
    return true;
}

REGISTER_COMPONENT(loadingAdvertScript, FIELDS(LoadingAdvert), OPERATIONS(ShowLoading_Advert));

}  // namespace promo
