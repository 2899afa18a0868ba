#pragma once
// An ad network for tests: it records what the game asks and lets the test
// decide how each load ends and when a shown advert is closed. Loads either
// wait for the test or end by themselves a frame later; what the test ends
// by hand fires its events at once.
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/AdNetwork.h"

namespace cv::ads {

class ScriptedAdNetwork;

class ScriptedInterstitial final : public InterstitialAd, public std::enable_shared_from_this<ScriptedInterstitial> {
public:
    using InterstitialAd::InterstitialAd;
    std::vector<AdRequest> requests;  // every load, in order
    bool loading = false;
    bool loaded = false;
    bool shown = false;
    bool destroyed = false;

    void LoadAd(const AdRequest& request) override;
    bool IsLoaded() const override { return loaded && !shown && !destroyed; }
    void Show() override;
    void Destroy() override { destroyed = true; }

    // The test's side.
    void FinishLoading();
    void FailLoading(const std::string& message);
    void Close();              // the player closes it
    void LeaveApplication();   // the player follows it away

private:
    friend class ScriptedAdNetwork;
    std::weak_ptr<ScriptedAdNetwork> network_;
};

class ScriptedBanner final : public BannerView, public std::enable_shared_from_this<ScriptedBanner> {
public:
    using BannerView::BannerView;
    std::vector<AdRequest> requests;
    bool loading = false;
    bool loaded = false;
    bool destroyed = false;

    void LoadAd(const AdRequest& request) override;
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    bool visible() const override { return visible_; }
    void Destroy() override { destroyed = true; }

    void FinishLoading();
    void FailLoading(const std::string& message);
    void Open();
    void Close();
    void LeaveApplication();

private:
    friend class ScriptedAdNetwork;
    std::weak_ptr<ScriptedAdNetwork> network_;
    bool visible_ = false;
};

// Held by a shared pointer (as Install takes it), so its adverts can ask it
// how their loads end.
class ScriptedAdNetwork final : public AdNetwork, public std::enable_shared_from_this<ScriptedAdNetwork> {
public:
    // How a load ends when the test does not end it by hand.
    enum class Outcome { Wait, Load, Fail };
    Outcome interstitialOutcome = Outcome::Wait;
    Outcome bannerOutcome = Outcome::Wait;
    std::string failMessage = "No fill";

    std::vector<std::string> initialized;  // app identifiers, one per call
    NetworkSettings settings;
    std::vector<std::shared_ptr<ScriptedInterstitial>> interstitials;  // every one created, in order
    std::vector<std::shared_ptr<ScriptedBanner>> banners;

    void Initialize(const std::string& appId, const NetworkSettings& s) override;
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size, AdPosition position) override;

    // The newest of each (nullptr before any).
    ScriptedInterstitial* interstitial() const { return interstitials.empty() ? nullptr : interstitials.back().get(); }
    ScriptedBanner* banner() const { return banners.empty() ? nullptr : banners.back().get(); }
};

}  // namespace cv::ads
