// The garage (scene 1) and the start-up scene (scene 0) as level files: the
// showroom with its six vehicles on a stand, and the menu's canvases with
// every widget bound to the menu's operations by name.
#include <cmath>
#include <string>
#include <vector>

#include "tools/garagegen/CarMeshes.h"
#include "tools/garagegen/VehicleLooks.h"
#include "tools/levelgen/LevelJson.h"
#include "tools/levelgen/Adverts.h"
#include "tools/levelgen/Promotions.h"
#include "tools/levelgen/SettingsScreen.h"

namespace garagegen {

using json = nlohmann::json;

namespace {

using levelgen::Obj;
using levelgen::r3;
using levelgen::rgba;
using levelgen::v2;
using levelgen::v3;

// One drawn object with a single material. Both strings are asset ids, not paths: they have to
// match entries made by VehicleAssets or garageAssets, and nothing here checks that they do.
Obj solid(const std::string& name, const std::string& mesh, const std::string& mat) {
    Obj o(name);
    o.comp("MeshRenderer", {{"mesh", mesh}, {"materials", json::array({mat})}});
    return o;
}

// The keys of colors are the shader's own property names, so they differ between shaders: "_Color"
// for Standard, "_TintColor" for the particles.
json material(const std::string& id, const std::string& shader, json colors) {
    return {{"id", id}, {"type", "Material"}, {"shader", shader}, {"colors", std::move(colors)}};
}

// ------------------------------------------------------------------ widgets

using levelgen::Align;
using enum levelgen::Align;

using levelgen::Rect;
using levelgen::at;
using levelgen::fill;
using levelgen::ui;

// Whether the picture catches presses matters as much as its colour. Plates laid over a button
// pass false so the button beneath still gets the press; full-screen dims pass true so the panels
// behind them do not.
json imageFields(json color, bool catches) { return {{"color", std::move(color)}, {"raycastTarget", catches}}; }

Obj panel(const std::string& name, const Rect& r, json color, bool catches = false) {
    return ui(name, r).comp("Image", imageFields(std::move(color), catches));
}

Obj label(const std::string& name, const Rect& r, const std::string& text, int size, Align a = MiddleCenter,
          bool bold = false, json color = rgba(1, 1, 1)) {
    return ui(name, r).comp("Text", {{"text", text}, {"fontSize", size}, {"alignment", static_cast<int>(a)}, {"bold", bold},
                                     {"color", std::move(color)}});
}

// One entry of an event's list of calls: the id of an object, the component on it, the operation
// and its argument. The argument is always text, so numbers and switches go in as "1" or "true". A
// wrong id or operation name still builds, since these are only strings here.
json call(const std::string& target, const std::string& op, const std::string& arg = "", const std::string& comp = "MainMenu") {
    return {{"target", target}, {"component", comp}, {"operation", op}, {"argument", arg}};
}
// The target is the id that MenuLevel gives the rig carrying the MainMenu component; rename one
// and the other has to follow.
json menuCall(const std::string& op, const std::string& arg = "") { return call("menu", op, arg); }

const json kOrange = rgba(1.0, 0.52, 0.08);
const json kBlue = rgba(0.16, 0.42, 0.85);
const json kSlate = rgba(0.2, 0.24, 0.32, 0.95);
const json kRed = rgba(0.78, 0.16, 0.14);
const json kCard = rgba(0.04, 0.06, 0.1, 0.78);
const json kGold = rgba(1.0, 0.82, 0.22);

// The calls are written in the order given, which matters to buttons that pass two. The image
// catches presses for the whole rectangle, and the label goes in as a child on top of it.
Obj button(const std::string& name, const Rect& r, const std::string& text, json color, std::vector<json> calls,
           int fontSize = 26) {
    Obj b = ui(name, r);
    b.comp("Image", imageFields(std::move(color), true));
    b.comp("Button", {{"onClick", {{"calls", calls}}}, {"pressedColor", rgba(0.75, 0.75, 0.75)}});
    b.add(label("Label", fill(), text, fontSize, MiddleCenter, true));
    return b;
}

// A button that can be the chosen one of a row: under its label, a fill
// shown while it is chosen (the menu shows and hides it).
Obj choice(Obj b, const std::string& markId) {
    Obj mark = panel("Chosen", fill(), kOrange).id(markId).inactive();
    // Put before the label rather than added after it: later children lie over earlier ones, so a
    // fill at the end would hide the text.
    b.j["children"].insert(b.j["children"].begin(), mark.j);
    return b;
}

// The Toggle has to be the first component put on after ui(), because grouped() in settingsPanel
// reaches it by its place in the list. It starts switched on.
Obj toggleCalling(const std::string& name, const std::string& id, const Rect& r, const std::string& text, json onChange) {
    Obj t = ui(name, r).id(id);
    t.comp("Toggle", {{"isOn", true}, {"onValueChanged", {{"calls", json::array({std::move(onChange)})}}}});
    // Leaves a square of the toggle's height, plus 12, free at the left for the tick box. With a
    // height of 38 the label becomes 50 narrower and its centre moves right by 25, so its left
    // edge moves in by 50 and its right edge stays put.
    Rect lr = fill();
    lr.x = (r.h + 12) / 2;
    lr.w = -(r.h + 12);
    t.add(label("Label", lr, text, 22, MiddleLeft));
    return t;
}
Obj toggle(const std::string& name, const std::string& id, const Rect& r, const std::string& text, const std::string& op) {
    return toggleCalling(name, id, r, text, menuCall(op));
}

// A horizontal bar that shows a value (the power figures).
Obj gauge(const std::string& name, const std::string& id, const Rect& r, double max) {
    // Not interactable, so the player cannot drag it. The disabled tint is white, which keeps a
    // bar in that state at its full colours.
    return ui(name, r).id(id).comp("Slider", {{"minValue", 0}, {"maxValue", max}, {"interactable", false},
                                              {"disabledColor", rgba(1, 1, 1)}, {"fillColor", kOrange},
                                              {"backgroundColor", rgba(1, 1, 1, 0.12)}});
}

// A dimmed screen with a card in the middle: dialogs.
Obj dialog(const std::string& name, const std::string& id, double w, double h, const std::string& title, const std::string& body,
           double bodyHeight = 90) {
    // Hidden until something shows it. The dim covers the whole screen and catches presses, so
    // what lies behind cannot be used while the dialog is up.
    Obj d = panel(name, fill(), rgba(0, 0, 0, 0.62), true).id(id).inactive();
    Obj card = panel("Card", at(0.5, 0.5, 0, 0, w, h), rgba(0.07, 0.09, 0.14, 1), true);
    card.add(panel("Accent", {0, 1, 1, 1, 0, 0, 0, 6, 0.5, 1}, kOrange));
    card.add(label("Title", {0, 1, 1, 1, 0, -50, -40, 50, 0.5, 0.5}, title, 34, MiddleCenter, true));
    if (!body.empty()) card.add(label("Body", {0, 0.5, 1, 0.5, 0, 10, -60, bodyHeight, 0.5, 0.5}, body, 22, MiddleCenter, false, rgba(0.8, 0.84, 0.9)));
    // The card must stay the first child: callers hang their buttons on children[0] of what is
    // returned. Anything added to the dialog before it would receive those buttons instead.
    d.add(card);
    return d;
}

// --------------------------------------------------------------- vehicles

std::string idx(const char* prefix, int i) { return prefix + std::to_string(i); }

}  // namespace

// These four ids can be used from other source files, unlike the mesh ids further down, which are
// local to this one. The number is the vehicle's index in kVehicles, so index 2 gives "mat/ring2";
// reordering that table moves the ids to other cars.
std::string RingMaterialId(int i) { return idx("mat/ring", i); }
std::string SmokeMaterialId(int i) { return idx("mat/smoke", i); }
std::string BodyMaterialId(int i) { return idx("mat/vehicleBody", i); }
std::string AccentMaterialId(int i) { return idx("mat/vehicleAccent", i); }

namespace {
// VehicleMeshFiles declares meshes under these ids and VehicleModel refers to them, so both go
// through the same functions and cannot drift apart.
std::string BodyMeshId(int i) { return idx("mesh/vehicleBody", i); }
std::string GlassMeshId(int i) { return idx("mesh/vehicleGlass", i); }
std::string StripesMeshId(int i) { return idx("mesh/vehicleStripes", i); }

// Carries a look's measures over to the mesh builder. The tail drop and the boxy flag are not set,
// so they keep CarShape's defaults. The nose falls by noseDrop times the height: a body 0.55 high
// drops 0.22 at the tip, while one of exactly 0.6 already counts as tall and drops 0.168.
CarShape ShapeOf(const VehicleLook& v) {
    CarShape s;
    s.width = v.width;
    s.height = v.height;
    s.length = v.length;
    s.rideHeight = v.rideHeight;
    s.cabinHeight = v.cabinHeight;
    s.cabinLength = v.cabinLength;
    s.cabinZ = v.cabinZ;
    s.wheelRadius = v.wheelRadius;
    s.wheelBase = v.wheelBase;
    // The low cars have the long, low noses.
    s.noseDrop = v.height < 0.6 ? 0.4 : 0.28;
    return s;
}
}  // namespace

// Two wheel meshes shared by all the vehicles, then three for each vehicle, each with its asset
// id, file path and contents. Every call builds the geometry anew, and VehicleAssets calls this
// too.
std::vector<levelgen::MeshFile> VehicleMeshFiles() {
    std::vector<levelgen::MeshFile> f;
    f.push_back({"mesh/vehicleTyre", "meshes/vehicle_tyre.json", WheelTyre(24).File()});
    f.push_back({"mesh/vehicleRim", "meshes/vehicle_rim.json", WheelRim(24, 5).File()});
    for (int i = 0; i < static_cast<int>(kVehicles.size()); ++i) {
        // Detail 1 is needed for more than smoothness: BuildCar fills the stripes only when detail
        // is not zero, and the stripes file written below is taken from that mesh.
        const CarMeshes m = BuildCar(ShapeOf(kVehicles[i]), 1);
        const std::string n = std::to_string(i);
        f.push_back({BodyMeshId(i), "meshes/vehicle" + n + "_body.json", m.body.File()});
        f.push_back({GlassMeshId(i), "meshes/vehicle" + n + "_glass.json", m.glass.File()});
        f.push_back({StripesMeshId(i), "meshes/vehicle" + n + "_stripes.json", m.stripes.File()});
    }
    return f;
}

// Declares each mesh and material that VehicleModel refers to, so a level that places the models
// has to carry these assets. A part added to the model with a new material needs its entry here as
// well.
json VehicleAssets() {
    json a = json::array();
    a.push_back({{"id", "mesh/box"}, {"type", "Mesh"}, {"shape", "box"}});
    for (const auto& m : VehicleMeshFiles()) a.push_back(m.Asset());
    a.push_back(material("mat/vehicleGlass", "Standard", {{"_Color", rgba(0.1, 0.14, 0.2)}}));
    a.push_back(material("mat/vehicleTyre", "Standard", {{"_Color", rgba(0.05, 0.05, 0.055)}}));
    a.push_back(material("mat/vehicleTrim", "Standard", {{"_Color", rgba(0.07, 0.07, 0.08)}}));
    a.push_back(material("mat/vehicleHeadlight", "Unlit", {{"_Color", rgba(1.0, 0.97, 0.86)}}));
    a.push_back(material("mat/vehicleTaillight", "Standard", {{"_Color", rgba(0.55, 0.04, 0.04)}}));
    a.push_back(material("mat/vehicleBrakeLight", "Unlit", {{"_Color", rgba(1.0, 0.12, 0.08)}}));
    // Each vehicle has its own four materials. Sharing them would make a rim or smoke colour
    // picked for one car show on the others.
    for (int i = 0; i < static_cast<int>(kVehicles.size()); ++i) {
        const VehicleLook& v = kVehicles[i];
        a.push_back(material(BodyMaterialId(i), "Standard", {{"_Color", rgba(v.body)}}));
        a.push_back(material(AccentMaterialId(i), "Standard", {{"_Color", rgba(v.accent)}}));
        // Rims carry both colours: the menu writes "_DiffuseColor" when it
        // restores a stored colour and "_Color" when the player picks one.
        a.push_back(material(RingMaterialId(i), "Diffuse", {{"_Color", rgba(1, 1, 1)}, {"_DiffuseColor", rgba(1, 1, 1)}}));
        a.push_back(material(SmokeMaterialId(i), "Particles/Alpha", {{"_TintColor", rgba(0.8, 0.8, 0.8, 0.2)}}));
    }
    return a;
}

namespace {
// Tyre and rim share one scale so they stay fitted together. The mesh has radius 0.5, so the scale
// is the diameter: a wheel radius of 0.34 gives 0.68, and 0.5 times 0.68 is 0.34 again. The ring
// argument is the rim's material id, different for each vehicle.
Obj wheel(const std::string& name, const VehicleLook& v, const std::string& ring) {
    // The meshes turn about X, at radius 0.5 and width 1.
    const double d = 2 * v.wheelRadius, w = v.wheelWidth;
    Obj o(name);
    o.add(solid("Tyre", "mesh/vehicleTyre", "mat/vehicleTyre").scale(w, d, d));
    o.add(solid("Rim", "mesh/vehicleRim", ring).scale(w, d, d));
    return o;
}

// White particles leave the colour to the material, which is what the menu changes. At 40 a second
// living 1.6 seconds, about 64 are alive at once, well under the limit of 120. The slightly
// negative gravity lets the smoke rise.
Obj smoke(const std::string& name, const std::string& mat) {
    Obj s(name);
    s.comp("ParticleSystem", {{"startColor", rgba(1, 1, 1, 1)}, {"startLifetime", 1.6}, {"startSpeed", 2.4}, {"startSize", 0.55},
                              {"sizeOverLifetime", 5.0}, {"gravityModifier", -0.03}, {"rateOverTime", 40}, {"maxParticles", 120},
                              {"coneAngle", 28}, {"shapeRadius", 0.15}, {"material", mat}});
    return s;
}
}  // namespace

// Builds one vehicle standing on y = 0 with its nose towards +z. The prefix goes in front of the
// object ids only, so two copies in one level can be told apart while still sharing meshes and
// materials. Pass ids to learn the names of the parts a script must find, or null if they are not
// needed. The index must lie within kVehicles.
json VehicleModel(int i, const std::string& prefix, VehicleModelIds* ids) {
    const VehicleLook& v = kVehicles[i];
    const CarShape shape = ShapeOf(v);
    const std::string body = BodyMaterialId(i), accent = AccentMaterialId(i), ring = RingMaterialId(i);
    const double w = v.width, l = v.length, ride = v.rideHeight;
    const double top = ride + v.height;
    VehicleModelIds made{prefix + idx("vehicle", i), prefix + idx("rearWheels", i), prefix + idx("wheelSmokes", i)};
    if (ids) *ids = made;

    Obj root(std::string("Vehicle ") + std::to_string(i) + " " + v.name);
    root.id(made.root);
    root.add(solid("Body", BodyMeshId(i), body));
    root.add(solid("Cabin", GlassMeshId(i), "mat/vehicleGlass"));
    root.add(solid("Stripes", StripesMeshId(i), accent));
    // Lamps and grille stand a hair proud of the nose and the tail.
    const double nose = DeckHeight(shape, l / 2), tail = DeckHeight(shape, -l / 2);
    // Heights are shares of the way from the sills to the deck at that end, so the lamps follow a
    // low nose down. With a ride height of 0.2 and a nose at 0.572, the headlights sit at 0.2 +
    // 0.372 * 0.68, about 0.453.
    const double headY = ride + (nose - ride) * 0.68, tailY = ride + (tail - ride) * 0.7;
    // The body narrows to 0.8 of its half width at both ends, as Frame::halfWidth works out, so
    // the lamps are placed from that narrower edge. At a width of 1.9 it is 0.76, and a headlight
    // centred at 0.52 reaches 0.70, still on the body.
    const double noseHalf = w / 2 * 0.8;
    // The box is 0.03 deep and centred 0.005 behind the nose, so 0.01 of it shows in front and the
    // rest is sunk into the body. The lamps below use the same offsets.
    root.add(solid("Grille", "mesh/box", "mat/vehicleTrim").pos(0, ride + (nose - ride) * 0.35, l / 2 - 0.005).scale(w * 0.42, (nose - ride) * 0.32, 0.03));
    for (int s : {-1, 1}) {
        root.add(solid("Headlight", "mesh/box", "mat/vehicleHeadlight").pos(s * (noseHalf - 0.24), headY, l / 2 - 0.005).scale(0.36, 0.1, 0.03));
        root.add(solid("Taillight", "mesh/box", "mat/vehicleTaillight").pos(s * (noseHalf - 0.22), tailY, -l / 2 + 0.005).scale(0.36, 0.1, 0.03));
    }
    if (v.spoiler) {
        const double z = -l / 2 + 0.28;
        // The blade's underside is at top + 0.275 and the posts reach from top to top + 0.28, so
        // they overlap by 0.005 and leave no gap.
        root.add(solid("Spoiler", "mesh/box", accent).pos(0, top + 0.3, z).scale(w * 0.92, 0.05, 0.36));
        for (int s : {-1, 1}) root.add(solid("Spoiler Post", "mesh/box", "mat/vehicleTrim").pos(s * w * 0.3, top + 0.14, z).scale(0.06, 0.28, 0.12));
    }
    // Distance from the middle to a wheel's centre. Adding back half the wheel's width puts the
    // outer face at w / 2 + 0.04, just outside the widest part of the body, whatever the tyre's
    // width.
    const double track = w / 2 - v.wheelWidth / 2 + 0.04;
    const double r = v.wheelRadius, half = v.wheelBase / 2;
    root.add(wheel("Wheel FL", v, ring).pos(-track, r, half));
    root.add(wheel("Wheel FR", v, ring).pos(track, r, half));
    Obj rear("Rear Wheels");
    // The group's origin lies on the rear axle and its wheels sit at height and depth zero within
    // it. Turning the group about x therefore rolls both wheels in place; with the origin
    // elsewhere they would swing round it. The front wheels hang directly on the root and have no
    // such group.
    rear.id(made.rearWheels).pos(0, r, -half);
    rear.add(wheel("Wheel RL", v, ring).pos(-track, 0, 0));
    rear.add(wheel("Wheel RR", v, ring).pos(track, 0, 0));
    root.add(rear);
    Obj smokes("Wheel Smoke");
    // Hidden at first, so a car does not smoke as soon as it appears. The menu gets this group's
    // id through menuFields and can switch both sides at once.
    smokes.id(made.wheelSmokes).pos(0, 0.12, -half).inactive();
    // The half turn about y faces the emitter towards the tail. Both sides use the vehicle's one
    // smoke material, so a new colour reaches both.
    smokes.add(smoke("Smoke L", SmokeMaterialId(i)).pos(-track, 0, -0.15).rot(-25, 180, 0));
    smokes.add(smoke("Smoke R", SmokeMaterialId(i)).pos(track, 0, -0.15).rot(-25, 180, 0));
    root.add(smokes);
    return root.j;
}

// ------------------------------------------------------------------- garage

namespace {

struct Swatch {
    const char* name;
    double r, g, b;
};
// The number of entries is tied to the layout in vehiclePanel. Fourteen fill three rows of four
// and half of a fourth, leaving exactly the two cells that the RANDOM button spans. With fifteen
// the button would run past the right edge, and a fifth row would not fit on the card.
constexpr Swatch kPalette[] = {
    {"White", 1, 1, 1},          {"Silver", 0.62, 0.64, 0.68}, {"Black", 0.06, 0.06, 0.07}, {"Red", 0.9, 0.08, 0.08},
    {"Orange", 1, 0.5, 0.05},    {"Gold", 1, 0.78, 0.15},      {"Lime", 0.55, 0.95, 0.15},  {"Green", 0.05, 0.6, 0.25},
    {"Cyan", 0.1, 0.85, 0.95},   {"Blue", 0.1, 0.3, 0.95},     {"Purple", 0.5, 0.18, 0.85}, {"Pink", 1, 0.3, 0.65},
    {"Bronze", 0.6, 0.38, 0.18}, {"Mint", 0.6, 1, 0.8},
};
constexpr int kPaletteCount = static_cast<int>(sizeof kPalette / sizeof kPalette[0]);

// What a card of the level panel shows and which scene it opens. Several levels may share a scene,
// so the scene number does not identify a level; its index in the table does.
struct Level {
    const char* name;
    const char* place;
    int scene;           // what Play loads
    const char* unlock;  // how a locked level opens
};
// Ids and the argument of currentLevel count from 0, but the cards and the unlock texts count from
// 1: "FINISH LEVEL 2" means the entry at index 1. Reordering the rows means rewriting those texts
// too.
constexpr Level kLevels[] = {
    {"FREE RIDE", "Whole city", 2, ""},
    {"DRIFT CIRCUIT", "Timed lap", 3, "WIN A CITY MISSION"},
    {"DOWNTOWN", "Grid blocks", 2, "FINISH LEVEL 2"},
    {"NIGHT SHIFT", "Bends and piers", 2, "FINISH LEVEL 3"},
    {"GRAND TOUR", "Every mission", 2, "FINISH LEVEL 4"},
};
constexpr int kLevelCount = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);

// Starts from the vehicles' assets because the room itself relies on them: its walls and strips
// use "mesh/box", and the tyre stacks use the tyres' material.
json garageAssets() {
    json a = VehicleAssets();
    // Radius 0.5 and height 1 make an object's scale read directly as its diameter and its height.
    a.push_back({{"id", "garage/disc"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 0.5}, {"height", 1.0}, {"segments", 48}});
    a.push_back({{"id", "garage/floorMesh"}, {"type", "Mesh"}, {"shape", "plane"}, {"size", json::array({60, 60})}});
    a.push_back(material("garage/floor", "Standard", {{"_Color", rgba(0.15, 0.16, 0.19)}}));
    a.push_back(material("garage/floorLine", "Unlit", {{"_Color", rgba(0.22, 0.24, 0.29)}}));
    a.push_back(material("garage/wall", "Standard", {{"_Color", rgba(0.2, 0.22, 0.27)}}));
    a.push_back(material("garage/pillar", "Standard", {{"_Color", rgba(0.3, 0.32, 0.37)}}));
    a.push_back(material("garage/stand", "Standard", {{"_Color", rgba(0.3, 0.31, 0.35)}}));
    a.push_back(material("garage/glow", "Unlit", {{"_Color", rgba(1.0, 0.52, 0.1)}}));
    a.push_back(material("garage/strip", "Unlit", {{"_Color", rgba(0.78, 0.88, 1.0)}}));
    a.push_back(material("garage/chest", "Standard", {{"_Color", rgba(0.7, 0.1, 0.1)}}));
    a.push_back(material("garage/steel", "Standard", {{"_Color", rgba(0.5, 0.52, 0.56)}}));
    a.push_back({{"id", "garage/music"}, {"type", "AudioClip"}, {"file", "audio/music.wav"}});
    // HudIcons draws this picture at 24 pixels, the same size as the star rectangles on the level
    // cards.
    a.push_back({{"id", "menu/star"}, {"type", "Texture"}, {"file", "textures/star_small.png"}});
    return a;
}

// The whole showroom hangs under one object that starts hidden. The menu gets it as Garage_obj,
// and the stand inside it as vehicleRoot.
Obj garageRoom() {
    Obj g("Garage");
    g.id("garage").inactive();
    g.add(solid("Floor", "garage/floorMesh", "garage/floor"));
    // Thirteen lines each way, 4 apart, from -24 to 24. Each is 0.01 thick and rests on the floor,
    // so its top stands just above the floor's surface instead of sharing its plane.
    for (int k = -6; k <= 6; ++k) {
        g.add(solid("Floor Line", "mesh/box", "garage/floorLine").pos(k * 4.0, 0.005, 0).scale(0.06, 0.01, 48));
        g.add(solid("Floor Line", "mesh/box", "garage/floorLine").pos(0, 0.005, k * 4.0).scale(48, 0.01, 0.06));
    }
    // Here room is half the side: the walls stand at -15 and 15 and are 30 long.
    const double room = 15, height = 9;
    for (int s : {-1, 1}) {
        g.add(solid("Wall", "mesh/box", "garage/wall").pos(0, height / 2, s * room).scale(2 * room, height, 0.4));
        g.add(solid("Wall", "mesh/box", "garage/wall").pos(s * room, height / 2, 0).scale(0.4, height, 2 * room));
        // The wall's inner face is at 14.8 and the strip reaches from 14.71 to 14.79, so it hangs
        // just clear of the wall. Being 3 shorter than the room, it ends at 13.5, before the
        // corner pillar that begins at 13.9. The kick strips keep the same distances.
        g.add(solid("Light Strip", "mesh/box", "garage/strip").pos(0, 6.5, s * (room - 0.25)).scale(2 * room - 3, 0.16, 0.08));
        g.add(solid("Light Strip", "mesh/box", "garage/strip").pos(s * (room - 0.25), 6.5, 0).scale(0.08, 0.16, 2 * room - 3));
        g.add(solid("Kick Strip", "mesh/box", "garage/glow").pos(0, 0.35, s * (room - 0.25)).scale(2 * room - 3, 0.06, 0.06));
        g.add(solid("Kick Strip", "mesh/box", "garage/glow").pos(s * (room - 0.25), 0.35, 0).scale(0.06, 0.06, 2 * room - 3));
        for (int t : {-1, 1}) g.add(solid("Pillar", "mesh/box", "garage/pillar").pos(s * (room - 0.6), height / 2, t * (room - 0.6)).scale(1.0, height, 1.0));
    }
    // Workshop clutter along the walls.
    const double clutter[][3] = {{-11, 0, 13.5}, {9, 0, 13.6}, {13.5, 0, -7}, {-13.5, 0, 6}};
    for (auto& c : clutter) {
        g.add(solid("Tool Chest", "mesh/box", "garage/chest").pos(c[0], 0.6, c[2]).scale(1.6, 1.2, 0.7));
        g.add(solid("Tool Chest Top", "mesh/box", "garage/steel").pos(c[0], 1.23, c[2]).scale(1.62, 0.06, 0.72));
    }
    const double tyres[][2] = {{-12.5, -12.5}, {12.3, 12.0}, {12.6, -12.2}};
    // Four tyres to a stack. Each is 0.26 high and set 0.27 above the last, so a gap of 0.01 keeps
    // them apart to the eye.
    for (auto& t : tyres)
        for (int k = 0; k < 4; ++k) g.add(solid("Tyre Stack", "garage/disc", "mat/vehicleTyre").pos(t[0], 0.14 + k * 0.27, t[1]).scale(1.3, 0.26, 1.3));

    Obj stand("Stand");
    stand.id("stand");
    // Wider than the turntable but lower: diameter 7.1 against 6.8 and height 0.08 against 0.14.
    // Only a ring 0.15 wide shows round the edge.
    stand.add(solid("Turntable Glow", "garage/disc", "garage/glow").pos(0, 0.04, 0).scale(7.1, 0.08, 7.1));
    stand.add(solid("Turntable", "garage/disc", "garage/stand").pos(0, 0.07, 0).scale(6.8, 0.14, 6.8));
    Obj cars("Vehicles");
    // The turntable's top: it is centred at 0.07 and is 0.14 high. The models have their wheels on
    // y = 0, so they stand exactly on it.
    cars.pos(0, 0.14, 0);
    for (int i = 0; i < static_cast<int>(kVehicles.size()); ++i) {
        json model = VehicleModel(i, "");
        // All the models are in the level from the start and only the first is shown, so changing
        // vehicle is a matter of switching objects. The empty prefix above has to match the one in
        // menuFields, or the menu would look for ids that do not exist.
        model["active"] = i == 0;
        cars.add(model);
    }
    stand.add(cars);
    g.add(stand);
    return g;
}

Obj topBar() {
    Obj bar = panel("Top Bar", {0, 1, 1, 1, 0, 0, 0, 80, 0.5, 1}, rgba(0.03, 0.04, 0.07, 0.72));
    bar.add(label("Title", {0, 0, 0, 1, 32, 0, 520, 0, 0, 0.5}, "CORVADINE", 40, MiddleLeft, true));
    bar.add(label("Subtitle", {0, 0, 0, 1, 290, -2, 400, 0, 0, 0.5}, "city drift garage", 20, MiddleLeft, false, rgba(1, 0.6, 0.2)));
    // Room for the largest balance there is, grouped: "2,147,483,647".
    Obj coins = panel("Coins", at(1, 0.5, -28, 0, 330, 52, 1, 0.5), rgba(0.1, 0.12, 0.18, 0.95));
    coins.add(label("Coins Label", {0, 0, 0, 1, 16, 0, 80, 0, 0, 0.5}, "COINS", 18, MiddleLeft, true, rgba(1, 1, 1, 0.6)));
    // Stretched across the plate and then trimmed: 112 narrower and moved right by 42 about its
    // centre, it runs from 98 at the left, just past the COINS label that ends at 96, to 14 short
    // of the right edge. The "0" stands there until the menu writes the balance.
    coins.add(label("Balance", {0, 0, 1, 1, 42, 0, -112, 0}, "0", 26, MiddleRight, true, kGold).id("gameScoreText"));
    bar.add(coins);
    return bar;
}

// The one panel of the menu that is not hidden at first. The arguments of CurrentPanel are panel
// numbers: the buttons here pass 1 for the garage and 2 for the levels, and the BACK buttons
// elsewhere pass 0 to return here.
Obj mainPanel() {
    Obj p = ui("Main Panel", fill()).id("mainPanel");
    p.add(button("Garage Button", at(0.5, 0, -300, 124, 230, 70), "GARAGE", kBlue, {menuCall("CurrentPanel", "1")}, 28));
    p.add(button("Play Button", at(0.5, 0, 0, 124, 320, 86), "PLAY", kOrange, {menuCall("CurrentPanel", "2")}, 40));
    p.add(button("Settings Button", at(0.5, 0, 300, 124, 230, 70), "SETTINGS", kBlue, {menuCall("SettingActive", "true")}, 28));
    p.add(button("Rate Button", at(0, 0, 28, 24, 170, 48, 0, 0), "RATE US", kSlate, {menuCall("RateUs")}, 20));
    p.add(button("Exit Button", at(0, 0, 210, 24, 130, 48, 0, 0), "EXIT", kSlate, {menuCall("ClickExitButton")}, 20));
    p.add(label("Hint", at(1, 0, -28, 36, 520, 30, 1, 0.5), "Drag to turn the camera", 18, MiddleRight, false, rgba(1, 1, 1, 0.55)));
    // The main set down the left, below the top bar and clear of the car.
    p.add(levelgen::PromotionStrip("Promotions", "menuPromotion", at(0, 1, 28, -100, 0, 0, 0, 1), false,
                                   levelgen::kMainPromotions, 240, 12, true));
    return p;
}

Obj vehiclePanel() {
    Obj p = ui("Vehicle Panel", fill()).id("vehiclePanel").inactive();
    // Power figures.
    Obj stats = panel("Performance", at(0, 0.5, 28, 40, 330, 220, 0, 0.5), kCard);
    stats.add(label("Heading", {0, 1, 1, 1, 0, -32, -40, 40}, "PERFORMANCE", 22, MiddleLeft, true, rgba(1, 0.6, 0.2)));
    // Each figure has its own scale, so each bar needs its own maximum: braking of 12.5 fills half
    // of its bar, as speed of 1.25 does. A vehicle with a figure above its maximum needs that
    // maximum raised to show the difference. The ids are the ones menuFields lists under menuGUI.
    const struct { const char* name; const char* id; double max; } rows[] = {
        {"SPEED", "statSpeed", 2.5}, {"BRAKING", "statBraking", 25}, {"NITRO", "statNitro", 1.0}};
    for (int k = 0; k < 3; ++k) {
        const double y = -88 - k * 50;
        stats.add(label(std::string(rows[k].name) + " Label", at(0, 1, 22, y, 110, 30, 0, 0.5), rows[k].name, 20, MiddleLeft));
        stats.add(gauge(std::string(rows[k].name) + " Gauge", rows[k].id, at(0, 1, 130, y, 176, 16, 0, 0.5), rows[k].max));
    }
    p.add(stats);

    // Name plate with the arrows either side.
    Obj plate = panel("Name Plate", at(0.5, 0, 0, 178, 440, 96), kCard);
    // Name and price are left empty because they depend on the vehicle being shown; the menu finds
    // both labels by id.
    plate.add(label("Vehicle Name", {0, 1, 1, 1, 0, -30, -20, 44}, "", 32, MiddleCenter, true).id("vehicleName"));
    plate.add(label("Vehicle Price", {0, 0, 1, 0, 0, 28, -20, 36}, "", 24, MiddleCenter, true, kGold).id("vehiclePrice"));
    p.add(plate);
    // The plate reaches 220 either side of the middle, and the arrows, 76 wide and centred at 270,
    // start at 232, which leaves a gap of 12.
    p.add(button("Previous Vehicle", at(0.5, 0, -270, 178, 76, 96), "<", kSlate, {menuCall("PreviousVehicle")}, 48));
    p.add(button("Next Vehicle", at(0.5, 0, 270, 178, 76, 96), ">", kSlate, {menuCall("NextVehicle")}, 48));

    // The group, not the button, carries the id, so the menu can show or hide buying as a whole.
    // The colours card has an id of its own for the same reason.
    Obj buy = ui("Buy Group", at(0.5, 0, 0, 76, 260, 72)).id("buyGroup");
    buy.add(button("Buy Button", fill(), "BUY", kOrange, {menuCall("BuyVehicle")}, 34));
    p.add(buy);

    // Colours: rims or smoke, then a swatch.
    // Clear of the top bar and of the paging arrow below it.
    Obj custom = panel("Customize", at(1, 0.5, -28, 73, 330, 400, 1, 0.5), kCard).id("customizeGroup");
    custom.add(label("Heading", {0, 1, 1, 1, 0, -28, -40, 36}, "COLOURS", 22, MiddleLeft, true, rgba(1, 0.6, 0.2)));
    // The chosen tab is filled; the markers are what the menu shows and reads.
    Obj rims = button("Rims Tab", at(0, 1, 38, -58, 122, 46, 0, 1), "RIMS", kSlate, {menuCall("ActiveWheelColor", "Rims Marker")}, 22);
    // The marker is known in two ways: the tab's call passes its name, "Rims Marker", and
    // menuFields refers to its id, "rimsMarker". A rename has to keep both in step. It goes in
    // first so that it lies under the label, as it does for the smoke tab.
    rims.j["children"].insert(rims.j["children"].begin(), panel("Rims Marker", fill(), kOrange).id("rimsMarker").inactive().j);
    Obj smokeTab = button("Smoke Tab", at(0, 1, 170, -58, 122, 46, 0, 1), "SMOKE", kSlate, {menuCall("ActiveSmokeColor", "Smoke Marker")}, 22);
    smokeTab.j["children"].insert(smokeTab.j["children"].begin(), panel("Smoke Marker", fill(), kOrange).id("smokeMarker").inactive().j);
    custom.add(rims);
    custom.add(smokeTab);
    // Four swatches a row, inside the card with an even margin.
    const double cell = 56, gap = 10, left = 38, topY = -118;
    // Places swatches by row and column from the card's top left corner. Four cells of 56 with
    // three gaps of 10 take 254, so starting at 38 they end at 292 and leave 38 free on the right
    // of the 330 wide card.
    for (int k = 0; k < kPaletteCount; ++k) {
        const int row = k / 4, col = k % 4;
        const std::string name = std::string("Swatch ") + kPalette[k].name;
        Obj s = ui(name, at(0, 1, left + col * (cell + gap), topY - row * (cell + gap), cell, cell, 0, 1));
        s.comp("Image", imageFields(rgba(kPalette[k].r, kPalette[k].g, kPalette[k].b), true));
        // The call passes the swatch object's own name, such as "Swatch Red", so the palette's
        // names have to stay different from one another.
        s.comp("Button", {{"onClick", {{"calls", json::array({menuCall("ActiveCurrentColor", name)})}}}});
        custom.add(s);
    }
    // The button takes the first free cell after the swatches. With 14 of them that is row 3,
    // column 2: x is 38 + 2 * 66 = 170, and its width of 122 brings it to 292, level with the
    // swatches' right edge.
    const int last = kPaletteCount;
    custom.add(button("Random Colour", at(0, 1, left + (last % 4) * (cell + gap), topY - (last / 4) * (cell + gap), 2 * cell + gap, cell, 0, 1),
                      "RANDOM", kBlue, {menuCall("RandomColor")}, 20));
    p.add(custom);

    // Both ways out of this panel leave customizing first and only then change panel. A further
    // exit should make the same two calls in the same order.
    p.add(button("Back Button", at(0, 0, 28, 24, 170, 60, 0, 0), "BACK", kSlate, {menuCall("OutCustomizeVehicle"), menuCall("CurrentPanel", "0")}, 24));
    p.add(button("Drive Button", at(1, 0, -28, 24, 200, 60, 1, 0), "DRIVE", kOrange, {menuCall("OutCustomizeVehicle"), menuCall("CurrentPanel", "2")}, 26));
    return p;
}

Obj levelPanel() {
    Obj p = ui("Level Panel", fill()).id("levelPanel").inactive();
    p.add(label("Heading", at(0.5, 1, 0, -130, 800, 60), "SELECT LEVEL", 42, MiddleCenter, true));
    p.add(panel("Backdrop", {0, 0.5, 1, 0.5, 0, 10, 0, 300}, rgba(0, 0, 0, 0.5)));
    for (int i = 0; i < kLevelCount; ++i) {
        const std::string n = std::to_string(i);
        // Centred for five cards: i - 2 runs from -2 to 2, so the centres go from -452 to 452.
        // Cards 206 wide leave gaps of 20 and take 1110 of the canvas's 1280. Another number of
        // levels needs a new middle, and probably a narrower step.
        Obj b = ui("Level " + std::to_string(i + 1), at(0.5, 0.5, (i - 2) * 226.0, 10, 206, 250)).id("level" + n);
        b.comp("Image", imageFields(rgba(0.45, 0.47, 0.52), true));
        // The white disabled tint leaves the card's picture as it is when the button is switched
        // off; the dimming of a locked level comes from the Lock panel alone.
        b.comp("Button", {{"onClick", {{"calls", json::array({menuCall("currentLevel", n)})}}}, {"disabledColor", rgba(1, 1, 1)}});
        b.add(panel("Face", fill(5), rgba(0.09, 0.12, 0.2, 1)));
        b.add(label("Number", at(0.5, 1, 0, -62, 180, 80), std::to_string(i + 1), 64, MiddleCenter, true, rgba(1, 0.6, 0.2)));
        b.add(label("Name", at(0.5, 0.5, 0, 4, 190, 36), kLevels[i].name, 24, MiddleCenter, true));
        b.add(label("Place", at(0.5, 0.5, 0, -26, 190, 28), kLevels[i].place, 18, MiddleCenter, false, rgba(0.75, 0.8, 0.9)));
        // A placeholder until the menu writes a time. The id is the card's id with "best" after
        // it, and menuFields puts it together the same way.
        b.add(label("Best Time", at(0.5, 0, 0, 64, 190, 28), "BEST  --:--", 18, MiddleCenter, false, rgba(0.75, 0.8, 0.9)).id("level" + n + "best"));
        // Three faint stars, 34 apart and centred on the card. Their ids count from 0, though
        // their names count from 1; menuFields lists "level0star0" to "level0star2" for the first
        // card.
        for (int s = 0; s < 3; ++s)
            b.add(ui("Star " + std::to_string(s + 1), at(0.5, 0, (s - 1) * 34.0, 30, 24, 24)).id("level" + n + "star" + std::to_string(s))
                      .comp("Image", {{"color", rgba(1, 1, 1, 0.25)}, {"raycastTarget", false}, {"sprite", "menu/star"}}));
        // Locked: the card dimmed, its name still readable, and a band over
        // the lower part (a locked level has no times) that says so.
        Obj lock = panel("Lock", fill(5), rgba(0.02, 0.03, 0.05, 0.55)).id("level" + n + "lock");
        // Stands on the lower edge of the lock, which is itself 5 inside the card, and so reaches
        // up to 83. That covers the stars and the best time, whose top is at 78, and stops just
        // below the place's text at 85.
        Obj band = panel("Band", {0, 0, 1, 0, 0, 0, 0, 78, 0.5, 0}, rgba(0.02, 0.03, 0.05, 0.95));
        band.add(label("Locked", at(0.5, 1, 0, -20, 190, 32), "LOCKED", 24, MiddleCenter, true, rgba(1, 1, 1, 0.9)));
        // Tests the first character, so a level with an empty unlock text gets no second line.
        if (*kLevels[i].unlock)
            band.add(label("Unlock", at(0.5, 0, 0, 20, 190, 26), kLevels[i].unlock, 15, MiddleCenter, false, rgba(1, 0.6, 0.2, 0.9)));
        lock.add(band);
        // Added last so that it lies over everything else on the card.
        b.add(lock);
        p.add(b);
    }
    p.add(button("Back Button", at(0, 0, 28, 24, 170, 60, 0, 0), "BACK", kSlate, {menuCall("CurrentPanel", "0")}, 24));
    p.add(button("Start Button", at(1, 0, -28, 24, 260, 76, 1, 0), "START", kOrange, {menuCall("StartGame")}, 36));
    return p;
}

Obj settingsPanel() {
    Obj d = panel("Settings Panel", fill(), rgba(0, 0, 0, 0.62), true).id("settingsPanel").inactive();
    Obj card = panel("Card", at(0.5, 0.5, 0, -20, 760, 600), rgba(0.07, 0.09, 0.14, 1), true);
    card.add(panel("Accent", {0, 1, 1, 1, 0, 0, 0, 6, 0.5, 1}, kOrange));
    card.add(label("Title", at(0.5, 1, 0, -44, 600, 50), "SETTINGS", 36, MiddleCenter, true));
    const json heading = rgba(1, 0.6, 0.2);
    card.add(label("Graphics", at(0, 1, 40, -104, 300, 30, 0, 0.5), "GRAPHICS", 22, MiddleLeft, true, heading));
    // The city's corner map: its own setting, restored and stored by the toggle itself.
    card.add(toggleCalling("Mini Map Toggle", "miniMapToggle", at(0, 1, 500, -104, 220, 38, 0, 0.5), "Mini-map",
                           call("miniMapToggle", "ShowMiniMap", "", "MiniMapSetting"))
                 .comp("MiniMapSetting"));
    // These names also make the marker ids: LOW gives "qualityLOWMark". The table qualityChoices
    // in menuFields repeats the ids and the numbers by hand, so a change here has to be made there
    // too.
    const struct { const char* name; int quality; } q[] = {{"LOW", 1}, {"MEDIUM", 3}, {"HIGH", 4}, {"ULTRA", 6}};
    for (int k = 0; k < 4; ++k)
        card.add(choice(button(std::string("Quality ") + q[k].name, at(0, 1, 40 + k * 172.0, -150, 160, 48, 0, 0.5), q[k].name,
                               kSlate, {menuCall("QualitySetting", std::to_string(q[k].quality))}, 22),
                        std::string("quality") + q[k].name + "Mark"));
    card.add(label("Sensitivity", at(0, 1, 40, -212, 300, 30, 0, 0.5), "STEERING SENSITIVITY", 22, MiddleLeft, true, heading));
    // The id is the one the menu reads the slider by. It starts at 1.0, inside its range of 0.2 to
    // 2.0, and a change calls the menu without an argument.
    card.add(ui("Sensitivity Slider", at(0, 1, 40, -256, 680, 26, 0, 0.5)).id("sensitivity")
                 .comp("Slider", {{"minValue", 0.2}, {"maxValue", 2.0}, {"m_Value", 1.0}, {"fillColor", kOrange},
                                  {"onValueChanged", {{"calls", json::array({menuCall("EditSensitivity")})}}}}));
    card.add(label("Sound", at(0, 1, 40, -312, 300, 30, 0, 0.5), "SOUND", 22, MiddleLeft, true, heading));
    card.add(toggle("Audio Toggle", "audioToggle", at(0, 1, 40, -356, 210, 38, 0, 0.5), "Sound", "DisableAudioButton"));
    card.add(toggle("Music Toggle", "musicToggle", at(0, 1, 270, -356, 210, 38, 0, 0.5), "Music", "DisableMusicButton"));
    card.add(toggle("Vibration Toggle", "vibrationToggle", at(0, 1, 500, -356, 220, 38, 0, 0.5), "Vibration", "DisableVibration"));
    card.add(label("Controls", at(0, 1, 40, -410, 300, 30, 0, 0.5), "CONTROLS", 22, MiddleLeft, true, heading));
    // One choice of three: a tap on the chosen one keeps it.
    card.add(Obj("Control Choice").id("controlChoice").comp("ToggleGroup"));
    // Adds the group to the toggle's fields after it is built. Index 1 is the Toggle, as index 0
    // is the component ui() puts on; another component placed before it would receive the group
    // instead, and the three toggles would no longer exclude one another.
    auto grouped = [](Obj t) {
        t.j["components"][1]["fields"]["group"] = "controlChoice";
        return t;
    };
    card.add(grouped(toggle("Buttons Toggle", "buttonMode", at(0, 1, 40, -454, 210, 38, 0, 0.5), "Buttons", "ControlModeButtons")));
    card.add(grouped(toggle("Tilt Toggle", "accelMode", at(0, 1, 270, -454, 210, 38, 0, 0.5), "Tilt", "ControlModeAccel")));
    card.add(grouped(toggle("Wheel Toggle", "steeringMode", at(0, 1, 500, -454, 220, 38, 0, 0.5), "Steering wheel", "ControlModeSteering")));
    // Only opens the question below; the erasing itself hangs on that dialog's own button.
    card.add(button("Erase Button", at(0, 0, 40, 28, 260, 52, 0, 0), "ERASE PROGRESS", kRed, {call("eraseConfirm", "Show", "", "ObjectSwitch")}, 20));
    // Uses the screen's own id constant, so the button keeps finding it if the id changes.
    card.add(button("All Settings Button", at(0, 0, 320, 28, 180, 52, 0, 0), "ALL SETTINGS", kBlue,
                    {call(levelgen::settings_screen::kId, "Open", "", "SettingsScreen")}, 20));
    card.add(button("Close Button", at(1, 0, -40, 28, 200, 52, 1, 0), "CLOSE", kOrange, {menuCall("SettingActive", "false")}, 24));
    d.add(card);
    // An erase takes everything; it asks first.
    Obj confirm = dialog("Erase Confirm", "eraseConfirm", 560, 300, "ERASE PROGRESS?", "Coins, cars and colours are all lost.");
    // The switch sits on the dialog it shows and hides, so Show is called on an object that is
    // still inactive.
    confirm.comp("ObjectSwitch");
    confirm.j["children"][0]["children"].push_back(
        button("Erase Yes", at(0.5, 0, -120, 56, 200, 60), "ERASE", kRed, {menuCall("EraseSave")}, 24).j);
    confirm.j["children"][0]["children"].push_back(
        button("Erase No", at(0.5, 0, 120, 56, 200, 60), "KEEP", kSlate, {call("eraseConfirm", "Hide", "", "ObjectSwitch")}, 24).j);
    // Added after the card so that it lies over it. As a child of the settings panel it also
    // disappears when the panel is closed.
    d.add(confirm);
    // The window, the sound mix, the keys and the pad, over the card.
    d.add(levelgen::SettingsScreen());
    return d;
}

// Both answers go to the menu, which holds this panel's id as ExitPanel; unlike the erase
// question, the dialog has no ObjectSwitch to close it by itself.
Obj exitPanel() {
    Obj d = dialog("Exit Panel", "exitPanel", 560, 300, "LEAVE CORVADINE?", "Your coins and cars are saved.");
    d.j["children"][0]["children"].push_back(button("Yes Button", at(0.5, 0, -120, 56, 200, 60), "YES", kRed, {menuCall("Quit_Button")}, 26).j);
    d.j["children"][0]["children"].push_back(button("No Button", at(0.5, 0, 120, 56, 200, 60), "NO", kSlate, {menuCall("NO_Button")}, 26).j);
    // The back screen's games in a row under the card.
    d.add(levelgen::PromotionStrip("More Games", "exitPromotion", at(0.5, 0.5, 0, -255, 0, 0), true,
                                   levelgen::kBackscreenPromotions, 200, 20, false));
    return d;
}

// The menu opens this one, through EnoughMoney among its panels, but the OK button closes it
// through the ObjectSwitch without going back to the menu.
Obj enoughMoneyPanel() {
    Obj d = dialog("Enough Money", "enoughMoney", 560, 300, "NOT ENOUGH COINS", "Drift through the city and win missions to earn more.");
    d.comp("ObjectSwitch");
    d.j["children"][0]["children"].push_back(
        button("OK Button", at(0.5, 0, 0, 56, 220, 60), "OK", kOrange, {call("enoughMoney", "Hide", "", "ObjectSwitch")}, 26).j);
    return d;
}

// Shared by both scenes. The menu's copy has a bar whose fill the menu finds by the id
// "loadingBar"; the start-up scene asks for none. The background is opaque and catches presses, so
// nothing behind it can be seen or pressed.
Obj loadingPanel(const std::string& id, bool withBar) {
    Obj p = panel("Loading Panel", fill(), rgba(0.03, 0.04, 0.07, 1), true).id(id).inactive();
    p.add(label("Title", at(0.5, 0.5, 0, 90, 800, 80), "CORVADINE", 64, MiddleCenter, true));
    p.add(label("Loading", at(0.5, 0.5, 0, 10, 600, 40), "LOADING", 28, MiddleCenter, true, rgba(1, 0.6, 0.2)));
    if (withBar) {
        p.add(panel("Bar Back", at(0.5, 0.5, 0, -50, 620, 18), rgba(1, 1, 1, 0.12)));
        // Same place and size as the bar's back, so it covers it exactly as it fills. It starts
        // empty.
        p.add(ui("Loading Bar", at(0.5, 0.5, 0, -50, 620, 18)).id("loadingBar")
                  .comp("Image", {{"color", kOrange}, {"raycastTarget", false}, {"type", 1}, {"fillMethod", 0}, {"fillAmount", 0}}));
    }
    p.add(label("Tip", at(0.5, 0, 0, 60, 900, 30), "Tip: hold a slide for the 2X and 3X drift multipliers", 20, MiddleCenter, false,
                rgba(1, 1, 1, 0.6)));
    return p;
}

// All positions and sizes in this file are in units of this 1280 by 720 reference, not in screen
// pixels. A higher order lies over a lower one: the menu uses 0, the fade 10 and the loading panel
// 20.
json canvas(const std::string& name, int order) {
    Obj c(name);
    c.comp("Canvas", {{"referenceResolution", v2(1280, 720)}, {"matchWidthOrHeight", 0.5}, {"sortingOrder", order}});
    return c.j;
}

// Ties the MainMenu component to the rest of the level. Nearly every string here is the id of an
// object or material made elsewhere in this file, and nothing compares the two sides, so renaming
// an id means searching for it here as well.
json menuFields() {
    json vehicles = json::array(), rest = json::array();
    for (int i = 0; i < static_cast<int>(kVehicles.size()); ++i) {
        const VehicleLook& v = kVehicles[i];
        VehicleModelIds ids;
        // Called only for the ids; the model it returns is dropped. Taking them from the same
        // function that builds the showroom's cars keeps the names equal, provided the prefix is
        // the same.
        VehicleModel(i, "", &ids);
        vehicles.push_back({{"name", v.name}, {"price", v.price}, {"vehicle", ids.root}, {"wheelSmokes", ids.wheelSmokes},
                            {"ringMat", RingMaterialId(i)}, {"smokeMat", SmokeMaterialId(i)}, {"rearWheels", ids.rearWheels},
                            {"vehiclePower", {{"speed", v.speed}, {"braking", v.braking}, {"nitro", v.nitro}}}});
        rest.push_back(RingMaterialId(i));
    }
    json levels = json::array();
    for (int i = 0; i < kLevelCount; ++i) {
        const std::string n = std::to_string(i);
        // The ids are put together by the same pattern as in levelPanel, from the same index, so
        // entry i here belongs to card i. The stars are listed from left to right.
        levels.push_back({{"panel", "level" + n}, {"bestTime", "level" + n + "best"}, {"lockImage", "level" + n + "lock"},
                          {"stars", json::array({"level" + n + "star0", "level" + n + "star1", "level" + n + "star2"})},
                          {"sceneIndex", kLevels[i].scene}});
    }
    return {
        {"FadeBackGround", "fade"},
        {"menuMusic", "menuMusic"},
        {"menuPanels", {{"MainMenu", "mainPanel"}, {"SelectVehicle", "vehiclePanel"}, {"SelectLevel", "levelPanel"},
                        {"EnoughMoney", "enoughMoney"}, {"Settings", "settingsPanel"}}},
        {"menuGUI", {{"GameScore", "gameScoreText"}, {"VehicleName", "vehicleName"}, {"VehiclePrice", "vehiclePrice"},
                     {"VehicleSpeed", "statSpeed"}, {"VehicleBraking", "statBraking"}, {"VehicleNitro", "statNitro"},
                     {"sensitivity", "sensitivity"}, {"audio", "audioToggle"}, {"music", "musicToggle"},
                     {"vibrateToggle", "vibrationToggle"}, {"ButtonMode", "buttonMode"}, {"AccelMode", "accelMode"},
                     {"SteeringMode", "steeringMode"}, {"wheelColor", "rimsMarker"}, {"smokeColor", "smokeMarker"},
                     {"loadingBar", "loadingBar"}, {"loading", "menuLoading"}, {"customizeVehicle", "customizeGroup"},
                     {"buyNewVehicle", "buyGroup"}}},
        {"levelSetting", levels},
        {"qualityChoices", json::array({{{"quality", 1}, {"mark", "qualityLOWMark"}}, {{"quality", 3}, {"mark", "qualityMEDIUMMark"}},
                                        {{"quality", 4}, {"mark", "qualityHIGHMark"}}, {{"quality", 6}, {"mark", "qualityULTRAMark"}}})},
        {"ExitPanel", "exitPanel"},
        {"BundleIDString", "com.corvadine.game"},
        {"Garage_obj", "garage"},
        {"RateUS_CARButton", "rateUsCar"},
        {"vehicleSetting", vehicles},
        {"vehicleRoot", "stand"},
        {"cameraRotateSpeed", 5},
        {"allRestMaterials", rest},
    };
}

json sun() {
    Obj s("Sun");
    s.rot(48, -35, 0).comp("Light", {{"intensity", 0.9}}).comp("RenderSettingsSetter", {{"ambientLight", rgba(0.42, 0.44, 0.5)}, {"fog", false}});
    return s.j;
}

}  // namespace

