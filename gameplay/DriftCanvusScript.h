#pragma once
// The drift display of the driving scene: turns the slide count the drift
// detector feeds it into coins with a 1X/2X/3X multiplier, banks them a
// second after the slide (into the balance, or into the mission counter while
// a mission runs), pays the mission reward and shows the balance. It also
// holds the scene's balance, `totalDriftCoins`, which coin pickups add to.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"

namespace cv {
class Image;
class Text;
}  // namespace cv

namespace gameplay {

class DriftCanvusScript : public cv::Component {
public:
    // The live drift display; absent outside the driving scene.
    static cv::Live<DriftCanvusScript> Driftmanage;

    // Fed by the drift detector every physics step.
    int driftAmount = 0;   // slide length in physics steps
    bool canDrift = false; // counting and banking allowed

    float timerDrift = 0;     // seconds until canDrift is set again
    int earnCoins = 0;        // the slide's coins before the multiplier
    int totalEarnCoins = 0;   // ... and after it
    int totalDriftCoins = 0;  // the scene's balance, mirrored to "GameScore"
    float drift_Speed = 10;   // slide length at which coins start; the meter fills to it

    // The mission counter, run together with the mission manager: the
    // points banked in the running mission, counted up from 0; once they
    // reach the requirement the counter is in bonus mode and the bonus is
    // the share above it, in percent.
    int Misison_points = 0;
    int Mission_Points_required = 0;
    int bonus_Percentage = 0;
    bool Bonus_drift = false;
    bool Once = false;  // a mission reward waits to be paid

    bool testMode = false;  // every start sets the balance to kTestBalance

    cv::Ref<cv::Image> driftWheel;  // the meter
    cv::Ref<cv::Text> driftText;    // slide count
    cv::Ref<cv::Text> driftXText;   // multiplier, with an animator that pulses it
    cv::Ref<cv::Text> TotalDriftCoinsText;
    cv::Ref<cv::Text> Mission_drift_points;
    cv::Ref<cv::Text> Bonus_percentAge_text;
    cv::Ref<cv::Text> Drift_text_anim;  // short-lived copy of the banked count

    static constexpr int kTestBalance = 10000000;
    static constexpr int kSlideThreshold = 10;  // counts above this are a slide
    static constexpr float kMeterSpin = -500;    // degrees per second while sliding
    static constexpr float kBankedCopyTime = 1.15f;

    // The meter's fill as the display last set it (the widget's, when there is one).
    float meterFill() const { return meterFill_; }

    void Awake() override;
    void Start() override;
    void Update() override;

    // Hides the copy of the banked count.
    void Stop_Animation();

    // A mission starts: nothing scored yet against this requirement.
    void StartMissionCount(int required);
    // The coins of the slide under way, or of the one that ended and is not
    // banked yet, taken out of it: that slide banks nothing more.
    int TakePendingCoins();
    // Pays the mission manager's result when a reward waits (Once) and the
    // manager reports a pass; once only.
    void PayMissionReward();
    // "Drift Points: 120 / 350"
    static std::string MissionPointsText(int scored, int required);

private:
    void slidingFrame(float dt);
    void missionFrame();
    void freeDriveFrame();
    void setMeter(float fill);
    void resetMeterRotation();
    float fillForCount() const;
    void showMissionCount();
    float meterFill_ = 0;
    bool slideTaken_ = false;  // the slide under way was handed over already
    bool haveRestRotation_ = false;
    cv::Quat meterRest_{1, 0, 0, 0};
};

}  // namespace gameplay
