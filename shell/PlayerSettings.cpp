/*
 * Moves the player's settings between the preferences store, a PlayerSettings value and the
 * running platform. Loading starts from a default value and overwrites a field only when its
 * stored entry passes the type and range checks, so a bad entry costs just that one setting.
 * Storing and applying are separate steps: StoreSettings changes nothing that is running, and
 * ApplySettings writes nothing to the store. Key bindings are saved as text, one entry per action,
 * and go through BindingText and ParseBinding.
 */
#include "shell/PlayerSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "platform/kit/MobileControls.h"
#include "platform/media/AudioSource.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"

namespace shell {

using cv::Prefs;

// Runs as the initializer of the bindings member, so each default-constructed PlayerSettings,
// including the one LoadSettings starts from, already holds the platform's default keys.
KeyBindings PlayerSettings::DefaultBindings() {
    KeyBindings b{};
    for (size_t a = 0; a < b.size(); ++a)
        for (int s = 0; s < cv::kBindingSlots; ++s) b[a][static_cast<size_t>(s)] = cv::Input::DefaultBinding(static_cast<cv::Action>(a), s);
    return b;
}

namespace {
// Null when no store is current, which the helpers below treat like a key that is not stored, so
// loading then yields the defaults.
const cv::PrefsStore::Value* stored(const char* key) {
    const cv::PrefsStore* store = Prefs::Current();
    return store ? store->Find(key) : nullptr;
}

// Leaves *out untouched on failure, so callers must test the result before they use the value.
bool storedInt(const char* key, int* out) {
    const auto* v = stored(key);
    const int* i = v ? std::get_if<int>(v) : nullptr;
    if (i) *out = *i;
    return i != nullptr;
}

// A float setting may have been written as a whole number by hand.
bool storedFloat(const char* key, float lo, float hi, float* out) {
    const auto* v = stored(key);
    if (!v) return false;
    float f = 0;
    if (const float* p = std::get_if<float>(v)) f = *p;
    else if (const int* i = std::get_if<int>(v)) f = static_cast<float>(*i);
    else return false;
    // Out-of-range values are rejected, not clamped: a stored sensitivity of 2.5 against a maximum
    // of 2.0 leaves the default 1 in place. The finite check is needed because NaN compares false
    // with both bounds and would otherwise pass.
    if (!std::isfinite(f) || f < lo || f > hi) return false;
    *out = f;
    return true;
}

bool storedString(const char* key, std::string* out) {
    const auto* v = stored(key);
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    if (s) *out = *s;
    return s != nullptr;
}

template <class T>
bool offered(const std::vector<T>& list, const T& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}
}  // namespace

// How a key reads on its button.
std::string KeyLabel(cv::Key k) {
    switch (k) {
        case cv::Key::None: return "-";
        case cv::Key::UpArrow: return "UP";
        case cv::Key::DownArrow: return "DOWN";
        case cv::Key::LeftArrow: return "LEFT";
        case cv::Key::RightArrow: return "RIGHT";
        case cv::Key::Space: return "SPACE";
        case cv::Key::Return: return "RETURN";
        case cv::Key::Backspace: return "BACKSPACE";
        case cv::Key::LeftShift: return "L SHIFT";
        case cv::Key::RightShift: return "R SHIFT";
        case cv::Key::LeftControl: return "L CTRL";
        case cv::Key::RightControl: return "R CTRL";
        default: break;
    }
    std::string n = cv::Input::KeyName(k);
    // Searching backwards from position 0 tests the prefix only; "Alpha7" loses those five letters
    // and reads "7".
    if (n.rfind("Alpha", 0) == 0) n = n.substr(5);
    // The unsigned char parameter matters, since toupper is undefined for negative values.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return n;
}

// Writes the platform's key names rather than KeyLabel's wording, because ParseBinding reads them
// back through KeyFromName.
std::string BindingText(const std::array<cv::Key, cv::kBindingSlots>& keys) {
    std::string t;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) t += ' ';
        t += cv::Input::KeyName(keys[i]);
    }
    return t;
}

// Fills a local array and copies it out only on success, so a rejected text leaves *out as it was.
bool ParseBinding(const std::string& text, std::array<cv::Key, cv::kBindingSlots>* out) {
    std::istringstream in(text);
    std::array<cv::Key, cv::kBindingSlots> keys{};
    std::string word;
    size_t n = 0;
    while (in >> word) {
        // A further word once the slots are full fails the whole text, and this test also keeps
        // the write below inside the array.
        if (n == keys.size()) return false;
        const cv::Key k = cv::Input::KeyFromName(word);
        // KeyFromName answers None for an unknown name as well, so only the literal word "None" is
        // accepted as an empty slot.
        if ((k == cv::Key::None && word != "None") || k == cv::Key::Escape) return false;
        keys[n++] = k;
    }
    // "W" alone is too short and "W W" repeats a key, so both fail; "None None" passes and leaves
    // the action without keys.
    if (n != keys.size() || (keys[0] != cv::Key::None && keys[0] == keys[1])) return false;
    *out = keys;
    return true;
}

