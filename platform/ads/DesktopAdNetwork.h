#pragma once
// The desktop's ad network: house adverts from our own promotion server.
//
// A load fetches the ad document at the address the game configures (the
// request's extras and the advert's format and unit go along as query
// parameters), picks the next advert of the format from it and downloads its
// picture. The document, its addresses and its pictures are outside input:
// sizes are capped, only http and https are fetched, and whatever is wrong
// comes back as the failed-to-load event with the reason.
//
// On screen an interstitial covers everything; the player closes it with its
// close button or the back key (Escape), and the game behind stands still
// meanwhile, as it does on a phone. The banner is a strip on top of the
// screen. Clicking either opens the advert's page.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/ads/AdNetwork.h"

namespace cv {
class GameObject;
}

namespace cv::ads {

struct DesktopAdSettings {
    // Another server for the ad document (scheme, host and port, maybe a path
    // prefix); empty: the address the game gives.
    std::string server;
    float connectTimeout = 5;
    float timeout = 15;
    size_t maxDocumentBytes = size_t{64} << 10;
    size_t maxPictureBytes = size_t{4} << 20;
    int maxPictureSide = 2048;
};

class DesktopAdNetwork final : public AdNetwork {
public:
    explicit DesktopAdNetwork(DesktopAdSettings settings = {});
    ~DesktopAdNetwork() override;

    void Initialize(const std::string& appId, const NetworkSettings& settings) override;
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size, AdPosition position) override;

    bool initialized() const;
    // The ad document's address in force (after Initialize).
    std::string documentAddress() const;

    // Names of what the adverts put on screen, for scripts and the autopilot.
    static constexpr const char* kInterstitialObject = "Interstitial Advert";
    static constexpr const char* kCloseButton = "Close";
    static constexpr const char* kPicture = "Picture";
    static constexpr const char* kBannerObject = "Banner Advert";

    // What an interstitial of this network has on screen now, or nullptr.
    static GameObject* InterstitialOnScreen();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace cv::ads
