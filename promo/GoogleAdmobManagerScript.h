#pragma once
// The one owner of the game's network adverts: an interstitial, loaded when
// the manager is first enabled and again after each one shown is closed, and
// a banner on top of the screen, kept loaded and hidden until a screen asks
// for it. Every request carries the player's consent answer as "npa".
//
// The first manager is kept across scene loads; a copy in a later scene
// removes its object. The menus reach it through shell's seat for adverts.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ads/AdNetwork.h"
#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "shell/Collaborators.h"

namespace promo {

class GoogleAdmobManagerScript : public cv::Component, public shell::AdvertsRole {
public:
    static cv::Live<GoogleAdmobManagerScript> Instance;

    std::shared_ptr<cv::ads::InterstitialAd> interstitial;
    std::shared_ptr<cv::ads::BannerView> bannerView;
    std::string appID;
    std::string interstitialAdId;
    std::string BannerAd_Id;
    cv::ads::AdPosition adPosition = cv::ads::AdPosition::Top;  // not consulted: the banner goes on top
    bool Test_Ad_Ids = false;
    int32_t npaValue = -1;
    // Where a network of house adverts (the desktop's) takes them from.
    std::string houseAdvertsURL;
    // What is_adLoaded() answers, as a field scripts can wait on.
    bool interstitialReady = false;

    ~GoogleAdmobManagerScript() override;

    void Awake() override;
    void OnEnable() override;

    void ShowBanner() override;
    void hidebanner();
    void ShowInterstitialAd();
    bool is_adLoaded();
    void RequestInterstitial();
    void RequestBanner();
    cv::ads::AdRequest adRequestBuild() const;

    bool InterstitialLoaded() override { return is_adLoaded(); }

    // The interstitial's events.
    void HandleOnAdLoaded();
    void HandleOnAdFailedToLoad(const std::string& message);
    void HandleOnAdOpened();
    void HandleOnAdClosed();
    void HandleOnAdLeavingApplication();
    // The banner's.
    void BannerHandleOnAdLoaded();
    void BannerHandleOnAdFailedToLoad(const std::string& message);
    void BannerHandleOnAdOpened();
    void BannerHandleOnAdClosed();
    void BannerHandleOnAdLeavingApplication();

private:
    bool yielded_ = false;  // a later copy, on its way out
    bool enabledOnce_ = false;
};

}  // namespace promo
