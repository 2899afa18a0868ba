#pragma once
// The promotion manager a scene holds: the feeds on the promotion server the
// game is built for (the command line can point the game at another one),
// and every screen's rotation saved so each build shows the next game; and
// the buttons that show its banners.
#include <string>

#include "tools/levelgen/LevelJson.h"

namespace levelgen {

inline constexpr const char* kPromotionServer = "http://127.0.0.1:8765";

inline json PromotionManager() {
    const std::string server = kPromotionServer;
    Obj o("Promotions");
    o.id("promotions").comp("IAS_Manager", {{"IAS_AdURL", server + "/ad/1.json"},
                                            {"IAS_AdURL_Backscreen", server + "/ad/backscreen.json"},
                                            {"isAd1", true},
                                            {"isAd2", true},
                                            {"isAd3", true},
                                            {"isAd4", true},
                                            {"isAd5", true}});
    return o.j;
}

// Banners are twice as wide as they are high.
inline constexpr double kBannerAspect = 2.0;
// Positions of the main set: one for each screen of the feed.
inline constexpr int kMainPromotions = 3;
// Positions of the back screen: as many as get pictures.
inline constexpr int kBackscreenPromotions = 3;

// One promotion button: invisible until its set is ready, then the banner of
// its position; a press opens that game's store page.
inline Obj PromotionButton(const std::string& name, const std::string& id, const Rect& r, int bannerID, bool backscreen) {
    Obj b = ui(name, r).id(id);
    b.comp("RawImage", {{"raycastTarget", true}});
    b.comp("Button", {{"pressedColor", rgba(0.8, 0.8, 0.8)},
                      {"onClick", {{"calls", json::array({{{"target", id}, {"component", "IAS_Handler"},
                                                           {"operation", "FncBtnPress"}, {"argument", ""}}})}}}});
    b.comp("IAS_Handler", {{"bannerID", bannerID}, {"backscreen_ad", backscreen}});
    return b;
}

// A row or column of promotion buttons, positions 1 to count of one set,
// each `width` wide, inside an object of its own at `r` sized to hold them.
inline Obj PromotionStrip(const std::string& name, const std::string& idPrefix, Rect r, bool backscreen, int count,
                          double width, double gap, bool vertical) {
    const double height = width / kBannerAspect;
    r.w = vertical ? width : count * width + (count - 1) * gap;
    r.h = vertical ? count * height + (count - 1) * gap : height;
    Obj strip = ui(name, r);
    for (int i = 0; i < count; ++i) {
        const double along = i * ((vertical ? height : width) + gap);
        // Left to right, or top to bottom.
        const Rect at = vertical ? Rect{0, 1, 0, 1, 0, -along, width, height, 0, 1}
                                 : Rect{0, 0, 0, 0, along, 0, width, height, 0, 0};
        const std::string n = std::to_string(i + 1);
        strip.add(PromotionButton("Promotion " + n, idPrefix + n, at, i + 1, backscreen));
    }
    return strip;
}

}  // namespace levelgen