// Puts together the light, the rig with the menu's logic and camera, the showroom and the
// canvases. The rig's id is the target of every menuCall, so the buttons do nothing useful without
// it.
json MenuLevel() {
    json objects = json::array();
    objects.push_back(sun());
    Obj rig("Menu Rig");
    rig.id("menu").comp("MainMenu", menuFields());
    // The angles aim the camera at the middle of the stand. From x -4.2 and z 5.3 the way to the
    // centre is a turn of 141.6 degrees, over a distance of about 6.76; 9.5 degrees down over that
    // distance falls 1.13, so it looks at a height of about 0.82. Move the camera and both angles
    // have to be worked out again.
    rig.add(Obj("Main Camera").tag("MainCamera").pos(-4.2, 1.95, 5.3).rot(9.5, 141.6, 0)
                .comp("Camera", {{"fieldOfView", 60}, {"farClipPlane", 120}, {"backgroundColor", rgba(0.05, 0.06, 0.09)}})
                .comp("AudioListener"));
    objects.push_back(rig.j);
    objects.push_back(Obj("Menu Music").id("menuMusic").comp("AudioSource", {{"clip", "garage/music"}, {"loop", true}, {"playOnAwake", true}, {"volume", 0.5}}).j);
    objects.push_back(garageRoom().j);
    objects.push_back(levelgen::PromotionManager());

    json ui = canvas("Menu Canvas", 0);
    // Later children lie over earlier ones, so the order matters: the top bar and the panels come
    // first, and the dialogs, settings and exit question after them, where their dims can cover
    // the rest.
    ui["children"].push_back(topBar().j);
    ui["children"].push_back(mainPanel().j);
    ui["children"].push_back(vehiclePanel().j);
    ui["children"].push_back(levelPanel().j);
    ui["children"].push_back(button("Rate Us Car", at(1, 1, -28, -100, 200, 50, 1, 1), "FREE CAR", kBlue, {menuCall("CAr_ON_RAte_US")}, 20).id("rateUsCar").inactive().j);
    ui["children"].push_back(enoughMoneyPanel().j);
    ui["children"].push_back(settingsPanel().j);
    ui["children"].push_back(exitPanel().j);
    objects.push_back(ui);

    // The fade covers the menu; the loading panel comes up over the fade.
    json fadeCanvas = canvas("Fade Canvas", 10);
    // Starts opaque, which matches the beginning of the Clear state, so the menu comes up out of
    // black without a flash. It is made without catching presses, so it does not block the buttons
    // although it spans the whole screen.
    Obj fade = panel("Fade", fill(), rgba(0, 0, 0, 1));
    fade.id("fade").comp("Animator", {{"states", json::array({
        {{"name", "Clear"}, {"whenTrue", ""}, {"property", "alpha"}, {"from", 1}, {"to", 0}, {"duration", 0.8}},
        {{"name", "FadeOut"}, {"whenTrue", "FadeOut"}, {"property", "alpha"}, {"from", 0}, {"to", 1}, {"duration", 1.2}},
    })}});
    fadeCanvas["children"].push_back(fade.j);
    objects.push_back(fadeCanvas);
    // On a canvas of its own because a panel within the menu's canvas, at order 0, would be hidden
    // by the fade.
    json loadingCanvas = canvas("Loading Canvas", 20);
    loadingCanvas["children"].push_back(loadingPanel("menuLoading", true).j);
    objects.push_back(loadingCanvas);
    objects.push_back(levelgen::LoadingAdvertCanvas());

    return {{"format", "corvadine-level"}, {"version", 1}, {"name", "menu"}, {"assets", garageAssets()}, {"objects", objects}};
}

