/*
 * Holds a working copy of the player's settings, edits it from widget calls and passes each single
 * edit through change(), which stores it, applies it and redraws the widgets. refresh() sets
 * sliders and the toggle without notifying, so a redraw does not come back as another edit.
 * Rebinding takes two steps: ListenForKey starts a capture in the input layer, and a later Update
 * collects the key and hands it to bind(). listeningSlot links the two, and hiding the screen,
 * naming a key directly or restoring the defaults ends a wait it still marks.
 */
#include "shell/SettingsScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/media/Gamepads.h"
#include "platform/media/Widgets.h"
#include "shell/MainMenu.h"

namespace shell {

namespace {
// An unset reference is skipped, so a scene may leave out any of these texts.
void setText(const cv::Ref<cv::Text>& t, const std::string& s) {
    if (cv::Text* p = t.get()) p->text = s;
}
// Rounds to the nearest whole percent: 0.756 becomes 75.6 and shows as "76%".
std::string percent(float v) { return std::to_string(static_cast<int>(std::lround(v * 100))) + "%"; }

// Slots run action by action, so slot / kBindingSlots gives the action and slot % kBindingSlots
// the key. With two keys an action, slot 5 is action 2's second key.
constexpr int kSlots = static_cast<int>(cv::Action::Count) * cv::kBindingSlots;
}  // namespace

void SettingsScreen::OnEnable() {
    // Read anew at each enable: change() hands over the whole set, so an old copy would overwrite
    // what was stored elsewhere while the screen was hidden.
    settings_ = LoadSettings();
    listeningSlot = -1;
    refresh();
}

void SettingsScreen::OnDisable() {
    // Cancelled only while this screen is listening, so a capture begun by another screen is left
    // alone.
    if (listeningSlot >= 0) cv::Input::CancelKeyCapture();
    listeningSlot = -1;
    // Hidden with the panel it sits on (the pause card resumed), it is
    // closed too, so it does not come back by itself with that panel.
    gameObject()->SetActive(false);
}

void SettingsScreen::Update() {
    if (cv::Text* t = padStatus.get()) {
        const std::string name = cv::Input::gamepadConnected() ? cv::Gamepads::activeName() : "";
        // A connected pad may report an empty name, which is why connection and name are tested
        // separately.
        t->text = !cv::Input::gamepadConnected() ? "NO GAMEPAD: PLUG ONE IN TO DRIVE WITH IT"
                  : name.empty()                 ? "GAMEPAD CONNECTED"
                                                 : "GAMEPAD: " + name;
    }
    if (listeningSlot < 0) return;
    // None means that no key has arrived yet, so the slot keeps waiting as long as the capture
    // itself is still running.
    const cv::Key k = cv::Input::TakeCapturedKey();
    if (k == cv::Key::None) {
        // Something else ended the capture (another screen's listener).
        if (!cv::Input::capturingKey()) {
            listeningSlot = -1;
            refresh();
        }
        return;
    }
    const int slot = listeningSlot;
    // Cleared before bind() or refresh() redraws, or the slot would still be drawn as waiting.
    listeningSlot = -1;
    // Escape keeps the old binding and Backspace becomes None, which empties the slot, so neither
    // can be bound by pressing it here.
    if (k == cv::Key::Escape) refresh();
    else bind(slot, k == cv::Key::Backspace ? cv::Key::None : k);
}

void SettingsScreen::Open() { gameObject()->SetActive(true); }
void SettingsScreen::Close() { gameObject()->SetActive(false); }

// Callers put the new value into settings_ first, since storing, applying and redrawing all read
// it from there.
void SettingsScreen::change() {
    StoreSettings(settings_);
    ApplySettings(settings_);
    // The menu's card under this screen has the same sensitivity slider.
    if (MainMenu* m = MainMenu::MainMenuInstance.get())
        if (cv::Slider* s = m->menuGUI.sensitivity.get()) s->SetValueWithoutNotify(settings_.steeringSensitivity);
    refresh();
}

// Redraws from settings_ and listeningSlot and changes neither, so it also serves to undo what a
// cancelled or refused edit left on screen.
void SettingsScreen::refresh() {
    const cv::DisplayMode& d = settings_.display;
    for (size_t i = 0; i < windowModeMarks.size(); ++i)
        if (cv::GameObject* m = windowModeMarks[i].get()) m->SetActive(static_cast<int>(i) == static_cast<int>(d.windowMode));
    setText(resolutionText, std::to_string(d.resolution.width) + " x " + std::to_string(d.resolution.height));
    setText(frameRateText, d.frameRateCap > 0 ? std::to_string(d.frameRateCap) + " FPS" : "NO CAP");
    if (cv::Toggle* t = vsyncToggle.get()) t->SetIsOnWithoutNotify(d.vsync);
    const struct {
        const cv::Ref<cv::Slider>& slider;
        const cv::Ref<cv::Text>& text;
        float value;
        std::string shown;
    } rows[] = {
        {masterSlider, masterText, settings_.masterVolume, percent(settings_.masterVolume)},
        {musicSlider, musicText, settings_.musicVolume, percent(settings_.musicVolume)},
        {effectsSlider, effectsText, settings_.effectsVolume, percent(settings_.effectsVolume)},
        {deadZoneSlider, deadZoneText, settings_.padDeadZone, percent(settings_.padDeadZone)},
        {sensitivitySlider, sensitivityText, settings_.steeringSensitivity, [&] {
             char b[16];
             std::snprintf(b, sizeof b, "%.1fx", settings_.steeringSensitivity);
             return std::string(b);
         }()},
    };
    for (const auto& r : rows) {
        if (cv::Slider* s = r.slider.get()) s->SetValueWithoutNotify(r.value);
        setText(r.text, r.shown);
    }
    // Stops at the shorter of the two counts, so a scene with fewer texts than slots still draws
    // those it has.
    for (int slot = 0; slot < kSlots && slot < static_cast<int>(bindingTexts.size()); ++slot) {
        const cv::Key k = settings_.bindings[static_cast<size_t>(slot / cv::kBindingSlots)][static_cast<size_t>(slot % cv::kBindingSlots)];
        setText(bindingTexts[static_cast<size_t>(slot)], slot == listeningSlot ? "..." : KeyLabel(k));
        // The slot waiting for its key lights up (the button under the text).
        if (cv::Text* t = bindingTexts[static_cast<size_t>(slot)].get())
            if (cv::Transform* up = t->transform().parent())
                if (cv::Image* face = up->gameObject()->GetComponent<cv::Image>())
                    face->color = slot == listeningSlot ? listeningColor : keyColor;
    }
    setText(hint, listeningSlot >= 0 ? listeningText : hintText);
}

void SettingsScreen::SetWindowMode(int mode) {
    // The numbers follow the order of windowModeMarks; one outside 0 to 2 is dropped before
    // anything is stored.
    if (mode < 0 || mode > 2) return;
    settings_.display.windowMode = static_cast<cv::WindowMode>(mode);
    change();
}

void SettingsScreen::stepResolution(int by) {
    const auto& list = cv::DisplaySettings::Resolutions();
    auto it = std::find(list.begin(), list.end(), settings_.display.resolution);
    const int n = static_cast<int>(list.size());
    // A size that is not on the list counts as position 0, so a step forward from it lands on the
    // second entry.
    const int at = it == list.end() ? 0 : static_cast<int>(it - list.begin());
    // The second modulo makes backward steps wrap, because % keeps the sign in C++: from 0 back by
    // 1 in a list of 5, -1 % 5 is -1, and (-1 + 5) % 5 is 4, the last entry. The list must not be
    // empty, as n is the divisor.
    settings_.display.resolution = list[static_cast<size_t>(((at + by) % n + n) % n)];
    change();
}
void SettingsScreen::NextResolution() { stepResolution(1); }
void SettingsScreen::PreviousResolution() { stepResolution(-1); }

// Wraps at both ends the way stepResolution does, and a cap that is not on the list likewise
// counts as position 0.
void SettingsScreen::stepFrameRateCap(int by) {
    const auto& list = cv::DisplaySettings::FrameRateCaps();
    auto it = std::find(list.begin(), list.end(), settings_.display.frameRateCap);
    const int n = static_cast<int>(list.size());
    const int at = it == list.end() ? 0 : static_cast<int>(it - list.begin());
    settings_.display.frameRateCap = list[static_cast<size_t>(((at + by) % n + n) % n)];
    change();
}
void SettingsScreen::NextFrameRateCap() { stepFrameRateCap(1); }
void SettingsScreen::PreviousFrameRateCap() { stepFrameRateCap(-1); }

void SettingsScreen::SetVsync(bool on) {
    settings_.display.vsync = on;
    change();
}

// The clamped value is what gets stored and what refresh() writes back to the slider: 1.3 ends up
// as 1 and shows "100%".
void SettingsScreen::SetMasterVolume(float v) { settings_.masterVolume = std::clamp(v, 0.0f, 1.0f); change(); }
void SettingsScreen::SetMusicVolume(float v) { settings_.musicVolume = std::clamp(v, 0.0f, 1.0f); change(); }
void SettingsScreen::SetEffectsVolume(float v) { settings_.effectsVolume = std::clamp(v, 0.0f, 1.0f); change(); }
// The dead zone has its own upper limit in place of the volumes' 1.
void SettingsScreen::SetDeadZone(float v) { settings_.padDeadZone = std::clamp(v, 0.0f, kMaxPadDeadZone); change(); }
void SettingsScreen::SetSensitivity(float v) {
    settings_.steeringSensitivity = std::clamp(v, kMinSensitivity, kMaxSensitivity);
    change();
}

// Called while another slot is waiting, it moves the wait to the new slot, and the earlier one
// keeps its key.
void SettingsScreen::ListenForKey(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    listeningSlot = slot;
    cv::Input::BeginKeyCapture();
    refresh();
}

void SettingsScreen::bind(int slot, cv::Key k) {
    // Escape is refused here as well as in Update, because BindKey passes on keys that Update
    // never saw.
    if (slot < 0 || slot >= kSlots || k == cv::Key::Escape) {
        refresh();
        return;
    }
    // The key leaves whatever it did before, as in Input.
    if (k != cv::Key::None)
        for (auto& row : settings_.bindings)
            for (cv::Key& other : row)
                if (other == k) other = cv::Key::None;
    // Written after the sweep above, which may have just emptied this very slot. Giving slot 2 the
    // key that slot 0 holds leaves slot 0 at None.
    settings_.bindings[static_cast<size_t>(slot / cv::kBindingSlots)][static_cast<size_t>(slot % cv::kBindingSlots)] = k;
    change();
}

void SettingsScreen::BindKey(const std::string& slotAndKey) {
    int slot = -1;
    char name[32] = {};
    // %31s leaves room in name for the closing zero and stops at a blank. Both parts must be read:
    // "0" alone converts one item and is turned down.
    if (std::sscanf(slotAndKey.c_str(), "%d %31s", &slot, name) != 2) {
        cv::Log::Warning("SettingsScreen.BindKey wants a slot and a key name, as in \"0 W\"");
        return;
    }
    const cv::Key k = cv::Input::KeyFromName(name);
    // The lookup gives None for an unknown name as well as for "None", so the text itself decides
    // between clearing the slot and a mistake.
    if (k == cv::Key::None && std::string(name) != "None") {
        cv::Log::Warning(std::string("SettingsScreen.BindKey: no key named ") + name);
        return;
    }
    // Ends a wait in progress, whichever slot it was for, so that the named key is the only
    // change.
    if (listeningSlot >= 0) cv::Input::CancelKeyCapture();
    listeningSlot = -1;
    bind(slot, k);
}

void SettingsScreen::RestoreDefaults() {
    if (listeningSlot >= 0) cv::Input::CancelKeyCapture();
    listeningSlot = -1;
    // This path does not go through change(), so the menu's slider has to be brought along
    // separately below.
    settings_ = RestoreDefaultSettings();
    if (MainMenu* m = MainMenu::MainMenuInstance.get())
        if (cv::Slider* s = m->menuGUI.sensitivity.get()) s->SetValueWithoutNotify(settings_.steeringSensitivity);
    refresh();
}

REGISTER_COMPONENT(SettingsScreen,
                   FIELDS(windowModeMarks, resolutionText, frameRateText, vsyncToggle, masterSlider, musicSlider, effectsSlider,
                          deadZoneSlider, sensitivitySlider, masterText, musicText, effectsText, deadZoneText, sensitivityText,
                          bindingTexts, padStatus, hint, hintText, listeningText, keyColor, listeningColor, listeningSlot),
                   OPERATIONS(Open, Close, SetWindowMode, NextResolution, PreviousResolution, SetVsync, NextFrameRateCap,
                              PreviousFrameRateCap, SetMasterVolume, SetMusicVolume, SetEffectsVolume, SetDeadZone, SetSensitivity,
                              ListenForKey, BindKey, RestoreDefaults));

}  // namespace shell
