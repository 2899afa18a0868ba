/*
 * Turns two stored switches into the listener's volume and a mute on the music source. The keys
 * hold the opposite of the toggles: 0 is on, and any other value reads as off.
 */
#include "shell/SoundSettings.h"

#include "platform/core/Registry.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Widgets.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"

namespace shell {

using cv::Prefs;

void SoundSettings::Awake() {
    const bool soundOn = Prefs::GetInt(keys::kAudioActive) == 0;
    const bool musicOn = Prefs::GetInt(keys::kMusicActive) == 0;
    // Set without notifying, so showing the stored state is not taken for a flip.
    if (audioToggle) audioToggle->SetIsOnWithoutNotify(soundOn);
    if (musicToggle) musicToggle->SetIsOnWithoutNotify(musicOn);
    cv::AudioListener::SetVolume(soundOn ? 1.0f : 0.0f);
    if (music) {
        music->mute = !musicOn;
        music->music = true;  // the music volume's
    }
}

void SoundSettings::DisableAudio(bool on) {
    cv::AudioListener::SetVolume(on ? 1.0f : 0.0f);
    Prefs::SetInt(keys::kAudioActive, on ? 0 : 1);
}

void SoundSettings::DisableMusic(bool on) {
    // Without a music source the choice is still stored.
    if (music) music->mute = !on;
    Prefs::SetInt(keys::kMusicActive, on ? 0 : 1);
}

REGISTER_COMPONENT(SoundSettings, FIELDS(music, audioToggle, musicToggle), OPERATIONS(DisableAudio, DisableMusic));

}  // namespace shell
