#pragma once
// The stored sound settings in a scene without the menu or the level HUD to
// apply them (the city): the listener's volume from "AudioActive" and the
// scene's music muted by "MusicActive" when the scene starts, and toggles
// that store each flip at once the way the menu's do.
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace cv {
class AudioSource;
class Toggle;
}  // namespace cv

namespace shell {

class SoundSettings : public cv::Component {
public:
    cv::Ref<cv::AudioSource> music;
    // Shown as stored when the scene starts; either may be unset.
    cv::Ref<cv::Toggle> audioToggle, musicToggle;

    void Awake() override;

    // Bound to the toggles: on is sound (music) on.
    void DisableAudio(bool on);
    void DisableMusic(bool on);
};

}  // namespace shell
