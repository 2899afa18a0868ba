/*
 * Runs an interstitial and a banner advert from a single manager that is kept across scene loads.
 * Awake settles which copy stays and which ids it uses, so it has to run before OnEnable, which
 * starts the network and requests both adverts. A request destroys the previous advert, creates a
 * new one, attaches its handlers and loads it. When an advert closes, its handler makes the next
 * request. The interstitialReady flag is a copy of the advert's state, refreshed through
 * is_adLoaded.
 */
#include "promo/GoogleAdmobManagerScript.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"

namespace promo {

cv::Live<GoogleAdmobManagerScript> GoogleAdmobManagerScript::Instance;

namespace {
// Handlers reach the manager only while it lives: an advert may outlast it.
template <class F>
std::function<void()> onManager(GoogleAdmobManagerScript* m, F f) {
    return [ref = cv::Ref<GoogleAdmobManagerScript>(m), f] {
        if (GoogleAdmobManagerScript* me = ref.get()) f(*me);
    };
}
// The failure event carries a message, so this variant takes a member function and passes the text
// on.
std::function<void(const std::string&)> onManagerFailed(GoogleAdmobManagerScript* m,
                                                         void (GoogleAdmobManagerScript::*f)(const std::string&)) {
    return [ref = cv::Ref<GoogleAdmobManagerScript>(m), f](const std::string& message) {
        if (GoogleAdmobManagerScript* me = ref.get()) (me->*f)(message);
    };
}
}  // namespace

// Either advert can be null here if it was never requested, as in a copy that yielded.
GoogleAdmobManagerScript::~GoogleAdmobManagerScript() {
    shell::Seat<shell::AdvertsRole>::Leave(this);
    if (interstitial) interstitial->Destroy();
    if (bannerView) bannerView->Destroy();
}

void GoogleAdmobManagerScript::Awake() {
    if (Instance && Instance.get() != this) {
        // A copy in a reloaded scene yields to the first.
        yielded_ = true;
        cv::Destroy(gameObject());
        return;
    }
    Instance = this;
    cv::DontDestroyOnLoad(gameObject());
    // Replaces the configured ids before OnEnable hands them to the network and to the requests.
    if (Test_Ad_Ids) {
        const cv::ads::TestIdentifiers test = cv::ads::Network().testIdentifiers();
        appID = test.app;
        interstitialAdId = test.interstitial;
        BannerAd_Id = test.banner;
    }
    shell::Seat<shell::AdvertsRole>::Take(this, *this);
}

// Does its work once: switching the component off and on again neither starts the network a second
// time nor replaces the adverts. A copy that yielded requests nothing.
void GoogleAdmobManagerScript::OnEnable() {
    if (yielded_ || enabledOnce_) return;
    enabledOnce_ = true;
    // Must be read before the two requests below, because adRequestBuild puts it into each of
    // them.
    npaValue = cv::Prefs::GetInt(shell::keys::kNpa, 0);
    cv::ads::Network().Initialize(appID, {houseAdvertsURL});
    RequestInterstitial();
    RequestBanner();
}

void GoogleAdmobManagerScript::ShowBanner() {
    if (bannerView) bannerView->Show();
}

void GoogleAdmobManagerScript::hidebanner() {
    if (bannerView) bannerView->Hide();
}

// Does nothing when no interstitial is loaded; it doesn't wait for one. The second check brings
// interstitialReady up to date after the advert was shown.
void GoogleAdmobManagerScript::ShowInterstitialAd() {
    if (is_adLoaded()) interstitial->Show();
    is_adLoaded();
}

// Not a plain query: it also stores the answer in interstitialReady. No advert counts as not
// loaded.
bool GoogleAdmobManagerScript::is_adLoaded() {
    interstitialReady = interstitial && interstitial->IsLoaded();
    return interstitialReady;
}

// Also runs from HandleOnAdClosed, so the advert destroyed here can be the one whose closed event
// is being handled.
void GoogleAdmobManagerScript::RequestInterstitial() {
    if (interstitial) interstitial->Destroy();
    interstitial = cv::ads::Network().CreateInterstitial(interstitialAdId);
    // Handlers are attached before LoadAd, so that an event raised during that call isn't missed.
    cv::ads::AdEvents& e = interstitial->events;
    e.loaded = onManager(this, [](GoogleAdmobManagerScript& m) { m.HandleOnAdLoaded(); });
    e.failedToLoad = onManagerFailed(this, &GoogleAdmobManagerScript::HandleOnAdFailedToLoad);
    e.opening = onManager(this, [](GoogleAdmobManagerScript& m) { m.HandleOnAdOpened(); });
    e.closed = onManager(this, [](GoogleAdmobManagerScript& m) { m.HandleOnAdClosed(); });
    e.leavingApplication = onManager(this, [](GoogleAdmobManagerScript& m) { m.HandleOnAdLeavingApplication(); });
    interstitial->LoadAd(adRequestBuild());
    // The flag still described the previous advert; now it follows the new one.
    is_adLoaded();
}

void GoogleAdmobManagerScript::RequestBanner() {
    if (bannerView) bannerView->Destroy();
    bannerView = cv::ads::Network().CreateBanner(BannerAd_Id, cv::ads::AdSize::Banner(), cv::ads::AdPosition::Top);
    cv::ads::AdEvents& e = bannerView->events;
    e.loaded = onManager(this, [](GoogleAdmobManagerScript& m) { m.BannerHandleOnAdLoaded(); });
    e.failedToLoad = onManagerFailed(this, &GoogleAdmobManagerScript::BannerHandleOnAdFailedToLoad);
    e.opening = onManager(this, [](GoogleAdmobManagerScript& m) { m.BannerHandleOnAdOpened(); });
    e.closed = onManager(this, [](GoogleAdmobManagerScript& m) { m.BannerHandleOnAdClosed(); });
    e.leavingApplication = onManager(this, [](GoogleAdmobManagerScript& m) { m.BannerHandleOnAdLeavingApplication(); });
    bannerView->LoadAd(adRequestBuild());
    // A new banner starts hidden, also when it replaces a closed one, and appears only after
    // ShowBanner.
    bannerView->Hide();
}

// Extras are text, so an npaValue of 0 is sent as "0".
cv::ads::AdRequest GoogleAdmobManagerScript::adRequestBuild() const {
    cv::ads::AdRequestBuilder builder;
    builder.AddExtra("npa", std::to_string(npaValue));
    return builder.Build();
}

// ------------------------------------------------------------ events

namespace {
// The interstitial and banner handlers share these lines, so the log alone doesn't tell which
// advert an event came from.
void logLoaded() { cv::Log::Info("HandleAdLoaded event received"); }
void logFailed(const std::string& message) {
    cv::Log::Info("HandleFailedToReceiveAd event received with message: " + message);
}
void logOpened() { cv::Log::Info("HandleAdOpened event received"); }
void logClosed() { cv::Log::Info("HandleAdClosed event received"); }
void logLeaving() { cv::Log::Info("HandleAdLeavingApplication event received"); }
}  // namespace

void GoogleAdmobManagerScript::HandleOnAdLoaded() {
    logLoaded();
    is_adLoaded();
}
// Only updates the flag; a failed load starts no new request from here.
void GoogleAdmobManagerScript::HandleOnAdFailedToLoad(const std::string& message) {
    logFailed(message);
    is_adLoaded();
}
void GoogleAdmobManagerScript::HandleOnAdOpened() { logOpened(); }
// An interstitial is replaced once it has been closed, so the next one can load before it is
// needed.
void GoogleAdmobManagerScript::HandleOnAdClosed() {
    logClosed();
    RequestInterstitial();
}
void GoogleAdmobManagerScript::HandleOnAdLeavingApplication() { logLeaving(); }

void GoogleAdmobManagerScript::BannerHandleOnAdLoaded() { logLoaded(); }
void GoogleAdmobManagerScript::BannerHandleOnAdFailedToLoad(const std::string& message) { logFailed(message); }
void GoogleAdmobManagerScript::BannerHandleOnAdOpened() { logOpened(); }
// The replacement comes up hidden, so ShowBanner has to be called again to see it.
void GoogleAdmobManagerScript::BannerHandleOnAdClosed() {
    logClosed();
    RequestBanner();
}
void GoogleAdmobManagerScript::BannerHandleOnAdLeavingApplication() { logLeaving(); }

REGISTER_COMPONENT(GoogleAdmobManagerScript,
                   FIELDS(appID, interstitialAdId, BannerAd_Id, adPosition, Test_Ad_Ids, npaValue, houseAdvertsURL,
                          interstitialReady),
                   OPERATIONS(ShowBanner, hidebanner, ShowInterstitialAd, RequestInterstitial, RequestBanner));

}  // namespace promo
