#pragma once
// The slide detector on the player's car: plugged into the car's per-step
// hook, it counts the physics steps the rear wheels slide for and gives the
// car a counter-steer while a counted slide lasts. It feeds the drift display
// (DriftCanvusScript::Driftmanage); with no display it still steers, and
// the count it keeps itself is there for whoever reads it (a timed course).
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace cv {
class CarController;
struct CarStep;
}  // namespace cv

namespace gameplay {

class DriftDetector : public cv::Component {
public:
    // The car to watch; the player's car of the scene when unset.
    cv::Ref<cv::CarController> car;

    static constexpr float kSlideSlip = 0.25f;  // |sideways slip| above this is sliding
    static constexpr float kMinSpeedKmh = 1;    // slower than this a slide isn't counted
    static constexpr float kDriftAngleShare = 0.75f;

    // The car the detector is plugged into (absent until one is found).
    cv::CarController* hookedCar() const { return hooked_.get(); }
    bool slidingLastStep() const { return wasSliding_; }
    // Physics steps the current slide has been counted for, as the display
    // is fed them; 0 once the slide is over.
    int slideSteps() const { return slideSteps_; }

    // One physics step of the car.
    void Step(cv::CarStep& step);

    // The player's car: the VehicleManager's, else the first active kit car.
    static cv::CarController* FindPlayerCar();

    void Start() override;
    void Update() override;

private:
    void hookUp();
    cv::Ref<cv::CarController> hooked_;
    bool wasSliding_ = false;
    int slideSteps_ = 0;
    double nextSearch_ = 0;
};

}  // namespace gameplay
