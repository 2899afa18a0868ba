#pragma once
// The advert side of the scenes: the ad manager of the start-up scene (kept
// across loads) and the loading-advert panel the menu and the driving scene
// each hold. The identifiers are this game's with the ad network; the house
// adverts come from the same promotion server as the promotion feeds.
#include <string>

#include "tools/levelgen/LevelJson.h"
#include "tools/levelgen/Promotions.h"

namespace levelgen {

inline constexpr const char* kAdAppId = "ca-app-pub-7302918445161023~5820394417";
inline constexpr const char* kAdInterstitialId = "ca-app-pub-7302918445161023/3184450927";
inline constexpr const char* kAdBannerId = "ca-app-pub-7302918445161023/9601257348";

inline json AdManager() {
    Obj o("Ad Manager");
    o.id("adManager").comp("GoogleAdmobManagerScript", {{"appID", kAdAppId},
                                                       {"interstitialAdId", kAdInterstitialId},
                                                       {"BannerAd_Id", kAdBannerId},
                                                       {"Test_Ad_Ids", false},
                                                       {"houseAdvertsURL", std::string(kPromotionServer) + "/ads/house.json"}});
    return o.j;
}

// A canvas over everything else of its scene with the panel that stands in
// front of the game while the interstitial is made ready.
inline json LoadingAdvertCanvas() {
    auto text = [](const std::string& name, const Rect& r, const std::string& t, int size, json color) {
        return ui(name, r).comp("Text", {{"text", t}, {"fontSize", size}, {"alignment", 4}, {"bold", true}, {"color", std::move(color)}});
    };
    Obj c("Loading Advert Canvas");
    c.comp("Canvas", {{"referenceResolution", v2(1280, 720)}, {"matchWidthOrHeight", 0.5}, {"sortingOrder", 40}});
    c.comp("loadingAdvertScript", {{"LoadingAdvert", "loadingAdvert"}});
    Obj p = ui("Loading Advert", fill()).id("loadingAdvert").inactive();
    p.comp("Image", {{"color", rgba(0.03, 0.04, 0.07, 0.97)}, {"raycastTarget", true}});
    p.add(text("Title", at(0.5, 0.5, 0, 60, 800, 70), "CORVADINE", 56, rgba(1, 1, 1)));
    p.add(text("Loading", at(0.5, 0.5, 0, -10, 600, 40), "LOADING", 28, rgba(1, 0.6, 0.2)));
    p.add(text("Note", at(0.5, 0, 0, 60, 900, 30), "An advert keeps the game free", 20, rgba(1, 1, 1, 0.6)));
    c.add(p);
    return c.j;
}

}  // namespace levelgen