PlayerSettings LoadSettings() {
    PlayerSettings s;
    int i = 0;
    // The range is tested before the cast, so a stored 3 keeps the default mode instead of
    // becoming an enum value nobody checked.
    if (storedInt(keys::kWindowMode, &i) && i >= 0 && i <= 2) s.display.windowMode = static_cast<cv::WindowMode>(i);
    std::string text;
    cv::Resolution r;
    // A size that parses is still dropped unless the platform currently lists it.
    if (storedString(keys::kResolution, &text) && cv::DisplaySettings::ParseResolution(text, &r) &&
        offered(cv::DisplaySettings::Resolutions(), r))
        s.display.resolution = r;
    if (storedInt(keys::kVsync, &i) && (i == 0 || i == 1)) s.display.vsync = i == 1;
    if (storedInt(keys::kFrameRateCap, &i) && offered(cv::DisplaySettings::FrameRateCaps(), i)) s.display.frameRateCap = i;
    storedFloat(keys::kMasterVolume, 0, 1, &s.masterVolume);
    storedFloat(keys::kMusicVolume, 0, 1, &s.musicVolume);
    storedFloat(keys::kEffectsVolume, 0, 1, &s.effectsVolume);
    storedFloat(keys::kPadDeadZone, 0, kMaxPadDeadZone, &s.padDeadZone);
    storedFloat(keys::kSensitivity, kMinSensitivity, kMaxSensitivity, &s.steeringSensitivity);
    // An action whose text is absent or rejected keeps its default keys, yet the sweep below can
    // still take one of them if an earlier action claims it.
    for (size_t a = 0; a < s.bindings.size(); ++a) {
        std::array<cv::Key, cv::kBindingSlots> b{};
        if (storedString(KeyBindingKey(cv::Input::ActionName(static_cast<cv::Action>(a))).c_str(), &text) && ParseBinding(text, &b))
            s.bindings[a] = b;
    }
    // A key two actions claim (written by hand) does only the first's work,
    // as Bind would leave it.
    for (size_t a = 0; a < s.bindings.size(); ++a)
        for (cv::Key& k : s.bindings[a])
            for (size_t e = 0; e < a && k != cv::Key::None; ++e)
                if (std::find(s.bindings[e].begin(), s.bindings[e].end(), k) != s.bindings[e].end()) k = cv::Key::None;
    return s;
}

// The types written must match what LoadSettings asks for: vsync goes in as an int of 0 or 1,
// because a value of another type would be ignored on the next load.
void StoreSettings(const PlayerSettings& s) {
    Prefs::SetInt(keys::kWindowMode, static_cast<int>(s.display.windowMode));
    Prefs::SetString(keys::kResolution, cv::DisplaySettings::ResolutionText(s.display.resolution));
    Prefs::SetInt(keys::kVsync, s.display.vsync ? 1 : 0);
    Prefs::SetInt(keys::kFrameRateCap, s.display.frameRateCap);
    Prefs::SetFloat(keys::kMasterVolume, s.masterVolume);
    Prefs::SetFloat(keys::kMusicVolume, s.musicVolume);
    Prefs::SetFloat(keys::kEffectsVolume, s.effectsVolume);
    Prefs::SetFloat(keys::kPadDeadZone, s.padDeadZone);
    Prefs::SetFloat(keys::kSensitivity, s.steeringSensitivity);
    for (size_t a = 0; a < s.bindings.size(); ++a)
        Prefs::SetString(KeyBindingKey(cv::Input::ActionName(static_cast<cv::Action>(a))), BindingText(s.bindings[a]));
}

void ApplySettings(const PlayerSettings& s) {
    if (!(cv::DisplaySettings::current() == s.display)) cv::DisplaySettings::Apply(s.display);
    cv::AudioListener::SetMix(s.masterVolume, s.musicVolume, s.effectsVolume);
    cv::PlayerStickTuning() = {s.padDeadZone, s.steeringSensitivity};
    // Slot by slot from a clean table, so a key moved between actions ends
    // where the settings say.
    for (size_t a = 0; a < s.bindings.size(); ++a)
        for (int k = 0; k < cv::kBindingSlots; ++k) cv::Input::Bind(static_cast<cv::Action>(a), k, cv::Key::None);
    for (size_t a = 0; a < s.bindings.size(); ++a)
        for (int k = 0; k < cv::kBindingSlots; ++k) cv::Input::Bind(static_cast<cv::Action>(a), k, s.bindings[a][static_cast<size_t>(k)]);
}

void ApplyStoredSettings() { ApplySettings(LoadSettings()); }

// Deletes the entries instead of storing the defaults, so later loads fall back to whatever the
// defaults then are. The sensitivity key is shared with the menu's slider, so that choice is
// forgotten too.
PlayerSettings RestoreDefaultSettings() {
    for (const char* k : {keys::kWindowMode, keys::kResolution, keys::kVsync, keys::kFrameRateCap, keys::kMasterVolume,
                          keys::kMusicVolume, keys::kEffectsVolume, keys::kPadDeadZone, keys::kSensitivity})
        Prefs::DeleteKey(k);
    for (int a = 0; a < static_cast<int>(cv::Action::Count); ++a) Prefs::DeleteKey(KeyBindingKey(cv::Input::ActionName(static_cast<cv::Action>(a))));
    const PlayerSettings d;
    ApplySettings(d);
    return d;
}

}  // namespace shell
