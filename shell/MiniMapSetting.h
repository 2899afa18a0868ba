#pragma once
// The settings toggle of the driving scene's corner map. It shows what is
// stored when the menu opens and stores every flip at once; the map reads
// the same key when the city starts.
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace cv {
class Toggle;
}

namespace shell {

class MiniMapSetting : public cv::Component {
public:
    // The toggle to restore; the one on this object when unset.
    cv::Ref<cv::Toggle> toggle;

    void Awake() override;

    // Bound to the toggle: on shows the map.
    void ShowMiniMap(bool on);

    // Whether the player wants the map (shown unless turned off).
    static bool MiniMapShown();
};

}  // namespace shell
