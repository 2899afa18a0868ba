/*
 * Builds two lists of promoted games from downloaded feeds and answers look-ups into them by
 * position. Enabling starts one build task per set: it loads the feed if no document is held,
 * filters the slots, fills the address and image lists, loads the pictures one at a time, then
 * raises the set's ready flag. A reset acts only on a ready set, which keeps a second build from
 * filling lists that a running one still uses. A set that comes up short restarts its own task
 * once with installed games let in.
 */
#include "promo/IAS_Manager.h"

#include <algorithm>
#include <cstdint>

#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/media/Input.h"
#include "platform/media/Texture.h"
#include "platform/net/Http.h"
#include "platform/prefs/Prefs.h"
#include "promo/JarLoader.h"
#include "promo/PackageList.h"
#include "shell/SavedKeys.h"

#ifndef CORVADINE_PROMO_FEED_URL
#define CORVADINE_PROMO_FEED_URL "http://127.0.0.1:8765/ad/1.json"
#endif

using namespace cv;

namespace promo {

cv::Live<IAS_Manager> IAS_Manager::Instance;

namespace {

constexpr const char* kRerunNote = "(This is a re-run to include apps already installed)";
// A loader that keeps asking for the same position gets a few goes, not a hang.
constexpr int kMaxImageRetries = 3;

// A function-local static exists from its first use, and the returned reference is how
// UsePromotionServer writes it. It belongs to no manager, so the setting outlives each of them.
std::string& promotionServer() {
    static std::string base;
    return base;
}

const char* setName(FeedSet set) { return set == FeedSet::Main ? "main" : "backscreen"; }

}  // namespace

IAS_Manager::IAS_Manager() : IAS_AdURL(CORVADINE_PROMO_FEED_URL), IAS_AdURL_Backscreen(CORVADINE_PROMO_FEED_URL) {}

const std::shared_ptr<Texture>& IAS_Manager::Placeholder() {
    static const std::shared_ptr<Texture> empty = Texture::Solid(Color::Clear(), 1, 1);
    return empty;
}

void IAS_Manager::UsePromotionServer(const std::string& base) { promotionServer() = base; }

std::string IAS_Manager::Repoint(const std::string& url, const std::string& base) {
    if (base.empty()) return url;
    // The path starts at the first slash after "://", so host and port fall away with the scheme.
    // Trailing slashes of the base go because the path brings its own: a base ending in "/x/" and
    // a path "/ad/1.json" join as "/x/ad/1.json". An address without a scheme or path becomes the
    // base plus "/".
    const size_t scheme = url.find("://");
    const size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    std::string out = base;
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out + (path == std::string::npos ? std::string("/") : url.substr(path));
}

// ------------------------------------------------------------- lifecycle

void IAS_Manager::Awake() {
    Instance = this;
    shell::Seat<shell::PromotionsRole>::Take(this, *this);
    DebugLog("IAS Manager is awake!");
}

void IAS_Manager::OnEnable() {
    // Enabling again must not start a second timer or second builds. Repointing twice would also
    // repeat a base's path prefix, giving "/x/x/ad/1.json".
    if (enabledOnce_) return;
    enabledOnce_ = true;
    if (!promotionServer().empty()) {
        IAS_AdURL = Repoint(IAS_AdURL, promotionServer());
        IAS_AdURL_Backscreen = Repoint(IAS_AdURL_Backscreen, promotionServer());
    }
    // Has to come before the builds, which filter their slots against InstalledApps.
    UpdateInstalledPackages();
    StartTask(FetchMainBanners());
    StartTask(FetchBackscreenBanners(false));
    // Only the main set is on the timer. A tick that finds a build still running does nothing,
    // because the set is not ready then.
    InvokeRepeating("ResetMainBanners", 6, 6);
}

void IAS_Manager::Update() {
    if (Input::GetKeyDown(Key::G)) ResetMainBanners();
}

void IAS_Manager::ResetPromotions() {
    ResetMainBanners();
    ResetBackscreenBanners();
}

void IAS_Manager::ResetMainBanners() {
    // Not ready means a build is under way or the feed never loaded. A running build keeps
    // positions into these lists across its awaits, so they must not be cleared beneath it.
    if (!Main_IASReady) return;
    DebugLog("Resetting main banners");
    // Lowered before the task starts, so a second reset right after this one is ignored. The lists
    // are emptied because a build only appends to them.
    Main_IASReady = false;
    Main_BannerURLs.clear();
    Main_BannerImageURLs.clear();
    Main_BannerTextures.clear();
    StartTask(FetchMainBanners());
}

void IAS_Manager::ResetBackscreenBanners() {
    if (!Backscreen_IASReady) return;
    DebugLog("Resetting backscreen banners");
    Backscreen_IASReady = false;
    Backscreen_BannerURLs.clear();
    Backscreen_BannerImageURLs.clear();
    Backscreen_BannerTextures.clear();
    StartTask(FetchBackscreenBanners(false));
}

// ------------------------------------------------------------------ feeds

Task IAS_Manager::loadFeed(FeedSet set) {
    const bool main = set == FeedSet::Main;
    // A copy, so that the warnings after the await name the address that was really asked.
    const std::string url = main ? IAS_AdURL : IAS_AdURL_Backscreen;
    // Raised to at least 1 before the cast, since a negative value would turn into a huge unsigned
    // limit.
    const size_t maxBytes = static_cast<size_t>(std::max(1, feedMaxBytes));
    auto download = net::HttpGet(url, {feedConnectTimeout, feedTimeout, maxBytes, 5});
    co_await Await(download);
    // A failure stores nothing: the root node stays empty and the waiting build ends without
    // raising its ready flag, so later resets do nothing either.
    if (!download->ok()) {
        Log::Warning(std::string("Promotion feed (") + setName(set) + ") not loaded from " + url + ": " + download->error(),
                     gameObject());
        co_return;
    }
    std::string problem;
    std::optional<Json> doc = ReadJson(download->bytes(), {maxBytes, 32}, &problem);
    std::vector<IAS_Slot> slots;
    // A document that parses but fails the slot check is dropped, so both failures share the
    // warning below. The slots sit in a local list until then, and a refused feed leaves the
    // members untouched.
    if (doc && !ReadFeedSlots(*doc, set, slots, &problem)) doc.reset();
    if (!doc) {
        Log::Warning(std::string("Promotion feed (") + setName(set) + ") from " + url + " refused: " + problem, gameObject());
        co_return;
    }
    if (main) {
        // Kept back to front, "slots" alone: the order the main set walks.
        Json& list = (*doc)["slots"];
        std::reverse(list.begin(), list.end());
        MainRootNode = Json{{"slots", std::move(list)}};
        mainSlots_ = std::move(slots);
    } else {
        BackscreenRootNode = std::move(*doc);
        backscreenSlots_ = std::move(slots);
    }
    // The remembered answers are stored by slot index and mean nothing once a slot list is
    // replaced.
    candidates_.valid = false;
}

// ---------------------------------------------------------- candidates

bool IAS_Manager::installed(const std::string& adurl) const {
    for (const std::string& app : InstalledApps)
        if (Mentions(adurl, app)) return true;
    return false;
}

// skipInstalled means that the installed check is skipped, not that installed games are. BundleID
// is tested first, so even a re-run cannot let that game in.
bool IAS_Manager::mainCandidate(const IAS_Slot& slot, bool skipInstalled) const {
    if (Mentions(slot.adurl, BundleID)) return false;
    return skipInstalled || !installed(slot.adurl);
}

// The answer depends on what Backscreen_BannerURLs holds at this moment, so a caller has to append
// each pick before testing the next slot, or the same game could be taken twice.
bool IAS_Manager::backscreenCandidate(const IAS_Slot& slot, bool skipInstalled) const {
    if (!skipInstalled && installed(slot.adurl)) return false;
    for (const std::string& taken : Backscreen_BannerURLs)
        if (Mentions(slot.adurl, StoreIdentifier(taken))) return false;
    return true;
}

void IAS_Manager::refreshCandidates() {
    Candidates& c = candidates_;
    // InstalledApps and BundleID are public and can change without notice, so they are compared by
    // value. A new feed is signalled through the valid flag instead.
    if (c.valid && c.installed == InstalledApps && c.bundle == BundleID) return;
    // Starting afresh also drops the back-screen picks, which gatherBackscreenSlots fills in later
    // when it needs them.
    c = Candidates{};
    c.valid = true;
    c.installed = InstalledApps;
    c.bundle = BundleID;
    for (int skip = 0; skip < 2; ++skip) {
        c.main[skip].reserve(mainSlots_.size());
        for (const IAS_Slot& slot : mainSlots_) c.main[skip].push_back(mainCandidate(slot, skip == 1));
    }
}

// -------------------------------------------------------------- main set

bool IAS_Manager::groupMainSlots(std::vector<bool>& skip, bool rerun) {
    // Screens count from 1, entries from 0. With {false, true}, screen 2 skips the installed check
    // and screen 3, past the end, does not. A first run passes an empty list, so the check applies
    // to every screen.
    const auto skipFor = [&skip](int screen) {
        return !skip.empty() && static_cast<size_t>(screen) <= skip.size() && skip[screen - 1];
    };
    // Grouping pass. The feed was checked: screens come as 1, 2, 3... so
    // grouping s is the s-th one made.
    const int screens = mainSlots_.empty() ? 0 : mainSlots_.back().screen;
    if (groupings_.size() < static_cast<size_t>(screens)) groupings_.resize(screens);
    for (int s = 0; s < screens; ++s) groupings_[s].SlotIDs.clear();
    refreshCandidates();
    int current = 0;
    for (size_t i = 0; i < mainSlots_.size(); ++i) {
        const IAS_Slot& slot = mainSlots_[i];
        const int s = slot.screen;
        if (s != current) {
            // Set at the screen's first slot even if that slot is no candidate, so an empty screen
            // still has its number for the log.
            groupings_[s - 1].ScreenID = s;
            current = s;
        }
        if (candidates_.main[skipFor(s)][i]) groupings_[s - 1].SlotIDs.emplace_back(1, slot.letter);
    }
    // Empty-screen pass.
    bool needRerun = false;
    // Entries are appended after the grouping pass has read the list. A re-run adds its own behind
    // those of the first run: with three screens the list grows to six, and screen s still reads
    // the first run's answer at s - 1.
    for (int s = 0; s < screens; ++s) {
        const IAS_Grouping& g = groupings_[s];
        if (!g.SlotIDs.empty()) {
            skip.push_back(false);
            continue;
        }
        skip.push_back(true);
        if (!rerun) {
            Log::Info("All games in slot installed (Main) Screen ID: " + std::to_string(g.ScreenID), gameObject());
            needRerun = true;
        } else if (reportedEmptyScreens_.insert(g.ScreenID).second) {
            // Even installed games are in: every slot of this screen is this
            // game. Another run would find the same, so the screen stays empty.
            Log::Warning("Promotion screen " + std::to_string(g.ScreenID) +
                             " has no game to show, not even an installed one; it stays empty",
                         gameObject());
        }
    }
    // A re-run leaves this false, so a build restarts itself at most once.
    return needRerun;
}

void IAS_Manager::chooseMainSlots(const std::vector<bool>& skip) {
    const auto skipFor = [&skip](int screen) {
        return !skip.empty() && static_cast<size_t>(screen) <= skip.size() && skip[screen - 1];
    };
    // One switch for each of the first five screens; later screens are never saved. With its
    // switch off a screen still reads its saved position, so it shows the same candidate again
    // while that value and the candidates stay the same.
    const bool saveRotation[5] = {isAd1, isAd2, isAd3, isAd4, isAd5};
    const int screens = mainSlots_.empty() ? 0 : mainSlots_.back().screen;
    // The chosen slot of each screen; a screen without candidates keeps its
    // place with an empty entry, so position p stays screen p.
    const IAS_Slot* chosenSlot[9] = {};
    // Indexed by the screen number itself, while chosenSlot uses the number less one. Both arrays
    // therefore need screens from 1 to 9.
    int chosen[10] = {};
    refreshCandidates();
    int current = 0, counter = 0;
    for (size_t i = 0; i < mainSlots_.size(); ++i) {
        const IAS_Slot& slot = mainSlots_[i];
        const int s = slot.screen;
        // Skipped slots do not move the counter, so it numbers the candidates alone, as the saved
        // position does. The slots of one screen must stand together, because a change of number
        // starts a new count.
        if (!candidates_.main[skipFor(s)][i]) continue;
        if (s == current) {
            ++counter;
        } else {
            const std::string key = shell::IasAdSlotKey(s - 1);
            // Widened before adding 1, so the largest saved int cannot overflow. With three
            // candidates a saved 1 gives 2, and a saved 2 gives 3, which wraps to 0. With nothing
            // saved the default 0 gives 1, the second candidate if there is one.
            const long long next = static_cast<long long>(Prefs::GetInt(key, 0)) + 1;
            const long long n = static_cast<long long>(groupings_[s - 1].SlotIDs.size());
            // A saved position past the candidates (or a damaged negative one) wraps to the first.
            chosen[s] = (next >= 0 && next < n) ? static_cast<int>(next) : 0;
            counter = 0;
            current = s;
            if (s <= 5 && saveRotation[s - 1]) Prefs::SetInt(key, chosen[s]);
        }
        if (counter == chosen[current]) chosenSlot[s - 1] = &slot;
    }
    for (int s = 0; s < screens; ++s) {
        Main_BannerURLs.push_back(chosenSlot[s] ? chosenSlot[s]->adurl : std::string());
        Main_BannerImageURLs.push_back(chosenSlot[s] ? chosenSlot[s]->imgurl : std::string());
    }
}

Task IAS_Manager::FetchMainBanners(std::shared_ptr<std::vector<bool>> SkipInstalledCheck) {
    if (!SkipInstalledCheck) SkipInstalledCheck = std::make_shared<std::vector<bool>>();
    // An empty list marks the first run. This must be read before groupMainSlots fills it.
    const bool rerun = !SkipInstalledCheck->empty();
    DebugLog(std::string("Fetching main banners..") + (rerun ? kRerunNote : ""));
    if (!MainRootNode) {
        co_await loadFeed(FeedSet::Main);
        if (!MainRootNode) co_return;  // stays not ready for this manager's life
    }
    // Decided before chooseMainSlots appends anything, so the re-run finds the banner lists still
    // empty. It shares the skip list and so knows which screens came up empty.
    if (groupMainSlots(*SkipInstalledCheck, rerun)) {
        StartTask(FetchMainBanners(SkipInstalledCheck));
        co_return;
    }
    chooseMainSlots(*SkipInstalledCheck);

    // Image pass.
    int retries = 0;
    for (size_t i = 1; i <= Main_BannerURLs.size(); ++i) {
        // A retried position pushes again, so the results below are written by index and not to
        // the back. One retry at position 2 of 3 leaves four textures for three addresses.
        Main_BannerTextures.push_back(Placeholder());
        // A screen left out here keeps the placeholder and its address; a screen without a game
        // gets nullptr instead.
        if (!includedScreenIDs.empty() &&
            std::find(includedScreenIDs.begin(), includedScreenIDs.end(), static_cast<int>(i)) == includedScreenIDs.end())
            continue;
        if (Main_BannerImageURLs[i - 1].empty()) {
            Main_BannerTextures[i - 1] = nullptr;  // a screen with nothing to show
            continue;
        }
        BannerImage image;
        co_await LoadBannerImage(Main_BannerImageURLs[i - 1], false, image);
        // Stepping back cancels the loop's increment, so the same position is loaded again. After
        // three retries the fourth result is taken as it is, and the next position starts with a
        // fresh count.
        if (image.retry && retries < kMaxImageRetries) {
            ++retries;
            --i;
            continue;
        }
        retries = 0;
        Main_BannerTextures[i - 1] = image.texture;
    }

    co_await EndOfFrame();
    // Count, flag and time are all set before OnIASComplete, which reads the ready flags of both
    // sets.
    ++mainBuilds_;
    Main_IASReady = true;
    MainLastUpdated = Time::time();
    DebugLog("Main IAS marked as ready!");
    OnIASComplete();
}

// -------------------------------------------------------- back screen

void IAS_Manager::gatherBackscreenSlots(bool skipInstalled) {
    static const std::string kScreens[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // The screen number indexes the table directly and so has to lie within 0 to 9.
    for (const IAS_Slot& slot : backscreenSlots_) Log::Info(kScreens[slot.screen], gameObject());
    // The first run starts from empty lists and the re-run from the first
    // run's picks; from anything else the picks are worked out afresh.
    refreshCandidates();
    std::optional<std::vector<uint32_t>>& known = candidates_.back[skipInstalled];
    // The list length tells whether the start is the expected one: 0 for a first run, the number
    // of its picks for a re-run. SIZE_MAX matches no length, so without known first picks nothing
    // is reused or stored.
    const size_t startsFrom = skipInstalled ? (candidates_.back[0] ? candidates_.back[0]->size() : SIZE_MAX) : 0;
    const bool reuse = known && Backscreen_BannerURLs.size() == startsFrom;
    std::vector<uint32_t> picks;
    if (!reuse) {
        const size_t before = Backscreen_BannerURLs.size();
        for (uint32_t i = 0; i < backscreenSlots_.size(); ++i) {
            if (!backscreenCandidate(backscreenSlots_[i], skipInstalled)) continue;
            // Later slots are tested against this one too.
            Backscreen_BannerURLs.push_back(backscreenSlots_[i].adurl);
            picks.push_back(i);
        }
        // The addresses added for testing are taken off again, so that fresh and remembered picks
        // go through the same loop below, which fills both lists in step.
        Backscreen_BannerURLs.resize(before);
        if (before == startsFrom) known = picks;
    }
    for (uint32_t i : reuse ? *known : picks) {
        Backscreen_BannerURLs.push_back(backscreenSlots_[i].adurl);
        Backscreen_BannerImageURLs.push_back(backscreenSlots_[i].imgurl);
    }
}

Task IAS_Manager::FetchBackscreenBanners(bool SkipInstalledCheck) {
    DebugLog(std::string("Fetching backscreen banners..") + (SkipInstalledCheck ? kRerunNote : ""));
    if (!BackscreenRootNode) {
        co_await loadFeed(FeedSet::Backscreen);
        if (!BackscreenRootNode) co_return;
    }
    gatherBackscreenSlots(SkipInstalledCheck);
    // A negative limit counts as 0, which asks for no re-run and shows nothing.
    const size_t limit = static_cast<size_t>(std::max(0, Backscreen_AdLimit));
    if (Backscreen_BannerURLs.size() < limit) {
        if (!SkipInstalledCheck) {
            DebugLog("Less than " + std::to_string(Backscreen_AdLimit) + " games in slot installed (Backscreen)");
            // The picks so far stay in the lists and the re-run adds installed games behind them.
            // With a limit of 3 and two picks, it starts from those two.
            StartTask(FetchBackscreenBanners(true));
            co_return;
        }
        // Installed games included and still short: show what there is.
        if (!reportedShortBackscreen_) {
            reportedShortBackscreen_ = true;
            Log::Warning("Promotion back screen has " + std::to_string(Backscreen_BannerURLs.size()) +
                             " distinct games of the " + std::to_string(limit) + " wanted",
                         gameObject());
        }
    }

    const int count = static_cast<int>(Backscreen_BannerURLs.size());
    // Shuffles the whole list, not just the wanted part, so games beyond the limit get their turn.
    // Both lists swap the same pair, which keeps each address with its image.
    for (int i = 0; i < count; ++i) {
        const int r = Random::Range(i, count);
        std::swap(Backscreen_BannerURLs[i], Backscreen_BannerURLs[r]);
        std::swap(Backscreen_BannerImageURLs[i], Backscreen_BannerImageURLs[r]);
    }

    // Image pass over the wanted positions (as far as there are entries).
    const size_t shown = std::min(limit, Backscreen_BannerURLs.size());
    int retries = 0;
    for (size_t i = 1; i <= shown; ++i) {
        BannerImage image;
        co_await LoadBannerImage(Backscreen_BannerImageURLs[i - 1], true, image);
        if (image.retry && retries < kMaxImageRetries) {
            ++retries;
            --i;
            continue;
        }
        retries = 0;
        // Pushed only once the position is settled, so retries leave no extra entries and texture
        // i belongs to address i.
        Backscreen_BannerTextures.push_back(image.texture);
        Log::Info("test>>>>>>" + std::to_string(Backscreen_BannerTextures.size()), gameObject());
    }

    co_await EndOfFrame();
    ++backscreenBuilds_;
    Backscreen_IASReady = true;
    BackscreenLastUpdated = Time::time();
    DebugLog("Backscreen IAS marked as ready!");
    OnIASComplete();
}

// ----------------------------------------------------------- look-ups

std::shared_ptr<Texture> IAS_Manager::GetAdTexture(int bannerIndex, bool isBackscreen) {
    Log::Info("GetAdTexture requested! bannerIndex:" + std::to_string(bannerIndex) +
                  ", isBackscreen:" + (isBackscreen ? "True" : "False"),
              gameObject());
    Log::Info("COUNT IS>>>>>>>>>>>>>>" + std::to_string(Backscreen_BannerTextures.size()), gameObject());
    const auto& textures = isBackscreen ? Backscreen_BannerTextures : Main_BannerTextures;
    const auto& urls = isBackscreen ? Backscreen_BannerURLs : Main_BannerURLs;
    // Retries may leave extra placeholders behind the last position: the set
    // is as long as its list of games.
    const size_t count = std::min(textures.size(), urls.size());
    // The test for below 1 comes first, so a negative index never reaches the unsigned cast.
    if (bannerIndex < 1 || static_cast<size_t>(bannerIndex) > count) return nullptr;
    return textures[bannerIndex - 1];
}

std::string IAS_Manager::GetAdURL(int bannerIndex, bool isBackscreen) {
    Log::Info("BannerIndex>>>>>>>>>>>" + std::to_string(bannerIndex), gameObject());
    DebugLog("GetAdURL requested! bannerIndex:" + std::to_string(bannerIndex) +
             ", isBackscreen:" + (isBackscreen ? "True" : "False"));
    const auto& urls = isBackscreen ? Backscreen_BannerURLs : Main_BannerURLs;
    std::string url;
    // Bounded by the addresses alone, so this can answer while pictures are still loading, or for
    // back-screen games past the limit, where GetAdTexture gives nullptr. Outside the list the
    // answer is an empty string.
    if (bannerIndex >= 1 && static_cast<size_t>(bannerIndex) <= urls.size()) url = urls[bannerIndex - 1];
    DebugLog("GetAdURL return URL: " + url);
    return url;
}

// ------------------------------------------------------------- the rest

void IAS_Manager::OnIASComplete() {
    DebugLog("A set of IAS ads has completed loading!");
    // Both builds end here, and the clean-up waits for a moment when both sets are ready.
    if (Main_IASReady && Backscreen_IASReady && !CacheCleanedThisSession) CleanOldCacheData();
}

void IAS_Manager::UpdateInstalledPackages() {
    DebugLog("Updating Installed packages!");
    // Emptied first, so an unreachable bridge leaves no old entries. The next build notices a
    // changed list through refreshCandidates.
    InstalledApps.clear();
    const std::string first = JarLoader::GetPackageList(kMakerPackagePrefixes[0]);
    const std::string second = JarLoader::GetPackageList(kMakerPackagePrefixes[1]);
    if (first.empty() && second.empty()) {
        DebugLog("Installed package list was null or empty!");
        return;
    }
    if (!first.empty()) AppendPackageList(first, InstalledApps, gameObject());
    if (!second.empty()) AppendPackageList(second, InstalledApps, gameObject());
}

void IAS_Manager::ProcessRequest(const std::string& URL) { StartTask(requestTask(URL)); }

// Takes the address by value: the task may outlive the string its caller passed by reference.
Task IAS_Manager::requestTask(std::string url) {
    auto download = net::HttpGet(url);
    co_await Await(download);
}

void IAS_Manager::DebugLog(const std::string& /*Message*/) {}

// OnEnable names ResetMainBanners in a string, so a rename has to reach that string as well as
// this list.
REGISTER_COMPONENT(IAS_Manager,
                   FIELDS(BundleID, Main_IASReady, includedScreenIDs, IAS_AdURL, IAS_AdURL_Backscreen, Main_BannerURLs,
                          Main_BannerImageURLs, Backscreen_IASReady, Backscreen_AdLimit, Backscreen_BannerURLs,
                          Backscreen_BannerImageURLs, InstalledApps, MainLastUpdated, BackscreenLastUpdated, UseCaching,
                          DebugLogging, CacheCleanedThisSession, isAd1, isAd2, isAd3, isAd4, isAd5, feedConnectTimeout,
                          feedTimeout, feedMaxBytes),
                   OPERATIONS(ResetMainBanners, ResetBackscreenBanners, OnIASComplete, UpdateInstalledPackages,
                              ProcessRequest, DebugLog));

}  // namespace promo
