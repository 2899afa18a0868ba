/*
 * Chooses between two wordings on every frame and when enabled. The bindings are compared with the
 * defaults each time, so no notice of a change is needed, and the text is assigned only when the
 * chosen line differs from what it shows.
 */
#include "shell/DriveKeysText.h"

#include "platform/core/Registry.h"
#include "platform/media/Input.h"
#include "platform/media/Widgets.h"
#include "shell/PlayerSettings.h"

namespace shell {

namespace {
// Keys UP and T give "UP/T". An empty first slot leaves no leading slash, and an action with no
// key reads "-".
std::string keysOf(cv::Action a) {
    std::string s;
    for (int k = 0; k < cv::kBindingSlots; ++k) {
        const cv::Key key = cv::Input::Binding(a, k);
        if (key == cv::Key::None) continue;
        if (!s.empty()) s += "/";
        s += KeyLabel(key);
    }
    return s.empty() ? "-" : s;
}
// Looks at all actions, so rebinding one that the line does not name also replaces the scene's
// words.
bool defaultKeys() {
    for (int a = 0; a < static_cast<int>(cv::Action::Count); ++a)
        for (int k = 0; k < cv::kBindingSlots; ++k)
            if (cv::Input::Binding(static_cast<cv::Action>(a), k) != cv::Input::DefaultBinding(static_cast<cv::Action>(a), k))
                return false;
    return true;
}
}  // namespace

std::string DriveKeysText::BoundKeysLine() {
    return keysOf(cv::Action::Throttle) + " gas   " + keysOf(cv::Action::Brake) + " brake   " + keysOf(cv::Action::SteerLeft) +
           " " + keysOf(cv::Action::SteerRight) + " steer   " + keysOf(cv::Action::Handbrake) + " drift";
}

void DriveKeysText::Awake() {
    if (!text) text = GetComponent<cv::Text>();
    if (cv::Text* t = text.get()) {
        // Kept before the first write can replace it, so the original words can return. The flag
        // lets an empty scene text count as kept.
        sceneText_ = t->text;
        haveSceneText_ = true;
    }
}

void DriveKeysText::OnEnable() { write(); }
void DriveKeysText::Update() { write(); }

void DriveKeysText::write() {
    cv::Text* t = text.get();
    if (!t) return;
    const std::string line = defaultKeys() && haveSceneText_ ? sceneText_ : BoundKeysLine();
    if (t->text != line) t->text = line;
}

REGISTER_COMPONENT(DriveKeysText, FIELDS(text));

}  // namespace shell
