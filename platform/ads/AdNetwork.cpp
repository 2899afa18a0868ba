/*
 * Keeps the process's one installed ad network and picks, on each call of Network(), between it
 * and a built-in fallback. The fallback hands out real advert objects, so callers need no null
 * check, and their loads report failure through detail::Post. The request extras and Repoint are
 * plain helpers that share no state with this.
 */
#include "platform/ads/AdNetwork.h"

#include <utility>

#include "platform/ads/AdPump.h"

namespace cv::ads {

// An extra stored with an empty value reads the same as a missing one.
std::string AdRequest::extra(const std::string& key) const {
    auto it = extras_.find(key);
    return it == extras_.end() ? std::string() : it->second;
}

AdRequestBuilder& AdRequestBuilder::AddExtra(const std::string& key, const std::string& value) {
    request_.extras_[key] = value;
    return *this;
}

TestIdentifiers PublishedTestIdentifiers() {
    return {"ca-app-pub-3940256099942544~3347511713", "ca-app-pub-3940256099942544/1033173712",
            "ca-app-pub-3940256099942544/6300978111"};
}

TestIdentifiers AdNetwork::testIdentifiers() const { return PublishedTestIdentifiers(); }

namespace {

constexpr const char* kNoNetwork = "no ad network is installed";

// What answers while no network is installed: every load fails, a frame later.
class NoInterstitial final : public InterstitialAd, public std::enable_shared_from_this<NoInterstitial> {
public:
    using InterstitialAd::InterstitialAd;
    void LoadAd(const AdRequest&) override {
        // Holding only a weak pointer lets the advert be freed before the posted call runs; lock
        // then gives null and nothing is reported. This needs an advert owned by a shared_ptr, as
        // the Create methods make it.
        detail::Post([self = weak_from_this()] {
            auto me = self.lock();
            if (me && !me->destroyed_ && me->events.failedToLoad) me->events.failedToLoad(kNoNetwork);
        });
    }
    bool IsLoaded() const override { return false; }
    void Show() override {}
    void Destroy() override { destroyed_ = true; }

private:
    bool destroyed_ = false;
};

class NoBanner final : public BannerView, public std::enable_shared_from_this<NoBanner> {
public:
    using BannerView::BannerView;
    void LoadAd(const AdRequest&) override {
        detail::Post([self = weak_from_this()] {
            auto me = self.lock();
            // The handler is looked up when the call runs, not when it was posted, so Destroy in
            // between silences it.
            if (me && !me->destroyed_ && me->events.failedToLoad) me->events.failedToLoad(kNoNetwork);
        });
    }
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    bool visible() const override { return visible_; }
    void Destroy() override { destroyed_ = true; }

private:
    bool visible_ = false;
    bool destroyed_ = false;
};

class NoNetwork final : public AdNetwork {
public:
    void Initialize(const std::string&, const NetworkSettings&) override {}
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& unit) override {
        return std::make_shared<NoInterstitial>(unit);
    }
    std::shared_ptr<BannerView> CreateBanner(const std::string& unit, AdSize size, AdPosition position) override {
        return std::make_shared<NoBanner>(unit, size, position);
    }
};

// A static inside the function is built on first use, so Install works however early it is called.
std::shared_ptr<AdNetwork>& installed() {
    static std::shared_ptr<AdNetwork> n;
    return n;
}

}  // namespace

// The reference doesn't keep an installed network alive: after another Install it may dangle. Hold
// the pointer from Installed() to keep one longer.
AdNetwork& Network() {
    static NoNetwork none;
    AdNetwork* n = installed().get();
    return n ? *n : none;
}

// Installing a null pointer brings the fallback back.
void Install(std::shared_ptr<AdNetwork> network) { installed() = std::move(network); }
std::shared_ptr<AdNetwork> Installed() { return installed(); }

std::string Repoint(const std::string& address, const std::string& server) {
    if (server.empty()) return address;
    const size_t scheme = address.find("://");
    // Skips the three characters of "://", whose own slashes would otherwise be taken for the
    // path.
    const size_t path = scheme == std::string::npos ? std::string::npos : address.find('/', scheme + 3);
    std::string out = server;
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (path == std::string::npos) {
        // No path, but maybe a query: keep it.
        const size_t query = scheme == std::string::npos ? std::string::npos : address.find('?', scheme + 3);
        return out + "/" + (query == std::string::npos ? std::string() : address.substr(query));
    }
    // The path brings its own leading slash, which is why the server's trailing ones were cut:
    // "/p/" and "/a/b" join as "/p/a/b".
    return out + address.substr(path);
}

}  // namespace cv::ads
