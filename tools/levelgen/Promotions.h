#pragma once
// The promotion manager a scene holds: the feeds on the promotion server the
// game is built for (the command line can point the game at another one),
// and every screen's rotation saved so each build shows the next game.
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

}  // namespace levelgen
