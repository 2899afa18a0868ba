#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Registry.h"

namespace cv {

// One state of an animator: a value eased from `from` to `to` over
// `duration` seconds and written to a property of the object.
//   property "alpha": the alpha of the widget's colour (a fade)
//   property "scale": the object's uniform local scale (a pulse)
//   property "none":  nothing; the state only marks time
// A state is entered when its `whenTrue` boolean parameter is set (the first
// such state in the list wins); the first state with no condition is where
// the animator starts.
struct AnimatorState {
    std::string name;
    std::string whenTrue;
    std::string property = "alpha";
    float from = 0;
    float to = 1;
    float duration = 1;
    bool loop = false;
    bool pingPong = false;  // loops go there and back
};
REGISTER_RECORD(AnimatorState, FIELDS(name, whenTrue, property, from, to, duration, loop, pingPong))

// Named boolean parameters and a small state list. Runs on scaled game time
// unless `unscaledTime` is set, after the frame's per-frame work.
class Animator : public Component {
public:
    std::vector<AnimatorState> states;
    bool unscaledTime = false;
    // Back to the starting state from its beginning each time the object is
    // shown again (an overlay that fades in whenever it comes up).
    bool restartOnEnable = false;

    void SetBool(const std::string& name, bool value);
    bool GetBool(const std::string& name) const;  // false when never set
    bool HasParameter(const std::string& name) const { return bools_.count(name) != 0; }

    // Starts a state from its beginning (again, when it is the current one).
    // An unknown name keeps the current state and only restarts nothing.
    void Play(const std::string& stateName, float normalizedTime = 0);
    // Restarts the current state.
    void Replay() { Play(current_, 0); }
    const std::string& currentState() const { return current_; }
    float normalizedTime() const;  // 0..1 through the current state (loops wrap)
    int playCount() const { return playCount_; }  // how many times a state was (re)started

    // The value the current state writes now.
    float currentValue() const;

    void Awake() override;
    void OnEnable() override;
    void LateUpdate() override;

private:
    void enterStartState();
    const AnimatorState* find(const std::string& name) const;
    void apply();
    std::map<std::string, bool> bools_;
    std::string current_;
    float time_ = 0;
    int playCount_ = 0;
};

}  // namespace cv