// Needs no list of assets, as it draws only a camera's background and canvas widgets. It leads on
// to the garage, which is scene 1.
json StartupLevel() {
    json objects = json::array();
    objects.push_back(Obj("Main Camera").tag("MainCamera").comp("Camera", {{"backgroundColor", rgba(0.03, 0.04, 0.07)}}).comp("AudioListener").j);
    // This component and the consent one below are given the same popup and loading panel, so both
    // ids have to match the two objects built on the canvas.
    objects.push_back(Obj("Startup").comp("StartupFlow", {{"GDPR_Popup", "consentPopup"}, {"LoadingPanel", "loadingPanel"}, {"nextScene", 1}}).j);
    // Both kept across loads; a reloaded start-up scene's copies yield to them.
    objects.push_back(levelgen::AdManager());
    objects.push_back(Obj("Consent").id("consent").comp("PolicyGDRP", {{"GDPR_Popup", "consentPopup"}, {"LoadingPanel", "loadingPanel"}}).j);

    json ui = canvas("Startup Canvas", 0);
    ui["children"].push_back(label("Title", at(0.5, 0.5, 0, 90, 800, 80), "CORVADINE", 64, MiddleCenter, true).j);
    ui["children"].push_back(loadingPanel("loadingPanel", false).j);
    // Larger than the other dialogs, with a body 160 high instead of the usual 90, because the
    // text runs over several lines.
    Obj popup = dialog("Consent Popup", "consentPopup", 720, 400, "YOUR PRIVACY",
                       "We show adverts to keep the game free. May our ad partner use your data to show adverts that suit you? "
                       "You can change your mind by erasing your progress in the settings.",
                       160);
    // Both answers go to the object with the id "consent", not to a menu: this scene has none, so
    // menuCall would find no target here.
    popup.j["children"][0]["children"].push_back(
        button("Accept Button", at(0.5, 0, -150, 60, 260, 64), "ACCEPT", kOrange, {call("consent", "OnUserClickAccept", "", "PolicyGDRP")}, 26).j);
    popup.j["children"][0]["children"].push_back(
        button("Cancel Button", at(0.5, 0, 150, 60, 260, 64), "NO, THANKS", kSlate, {call("consent", "OnUserClickCancel", "", "PolicyGDRP")}, 24).j);
    // Added last so that the question lies over the title and the opaque loading panel, should
    // both be shown at once.
    ui["children"].push_back(popup.j);
    objects.push_back(ui);
    return {{"format", "corvadine-level"}, {"version", 1}, {"name", "startup"}, {"objects", objects}};
}

}  // namespace garagegen
