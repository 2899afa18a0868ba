/*
 * Restores the corner map's toggle from the preferences and stores each flip.
 */
#include "shell/MiniMapSetting.h"

#include "platform/core/Registry.h"
#include "platform/media/Widgets.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"

namespace shell {

void MiniMapSetting::Awake() {
    cv::Toggle* t = toggle ? toggle.get() : GetComponent<cv::Toggle>();
    // Restoring writes nothing back, like the menu's other toggles.
    if (t) t->SetIsOnWithoutNotify(MiniMapShown());
}

// Stored inverted: on writes 0 and off writes 1, so only a stored 1 hides the map.
void MiniMapSetting::ShowMiniMap(bool on) { cv::Prefs::SetInt(keys::kMiniMapActive, on ? 0 : 1); }

bool MiniMapSetting::MiniMapShown() { return cv::Prefs::GetInt(keys::kMiniMapActive) != 1; }

REGISTER_COMPONENT(MiniMapSetting, FIELDS(toggle), OPERATIONS(ShowMiniMap));

}  // namespace shell
