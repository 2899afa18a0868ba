#pragma once
// One promotion button: a raw image that shows the banner of one position of
// one promotion set and opens that game's store page when pressed. Invisible
// until its set is first ready, it picks up the new banner one frame after
// each rebuild of its own set and keeps the banner it has meanwhile; it
// never waits for anything.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/media/Widgets.h"

namespace promo {

class IAS_Manager;

class IAS_Handler : public cv::Component {
public:
    int bannerID = 1;            // 1-based position in the set
    bool backscreen_ad = false;  // the back-screen set, else the main set
    bool textureSet = false;     // the image shows the set's current banner
    float LastUpdated = 0;       // game time of the last refresh
    cv::Ref<cv::RawImage> TextureIas;

    void Awake() override;
    void OnEnable() override;
    void Update() override;

    // Shows the banner of this position once the set is ready.
    void LoadTexture();
    // The button's press: its log line, then the store page of the game shown.
    void FncBtnPress();

private:
    // One build of one set of one manager.
    struct Build {
        cv::Ref<IAS_Manager> manager;
        float lastUpdated = 0;
        uint64_t builds = 0;
        bool operator==(const Build& o) const {
            return manager.get() == o.manager.get() && lastUpdated == o.lastUpdated && builds == o.builds;
        }
    };
    IAS_Manager* manager() const;
    bool setReady() const;
    Build currentBuild() const;

    // The build the last refresh was for: seeing it again (game time stands
    // still while paused) is not a new build.
    bool refreshed_ = false;
    Build refreshedFor_;
    // The build a look-up failed for: the set cannot change before its next
    // build, so asking again every frame would only fill the log.
    bool failed_ = false;
    Build failedFor_;
};

}  // namespace promo
