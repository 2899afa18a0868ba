#include "tools/playergen/PlayerLevel.h"

#include <array>
#include <cmath>
#include <vector>

#include "tools/garagegen/VehicleLooks.h"
#include "tools/levelgen/Adverts.h"
#include "tools/levelgen/Promotions.h"
#include "tools/levelgen/LevelJson.h"
#include "tools/levelgen/SettingsScreen.h"
#include "tools/levelgen/Widgets.h"
#include "tools/playergen/WaterLevel.h"

namespace playergen {

using json = nlohmann::json;

namespace {

using levelgen::Obj;
using levelgen::r3;
using levelgen::rgba;
using levelgen::v2;
using levelgen::v3;

constexpr unsigned kSkyLayer = 14;
constexpr unsigned kTrafficLayer = 9;  // the city's

// ------------------------------------------------------------------- cars

// The kit's stock suspension under every car; the body rides where the
// garage model has it once the springs carry their share of the weight.
constexpr double kMass = 1200;
constexpr double kSpring = 35000, kTarget = 0.5, kTravel = 0.3;
double restDrop() {
    const double compression = kTarget * kTravel + kMass * 9.81 / 4 / kSpring;
    return kTravel - compression;  // wheel centre below the suspension top
}

json* childNamed(json& parent, const std::string& name) {
    if (!parent.contains("children")) return nullptr;
    for (auto& c : parent["children"])
        if (c["name"] == name) return &c;
    return nullptr;
}

json PlayerCar(int i) {
    const garagegen::VehicleLook& v = garagegen::kVehicles[i];
    const std::string id = PlayerCarId(i);
    // The garage's model, so the car in the city is the car bought in the menu.
    json car = garagegen::VehicleModel(i, "player");
    car["id"] = id;
    car["name"] = std::string("Player Car ") + std::to_string(i) + " " + v.name;
    car["tag"] = "Player";
    car["layer"] = "Player";
    car["active"] = false;

    // The showroom's burnout smoke gives way to smoke at each tyre, with the
    // same look.
    json smokeFields;
    auto& kids = car["children"];
    for (auto it = kids.begin(); it != kids.end(); ++it)
        if ((*it)["name"] == "Wheel Smoke") {
            smokeFields = (*it)["children"][0]["components"][0]["fields"];
            kids.erase(it);
            break;
        }

    // Body parts the dents push in (and a repair puts back), and the tail
    // lamps that light with the brake.
    json parts = json::array(), tailLamps = json::array();
    int n = 0, lamp = 0;
    for (auto& c : kids) {
        const std::string name = c["name"];
        if (name == "Taillight") {
            c["id"] = id + "tailLamp" + std::to_string(lamp++);
            tailLamps.push_back(c["id"]);
        }
        if (name == "Body" || name == "Cabin" || name == "Stripes" || name == "Spoiler") {
            c["id"] = id + "part" + std::to_string(n++);
            parts.push_back(c["id"]);
        }
    }
    // The drawn wheels, placed by the kit at each wheel's pose.
    const char* corner[4] = {"FL", "FR", "RL", "RR"};
    json* rear = childNamed(car, "Rear Wheels");
    for (int w = 0; w < 4; ++w) {
        json* visual = w < 2 ? childNamed(car, std::string("Wheel ") + corner[w])
                             : (rear ? childNamed(*rear, std::string("Wheel ") + corner[w]) : nullptr);
        if (visual) (*visual)["id"] = id + "wheel" + corner[w] + "Mesh";
    }

    const double track = v.width / 2 - v.wheelWidth / 2 + 0.04;
    const double half = v.wheelBase / 2;
    const double top = v.wheelRadius + restDrop();
    for (int w = 0; w < 4; ++w) {
        const std::string wid = id + "wheel" + corner[w];
        const double x = (w % 2 ? 1 : -1) * track, z = w < 2 ? half : -half;
        Obj smoke("Tyre Smoke");
        smoke.id(wid + "smoke").pos(0, -top + 0.12, -0.2).rot(-25, 180, 0).comp("ParticleSystem", smokeFields);
        Obj wheel(std::string("Wheel") + corner[w]);
        wheel.id(wid).layer("Player").pos(x, top, z);
        wheel.comp("WheelCollider", {{"radius", r3(v.wheelRadius)}, {"suspensionDistance", kTravel},
                                     {"suspensionSpring", {{"spring", kSpring}, {"damper", 4500}, {"targetPosition", kTarget}}}});
        wheel.comp("CarWheel", {{"collider", wid}, {"visual", wid + "Mesh"}, {"tyreParticles", json::array({wid + "smoke"})}});
        wheel.add(smoke);
        car["children"].push_back(wheel.j);
    }

    // The lower body collides (and is what the water and the pickups see);
    // the cabin is the collider the mission sites look for.
    const double top0 = v.rideHeight + v.height;
    Obj cabin("Cabin Collider");
    cabin.tag("Player_1").layer("Player").pos(0, top0 + v.cabinHeight / 2, v.cabinZ);
    cabin.comp("BoxCollider", {{"size", v3(v.width * 0.84, v.cabinHeight, v.cabinLength)}});
    car["children"].push_back(cabin.j);

    json comps = json::array();
    // The weight sits low, near the axles: left to the colliders it would sit
    // mid-body, high enough to roll the car in every hard slide.
    comps.push_back({{"type", "Rigidbody"},
                     {"fields",
                      {{"mass", kMass},
                       {"drag", 0.05},
                       {"angularDrag", 0.05},
                       {"automaticCenterOfMass", false},
                       {"customCenterOfMass", v3(0, v.wheelRadius + 0.05, 0)}}}});
    comps.push_back({{"type", "BoxCollider"},
                     {"fields", {{"center", v3(0, v.rideHeight + v.height / 2, 0)}, {"size", v3(v.width, v.height, v.length)}}}});
    // Faster cars of the garage drive faster here too.
    comps.push_back({{"type", "CarController"},
                     {"fields",
                      {{"frontLeft", id + "wheelFL"},
                       {"frontRight", id + "wheelFR"},
                       {"rearLeft", id + "wheelRL"},
                       {"rearRight", id + "wheelRR"},
                       {"maxEngineTorque", r3(300 + v.speed * 1.5)},
                       {"maxSpeedKmh", r3(120 + v.speed * 0.6)},
                       {"brakeTorque", r3(1600 + v.braking)},
                       {"bodyParts", parts}}}});
    // Mission markers and finishes know the player's car by this.
    comps.push_back({{"type", "Player_Script"}});
    comps.push_back({{"type", "BrakeLights"},
                     {"fields", {{"lamps", tailLamps}, {"lit", "mat/vehicleBrakeLight"}, {"dark", "mat/vehicleTaillight"}}}});
    // Its sounds: the voices ride with the car and hold still while the game does.
    auto voice = [&](const std::string& name, const std::string& voiceId, json fields) {
        fields["pausesWithGame"] = true;
        car["children"].push_back(Obj(name).id(voiceId).comp("AudioSource", std::move(fields)).j);
    };
    voice("Engine Low", id + "engineLow", {{"clip", "car/engineLow"}, {"loop", true}});
    voice("Engine High", id + "engineHigh", {{"clip", "car/engineHigh"}, {"loop", true}});
    voice("Tyre Squeal", id + "tyres", {{"clip", "car/tyreSqueal"}, {"loop", true}});
    voice("Impacts", id + "impacts", json::object());
    comps.push_back({{"type", "CarAudio"},
                     {"fields",
                      {{"engineLow", id + "engineLow"},
                       {"engineHigh", id + "engineHigh"},
                       {"tyres", id + "tyres"},
                       {"impacts", id + "impacts"},
                       {"smallHit", "car/hitSmall"},
                       {"bigHit", "car/hitBig"},
                       // Traffic sounds its own side of a crash.
                       {"ignoreHitLayers", 1u << kTrafficLayer}}}});
    for (auto& c : car["components"]) comps.push_back(c);
    car["components"] = comps;
    return car;
}

// ---------------------------------------------------------------- widgets

using levelgen::Align;
using enum levelgen::Align;

using levelgen::Rect;
using levelgen::at;
using levelgen::fill;
using levelgen::ui;
using levelgen::bar;
using levelgen::button;
using levelgen::call;
using levelgen::dialog;
using levelgen::label;
using levelgen::panel;
json canvasCall(const std::string& op) { return call("canvasManager", "CanvasManager", op); }

const json kOrange = rgba(1.0, 0.52, 0.08);
const json kBlue = rgba(0.16, 0.42, 0.85);
const json kSlate = rgba(0.2, 0.24, 0.32, 0.95);
const json kRed = rgba(0.78, 0.16, 0.14);
const json kCard = rgba(0.04, 0.06, 0.1, 0.78);
const json kGreen = rgba(0, 1, 0);

// A button the on-screen controls read while it is held.
Obj pedal(const std::string& name, const std::string& id, const Rect& r, const std::string& text, json color) {
    Obj b = button(name, r, text, std::move(color), {}, 24);
    b.id(id);
    return b;
}

Obj FuelGauge() {
    Obj g = panel("Fuel", at(0, 1, 20, -20, 300, 64, 0, 1), kCard);
    g.id("fuelUI");
    g.add(label("Label", at(0, 0.5, 14, 0, 70, 40, 0, 0.5), "FUEL", 22, MiddleLeft, true));
    g.add(panel("Tank", at(0, 0.5, 86, 0, 196, 26, 0, 0.5), rgba(1, 1, 1, 0.15)));
    g.add(bar("Level", "fuelImage", at(0, 0.5, 86, 0, 196, 26, 0, 0.5), kGreen, 1));
    return g;
}

Obj Dashboard() {
    Obj d = panel("Dashboard", at(0.5, 0, 0, 16, 220, 120, 0.5, 0), kCard);
    d.id("dashboard");
    d.comp("Dashboard", {{"controls", "mobileControls"}, {"speedText", "speedText"}, {"gearText", "gearText"},
                         {"speedGauge", "speedGauge"}, {"gaugeMaxKmh", 240}});
    d.add(bar("Speed Gauge", "speedGauge", {0, 0, 1, 0, 0, 8, -24, 8, 0.5, 0}, kOrange, 0));
    d.add(label("Speed", at(0.5, 0.5, -20, 10, 140, 70), "0", 56, MiddleCenter, true).id("speedText"));
    d.add(label("Unit", at(0.5, 0, -20, 30, 140, 24), "km/h", 18, MiddleCenter, false, rgba(0.8, 0.84, 0.9)));
    d.add(label("Gear", at(1, 0.5, -34, 10, 50, 60), "1", 40, MiddleCenter, true, kOrange).id("gearText"));
    return d;
}

Obj Controls() {
    Obj c("Controls");
    c.id("mobileControls");
    c.comp("MobileControls", {{"steerButtonsPanel", "steerButtons"}, {"tiltPanel", "tiltPanel"},
                              {"steeringWheelPanel", "steeringWheelPanel"}, {"gasButton", "gasButton"},
                              {"brakeButton", "brakeButton"}, {"leftButton", "leftButton"}, {"rightButton", "rightButton"},
                              {"handbrakeButton", "handbrakeButton"}, {"steeringWheel", "steeringWheel"},
                              {"tiltHint", "tiltHint"}, {"tiltHintText", "TILT TO STEER"},
                              {"noTiltSensorText", "NO TILT SENSOR: STEER WITH LEFT/RIGHT OR A/D, OR THE LEFT STICK"}});
    c.add(pedal("Gas", "gasButton", at(1, 0, -40, 40, 120, 170, 1, 0), "GAS", rgba(0.12, 0.6, 0.22, 0.8)));
    c.add(pedal("Brake", "brakeButton", at(1, 0, -180, 40, 120, 120, 1, 0), "BRAKE", rgba(0.78, 0.16, 0.14, 0.8)));
    c.add(pedal("Handbrake", "handbrakeButton", at(1, 0, -180, 180, 120, 70, 1, 0), "DRIFT", rgba(0.2, 0.24, 0.32, 0.8)));
    Obj steer("Steer Buttons");
    steer.id("steerButtons");
    steer.add(pedal("Left", "leftButton", at(0, 0, 40, 40, 130, 130, 0, 0), "<", rgba(0.2, 0.24, 0.32, 0.8)));
    steer.add(pedal("Right", "rightButton", at(0, 0, 190, 40, 130, 130, 0, 0), ">", rgba(0.2, 0.24, 0.32, 0.8)));
    c.add(steer);
    Obj tilt("Tilt");
    tilt.id("tiltPanel").inactive();
    tilt.add(label("Hint", at(0, 0, 40, 60, 560, 60, 0, 0), "TILT TO STEER", 22, MiddleLeft, true, rgba(1, 1, 1, 0.8)).id("tiltHint"));
    c.add(tilt);
    Obj wheelPanel("Steering Wheel");
    wheelPanel.id("steeringWheelPanel").inactive();
    Obj wheel = panel("Wheel", at(0, 0, 40, 40, 220, 220, 0, 0), rgba(0.2, 0.24, 0.32, 0.8), true);
    wheel.id("steeringWheel");
    wheel.add(panel("Spoke", at(0.5, 0.5, 0, 0, 200, 24), rgba(0.9, 0.9, 0.95, 0.9)));
    wheel.add(panel("Top", at(0.5, 1, 0, -14, 24, 28), kOrange));
    wheelPanel.add(wheel);
    c.add(wheelPanel);
    return c;
}

// Which keys do what, as the pause panel and the first drive show them.
constexpr const char* kDriveKeys = "Arrows or WASD  drive and steer      Space  drift (handbrake)";
constexpr const char* kButtonKeys = "R  reset      F  repair      P or Esc  pause      Return  go after refuelling";

Obj PausePanel() {
    constexpr double kCardWidth = 680;
    Obj p = dialog("Pause", "pausePanel", kCardWidth, 580, "PAUSED");
    // Over every canvas of the scene, a mission's offer or result included.
    p.comp("Canvas", {{"overrideSorting", true}, {"sortingOrder", 50}});
    json& card = p.j["children"][0];
    auto add = [&card](const Obj& o) { card["children"].push_back(o.j); };
    add(button("Resume", at(0.5, 1, -212, -130, 196, 64), "RESUME", kOrange, {canvasCall("Resume")}));
    add(button("Settings", at(0.5, 1, 0, -130, 196, 64), "SETTINGS", kSlate,
               {call(levelgen::settings_screen::kId, "SettingsScreen", "Open")}, 24));
    add(button("Main Menu", at(0.5, 1, 212, -130, 196, 64), "MAIN MENU", kSlate, {canvasCall("MainMenu")}, 24));
    add(label("Controls", at(0.5, 1, 0, -214, 480, 36), "CONTROLS", 24, MiddleCenter, true, rgba(0.8, 0.84, 0.9)));
    // The scheme in use is filled (the canvas shows its mark).
    auto choice = [](Obj b, const std::string& markId) {
        b.j["children"].insert(b.j["children"].begin(), panel("Chosen", fill(), kOrange).id(markId).inactive().j);
        return b;
    };
    add(choice(button("Buttons", at(0.5, 1, -170, -280, 150, 60), "BUTTONS", kBlue, {canvasCall("CarControlsButtons")}, 22),
               "controlButtonsMark"));
    add(choice(button("Tilt", at(0.5, 1, 0, -280, 150, 60), "TILT", kBlue, {canvasCall("CarControlsAccl")}, 22), "controlTiltMark"));
    add(choice(button("Wheel", at(0.5, 1, 170, -280, 150, 60), "WHEEL", kBlue, {canvasCall("CarControlsSteering")}, 22),
               "controlWheelMark"));
    add(label("Keys", at(0.5, 1, 0, -356, 480, 32), "KEYS", 24, MiddleCenter, true, rgba(0.8, 0.84, 0.9)));
    add(label("Drive Keys", at(0.5, 1, 0, -396, 640, 28), kDriveKeys, 19, MiddleCenter, false).comp("DriveKeysText"));
    add(label("Button Keys", at(0.5, 1, 0, -428, 640, 28), kButtonKeys, 19, MiddleCenter, false));
    add(label("Pad", at(0.5, 1, 0, -460, 640, 28), "Gamepad  left stick steers, triggers gas and brake, A drifts", 19,
              MiddleCenter, false, rgba(0.8, 0.84, 0.9)));
    // The menu's two sound settings, stored at once.
    auto toggle = [](const std::string& name, const std::string& toggleId, double x, const std::string& text, const std::string& op) {
        const Rect r = at(0.5, 1, x, -520, 200, 38);
        Obj t = ui(name, r).id(toggleId);
        t.comp("Toggle", {{"isOn", true}, {"onValueChanged", {{"calls", json::array({call("citySounds", "SoundSettings", op)})}}}});
        Rect lr = fill();
        lr.x = (r.h + 12) / 2;
        lr.w = -(r.h + 12);
        t.add(label("Label", lr, text, 22, MiddleLeft));
        return t;
    };
    add(toggle("Sound Toggle", "pauseAudioToggle", -110, "Sound", "DisableAudio"));
    add(toggle("Music Toggle", "pauseMusicToggle", 110, "Music", "DisableMusic"));
    // Promotions either side of the card, where they cover nothing the
    // driver needs (the driving view has no room for them on a wide phone
    // without touching the HUD or the controls): the main set on the left,
    // the back screen's games on the right. Placed from the middle, so a
    // narrow screen pushes them to its edges rather than over the card.
    const double side = kCardWidth / 2 + 10 + 100;
    p.add(levelgen::PromotionStrip("Promotions", "pausePromotion", at(0.5, 0.5, -side, 0, 0, 0), false,
                                   levelgen::kMainPromotions, 200, 16, true));
    p.add(levelgen::PromotionStrip("More Games", "pauseBackPromotion", at(0.5, 0.5, side, 0, 0, 0), true,
                                   levelgen::kBackscreenPromotions, 200, 16, true));
    // Over the card, on the pause panel's own canvas.
    p.add(levelgen::SettingsScreen());
    return p;
}

// The first drive's reminder of the keys, out of the way at the top.
Obj KeyHintsPanel() {
    // Below the mission clock's place and clear of the fuel and coin plates
    // at the top left, which it is wider than the gap between.
    Obj p = panel("Key Hints", at(0.5, 1, 0, -156, 720, 150, 0.5, 1), rgba(0.04, 0.06, 0.1, 0.88));
    p.id("keyHintsPanel").inactive();
    p.add(panel("Accent", {0, 1, 1, 1, 0, 0, 0, 4, 0.5, 1}, kOrange));
    p.add(label("Title", at(0.5, 1, 0, -24, 680, 30), "KEYS", 22, MiddleCenter, true, rgba(1, 0.6, 0.2)));
    p.add(label("Drive Keys", at(0.5, 1, 0, -58, 680, 28), kDriveKeys, 19, MiddleCenter, false).comp("DriveKeysText"));
    p.add(label("Button Keys", at(0.5, 1, 0, -88, 680, 28), kButtonKeys, 19, MiddleCenter, false));
    p.add(button("Got It", at(0.5, 0, 0, 8, 140, 34, 0.5, 0), "GOT IT", kSlate, {canvasCall("HideKeyHints")}, 18));
    return p;
}

Obj RefuelPanel() {
    Obj p = panel("Refuel", at(0.5, 1, 0, -110, 520, 190, 0.5, 1), rgba(0.07, 0.09, 0.14, 0.95), true);
    p.id("refuelPanel").inactive();
    p.add(panel("Accent", {0, 1, 1, 1, 0, 0, 0, 6, 0.5, 1}, kRed));
    p.add(label("Title", at(0.5, 1, 0, -40, 480, 44), "OUT OF FUEL", 32, MiddleCenter, true));
    p.add(label("Hint", at(0.5, 1, 0, -78, 480, 28), "Refuelling...", 20, MiddleCenter, false, rgba(0.8, 0.84, 0.9)));
    p.add(panel("Bar", at(0.5, 0, 0, 64, 440, 22), rgba(1, 1, 1, 0.15)));
    p.add(bar("Progress", "refuelImage", at(0.5, 0, 0, 64, 440, 22), kGreen, 0));
    Obj go = button("Go", at(0.5, 0, 0, 16, 160, 40), "GO", kOrange, {canvasCall("Refuel_ToGamePlay")}, 24);
    go.id("refuelGoButton").inactive().comp("RunButton", {{"keyPress", "Return"}});
    p.add(go);
    return p;
}

// Left for the missions to fill with their accept and abort buttons.
Obj MissionPanel(int m) {
    Obj p = dialog("Mission " + std::to_string(m + 1) + " Offer", MissionPanelId(m), 560, 300,
                   "DRIFT MISSION " + std::to_string(m + 1));
    return p;
}

// The corner map: a frame, the ground colour beneath, and the drawing the
// mini-map fills each frame.
Obj MiniMapPanel() {
    Obj frame = panel("Mini Map", at(1, 1, -20, -224, 220, 220, 1, 1), kCard);
    frame.id("miniMapPanel");
    frame.add(panel("Ground", fill(6), rgba(0.3, 0.44, 0.25)));
    frame.add(ui("Map", fill(6)).id("miniMapDrawing").comp("Drawing"));
    return frame;
}

Obj Canvas() {
    Obj c("In-Game Canvas");
    c.comp("Canvas", {{"referenceResolution", v2(1280, 720)}, {"matchWidthOrHeight", 0.5}});
    c.comp("CanvasManager",
           {{"Pause_panel", "pausePanel"},
            {"dashBoard", "dashboard"},
            {"controlsPanel", "mobileControls"},
            {"mobileControls", "mobileControls"},
            {"Fuel_UI", "fuelUI"},
            {"Fuelimg", "fuelImage"},
            {"Refuelingimg", "refuelImage"},
            {"RefuelPanel", "refuelPanel"},
            {"Refuel_GO_BUTTON", "refuelGoButton"},
            {"lerptime", 2},
            {"Mission_panels", [] {
                 json a = json::array();
                 for (int m = 0; m < kMissionCount; ++m) a.push_back(MissionPanelId(m));
                 return a;
             }()},
            {"Main_terrain", "ground"},
            {"controlChoiceMarks", json::array({"controlButtonsMark", "controlTiltMark", "controlWheelMark"})},
            {"keyHintsPanel", "keyHintsPanel"},
            {"keyHintsSeconds", 12}});
    // The manager's own object, so widgets and other files can name it.
    c.id("canvasManager");
    c.add(Controls());
    c.add(Dashboard());
    c.add(FuelGauge());
    // Keys for the buttons a keyboard player reaches for.
    c.add(button("Pause", at(1, 1, -20, -20, 72, 72, 1, 1), "II", kSlate, {canvasCall("Pause")}, 30).comp("RunButton", {{"keyPress", "P"}}));
    c.add(button("Reset", at(1, 1, -20, -104, 120, 48, 1, 1), "RESET", kSlate,
                 {call("vehicleManager", "VehicleManager", "ResetCar")}, 20).comp("RunButton", {{"keyPress", "R"}}));
    c.add(button("Repair", at(1, 1, -20, -160, 120, 48, 1, 1), "REPAIR", kSlate,
                 {call("vehicleManager", "VehicleManager", "RepairCar")}, 20).comp("RunButton", {{"keyPress", "F"}}));
    c.add(MiniMapPanel());
    c.add(RefuelPanel());
    for (int m = 0; m < kMissionCount; ++m) c.add(MissionPanel(m));
    c.add(KeyHintsPanel());
    c.add(PausePanel());
    return c;
}

// ------------------------------------------------------------------- sky

// The sky is a small world of its own far below the city: its camera clears
// to the sky's gradient from the haze at the horizon to deep blue overhead
// with the sun in it, then draws cartoon clouds on a dome round it; it turns
// with the chase camera. Small enough that the city's fog never reaches it.
const double kSkyCentre[3] = {0, -2000, 0};

// A direction by azimuth (degrees clockwise from +Z) and elevation.
std::array<double, 3> skyDir(double az, double el) {
    const double a = az * M_PI / 180, e = el * M_PI / 180;
    return {std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a)};
}

json unlit(const std::string& id, double r, double g, double b) {
    return {{"id", id}, {"type", "Material"}, {"shader", "Unlit"}, {"colors", {{"_Color", rgba(r, g, b)}}}};
}

// A flat disc on the dome facing the centre, at a distance from it.
Obj skyDisc(const std::string& name, double az, double el, double dist, double radius, const std::string& material) {
    const auto d = skyDir(az, el);
    Obj o(name);
    o.layer("Sky").pos(d[0] * dist, d[1] * dist, d[2] * dist).rot(90 - el, az, 0).scale(radius, 0.05, radius);
    o.comp("MeshRenderer", {{"mesh", "mesh/skyDisc"}, {"materials", {material}}, {"castShadows", false}, {"isStatic", true}});
    return o;
}

json Sky(json& assets) {
    Obj sky("Sky");
    sky.id("sky").layer("Sky").pos(kSkyCentre[0], kSkyCentre[1], kSkyCentre[2]);
    assets.push_back({{"id", "mesh/skyDisc"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 1.0}, {"height", 1.0}, {"segments", 20}});
    assets.push_back(unlit("mat/cloud", 0.97, 0.98, 1.0));
    assets.push_back(unlit("mat/cloudShade", 0.84, 0.87, 0.93));
    // Clouds: a shaded underside, then puffs over it.
    const struct { double az, el, size; } clouds[] = {{20, 9, 1.0},  {70, 14, 1.3}, {125, 7, 0.9}, {170, 12, 1.2},
                                                      {235, 8, 1.1}, {280, 16, 1.4}, {330, 10, 1.0}, {95, 24, 0.8}};
    const double puffs[][3] = {{0, 0, 1.0}, {-1.2, -0.2, 0.75}, {1.1, -0.25, 0.8}, {0.4, 0.45, 0.7}, {-0.5, 0.35, 0.6}};
    int c = 0;
    for (const auto& cl : clouds) {
        Obj cloud("Cloud " + std::to_string(c++));
        cloud.layer("Sky");
        const double unit = 2.2 * cl.size;  // metres per puff radius at the cloud's distance
        const double degPerMetre = 180 / (M_PI * 46);
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& p : puffs) {
                const double az = cl.az + p[0] * unit * degPerMetre, el = cl.el + (p[1] * unit - (pass ? 0 : 0.35 * unit)) * degPerMetre;
                cloud.add(skyDisc(pass ? "Puff" : "Shade", az, el, pass ? 45.5 : 46, p[2] * unit, pass ? "mat/cloud" : "mat/cloudShade"));
            }
        sky.add(cloud);
    }
    Obj cam("Sky Camera");
    cam.id("skyCamera").layer("Sky");
    cam.comp("Camera", {{"fieldOfView", 60}, {"nearClipPlane", 0.3}, {"farClipPlane", 200}, {"depth", -1},
                        {"cullingMask", 1u << kSkyLayer}, {"clearFlags", 2}, {"backgroundColor", rgba(0.62, 0.7, 0.8)}});
    cam.comp("RealSky", {{"mainCamera", "vehicleCamera"}});
    sky.add(cam);
    return sky.j;
}

