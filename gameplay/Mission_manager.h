#pragma once
// The five drift missions of the driving scene: the stop at a marker, the
// offer, the run against the clock with the drift display counting, the
// result panels and the hand-over of the reward to the drift display.
#include <array>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/media/Widgets.h"
#include "shell/Collaborators.h"

namespace cv {
class CarController;
class Rigidbody;
}  // namespace cv

namespace shell {
class CanvasManager;
}

namespace gameplay {

class VehicleManager;

// Answers the in-game canvas's questions about missions while it is live.
class Mission_manager : public cv::Component, public shell::MissionsRole {
public:
    static constexpr int kMissionCount = 5;

    static cv::Live<Mission_manager> instance;

    int Mission_Index = 0;
    std::array<bool, kMissionCount> Mission_bools{};
    bool IS_Mission_Active = false;
    bool player_trigger = false;   // the stopping ramp is running
    bool Mission_trigger = false;  // the canvas shows offer panel Mission_Index and clears this
    bool Start_point_Pass = false;
    bool Finish_point_pass = false;
    bool Misison_Pass = false;
    // The last run's result: the drift points scored in it plus the bonus;
    // on a pass it is also the reward, paid as the run ends.
    int Total_Drift_coins_Collected = 0;

    // Per mission, indexed 0..4.
    std::vector<int> Mission_time;         // seconds
    std::vector<int> total_Drift_coins;    // drift points required
    std::vector<cv::ObjectRef> Mission_Objects;      // markers; each marker's parent is its group
    std::vector<cv::ObjectRef> Mission_Strt_points;  // car pose at the start
    std::vector<cv::ObjectRef> Mission_Objectives;   // shown only while the mission runs
    std::vector<cv::ObjectRef> Mission_end_points;   // car pose after the mission

    cv::ObjectRef Mission_Complete_panel;
    cv::ObjectRef Mission_fail_panel;
    cv::Ref<cv::Slider> Display_time;
    cv::Ref<cv::Image> FillingImage;  // a filled image also follows the bar's share
    cv::Ref<cv::Text> Time_left_text;  // the whole seconds left, on the bar
    // What the result panels say about the run: the score and the coins paid,
    // or the score against the requirement.
    cv::Ref<cv::Text> Complete_text;
    cv::Ref<cv::Text> Fail_text;
    float Total_time = 0;
    float startTime = 0;
    int Lap_Check_Point_counter = 0;

    cv::Ref<VehicleManager> Vehicle_Manager_instance;
    cv::Ref<shell::CanvasManager> Canvas_manager_instance;
    // The chase camera; the vehicle manager's camera when unset.
    cv::Ref<cv::ChaseCamera> Vehicle_Camera;
    // The offer panels, handed to the canvas in place of its Mission_panels:
    // the canvas comes from an earlier level file, which cannot name panels
    // (or the accept buttons bound to this manager) made in a later one.
    // Unset, the canvas keeps its own.
    std::vector<cv::ObjectRef> Offer_panels;
    // The menu's level a passed mission opens (the first timed course).
    int unlocksLevel = 1;

    // Bound to the panels' buttons.
    void Misison_NO();
    void Abort_mission();
    void Mission_complete();
    void Mission_Fail();
    // From the fail panel: the same mission again, from its start.
    void Retry_mission();
    // True when the last mission's result reached its requirement.
    bool Check_Mission_Status();
    // The result a run with this score earns: the score plus the bonus, the
    // share by which it beat the requirement in percent.
    static int ResultOf(int scored, int required);

    // A run cut short whatever it scored (the car fell into the water): the
    // fail panel with the reason, nothing paid. No run, nothing happens.
    void LoseRunningMission(const std::string& reason);

    // What the triggers report (Mission_Controller, Player_Script).
    void MarkerEntered(int mission, bool stopCar);
    void StartPointPassed();
    void FinishReached();

    bool MissionRunning() override { return IS_Mission_Active; }
    int TakeMissionOffer() override;

    cv::CarController* PlayerCar() const;
    cv::Rigidbody* PlayerBody() const;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void endMission();
    void closeMission(const cv::ObjectRef& resultPanel);
    void placeCar(cv::GameObject* pose);
    void showOfferPanel(int mission, bool shown);
    void showTimeLeft();
    bool validIndex() const { return Mission_Index >= 0 && Mission_Index < kMissionCount; }

    bool duplicate_ = false;
    bool rampAtFinish_ = false;  // the running ramp stops the car at a finish, not at a marker
};

}  // namespace gameplay
