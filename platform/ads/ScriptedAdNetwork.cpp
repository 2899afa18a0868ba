/*
 * Plays an ad network from a script: adverts note each request, and their loads end either through
 * a posted callback or when the test calls FinishLoading or FailLoading. Both ways run the same
 * two methods, so flags and events come out alike. The network keeps strong pointers to its
 * adverts while they point back weakly to read the chosen outcome. That outcome is read when
 * LoadAd is called, so it has to be set before. Once an advert is destroyed it fires nothing more.
 */
#include "platform/ads/ScriptedAdNetwork.h"

#include "platform/ads/AdPump.h"

namespace cv::ads {

namespace {
void fire(const std::function<void()>& fn) {
    if (fn) fn();
}

// Ends a load a frame later as the network was told, unless the test ended
// it (or loaded again) meanwhile.
template <class Ad>
void settleLater(const std::shared_ptr<Ad>& ad, ScriptedAdNetwork::Outcome outcome, const std::string& message) {
    if (outcome == ScriptedAdNetwork::Outcome::Wait) return;
    // The count of requests serves as the load's number. If the game loads again before the
    // callback runs, the count has gone from 1 to 2 and the old callback drops out.
    const size_t load = ad->requests.size();
    detail::Post([weak = std::weak_ptr<Ad>(ad), outcome, message, load] {
        // Holding the pointer keeps the advert alive while its handler runs.
        auto me = weak.lock();
        if (!me || me->destroyed || !me->loading || me->requests.size() != load) return;
        if (outcome == ScriptedAdNetwork::Outcome::Load) me->FinishLoading();
        else me->FailLoading(message);
    });
}
}  // namespace

// ------------------------------------------------------------ interstitial

void ScriptedInterstitial::LoadAd(const AdRequest& request) {
    if (destroyed) return;
    requests.push_back(request);
    loading = true;
    loaded = false;
    // With the network gone, the load stays open until the test ends it.
    if (auto n = network_.lock()) settleLater(shared_from_this(), n->interstitialOutcome, n->failMessage);
}

void ScriptedInterstitial::Show() {
    if (!IsLoaded()) return;
    // Never reset, so IsLoaded stays false from here on, even after another load finishes.
    shown = true;
    detail::Post([weak = weak_from_this()] {
        auto me = weak.lock();
        if (me && !me->destroyed) fire(me->events.opening);
    });
}

void ScriptedInterstitial::FinishLoading() {
    if (destroyed) return;
    loading = false;
    loaded = true;
    fire(events.loaded);
}

void ScriptedInterstitial::FailLoading(const std::string& message) {
    if (destroyed) return;
    loading = false;
    loaded = false;
    if (events.failedToLoad) events.failedToLoad(message);
}

void ScriptedInterstitial::Close() {
    // Closing counts only after a Show that was accepted, that is, with a loaded advert.
    if (destroyed || !shown) return;
    auto keep = shared_from_this();  // the handler may let go of this advert
    fire(events.closed);
}

void ScriptedInterstitial::LeaveApplication() {
    if (destroyed) return;
    auto keep = shared_from_this();
    fire(events.leavingApplication);
}

// ------------------------------------------------------------ banner

void ScriptedBanner::LoadAd(const AdRequest& request) {
    if (destroyed) return;
    requests.push_back(request);
    loading = true;
    loaded = false;
    if (auto n = network_.lock()) settleLater(shared_from_this(), n->bannerOutcome, n->failMessage);
}

void ScriptedBanner::FinishLoading() {
    if (destroyed) return;
    loading = false;
    loaded = true;
    fire(events.loaded);
}

void ScriptedBanner::FailLoading(const std::string& message) {
    if (destroyed) return;
    loading = false;
    if (events.failedToLoad) events.failedToLoad(message);
}

void ScriptedBanner::Open() {
    if (destroyed) return;
    // The handler may drop the last pointer to this banner while events is still in use.
    auto keep = shared_from_this();
    fire(events.opening);
}

void ScriptedBanner::Close() {
    if (destroyed) return;
    auto keep = shared_from_this();
    fire(events.closed);
}

void ScriptedBanner::LeaveApplication() {
    if (destroyed) return;
    auto keep = shared_from_this();
    fire(events.leavingApplication);
}

// ------------------------------------------------------------ network

void ScriptedAdNetwork::Initialize(const std::string& appId, const NetworkSettings& s) {
    initialized.push_back(appId);
    settings = s;
}

std::shared_ptr<InterstitialAd> ScriptedAdNetwork::CreateInterstitial(const std::string& adUnitId) {
    auto ad = std::make_shared<ScriptedInterstitial>(adUnitId);
    // A strong pointer back would form a cycle with the network's list, and neither side would
    // ever be freed.
    ad->network_ = weak_from_this();
    interstitials.push_back(ad);
    return ad;
}

std::shared_ptr<BannerView> ScriptedAdNetwork::CreateBanner(const std::string& adUnitId, AdSize size, AdPosition position) {
    auto ad = std::make_shared<ScriptedBanner>(adUnitId, size, position);
    ad->network_ = weak_from_this();
    banners.push_back(ad);
    return ad;
}

}  // namespace cv::ads