// ------------------------------------------------------------------- map

Obj MiniMap() {
    Obj m("Mini Map");
    json markers = json::array();
    for (int k = 1; k <= kMissionCount; ++k) markers.push_back("missionMarker" + std::to_string(k));
    m.id("miniMap").comp("MiniMap", {{"mapPlane", "miniMapPanel"},
                                     {"miniMapCamera", "miniMapView"},
                                     {"viewRadius", 130},
                                     {"mapLayers", json::array({{{"LayerName", "Water"}, {"color", rgba(0.16, 0.36, 0.6)}},
                                                                {{"LayerName", "Road"}, {"color", rgba(0.55, 0.56, 0.6)}},
                                                                {{"LayerName", "Obstacle"}, {"color", rgba(0.2, 0.22, 0.26)}}})},
                                     {"missionMarkers", markers}});
    Obj view("Mini Map View");
    view.id("miniMapView");
    m.add(view);
    return m;
}

// The city's own sounds: music as the stored setting has it, a low hum of
// the streets, and the engines of the traffic within earshot.
Obj Sounds() {
    Obj s("Sounds");
    s.id("citySounds");
    s.add(Obj("Music").id("cityMusic").comp("AudioSource", {{"clip", "city/music"}, {"loop", true}, {"playOnAwake", true}, {"volume", 0.3}}));
    s.add(Obj("Ambience").comp("AudioSource", {{"clip", "city/ambience"}, {"loop", true}, {"playOnAwake", true}, {"volume", 0.16},
                                               {"pausesWithGame", true}}));
    s.comp("SoundSettings", {{"music", "cityMusic"}, {"audioToggle", "pauseAudioToggle"}, {"musicToggle", "pauseMusicToggle"}});
    Obj traffic("Traffic Engines");
    json voices = json::array();
    for (int k = 0; k < 4; ++k) {
        const std::string vid = "trafficEngine" + std::to_string(k);
        traffic.add(Obj("Engine " + std::to_string(k)).id(vid).comp(
            "AudioSource", {{"clip", "city/trafficEngine"}, {"loop", true}, {"spatialBlend", 1.0}, {"minDistance", 4},
                            {"maxDistance", 40}, {"pausesWithGame", true}}));
        voices.push_back(vid);
    }
    traffic.comp("TrafficEngineSounds", {{"voices", voices}});
    s.add(traffic);
    return s;
}

}  // namespace

