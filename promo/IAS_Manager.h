#pragma once
// The in-house cross-promotion. Downloads the promotion feed once, builds the
// main set (one promoted game per screen, rotated on every build and the
// rotation remembered) and the shuffled back-screen set of distinct games,
// rebuilds both every few seconds from the kept document, and answers the
// promotion buttons by position. Lives and dies with its scene.
#include <cstdint>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Task.h"
#include "platform/json/JsonReader.h"
#include "promo/IAS_Feed.h"
#include "shell/Collaborators.h"

namespace cv { class Texture; }
namespace cv::files { class DataFolder; }

namespace promo {

// One screen of the main set while it is chosen.
struct IAS_Grouping {
    int ScreenID = 0;
    std::vector<std::string> SlotIDs;  // letters of the screen's candidates, in walking order
};

class IAS_Manager : public cv::Component, public shell::PromotionsRole {
public:
    static cv::Live<IAS_Manager> Instance;  // the manager created last

    std::string BundleID = "com.Drunwick.Corvadine";  // this game: never in the main set
    std::map<std::string, int32_t> CachedURLs;        // image address without its query -> its timestamp
    std::map<std::string, std::shared_ptr<cv::Texture>> CachedTextures;
    bool Main_IASReady = false;
    std::vector<int> includedScreenIDs;  // main positions whose images load; empty: all
    std::string IAS_AdURL;               // the main set's feed
    std::string IAS_AdURL_Backscreen;    // the back screen's feed
    std::vector<std::string> Main_BannerURLs;
    std::vector<std::string> Main_BannerImageURLs;
    std::vector<std::shared_ptr<cv::Texture>> Main_BannerTextures;
    bool Backscreen_IASReady = false;
    int Backscreen_AdLimit = 3;
    std::vector<std::string> Backscreen_BannerURLs;
    std::vector<std::string> Backscreen_BannerImageURLs;
    std::vector<std::shared_ptr<cv::Texture>> Backscreen_BannerTextures;
    std::vector<std::string> InstalledApps;  // the maker's games on this device
    float MainLastUpdated = 0;
    float BackscreenLastUpdated = 0;
    bool UseCaching = true;
    bool DebugLogging = false;
    bool CacheCleanedThisSession = false;
    std::optional<cv::Json> MainRootNode;        // kept after the first download, slots back to front
    std::optional<cv::Json> BackscreenRootNode;  // kept after the first download
    bool isAd1 = false, isAd2 = false, isAd3 = false, isAd4 = false, isAd5 = false;

    // The feed downloads: outside input, so bounded in time and size.
    float feedConnectTimeout = 5;
    float feedTimeout = 20;
    int feedMaxBytes = 2 << 20;

    IAS_Manager();

    void Awake() override;
    void OnEnable() override;
    void Update() override;

    // Rebuild a ready set from the kept document; a set still building (or
    // never built) is left alone.
    void ResetMainBanners();
    void ResetBackscreenBanners();
    // The menus' request: main, then back screen.
    void ResetPromotions() override;

    // Position 1..count of the back screen when isBackscreen, else of the main
    // set; nothing outside.
    std::shared_ptr<cv::Texture> GetAdTexture(int bannerIndex, bool isBackscreen);
    std::string GetAdURL(int bannerIndex, bool isBackscreen);

    // The tasks that build the sets (started on this component).
    cv::Task FetchMainBanners(std::shared_ptr<std::vector<bool>> SkipInstalledCheck = nullptr);
    cv::Task FetchBackscreenBanners(bool SkipInstalledCheck);

    void OnIASComplete();
    // Refills InstalledApps with the maker's games the device has, asked
    // through the Android bridge; unreachable, nothing counts as installed.
    void UpdateInstalledPackages();
    // A GET whose answer is waited for and dropped.
    void ProcessRequest(const std::string& URL);
    // The diagnostics hook; discards everything.
    void DebugLog(const std::string& Message);
    // The image cache's clean-up, once both sets are first ready: its own
    // files not written or read for 30 days go.
    void CleanOldCacheData();

    // The in-memory image maps: false when the key's texture for this
    // timestamp is already here.
    bool NeedToDownload(const std::string& URL, int32_t TimeStamp);
    void SetCachedTexture(const std::string& URL, int32_t TimeStamp, std::shared_ptr<cv::Texture> DLTexture);

    // What the image loader hands back for one entry.
    struct BannerImage {
        std::shared_ptr<cv::Texture> texture;  // nullptr: no usable picture
        bool retry = false;                    // do the same position again
    };
    // The image loader of both sets: the texture in memory, else the cached
    // file (read and decoded in the background), else a download that is
    // then cached. A cached file that turns out unreadable is deleted and
    // the position asked for again.
    cv::Task LoadBannerImage(std::string imageURL, bool isBackscreen, BannerImage& out);

    // Completed builds of each set: a build that ends at the same game time
    // as the one before (while paused) is still a new one to the buttons.
    uint64_t mainBuilds() const { return mainBuilds_; }
    uint64_t backscreenBuilds() const { return backscreenBuilds_; }

    // The empty placeholder of main positions without an image of their own.
    static const std::shared_ptr<cv::Texture>& Placeholder();

    // Points every manager started from now on at another promotion server:
    // the feed addresses keep their paths and take this scheme, host and port
    // (and path prefix). Empty restores the addresses of the level data.
    static void UsePromotionServer(const std::string& base);
    static std::string Repoint(const std::string& url, const std::string& base);

private:
    cv::Task loadFeed(FeedSet set);
    bool groupMainSlots(std::vector<bool>& skip, bool rerun);
    void chooseMainSlots(const std::vector<bool>& skip);
    void gatherBackscreenSlots(bool skipInstalled);
    bool mainCandidate(const IAS_Slot& slot, bool skipInstalled) const;
    bool backscreenCandidate(const IAS_Slot& slot, bool skipInstalled) const;
    bool installed(const std::string& adurl) const;
    cv::Task requestTask(std::string url);

    // Which slots pass the candidate rules depends only on the kept feed,
    // InstalledApps and BundleID, so rebuilds reuse the answers until one
    // of those changes.
    struct Candidates {
        bool valid = false;
        std::vector<std::string> installed;
        std::string bundle;
        std::vector<uint8_t> main[2];              // per main slot: installed check applied, skipped
        std::optional<std::vector<uint32_t>> back[2];  // back-screen picks: first run, re-run
    };
    void refreshCandidates();
    // The cache folder, opened on first use; nullptr when there is none.
    std::shared_ptr<cv::files::DataFolder> imageCache();

    Candidates candidates_;
    bool enabledOnce_ = false;
    std::vector<IAS_Slot> mainSlots_;        // MainRootNode's slots, checked
    std::vector<IAS_Slot> backscreenSlots_;  // BackscreenRootNode's slots, checked
    std::vector<IAS_Grouping> groupings_;
    std::set<int> reportedEmptyScreens_;
    bool reportedShortBackscreen_ = false;
    std::shared_ptr<cv::files::DataFolder> imageCache_;
    bool imageCacheOpened_ = false;
    uint64_t mainBuilds_ = 0;
    uint64_t backscreenBuilds_ = 0;
};

}  // namespace promo
