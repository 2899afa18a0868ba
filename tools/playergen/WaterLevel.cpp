/*
 * Appends everything the water hazard needs to a level document the caller is still building.
 * Materials and a clip go into "assets", two particle effects into "templates", a hidden
 * full-screen panel into "objects", and an entry in "additions" hangs the component on an object
 * made elsewhere. These pieces find each other by string id, so an id has to be changed in every
 * place that names it.
 */
#include "tools/playergen/WaterLevel.h"

#include <string>

#include "tools/levelgen/LevelJson.h"
#include "tools/levelgen/Widgets.h"

namespace playergen {

using json = nlohmann::json;
using levelgen::Obj;
using levelgen::rgba;
using levelgen::v2;

namespace {

using enum levelgen::Align;

// AddWater fills this by position, and most fields are doubles, so reordering them would still
// compile and quietly swap, say, speed and lifetime.
struct Burst {
    double y;            // above the point of entry: the car's origin sits under the surface
    // At 16 the particles leave as a narrow jet; at 75 they leave almost flat, as a sheet.
    double coneAngle;    // degrees from straight up
    double speed, lifetime, size, grow, gravity;
    int count;
    json color;
    unsigned seed;
};

// A one-off burst thrown upwards: the copy is spawned unrotated, so the
// emitter inside turns the cone (+Z) up.
Obj splashEffect(const std::string& name, const std::string& id, const std::string& material, const Burst& b) {
    Obj root(name);
    root.id(id);
    Obj emitter("Burst");
    emitter.pos(0, b.y, 0).rot(-90, 0, 0);
    // With looping off and a rate of 0, the particles come from the single burst alone. The count
    // is also the cap, so a burst of 120 fits whole.
    emitter.comp("ParticleSystem", {{"startColor", b.color},       {"startLifetime", b.lifetime}, {"startSpeed", b.speed},
                                    {"startSize", b.size},         {"sizeOverLifetime", b.grow},  {"gravityModifier", b.gravity},
                                    {"duration", 0.1},             {"looping", false},           {"playOnAwake", true},
                                    {"maxParticles", b.count},     {"rateOverTime", 0},          {"burstCount", b.count},
                                    {"coneAngle", b.coneAngle},    {"shapeRadius", 0.9},         {"material", material},
                                    {"seed", b.seed}});
    root.add(emitter);
    return root;
}

}  // namespace

// Missing lists are created on the way: indexing adds a null entry and push_back turns it into an
// array. The level itself must be an object or null, as nlohmann::json throws when another type is
// indexed by key.
void AddWater(json& level) {
    level["assets"].push_back({{"id", "audio/splash"}, {"type", "AudioClip"}, {"file", "audio/splash.wav"}});
    level["assets"].push_back({{"id", "mat/waterSpray"}, {"type", "Material"}, {"shader", "Particles/Alpha"},
                               {"colors", {{"_TintColor", rgba(0.9, 0.96, 1.0, 0.9)}}}});
    level["assets"].push_back({{"id", "mat/waterFoam"}, {"type", "Material"}, {"shader", "Particles/Alpha"},
                               {"colors", {{"_TintColor", rgba(1, 1, 1, 0.85)}}}});

    // A tall spray of droplets, and a low wide sheet of foam thrown outwards.
    level["templates"].push_back(
        splashEffect("Water Splash", "waterSplash", "mat/waterSpray", {0.4, 16, 10, 1.0, 0.18, 1.2, 1.0, 120, rgba(0.85, 0.93, 1, 0.9), 31}).j);
    level["templates"].push_back(
        splashEffect("Water Split", "waterSplit", "mat/waterFoam", {0.3, 75, 4.5, 0.75, 0.45, 2.6, 0.4, 60, rgba(1, 1, 1, 0.8), 47}).j);

    // Over the in-game canvas, under the loading-advert panel and the advert.
    Obj canvas("Water Canvas");
    canvas.comp("Canvas", {{"referenceResolution", v2(1280, 720)}, {"matchWidthOrHeight", 0.5}, {"sortingOrder", 30}});
    // It fades in, so the splash shows for a moment through it.
    Obj screen = levelgen::panel("Black Screen", levelgen::fill(), rgba(0, 0, 0, 1), true);
    // Starts inactive, and the label and skip button are added as its children, so one switch
    // covers all three.
    screen.id(kWaterBlackScreenId).inactive();
    screen.comp("Animator", {{"restartOnEnable", true},
                             {"states", json::array({{{"name", "FadeIn"}, {"whenTrue", ""}, {"property", "alpha"},
                                                      {"from", 0}, {"to", 1}, {"duration", 0.6}}})}});
    screen.add(levelgen::label("Loading Text", levelgen::at(0.5, 0.5, 0, 0, 700, 60), "LOADING...", 40, MiddleCenter, true,
                               rgba(0, 1, 0))
                   .id(kWaterLoadingTextId));
    // Names the component and method by text. The target is the "water" object, which gets its
    // Water_behave from the addition at the end of this function.
    Obj skip = levelgen::button("Skip", levelgen::at(1, 0, -40, 40, 160, 56, 1, 0), "SKIP", rgba(0.2, 0.24, 0.32, 0.9),
                                {levelgen::call("water", "Water_behave", "LoadingTextFalse")}, 22);
    skip.id(kWaterSkipId).comp("RunButton", {{"keyPress", "Return"}});
    screen.add(skip);
    canvas.add(screen);
    level["objects"].push_back(canvas.j);

    // The water object, "vehicleCamera" and "vehicleManager" are only named here, so the finished
    // level depends on other parts to supply them. The two effects, the clip and the screen ids
    // must match those pushed above.
    level["additions"].push_back({{"to", "water"},
                                  {"components", json::array({{{"type", "Water_behave"},
                                                               {"fields",
                                                                {{"splash", "waterSplash"},
                                                                 {"split", "waterSplit"},
                                                                 {"blackScreen", kWaterBlackScreenId},
                                                                 {"camera", "vehicleCamera"},
                                                                 {"water_sound", "audio/splash"},
                                                                 {"vehicleManager", "vehicleManager"},
                                                                 {"LoadingText", kWaterLoadingTextId},
                                                                 // Past the 3.2 s an advert takes to come up.
                                                                 {"xtime", 3.5}}}}})}});
}

}  // namespace playergen
