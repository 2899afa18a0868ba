#pragma once
// The ad network as the game calls it: initialise, an interstitial (a
// full-screen advert shown once), a banner view (a strip that is shown and
// hidden), a request carrying extras, and the five things an advert tells.
//
// Which network answers is installed once per process (the desktop one of
// house adverts, a scripted one in tests). Without one installed, every load
// fails with a reason, so a game without adverts still plays.
//
// Events reach the game on the main thread, never from inside the call that
// caused them, and never after the advert was destroyed.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace cv::ads {

// Where a banner sits on the screen.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

// A banner size in device-independent points.
struct AdSize {
    int width = 320;
    int height = 50;
    static AdSize Banner() { return {320, 50}; }  // the standard banner
    bool operator==(const AdSize&) const = default;
};

// What one request asks for: text extras by key.
class AdRequest {
public:
    const std::map<std::string, std::string>& extras() const { return extras_; }
    // The extra's value, or empty when the request has none.
    std::string extra(const std::string& key) const;

private:
    friend class AdRequestBuilder;
    std::map<std::string, std::string> extras_;
};

class AdRequestBuilder {
public:
    // A later extra of the same key replaces the earlier one.
    AdRequestBuilder& AddExtra(const std::string& key, const std::string& value);
    AdRequest Build() const { return request_; }

private:
    AdRequest request_;
};

// The five events of an advert. Unset handlers are skipped.
struct AdEvents {
    std::function<void()> loaded;
    std::function<void(const std::string& message)> failedToLoad;
    std::function<void()> opening;             // it covers the game
    std::function<void()> closed;              // the game is back
    std::function<void()> leavingApplication;  // the player follows the advert away
};

class InterstitialAd {
public:
    explicit InterstitialAd(std::string adUnitId) : adUnitId_(std::move(adUnitId)) {}
    virtual ~InterstitialAd() = default;
    InterstitialAd(const InterstitialAd&) = delete;
    InterstitialAd& operator=(const InterstitialAd&) = delete;

    AdEvents events;  // set before loading

    const std::string& adUnitId() const { return adUnitId_; }
    virtual void LoadAd(const AdRequest& request) = 0;
    // Loaded and not shown yet: an interstitial is shown once.
    virtual bool IsLoaded() const = 0;
    // Shows it when loaded; otherwise nothing happens.
    virtual void Show() = 0;
    // Lets it go: off the screen, no further events.
    virtual void Destroy() = 0;

private:
    std::string adUnitId_;
};

class BannerView {
public:
    BannerView(std::string adUnitId, AdSize size, AdPosition position)
        : adUnitId_(std::move(adUnitId)), size_(size), position_(position) {}
    virtual ~BannerView() = default;
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    AdEvents events;  // set before loading

    const std::string& adUnitId() const { return adUnitId_; }
    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }
    virtual void LoadAd(const AdRequest& request) = 0;
    // Shown or hidden; a banner still loading appears once it has loaded.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool visible() const = 0;
    virtual void Destroy() = 0;

private:
    std::string adUnitId_;
    AdSize size_;
    AdPosition position_;
};

// The identifiers a network publishes for trying it out: they always serve
// adverts marked as test adverts and never count as real impressions.
struct TestIdentifiers {
    std::string app;
    std::string interstitial;
    std::string banner;
};

// What the game tells the network beside its app identifier.
struct NetworkSettings {
    // Where a network of house adverts takes them from (an ad document's
    // address); a network that brings its own adverts ignores it.
    std::string houseAdverts;
};

class AdNetwork {
public:
    virtual ~AdNetwork() = default;
    virtual void Initialize(const std::string& appId, const NetworkSettings& settings) = 0;
    virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) = 0;
    virtual std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size, AdPosition position) = 0;
    virtual TestIdentifiers testIdentifiers() const;
};

// The installed network (one that fails every load when none is).
AdNetwork& Network();
// Replaces the network; adverts made by the old one stay with it.
void Install(std::shared_ptr<AdNetwork> network);
std::shared_ptr<AdNetwork> Installed();

// The test identifiers of the network the game's builds are made for.
TestIdentifiers PublishedTestIdentifiers();

// `address` with its scheme, host and port taken from `server` (a path
// prefix of `server` goes before the path); unchanged when `server` is empty.
std::string Repoint(const std::string& address, const std::string& server);

}  // namespace cv::ads
