/*
 * Drives the overlay from one Update: fuel first, then the pause input, then a waiting mission
 * offer. Fuel has two states kept in refuelBool: draining while the car moves, and filling once
 * the gauge has hit zero, until Refuel_ToGamePlay ends it. Adverts, promotions and missions are
 * reached through the ask functions, so the scene also runs without them.
 */
#include "shell/CanvasManager.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/kit/Dashboard.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Input.h"
#include "platform/media/Widgets.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"
#include "shell/Collaborators.h"

using namespace cv;

namespace shell {

namespace {
void show(const ObjectRef& obj, bool on) {
    if (GameObject* o = obj.get()) o->SetActive(on);
}
bool shown(const ObjectRef& obj) {
    GameObject* o = obj.get();
    return o && o->activeSelf();
}
void setDrag(CarController* car, float drag) {
    if (!car) return;
    if (Rigidbody* body = car->body()) body->drag = drag;
}
}  // namespace

// Looked up on every call rather than kept. Any missing link, be it the dashboard object, its
// Dashboard or the car, gives nullptr, which the callers have to expect.
CarController* CanvasManager::car() const {
    GameObject* dash = dashBoard.get();
    if (!dash) return nullptr;
    Dashboard* inputs = dash->GetComponentInParent<Dashboard>();
    return inputs ? inputs->car.get() : nullptr;
}

// With lerptime 2, a full tank (time2lerp 10) gives t = 0.2, mostly green, and a fifth of a tank
// (time2lerp 2) gives t = 1, red. With lerptime 0 the gauge stays green down to empty.
Color CanvasManager::GaugeColor(float lerptime, float time2lerp) {
    // An empty tank reads as fully red, not as a division by zero.
    const float t = time2lerp > 0 ? lerptime / time2lerp : (lerptime > 0 ? 1.0f : 0.0f);
    return LerpColor(Color::Green(), Color::Red(), t);
}

void CanvasManager::Start() {
    show(Main_terrain, true);
    InvokeRepeating("ResetIAS", 5, 5);
    ask::ShowBanner();
    showControlChoice();
    // The keys once, on the first drive; stored as it shows, so a run that
    // ends early does not show them again.
    if (keyHintsPanel && !Prefs::HasKey(keys::kKeyHintsShown)) {
        show(keyHintsPanel, true);
        Prefs::SetInt(keys::kKeyHintsShown, 1);
        // The method is called by its name as a string, so renaming HideKeyHints means changing
        // this too; the same goes for ResetIAS above.
        Invoke("HideKeyHints", keyHintsSeconds);
    } else {
        show(keyHintsPanel, false);
    }
}

void CanvasManager::HideKeyHints() {
    // A mission offer can hide the hints early; this drops the timed call that would still be
    // pending.
    CancelInvoke("HideKeyHints");
    show(keyHintsPanel, false);
}

void CanvasManager::showControlChoice() {
    const int scheme = Prefs::GetInt(keys::kSteeringControl);
    // A stored scheme with no mark in the list leaves all marks hidden.
    for (size_t i = 0; i < controlChoiceMarks.size(); ++i) show(controlChoiceMarks[i], static_cast<int>(i) == scheme);
}

void CanvasManager::Update() {
    if (ask::MissionRunning()) {
        // The gauge waits out the mission where it stood.
        show(Fuel_UI, false);
    } else {
        // Switched on only when it is off, so the object is not activated anew on each frame.
        if (GameObject* ui = Fuel_UI.get(); ui && !ui->activeSelf()) ui->SetActive(true);
        updateFuel(Time::deltaTime());
    }

    // The pad's Start does what Escape does; a pad unplugged mid-drive
    // pauses, so the car doesn't run on without its driver.
    if (Input::GetKeyDown(Key::Escape) || Input::GetGamepadButtonDown(GamepadButton::Start)) {
        // The panel's own visibility is the pause state; there is no separate flag, so whatever
        // hides the panel must also undo the rest of Pause, as Resume does.
        if (shown(Pause_panel)) Resume();
        else Pause();
    } else if (Input::gamepadLost() && !shown(Pause_panel)) {
        Pause();
    }

    // Taking the offer clears it, so it is acted on once, even when the panel for it is missing
    // and only an error is logged. Index 0 is a valid mission, hence the test against 0 and not
    // for truth.
    if (const int index = ask::TakeMissionOffer(); index >= 0) {
        // The offer is what matters now; the keys give way to it.
        if (shown(keyHintsPanel)) HideKeyHints();
        if (index < static_cast<int>(Mission_panels.size()) && Mission_panels[index])
            show(Mission_panels[index], true);
        else
            Log::Error("CanvasManager: no offer panel for mission " + std::to_string(index), gameObject());
    }
}

// The exact comparisons with 1 and 0 rely on fillAmount keeping itself within 0 to 1; a value that
// ran past either end would never match.
void CanvasManager::updateFuel(float dt) {
    Image* fuel = Fuelimg.get();
    if (!fuel) return;
    if (refuelBool) {
        if (Image* bar = Refuelingimg.get()) bar->fillAmount += dt * 25.0f / 90.0f;
        fuel->fillAmount += dt * 25.0f / 120.0f;
        time2lerp = fuel->fillAmount * 10.0f;
        const Color c = GaugeColor(lerptime, time2lerp);
        fuel->color = c;
        if (Image* bar = Refuelingimg.get()) bar->color = c;
        // The button waits for the fuel gauge, the slower of the two, so the refuel bar is already
        // full for a while before it appears.
        if (fuel->fillAmount == 1.0f) show(Refuel_GO_BUTTON, true);
        return;
    }
    CarController* player = car();
    // A car that stands or creeps uses no fuel, and the gauge keeps its last colour.
    if (!player || player->speedKmh() <= kDrainSpeedKmh) return;
    // A frame of 0.09 s takes 0.001 of the tank, so half a tank lasts 45 s of driving.
    fuel->fillAmount -= dt / kTankSeconds;
    time2lerp = fuel->fillAmount * 10.0f;
    fuel->color = GaugeColor(lerptime, time2lerp);
    if (fuel->fillAmount == 0.0f) {
        // From the next call on the filling branch runs instead, while the heavy drag holds the
        // car.
        refuelBool = true;
        show(RefuelPanel, true);
        setDrag(player, kEmptyDrag);
    }
}

void CanvasManager::Pause() {
    Time::SetTimeScale(0);
    // Read again here so the marks match the stored scheme each time the panel opens.
    showControlChoice();
    show(Pause_panel, true);
    show(dashBoard, false);
    show(controlsPanel, false);
}

void CanvasManager::Resume() {
    Time::SetTimeScale(1);
    show(Pause_panel, false);
    show(dashBoard, true);
    show(controlsPanel, true);
}

void CanvasManager::MainMenu() { Scenes::Load(1); }

void CanvasManager::setControls(int scheme) {
    // Stored first, because the controls and the marks below both take the scheme from the saved
    // value.
    Prefs::SetInt(keys::kSteeringControl, scheme);
    if (MobileControls* controls = mobileControls.get()) controls->SetControlScheme(Prefs::GetInt(keys::kSteeringControl));
    showControlChoice();
}

void CanvasManager::CarControlsButtons() { setControls(0); }
void CanvasManager::CarControlsAccl() { setControls(1); }
void CanvasManager::CarControlsSteering() { setControls(2); }

void CanvasManager::Refueling() { show(RefuelPanel, true); }

// Ends the filling state wherever the gauge stands and gives the car its normal drag back. The bar
// is emptied and the button hidden so that the next refuelling starts afresh; the fuel gauge
// itself keeps its level.
void CanvasManager::Refuel_ToGamePlay() {
    if (ask::InterstitialLoaded()) ask::ShowLoadingAdvert();
    refuelBool = false;
    show(RefuelPanel, false);
    setDrag(car(), kDrivingDrag);
    if (Image* bar = Refuelingimg.get()) bar->fillAmount = 0;
    show(Refuel_GO_BUTTON, false);
}

void CanvasManager::ResetIAS() {
    ask::ResetPromotions();
}

REGISTER_COMPONENT(CanvasManager,
                   FIELDS(Pause_panel, dashBoard, controlsPanel, mobileControls, Fuel_UI, Fuelimg, Refuelingimg,
                          RefuelPanel, Refuel_GO_BUTTON, refuelBool, lerptime, time2lerp, Mission_panels, Main_terrain,
                          controlChoiceMarks, keyHintsPanel, keyHintsSeconds),
                   OPERATIONS(Pause, Resume, MainMenu, CarControlsButtons, CarControlsAccl, CarControlsSteering,
                              Refueling, Refuel_ToGamePlay, ResetIAS, HideKeyHints));

}  // namespace shell
