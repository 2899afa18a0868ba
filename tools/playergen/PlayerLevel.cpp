#include "tools/playergen/PlayerLevel.h"

#include <cmath>
#include <vector>

#include "tools/garagegen/VehicleLooks.h"
#include "tools/levelgen/LevelJson.h"

namespace playergen {

using json = nlohmann::json;

namespace {

using levelgen::Obj;
using levelgen::r3;
using levelgen::rgba;
using levelgen::v2;
using levelgen::v3;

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

    // Body parts the dents push in (and a repair puts back).
    json parts = json::array();
    int n = 0;
    for (auto& c : kids) {
        const std::string name = c["name"];
        if (name == "Body" || name == "Bonnet" || name == "Cabin" || name == "Roof" || name == "Spoiler") {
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
    comps.push_back({{"type", "Rigidbody"}, {"fields", {{"mass", kMass}, {"drag", 0.05}, {"angularDrag", 0.05}}}});
    comps.push_back({{"type", "BoxCollider"},
                     {"fields", {{"center", v3(0, v.rideHeight + v.height / 2, 0)}, {"size", v3(v.width, v.height, v.length)}}}});
    comps.push_back({{"type", "CarBalance"}, {"fields", {{"centerOfMass", v3(0, v.wheelRadius + 0.05, 0)}}}});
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
Obj panel(const std::string& name, const Rect& r, json color, bool catches = false) {
    return ui(name, r).comp("Image", {{"color", std::move(color)}, {"raycastTarget", catches}});
}
Obj label(const std::string& name, const Rect& r, const std::string& text, int size, Align a = MiddleCenter, bool bold = false,
          json color = rgba(1, 1, 1)) {
    return ui(name, r).comp("Text", {{"text", text}, {"fontSize", size}, {"alignment", static_cast<int>(a)}, {"bold", bold},
                                     {"color", std::move(color)}});
}
// A bar that fills from the left: Image type Filled, fill method Horizontal.
Obj bar(const std::string& name, const std::string& id, const Rect& r, json color, double amount) {
    return ui(name, r).id(id).comp("Image", {{"color", std::move(color)}, {"raycastTarget", false}, {"type", 1},
                                             {"fillMethod", 0}, {"fillAmount", amount}});
}
json call(const std::string& target, const std::string& component, const std::string& op) {
    return {{"target", target}, {"component", component}, {"operation", op}, {"argument", ""}};
}
json canvasCall(const std::string& op) { return call("canvasManager", "CanvasManager", op); }

const json kOrange = rgba(1.0, 0.52, 0.08);
const json kBlue = rgba(0.16, 0.42, 0.85);
const json kSlate = rgba(0.2, 0.24, 0.32, 0.95);
const json kRed = rgba(0.78, 0.16, 0.14);
const json kCard = rgba(0.04, 0.06, 0.1, 0.78);
const json kGreen = rgba(0, 1, 0);

Obj button(const std::string& name, const Rect& r, const std::string& text, json color, std::vector<json> calls, int fontSize = 26) {
    Obj b = ui(name, r);
    b.comp("Image", {{"color", std::move(color)}, {"raycastTarget", true}});
    json fields = {{"pressedColor", rgba(0.75, 0.75, 0.75)}};
    if (!calls.empty()) fields["onClick"] = {{"calls", calls}};
    b.comp("Button", fields);
    b.add(label("Label", fill(), text, fontSize, MiddleCenter, true));
    return b;
}
// A button the on-screen controls read while it is held.
Obj pedal(const std::string& name, const std::string& id, const Rect& r, const std::string& text, json color) {
    Obj b = button(name, r, text, std::move(color), {}, 24);
    b.id(id);
    return b;
}

// A dimmed screen with a card in the middle.
Obj dialog(const std::string& name, const std::string& id, double w, double h, const std::string& title) {
    Obj d = panel(name, fill(), rgba(0, 0, 0, 0.6), true).id(id).inactive();
    Obj card = panel("Card", at(0.5, 0.5, 0, 0, w, h), rgba(0.07, 0.09, 0.14, 0.97), true);
    card.add(panel("Accent", {0, 1, 1, 1, 0, 0, 0, 6, 0.5, 1}, kOrange));
    card.add(label("Title", {0, 1, 1, 1, 0, -48, -40, 50, 0.5, 0.5}, title, 34, MiddleCenter, true));
    d.add(card);
    return d;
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
                              {"handbrakeButton", "handbrakeButton"}, {"steeringWheel", "steeringWheel"}});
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
    tilt.add(label("Hint", at(0, 0, 40, 60, 300, 40, 0, 0), "TILT TO STEER", 24, MiddleLeft, true, rgba(1, 1, 1, 0.8)));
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

Obj PausePanel() {
    Obj p = dialog("Pause", "pausePanel", 560, 420, "PAUSED");
    json& card = p.j["children"][0];
    auto add = [&card](const Obj& o) { card["children"].push_back(o.j); };
    add(button("Resume", at(0.5, 1, -130, -130, 240, 64), "RESUME", kOrange, {canvasCall("Resume")}));
    add(button("Main Menu", at(0.5, 1, 130, -130, 240, 64), "MAIN MENU", kSlate, {canvasCall("MainMenu")}));
    add(label("Controls", at(0.5, 1, 0, -214, 480, 36), "CONTROLS", 24, MiddleCenter, true, rgba(0.8, 0.84, 0.9)));
    add(button("Buttons", at(0.5, 1, -170, -280, 150, 60), "BUTTONS", kBlue, {canvasCall("CarControlsButtons")}, 22));
    add(button("Tilt", at(0.5, 1, 0, -280, 150, 60), "TILT", kBlue, {canvasCall("CarControlsAccl")}, 22));
    add(button("Wheel", at(0.5, 1, 170, -280, 150, 60), "WHEEL", kBlue, {canvasCall("CarControlsSteering")}, 22));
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
    go.id("refuelGoButton").inactive();
    p.add(go);
    return p;
}

// Left for the missions to fill with their accept and abort buttons.
Obj MissionPanel(int m) {
    Obj p = dialog("Mission " + std::to_string(m + 1) + " Offer", MissionPanelId(m), 560, 300,
                   "DRIFT MISSION " + std::to_string(m + 1));
    return p;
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
            {"Main_terrain", "ground"}});
    // The manager's own object, so widgets and other files can name it.
    c.id("canvasManager");
    c.add(Controls());
    c.add(Dashboard());
    c.add(FuelGauge());
    c.add(button("Pause", at(1, 1, -20, -20, 72, 72, 1, 1), "II", kSlate, {canvasCall("Pause")}, 30));
    c.add(button("Reset", at(1, 1, -20, -104, 120, 48, 1, 1), "RESET", kSlate,
                 {call("vehicleManager", "VehicleManager", "ResetCar")}, 20));
    c.add(button("Repair", at(1, 1, -20, -160, 120, 48, 1, 1), "REPAIR", kSlate,
                 {call("vehicleManager", "VehicleManager", "RepairCar")}, 20));
    c.add(RefuelPanel());
    for (int m = 0; m < kMissionCount; ++m) c.add(MissionPanel(m));
    c.add(PausePanel());
    return c;
}

}  // namespace

std::string PlayerCarId(int vehicle) { return "playerCar" + std::to_string(vehicle); }
std::string MissionPanelId(int mission) { return "missionPanel" + std::to_string(mission); }

json PlayerLevel() {
    json level = {{"format", "corvadine-level"}, {"version", 1}, {"name", "driving_player"}};
    level["layers"] = {{"10", "Player"}};
    // The garage's materials: whichever scene loads first makes them, and the
    // colours picked in the menu show on these cars.
    level["assets"] = garagegen::VehicleAssets();
    json objects = json::array();
    const int cars = static_cast<int>(garagegen::kVehicles.size());
    for (int i = 0; i < cars; ++i) objects.push_back(PlayerCar(i));

    Obj camera("Vehicle Camera");
    camera.id("vehicleCamera").tag("MainCamera").pos(86.75, 4.6, -54).rot(15, 0, 0);
    camera.comp("Camera", {{"fieldOfView", 60}, {"farClipPlane", 900}});
    camera.comp("ChaseCamera");
    camera.comp("AudioListener");
    camera.comp("AudioSource", {{"playOnAwake", false}});
    objects.push_back(camera.j);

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
    level["objects"] = objects;
    return level;
}

}  // namespace playergen
