/*
 * Each frame Update picks one of three paths: a slide under way, a mission frame or a free-drive
 * frame. The slide path recomputes the pending coins and holds the meter full; the other two wait
 * for canDrift, then take a full meter as the sign of an unbanked slide, bank it and let the meter
 * follow the count again. A waiting mission reward is paid last. Balance changes made here are
 * also written to the saved score.
 */
#include "gameplay/DriftCanvusScript.h"

#include <algorithm>
#include <cstdint>

#include "gameplay/DriftDetector.h"
#include "gameplay/Mission_manager.h"
#include "platform/core/Application.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/media/Animator.h"
#include "platform/media/Widgets.h"
#include "platform/prefs/Prefs.h"
#include "shell/NumberText.h"
#include "shell/SavedKeys.h"

using namespace cv;

namespace gameplay {

Live<DriftCanvusScript> DriftCanvusScript::Driftmanage;

namespace {

void setText(const Ref<Text>& t, const std::string& s) {
    if (Text* w = t.get()) w->text = s;
}
void show(const Ref<Text>& t, bool on) {
    if (Text* w = t.get()) w->gameObject()->SetActive(on);
}
bool shown(const Ref<Text>& t) {
    Text* w = t.get();
    return w && w->gameObject()->activeSelf();
}
std::string readText(const Ref<Text>& t) {
    Text* w = t.get();
    return w ? w->text : std::string();
}
void replay(const Ref<Text>& t) {
    if (Text* w = t.get())
        if (Animator* a = w->GetComponent<Animator>()) a->Replay();
}

}  // namespace

void DriftCanvusScript::Awake() {
    // Registered at creation, so the detector and the missions find the
    // display from their first step on.
    Driftmanage = this;
}

// The test balance has to be saved before the score is read below, or the scene would start with
// the old one. The meter's rotation is captured here, before any slide spins it.
void DriftCanvusScript::Start() {
    if (testMode) Prefs::SetInt(shell::keys::kGameScore, kTestBalance);
    Screen::SetSleepTimeout(Screen::kNeverSleep);
    Driftmanage = this;
    if (CarController* car = DriftDetector::FindPlayerCar()) car->SetDriftHandling();
    totalDriftCoins = Prefs::GetInt(shell::keys::kGameScore);
    if (Image* meter = driftWheel.get()) {
        meterRest_ = meter->transform().localRotation();
        haveRestRotation_ = true;
        meterFill_ = meter->fillAmount;
    }
}

void DriftCanvusScript::Update() {
    const float dt = Time::deltaTime();
    setText(TotalDriftCoinsText, shell::GroupedNumber(totalDriftCoins));

    // Each sliding frame puts the timer back to 1, so it runs down only once the slide is over.
    // canDrift is set on the frame after it reaches 0, not on the one that brings it there.
    if (timerDrift != 0)
        timerDrift = math::MoveTowards(timerDrift, 0.0f, dt);
    else
        canDrift = true;

    if (driftAmount > kSlideThreshold)
        slidingFrame(dt);
    else if (Mission_manager* m = Mission_manager::instance.get(); m && m->IS_Mission_Active)
        missionFrame();
    else
        freeDriveFrame();

    PayMissionReward();
}

// Coins are recomputed from the whole slide length each frame, not added up, so a skipped or
// repeated frame can't distort them. With drift_Speed 10, a count of 161 gives 151 coins, doubled
// to 302; a count of 311 gives 301, tripled to 903.
void DriftCanvusScript::slidingFrame(float dt) {
    timerDrift = 1;
    earnCoins = static_cast<int>(static_cast<float>(driftAmount) - drift_Speed);

    // Exactly 1 matters: the mission and free-drive frames compare against it to notice that a
    // slide has ended.
    setMeter(1);
    if (Image* meter = driftWheel.get()) meter->transform().Rotate({0, 0, kMeterSpin * dt});
    setText(driftText, std::to_string(driftAmount - kSlideThreshold));
    show(driftXText, true);
    if (slideTaken_) {
        earnCoins = 0;  // its coins went into the mission that ended during it
        return;
    }

    if (earnCoins >= 301) {
        // Testing the label makes the pulse play once, on the step from 2X to 3X, not on every
        // frame of the tier.
        if (readText(driftXText) == "2X") {
            replay(driftXText);
            setText(driftXText, "3X");
        }
        totalEarnCoins = earnCoins * 3;
    } else if (earnCoins >= 151) {
        if (readText(driftXText) == "1X") {
            replay(driftXText);
            setText(driftXText, "2X");
        }
        totalEarnCoins = earnCoins * 2;
    } else if (earnCoins >= 1) {
        setText(driftXText, "1X");
        totalEarnCoins = earnCoins;
    }
}

// The labels are swapped even while banking has to wait. Returning before setMeter leaves the
// meter at 1, which keeps the finished slide marked as unbanked until canDrift is set.
void DriftCanvusScript::missionFrame() {
    slideTaken_ = false;
    if (shown(TotalDriftCoinsText)) {
        show(TotalDriftCoinsText, false);
        show(Mission_drift_points, true);
    }
    if (!canDrift) return;

    if (meterFill_ == 1.0f) {  // a slide has just ended
        Misison_points += totalEarnCoins;
        totalEarnCoins = earnCoins = 0;
        showMissionCount();
    }
    setMeter(fillForCount());
    resetMeterRotation();
    setText(driftText, "");
    show(driftXText, false);
}

// With a requirement of 0 the count of 0 already meets it, so the counter opens in bonus mode at
// 0%.
void DriftCanvusScript::StartMissionCount(int required) {
    Misison_points = 0;
    Mission_Points_required = required;
    // A run closed before its end leaves the counter's bonus state behind.
    Bonus_drift = false;
    bonus_Percentage = 0;
    show(Bonus_percentAge_text, false);
    showMissionCount();
}

void DriftCanvusScript::showMissionCount() {
    // The requirement is met: from here on the excess is the bonus.
    if (Misison_points >= Mission_Points_required) {
        // Shown only on the change into bonus mode; later banks just refresh the text.
        if (!Bonus_drift) show(Bonus_percentAge_text, true);
        // Example: 450 points against 350 leave 100 over, and 100 * 100 / 350 gives 28%. The
        // 64-bit step keeps the multiplication by 100 from overflowing.
        Bonus_drift = true;
        // A mission without a requirement has no share to speak of.
        bonus_Percentage = Mission_Points_required > 0
                               ? static_cast<int>((static_cast<int64_t>(Misison_points) - Mission_Points_required) * 100 /
                                                  Mission_Points_required)
                               : 0;
    }
    setText(Mission_drift_points, MissionPointsText(Misison_points, Mission_Points_required));
    setText(Bonus_percentAge_text, "Bonus:" + std::to_string(bonus_Percentage) + "%");
}

std::string DriftCanvusScript::MissionPointsText(int scored, int required) {
    return "Drift Points: " + shell::GroupedNumber(scored) + " / " + shell::GroupedNumber(required);
}

// Clearing the totals is enough for a slide that has ended. For one still running, slideTaken_
// makes slidingFrame keep its coins at 0 until a mission or free-drive frame resets the flag.
int DriftCanvusScript::TakePendingCoins() {
    const int pending = totalEarnCoins;
    totalEarnCoins = earnCoins = 0;
    // A slide still under way would count its coins again when it ends.
    if (driftAmount > kSlideThreshold) slideTaken_ = true;
    return pending;
}

void DriftCanvusScript::freeDriveFrame() {
    slideTaken_ = false;
    if (!canDrift) return;
    if (meterFill_ == 1.0f) {  // a slide has just ended
        // Free driving banks a tenth, rounded down: 302 pending coins add 30 to the balance.
        totalDriftCoins += totalEarnCoins / 10;
        totalEarnCoins = earnCoins = 0;
        Prefs::SetInt(shell::keys::kGameScore, totalDriftCoins);
        // The count has to be copied before driftText is emptied below.
        setText(Drift_text_anim, readText(driftText));
        show(Drift_text_anim, true);
        replay(Drift_text_anim);  // its pop plays on every bank, not only the first
        setText(driftText, "");
        // A hide still pending from the previous bank would otherwise cut this copy's display
        // short.
        CancelInvoke("Stop_Animation");
        Invoke("Stop_Animation", kBankedCopyTime);
    }
    setMeter(fillForCount());
    resetMeterRotation();
    show(driftXText, false);
}

// Called every frame, so Once is cleared before paying to keep a pass that stays reported from
// paying again. The sum is made in 64 bits and capped at INT32_MAX instead of wrapping negative.
void DriftCanvusScript::PayMissionReward() {
    Mission_manager* mission = Mission_manager::instance.get();
    if (!Once || !mission || !mission->Misison_Pass) return;
    Once = false;
    totalDriftCoins = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(totalDriftCoins) + mission->Total_Drift_coins_Collected, INT32_MAX));
    Prefs::SetInt(shell::keys::kGameScore, totalDriftCoins);
}