std::string PlayerCarId(int vehicle) { return "playerCar" + std::to_string(vehicle); }

json CarSoundAssets() {
    json a = json::array();
    for (const auto& [id, file] : {std::pair{"car/engineLow", "engine_low"}, {"car/engineHigh", "engine_high"},
                                   {"car/tyreSqueal", "tyre_squeal"}, {"car/hitSmall", "hit_small"}, {"car/hitBig", "hit_big"}})
        a.push_back({{"id", id}, {"type", "AudioClip"}, {"file", std::string("audio/") + file + ".wav"}});
    return a;
}
json DrivableCar(int vehicle) { return PlayerCar(vehicle); }
json DashboardWidget() { return Dashboard().j; }
json OnScreenControls() { return Controls().j; }
std::string MissionPanelId(int mission) { return "missionPanel" + std::to_string(mission); }

json PlayerLevel() {
    json level = {{"format", "corvadine-level"}, {"version", 1}, {"name", "driving_player"}};
    level["layers"] = {{"10", "Player"}, {std::to_string(kSkyLayer), "Sky"}};
    // The garage's materials: whichever scene loads first makes them, and the
    // colours picked in the menu show on these cars.
    level["assets"] = garagegen::VehicleAssets();
    for (auto& a : CarSoundAssets()) level["assets"].push_back(a);
    for (const auto& [id, file] : {std::pair{"city/music", "drive_music"}, {"city/ambience", "city_ambience"},
                                   {"city/trafficEngine", "engine"}})
        level["assets"].push_back({{"id", id}, {"type", "AudioClip"}, {"file", std::string("audio/") + file + ".wav"}});
    json objects = json::array();
    const int cars = static_cast<int>(garagegen::kVehicles.size());
    for (int i = 0; i < cars; ++i) objects.push_back(PlayerCar(i));

    Obj camera("Vehicle Camera");
    camera.id("vehicleCamera").tag("MainCamera").pos(86.75, 4.6, -54).rot(15, 0, 0);
    // It draws over the sky camera's picture, and never the sky itself.
    camera.comp("Camera", {{"fieldOfView", 60}, {"farClipPlane", 900}, {"clearFlags", 1},
                           {"cullingMask", 0xFFFFFFFFu & ~(1u << kSkyLayer)}});
    camera.comp("ChaseCamera");
    camera.comp("AudioListener");
    camera.comp("AudioSource", {{"playOnAwake", false}});
    // Pickups and street lights are small: beyond these they are specks.
    camera.comp("LimitRenderDistance", {{"RenderLimitData", json::array({{{"LayerName", "Props"}, {"RenderDistance", 140}},
                                                                         {{"LayerName", "StreetLights"}, {"RenderDistance", 240}}})}});
    objects.push_back(camera.j);
    // After the camera, so the sky turns in the same frame the camera does.
    objects.push_back(Sky(level["assets"]));
    // The pool every tyre lays its marks in while it slides.
    objects.push_back(Obj("Tyre Marks").id("tyreMarks").comp("SkidMarks", json::object()).j);

    Obj manager("Vehicle Manager");
    json working = json::array(), smoke = json::array();
    for (int i = 0; i < cars; ++i) {
        working.push_back(PlayerCarId(i));
        smoke.push_back(garagegen::SmokeMaterialId(i));
    }
    manager.id("vehicleManager");
    manager.comp("VehicleManager", {{"WorkingCar", working},
                                    {"SmokeMaterial", smoke},
                                    {"startPoint", "startPoint"},
                                    {"VechicleCamera", "vehicleCamera"},
                                    {"DashBoardVehicle", "dashboard"},
                                    {"mobileControls", "mobileControls"}});
    // The city's placeholder camera steps aside for the chase camera.
    manager.comp("StandInSwitch", {{"standIns", json::array({"mainCamera"})}});
    objects.push_back(manager.j);
    objects.push_back(Canvas().j);
    objects.push_back(MiniMap().j);
    objects.push_back(Sounds().j);
    objects.push_back(levelgen::PromotionManager());
    objects.push_back(levelgen::LoadingAdvertCanvas());
    level["objects"] = objects;
    AddWater(level);
    return level;
}

}  // namespace playergen
