#include "gameplay/Mission_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "gameplay/DriftCanvusScript.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/CanvasManager.h"
#include "shell/NumberText.h"
#include "shell/SavedKeys.h"


namespace gameplay {

cv::Live<Mission_manager> Mission_manager::instance;

namespace {
// Drag added per frame while the car is brought to a stop, and the drag at
// which it counts as stopped.
constexpr float kRampStep = 3.0f;
constexpr float kStoppedDrag = 50.0f;

template <class T>
T* at(const std::vector<cv::Ref<T>>& v, int i) {
    return i >= 0 && i < static_cast<int>(v.size()) ? v[i].get() : nullptr;
}
int at(const std::vector<int>& v, int i) { return i >= 0 && i < static_cast<int>(v.size()) ? v[i] : 0; }

void show(cv::GameObject* o, bool shown) {
    if (o) o->SetActive(shown);
}
template <class T>
void show(const cv::Ref<T>& c, bool shown) {
    if (c) c->gameObject()->SetActive(shown);
}
void showParent(cv::GameObject* o, bool shown) {
    if (o && o->transform().parent()) o->transform().parent()->gameObject()->SetActive(shown);
}

// What the missions read and write on the live drift display; each call is
// skipped when there is none.
struct DriftDisplay {
    DriftCanvusScript* d = DriftCanvusScript::Driftmanage.get();
    explicit operator bool() const { return d != nullptr; }
    // A fresh count of the points scored, shown against the requirement.
    void startCounter(int required) {
        if (!d) return;
        d->StartMissionCount(required);
    }
    // What the run scored, a slide not yet banked included (the one the
    // clock or the finish cut short counts too). Resets the counter.
    int takeScore() {
        if (!d) return 0;
        const int scored = d->Misison_points + d->TakePendingCoins();
        d->Misison_points = 0;
        d->bonus_Percentage = 0;
        d->Bonus_drift = false;
        return scored;
    }
    void showBalance() {
        if (!d) return;
        show(d->TotalDriftCoinsText, true);
        show(d->Mission_drift_points, false);
        show(d->Bonus_percentAge_text, false);
    }
};

void setText(const cv::Ref<cv::Text>& t, const std::string& s) {
    if (t) t->text = s;
}
}  // namespace

void Mission_manager::Awake() {
    if (instance && instance.get() != this) {
        duplicate_ = true;
        cv::Destroy(gameObject());
        return;
    }
    instance = this;
    // Level data that leaves them out means the scene's own.
    if (!Vehicle_Manager_instance) Vehicle_Manager_instance = cv::Engine::Get().FindObjectOfType<VehicleManager>();
    if (!Canvas_manager_instance) Canvas_manager_instance = cv::Engine::Get().FindObjectOfType<shell::CanvasManager>();
    shell::Seat<shell::MissionsRole>::Take(this, *this);
    if (Canvas_manager_instance && !Offer_panels.empty()) Canvas_manager_instance->Mission_panels = Offer_panels;
}

int Mission_manager::TakeMissionOffer() {
    if (!Mission_trigger) return -1;
    Mission_trigger = false;
    return Mission_Index;
}

void Mission_manager::Start() {
    if (duplicate_) return;
    // Indexes come from the five marker tags, so every list needs five entries.
    const std::pair<const char*, size_t> lists[] = {
        {"Mission_time", Mission_time.size()},
        {"total_Drift_coins", total_Drift_coins.size()},
        {"Mission_Objects", Mission_Objects.size()},
        {"Mission_Strt_points", Mission_Strt_points.size()},
        {"Mission_Objectives", Mission_Objectives.size()},
        {"Mission_end_points", Mission_end_points.size()},
    };
    for (auto& [name, size] : lists)
        if (size < static_cast<size_t>(kMissionCount))
            cv::Log::Warning(std::string("Mission_manager: ") + name + " has " + std::to_string(size) +
                                 " entries, the missions need 5",
                             gameObject());
}

void Mission_manager::OnDestroy() {
    if (instance.get() == this) instance = nullptr;
}

cv::CarController* Mission_manager::PlayerCar() const {
    return Vehicle_Manager_instance ? Vehicle_Manager_instance->CurrentPlayer.get() : nullptr;
}

cv::Rigidbody* Mission_manager::PlayerBody() const {
    cv::CarController* car = PlayerCar();
    return car ? car->body() : nullptr;
}

void Mission_manager::MarkerEntered(int mission, bool stopCar) {
    // Another site's marker met during a run would swap the index under the
    // running mission and leave its objective up for good.
    if (IS_Mission_Active || mission < 0 || mission >= kMissionCount) return;
    Mission_Index = mission;
    Mission_bools[mission] = true;
    if (stopCar) player_trigger = true;
    else Mission_trigger = true;
}

void Mission_manager::StartPointPassed() {
    if (IS_Mission_Active) Start_point_Pass = true;
}

void Mission_manager::FinishReached() {
    // Outside a run a finish line means nothing: stopping the car there would
    // leave it braked, and the flag would end the next mission at once.
    if (!IS_Mission_Active) return;
    player_trigger = true;
    rampAtFinish_ = true;
    Finish_point_pass = true;
}

void Mission_manager::Update() {
    if (duplicate_) return;

    if (player_trigger) {
        if (cv::Rigidbody* body = PlayerBody()) {
            body->drag += kRampStep;
            if (body->drag > kStoppedDrag) {
                player_trigger = false;
                // A stop at the finish is not a stop at a marker: no offer.
                if (!Finish_point_pass && !rampAtFinish_) Mission_trigger = true;
                rampAtFinish_ = false;
            }
        }
    }

    if (IS_Mission_Active) {
        Total_time -= cv::Time::deltaTime();
        const float share = startTime > 0 ? Total_time / startTime : 0.0f;
        if (Display_time) Display_time->SetValueWithoutNotify(Total_time);
        showTimeLeft();
        if (FillingImage) {
            FillingImage->color = cv::LerpColor(cv::Color::Red(), cv::Color::Green(), share);
            if (FillingImage->type == cv::Image::Type::Filled) FillingImage->fillAmount = share;
        }
        if (Total_time < 0 || Finish_point_pass) endMission();
    }
}

int Mission_manager::ResultOf(int scored, int required) {
    if (required <= 0 || scored < required) return scored;
    const int64_t result = scored + (static_cast<int64_t>(scored) - required) * 100 / required;
    return static_cast<int>(std::min<int64_t>(result, INT32_MAX));
}

void Mission_manager::endMission() {
    IS_Mission_Active = false;
    const int required = at(total_Drift_coins, Mission_Index);
    const int scored = DriftDisplay().takeScore();
    Total_Drift_coins_Collected = ResultOf(scored, required);
    Finish_point_pass = false;
    Start_point_Pass = false;
    Misison_Pass = false;
    Lap_Check_Point_counter = 0;
    Misison_Pass = Check_Mission_Status();
    // The bar has nothing left to count; the panel says how it went.
    show(Display_time, false);
    if (Misison_Pass) {
        // Paid here, with the result: whatever closes the panel, and when,
        // the coins are already in the balance.
        if (DriftCanvusScript* d = DriftCanvusScript::Driftmanage.get()) {
            d->Once = true;
            d->PayMissionReward();
        } else {
            cv::Prefs::SetInt(shell::keys::kGameScore, cv::Prefs::GetInt(shell::keys::kGameScore) + Total_Drift_coins_Collected);
        }
        shell::UnlockLevel(unlocksLevel);
        // The bonus is added as points: the result less the score is its share.
        std::string line = shell::GroupedNumber(scored) + " drift points";
        if (Total_Drift_coins_Collected > scored) line += " + " + std::to_string(Total_Drift_coins_Collected - scored) + "% bonus";
        setText(Complete_text, line + "\nReward: " + shell::GroupedNumber(Total_Drift_coins_Collected) + " coins");
        show(Mission_Complete_panel.get(), true);
    } else {
        setText(Fail_text, shell::GroupedNumber(scored) + " of " + shell::GroupedNumber(required) + " drift points");
        show(Mission_fail_panel.get(), true);
    }
}

void Mission_manager::LoseRunningMission(const std::string& reason) {
    if (!IS_Mission_Active) return;
    IS_Mission_Active = false;
    DriftDisplay().takeScore();
    // Nothing collected: the record agrees with Check_Mission_Status.
    Total_Drift_coins_Collected = 0;
    Finish_point_pass = false;
    Start_point_Pass = false;
    Misison_Pass = false;
    Lap_Check_Point_counter = 0;
    // A finish ramp still braking would stop the car wherever it is put back.
    player_trigger = false;
    rampAtFinish_ = false;
    show(Display_time, false);
    setText(Fail_text, reason);
    show(Mission_fail_panel.get(), true);
}

void Mission_manager::showTimeLeft() {
    // Whole seconds, rounded up: the bar reads 0 only once the time is out.
    setText(Time_left_text, std::to_string(static_cast<int>(std::ceil(std::max(Total_time, 0.0f)))) + " s");
}

bool Mission_manager::Check_Mission_Status() {
    return Total_Drift_coins_Collected >= at(total_Drift_coins, Mission_Index);
}

void Mission_manager::Misison_NO() {
    if (IS_Mission_Active || !validIndex()) return;
    const int i = Mission_Index;
    IS_Mission_Active = true;
    // A ramp still braking the car from the marker would stop it again at the start.
    player_trigger = false;
    rampAtFinish_ = false;
    Start_point_Pass = false;
    Finish_point_pass = false;
    show(at(Mission_Objectives, i), true);
    showOfferPanel(i, false);

    Total_time = static_cast<float>(at(Mission_time, i));
    cv::ChaseCamera* camera = Vehicle_Camera.get();
    if (!camera && Vehicle_Manager_instance) camera = Vehicle_Manager_instance->VechicleCamera.get();
    if (camera) camera->SetChaseMode();

    DriftDisplay().startCounter(at(total_Drift_coins, i));

    if (Display_time) {
        Display_time->maxValue = static_cast<float>(at(Mission_time, i));
        Display_time->SetValueWithoutNotify(Total_time);
    }
    showTimeLeft();
    show(at(Mission_Objects, i), false);
    startTime = static_cast<float>(at(Mission_time, i));
    show(Display_time, true);
    showParent(at(Mission_Objects, i), false);

    if (cv::Rigidbody* body = PlayerBody()) body->drag = 0;
    placeCar(at(Mission_Strt_points, i));
}

void Mission_manager::Abort_mission() { closeMission(Mission_fail_panel); }
void Mission_manager::Mission_complete() { closeMission(Mission_Complete_panel); }
void Mission_manager::Mission_Fail() { closeMission(Mission_fail_panel); }

void Mission_manager::Retry_mission() {
    // Only a finished run is retried; a running one goes on.
    if (IS_Mission_Active || !validIndex()) return;
    const int i = Mission_Index;
    closeMission(Mission_fail_panel);
    Mission_Index = i;
    Mission_bools[i] = true;
    Misison_NO();
}

void Mission_manager::closeMission(const cv::ObjectRef& resultPanel) {
    if (!validIndex()) return;
    const int i = Mission_Index;
    if (cv::Rigidbody* body = PlayerBody()) body->drag = 0;
    IS_Mission_Active = false;
    player_trigger = false;  // the car is handed back free to drive
    rampAtFinish_ = false;
    show(at(Mission_Objects, i), true);

    show(at(Mission_Objectives, i), false);
    Misison_Pass = false;

    DriftDisplay().showBalance();

    show(resultPanel.get(), false);
    show(Display_time, false);

    showParent(at(Mission_Objects, i), true);
    showOfferPanel(i, false);
    Mission_bools[i] = false;

    if (cv::Rigidbody* body = PlayerBody()) body->drag = 0;
    placeCar(at(Mission_end_points, i));
}

void Mission_manager::showOfferPanel(int mission, bool shown) {
    if (Canvas_manager_instance) show(at(Canvas_manager_instance->Mission_panels, mission), shown);
}

void Mission_manager::placeCar(cv::GameObject* pose) {
    cv::CarController* car = PlayerCar();
    if (!car || !pose) return;
    car->transform().SetPosition(pose->transform().position());
    car->transform().SetEulerAngles(pose->transform().eulerAngles());
    // The car stands at its new pose: motion kept from before the move would
    // carry it off sideways.
    if (cv::Rigidbody* body = car->body()) {
        body->SetVelocity(cv::Vec3(0));
        body->SetAngularVelocity(cv::Vec3(0));
    }
}

REGISTER_COMPONENT(Mission_manager,
                   FIELDS(Mission_Index, Mission_bools, IS_Mission_Active, player_trigger, Mission_trigger, Start_point_Pass,
                          Finish_point_pass, Misison_Pass, Total_Drift_coins_Collected, Mission_time, total_Drift_coins,
                          Mission_Objects, Mission_Strt_points, Mission_Objectives, Mission_end_points,
                          Mission_Complete_panel, Mission_fail_panel, Display_time, FillingImage, Time_left_text,
                          Complete_text, Fail_text, Total_time, startTime,
                          Lap_Check_Point_counter, Vehicle_Manager_instance, Canvas_manager_instance, Vehicle_Camera,
                          Offer_panels, unlocksLevel),
                   OPERATIONS(Misison_NO, Abort_mission, Mission_complete, Mission_Fail, Retry_mission, Check_Mission_Status));

}  // namespace gameplay
