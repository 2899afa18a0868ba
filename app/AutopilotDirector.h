#pragma once
#include <cstdint>

#include "platform/core/Engine.h"
#include "platform/kit/CarController.h"
#include "shell/CanvasManager.h"

namespace gameplay {
class DriftCourse;
class Water_behave;
}

namespace app {

// Plays the game as a player would, for demos and soak runs: accepts the
// consent question of a first launch, closes interstitials, presses Play in the menu with the stored choices, then drives
// the player's car round the city on its lanes, drifting at corners and
// refuelling when the tank runs dry, or round a timed course's centre line
// once the countdown is over, back to the menu from its finish panel. Prints
// one line per minute of game time, and the result of a timed lap.
class AutopilotDirector : public cv::EngineModule {
public:
    explicit AutopilotDirector(uint64_t seed) : seed_(seed) {}
    void EndFrame() override;

    // For the report lines and tests.
    int minutesReported() const { return minutes_; }
    float distance() const { return distance_; }
    int drifts() const { return drifts_; }

private:
    void answerAdverts();
    void driveCity();
    void driveCourse(gameplay::DriftCourse& course);
    int scene_ = -2;
    double sceneSince_ = 0;
    bool playPressed_ = false;
    uint64_t seed_;
    int minutes_ = 0;
    float distance_ = 0, topSpeed_ = 0;
    int drifts_ = 0;
    int resets_ = 0;
    int missionsTaken_ = 0;
    int missionsPassed_ = 0;
    int routes_ = 0;
    int missionDriftSide_ = 1;
    cv::Ref<cv::CarController> car_;
    cv::Ref<shell::CanvasManager> canvas_;
    cv::Ref<gameplay::Water_behave> water_;
    bool inWater_ = false;  // a fall was under way last frame
    float stuckFor_ = 0;
    double finishSeen_ = -1;  // when the finish panel came up, unscaled seconds
    bool courseFinished_ = false;
    double consentSeen_ = -1;  // unscaled seconds; -1: not up
    double advertSeen_ = -1;
    int advertsClosed_ = 0;
};

}  // namespace app