void DriftCanvusScript::Stop_Animation() { show(Drift_text_anim, false); }

// The fill is kept here as well as in the widget, so the end of a slide is noticed even without a
// meter image.
void DriftCanvusScript::setMeter(float fill) {
    meterFill_ = math::Clamp01(fill);
    if (Image* meter = driftWheel.get()) meter->fillAmount = meterFill_;
}

// Undoes the slide's spin; if Start found no meter to take a rest pose from, the identity rotation
// is used.
void DriftCanvusScript::resetMeterRotation() {
    if (Image* meter = driftWheel.get()) meter->transform().SetLocalRotation(haveRestRotation_ ? meterRest_ : Quat(1, 0, 0, 0));
}

// May exceed 1 for a count above drift_Speed; setMeter clamps it.
float DriftCanvusScript::fillForCount() const {
    // A zero threshold would divide by zero; such a meter just stays empty.
    return drift_Speed > 0 ? static_cast<float>(driftAmount) / drift_Speed : 0.0f;
}

REGISTER_COMPONENT(DriftCanvusScript,
                   FIELDS(driftAmount, canDrift, timerDrift, earnCoins, totalEarnCoins, totalDriftCoins, drift_Speed,
                          Misison_points, Mission_Points_required, bonus_Percentage, Bonus_drift, Once, testMode,
                          driftWheel, driftText, driftXText, TotalDriftCoinsText, Mission_drift_points,
                          Bonus_percentAge_text, Drift_text_anim),
                   OPERATIONS(Stop_Animation));

}  // namespace gameplay
