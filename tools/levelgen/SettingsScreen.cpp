/*
 * Builds the settings screen as level-file JSON: a full-size panel holding one card with display,
 * sound and gamepad, and key-binding columns. Small helpers make the repeated rows and point their
 * events at one SettingsScreen component. That component is added last and finds the widgets by
 * id, so an id given while building a row must be spelt the same in its field list. Adding a child
 * copies its JSON, so each object has to be complete before it goes into its parent.
 */
#include "tools/levelgen/SettingsScreen.h"

#include <string>

#include "tools/levelgen/Widgets.h"

namespace levelgen {

namespace settings_screen {
namespace {
// These are built during static initialisation, so SettingsScreen() must not be called from
// another file's static initialiser.
const json kOrange = rgba(1.0, 0.52, 0.08);
const json kSlate = rgba(0.2, 0.24, 0.32, 0.95);
const json kHeading = rgba(1, 0.6, 0.2);
const json kDim = rgba(0.8, 0.84, 0.9);

// The target id and component name are set only here, for buttons, sliders and the toggle alike.
// Arguments travel as strings, hence the std::to_string at the callers that pass an index.
json screenCall(const std::string& op, const std::string& arg = "") { return call(kId, "SettingsScreen", op, arg); }
// Top-left placement inside the card: x from its left edge, y down from its top.
Rect tl(double x, double y, double w, double h) { return at(0, 1, x, -y, w, h, 0, 1); }

// A button with a hidden orange panel that can be shown by its id to mark the current choice.
Obj chosenButton(const std::string& name, const Rect& r, const std::string& text, const std::string& markId, json onClick,
                 int fontSize) {
    Obj b = button(name, r, text, kSlate, {std::move(onClick)}, fontSize);
    // The mark goes in front of the children the button already has, so it comes before them in
    // the list. The insert needs an existing array: on a button without children it would throw.
    b.j["children"].insert(b.j["children"].begin(), panel("Chosen", fill(), kOrange).id(markId).inactive().j);
    return b;
}

// "<  value  >": a value stepped through its list.
void stepper(Obj& card, const std::string& name, double x, double y, const std::string& valueId, const std::string& prev,
             const std::string& next) {
    // The three parts fill a 340 wide column: 48 for the arrow, a gap of 8, 228 for the value, a
    // gap of 8, then 48 again.
    card.add(button(name + " Previous", tl(x, y, 48, 44), "<", kSlate, {screenCall(prev)}, 24));
    card.add(label(name + " Value", tl(x + 56, y, 228, 44), "", 20, MiddleCenter, true).id(valueId));
    card.add(button(name + " Next", tl(x + 292, y, 48, 44), ">", kSlate, {screenCall(next)}, 24));
}

// A caption with the value on its right, and the slider under them.
void sliderRow(Obj& card, const std::string& name, double x, double y, const std::string& caption, const std::string& id,
               double lo, double hi, double value, const std::string& op) {
    card.add(label(name + " Label", tl(x, y, 240, 26), caption, 18, MiddleLeft));
    // One id prefix yields two ids: "settingsMaster" gives settingsMasterText here and
    // settingsMasterSlider below. Both are written out in full in the component's fields, so
    // renaming a prefix means changing those too.
    card.add(label(name + " Value", tl(x + 250, y, 90, 26), "", 18, MiddleRight, true, kDim).id(id + "Text"));
    card.add(ui(name + " Slider", tl(x, y + 32, 340, 24)).id(id + "Slider")
                 .comp("Slider", {{"minValue", lo}, {"maxValue", hi}, {"m_Value", value}, {"fillColor", kOrange},
                                  {"onValueChanged", {{"calls", json::array({screenCall(op)})}}}}));
}
}  // namespace
}  // namespace settings_screen

// Returns the whole screen, inactive, with its component on the outer panel rather than on the
// card, since that panel carries the kId the calls are aimed at.
Obj SettingsScreen() {
    using namespace settings_screen;
    Obj s = panel("Settings Screen", fill(), rgba(0, 0, 0, 0.7), true).id(kId).inactive();
    Obj card = panel("Card", at(0.5, 0.5, 0, 0, 1200, 680), rgba(0.07, 0.09, 0.14, 1), true);
    // Anchored to both top corners with no extra width, so it spans the card; the pivot at the top
    // makes its 6 units hang down inside the edge.
    card.add(panel("Accent", {0, 1, 1, 1, 0, 0, 0, 6, 0.5, 1}, kOrange));
    card.add(label("Title", at(0.5, 1, 0, -44, 600, 50), "SETTINGS", 34, MiddleCenter, true));

    // Display.
    const double c1 = 40;
    // Columns are 340 wide and start at 40, 430 and 820, which leaves 50 between them and 40 at
    // each side of the 1200 card.
    card.add(label("Display", tl(c1, 90, 340, 30), "DISPLAY", 22, MiddleLeft, true, kHeading));
    card.add(label("Window Label", tl(c1, 130, 340, 26), "Window", 18, MiddleLeft));
    // The position in this list is the number sent to SetWindowMode and the index into marks, so
    // reordering the names changes what each button asks for.
    const char* modes[] = {"WINDOWED", "BORDERLESS", "FULLSCREEN"};
    json marks = json::array();
    for (int m = 0; m < 3; ++m) {
        const std::string markId = std::string("settingsMode") + std::to_string(m) + "Mark";
        // Steps of 116 are a 108 button and a gap of 8; the third ends at 2 * 116 + 108 = 340, the
        // column's edge.
        card.add(chosenButton(std::string("Mode ") + modes[m], tl(c1 + m * 116.0, 160, 108, 44), modes[m], markId,
                              screenCall("SetWindowMode", std::to_string(m)), 14));
        marks.push_back(markId);
    }
    card.add(label("Resolution Label", tl(c1, 222, 340, 26), "Resolution", 18, MiddleLeft));
    stepper(card, "Resolution", c1, 252, "settingsResolutionText", "PreviousResolution", "NextResolution");
    Obj vsync = ui("VSync Toggle", tl(c1, 316, 340, 38)).id("settingsVsync");
    vsync.comp("Toggle", {{"isOn", true}, {"onValueChanged", {{"calls", json::array({screenCall("SetVsync")})}}}});
    // Stretched over the toggle but 50 narrower and moved 25 right: in a width of 340 the label
    // runs from 50 to 340, keeping the left end free.
    Rect lr = fill();
    lr.x = 25;
    lr.w = -50;
    vsync.add(label("Label", lr, "Vertical sync", 18, MiddleLeft));
    card.add(vsync);
    card.add(label("Frame Rate Label", tl(c1, 372, 340, 26), "Frame-rate cap", 18, MiddleLeft));
    stepper(card, "Frame Rate", c1, 402, "settingsFrameRateText", "PreviousFrameRateCap", "NextFrameRateCap");

    // Sound and the gamepad.
    const double c2 = 430;
    card.add(label("Sound", tl(c2, 90, 340, 30), "SOUND", 22, MiddleLeft, true, kHeading));
    sliderRow(card, "Master", c2, 130, "Master volume", "settingsMaster", 0, 1, 1, "SetMasterVolume");
    sliderRow(card, "Music", c2, 200, "Music", "settingsMusic", 0, 1, 1, "SetMusicVolume");
    sliderRow(card, "Effects", c2, 270, "Effects", "settingsEffects", 0, 1, 1, "SetEffectsVolume");
    card.add(label("Gamepad", tl(c2, 350, 340, 30), "GAMEPAD", 22, MiddleLeft, true, kHeading));
    sliderRow(card, "Dead Zone", c2, 390, "Stick dead zone", "settingsDeadZone", 0, 0.5, 0.12, "SetDeadZone");
    // The range starts at 0.2 rather than 0, so the slider cannot bring the sensitivity down to
    // nothing.
    sliderRow(card, "Sensitivity", c2, 460, "Steering sensitivity", "settingsSensitivity", 0.2, 2.0, 1.0, "SetSensitivity");
    card.add(label("Pad Status", tl(c2, 530, 340, 26), "", 14, MiddleLeft, false, kDim).id("settingsPadStatus"));

    // The driving keys: two a row.
    const double c3 = 820;
    card.add(label("Keys", tl(c3, 90, 340, 30), "KEYS", 22, MiddleLeft, true, kHeading));
    const char* actions[] = {"THROTTLE", "BRAKE", "STEER LEFT", "STEER RIGHT", "HANDBRAKE"};
    json bindingTexts = json::array();
    for (int a = 0; a < 5; ++a) {
        const double y = 130 + a * 60.0;
        card.add(label(std::string("Action ") + actions[a], tl(c3, y, 120, 48), actions[a], 16, MiddleLeft, true));
        for (int k = 0; k < 2; ++k) {
            // Slots run along the rows, two to an action: STEER RIGHT (a = 3) has slots 6 and 7.
            // The same number goes to ListenForKey and is the index into bindingTexts, so both
            // depend on the order of actions.
            const int slot = a * 2 + k;
            const std::string textId = "settingsKey" + std::to_string(slot);
            Obj b = button("Key " + std::to_string(slot), tl(c3 + 128 + k * 110.0, y, 102, 48), "", kSlate,
                           {screenCall("ListenForKey", std::to_string(slot))}, 16);
            // The id belongs on the button's first child, its text, not on the button itself. A
            // chosenButton would not do here, as its mark takes place 0. It must be set before
            // card.add copies the button.
            b.j["children"][0]["id"] = textId;
            card.add(b);
            bindingTexts.push_back(textId);
        }
    }
    card.add(label("Keys Hint", tl(c3, 436, 340, 26), "", 14, MiddleLeft, false, kDim).id("settingsKeysHint"));

    // Anchor and pivot share the card's bottom left corner, so 40 and 28 are plain margins; Close
    // mirrors this at the right with a negative x.
    card.add(button("Restore Defaults", at(0, 0, 40, 28, 300, 56, 0, 0), "RESTORE DEFAULTS", rgba(0.78, 0.16, 0.14),
                    {screenCall("RestoreDefaults")}, 20));
    card.add(button("Close", at(1, 0, -40, 28, 200, 56, 1, 0), "CLOSE", kOrange, {screenCall("Close")}, 24));
    // The card is copied here, so anything added to it after this line would be missing from the
    // screen.
    s.add(card);
    // The ids are plain strings that nothing here checks against the widgets. The two arrays are
    // read by position: window mode for the marks, key slot for the binding texts.
    s.comp("SettingsScreen",
           {{"windowModeMarks", marks},
            {"resolutionText", "settingsResolutionText"},
            {"frameRateText", "settingsFrameRateText"},
            {"vsyncToggle", "settingsVsync"},
            {"masterSlider", "settingsMasterSlider"},
            {"musicSlider", "settingsMusicSlider"},
            {"effectsSlider", "settingsEffectsSlider"},
            {"deadZoneSlider", "settingsDeadZoneSlider"},
            {"sensitivitySlider", "settingsSensitivitySlider"},
            {"masterText", "settingsMasterText"},
            {"musicText", "settingsMusicText"},
            {"effectsText", "settingsEffectsText"},
            {"deadZoneText", "settingsDeadZoneText"},
            {"sensitivityText", "settingsSensitivityText"},
            {"bindingTexts", bindingTexts},
            {"padStatus", "settingsPadStatus"},
            {"hint", "settingsKeysHint"}});
    return s;
}

}  // namespace levelgen
