#pragma once
// The sample promotion folder the local server serves by default: a main
// feed, a back-screen feed and one banner picture per promoted game. The
// maker's other games here are made up; the folder is committed, written by
// corvadine-promo-samplegen from this table.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace promoserver {

struct SampleGame {
    const char* package;  // store identifier
    const char* title;    // drawn on the banner
    const char* banner;   // file name under banners/: .png, or .jpg for a JPEG
    int timestamp;        // the picture's version, after "?" in its address
    uint8_t sky[2][3];    // banner gradient, top and bottom
    uint8_t car[3];
};

const std::vector<SampleGame>& SampleGames();

inline constexpr const char* kMainFeedPath = "ad/1.json";
inline constexpr const char* kBackscreenFeedPath = "ad/backscreen.json";
inline constexpr int kBannerWidth = 512;
inline constexpr int kBannerHeight = 256;
inline constexpr int kBannerJpegQuality = 90;

// Whether a banner is written as a JPEG (by its name).
bool IsJpegBanner(const SampleGame& game);

// A store page address that ends in "?id=" and the package.
std::string StoreAddress(const std::string& package);

// The feeds, with "{{origin}}" where the server puts its own address.
nlohmann::json MainFeed();
nlohmann::json BackscreenFeed();

// The banner of a game, RGBA rows from the top.
std::vector<uint8_t> BannerPixels(const SampleGame& game);

// House adverts for the game's own ad network: one document listing
// interstitials and banners, and a picture for each under ads/.
inline constexpr const char* kAdDocumentPath = "ads/house.json";
inline constexpr int kInterstitialWidth = 960;
inline constexpr int kInterstitialHeight = 540;
inline constexpr int kAdBannerWidth = 640;
inline constexpr int kAdBannerHeight = 100;

// The games the house adverts show, in the document's order.
std::vector<const SampleGame*> AdvertisedGames();
std::string InterstitialFile(const SampleGame& game);  // under ads/
std::string AdBannerFile(const SampleGame& game);
nlohmann::json AdDocument();
std::vector<uint8_t> InterstitialPixels(const SampleGame& game);
std::vector<uint8_t> AdBannerPixels(const SampleGame& game);

}  // namespace promoserver
