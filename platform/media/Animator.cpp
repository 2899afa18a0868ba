/*
 * Plays one state at a time, turning elapsed time into a value written to the widget's alpha or
 * the object's scale. SetBool only stores a parameter; LateUpdate acts on it, advances time_ and
 * applies the value. Play, Awake and a restarting OnEnable apply theirs at once.
 */
#include "platform/media/Animator.h"

#include <cmath>

#include "platform/core/Time.h"
#include "platform/media/Widgets.h"

namespace cv {

void Animator::Awake() { enterStartState(); }

void Animator::OnEnable() {
    if (restartOnEnable) enterStartState();
}

void Animator::enterStartState() {
    // When every state has a condition, current_ stays as it was and only the time restarts. This
    // path leaves playCount_ alone.
    for (auto& s : states)
        if (s.whenTrue.empty()) {
            current_ = s.name;
            break;
        }
    time_ = 0;
    apply();
}

void Animator::SetBool(const std::string& name, bool value) { bools_[name] = value; }

bool Animator::GetBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

const AnimatorState* Animator::find(const std::string& name) const {
    for (auto& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

void Animator::Play(const std::string& stateName, float normalizedTime) {
    const AnimatorState* s = find(stateName);
    if (!s) return;
    current_ = s->name;
    time_ = math::Clamp01(normalizedTime) * s->duration;
    ++playCount_;
    apply();
}

float Animator::normalizedTime() const {
    const AnimatorState* s = find(current_);
    // A missing or zero-length state counts as finished.
    if (!s || s->duration <= 0) return 1;
    float t = time_ / s->duration;
    if (s->loop) t -= std::floor(t);
    return math::Clamp01(t);
}

float Animator::currentValue() const {
    const AnimatorState* s = find(current_);
    if (!s) return 0;
    float t = s->duration > 0 ? time_ / s->duration : 1;
    if (s->loop) {
        if (s->pingPong) {
            // One there-and-back cycle spans two durations: t = 1.25 folds to 0.75 and t = 2
            // returns to 0.
            t = std::fmod(t, 2.0f);
            if (t > 1) t = 2 - t;
        } else {
            t -= std::floor(t);
        }
    }
    return math::Lerp(s->from, s->to, t);
}

void Animator::apply() {
    const AnimatorState* s = find(current_);
    if (!s || !gameObject()) return;
    const float v = currentValue();
    if (s->property == "alpha") {
        if (auto* g = GetComponent<Graphic>()) g->color.a = v;
    } else if (s->property == "scale") {
        transform().SetLocalScale(Vec3(v));
    }
}

// A parameter going false does not leave its state; the state holds until another is entered.
void Animator::LateUpdate() {
    // Parameters lead into the states that wait for them.
    for (auto& s : states)
        if (!s.whenTrue.empty() && GetBool(s.whenTrue) && s.name != current_) {
            current_ = s.name;
            time_ = 0;
            ++playCount_;
            break;
        }
    // Added after the switch, so a newly entered state already shows one frame of progress.
    time_ += unscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
    apply();
}

REGISTER_COMPONENT(Animator, FIELDS(states, unscaledTime, restartOnEnable), OPERATIONS(Replay));

}  // namespace cv
