#include "tools/citygen/LevelWriter.h"

#include "tools/citygen/CityLooks.h"

#include <cmath>

namespace citygen {

using nlohmann::json;

namespace {

json v3(const Vec3& v) {
    // Two decimals keep the file small and the values exact enough for driving.
    auto r = [](float f) { return std::round(f * 1000.0f) / 1000.0f; };
    return json::array({r(v.x), r(v.y), r(v.z)});
}

json object(const std::string& name, const Vec3& pos) {
    json o;
    o["name"] = name;
    o["position"] = v3(pos);
    return o;
}

json component(const std::string& type, json fields = json::object()) {
    json c;
    c["type"] = type;
    if (!fields.empty()) c["fields"] = std::move(fields);
    return c;
}

float yawOf(const Vec3& d) { return std::atan2(d.x, d.z) * cv::math::Rad2Deg; }

// Heading quaternion [x, y, z, w] facing along d, up +Y.
json heading(const Vec3& d) {
    const cv::Quat q = cv::math::LookRotation(d);
    auto r = [](float f) { return std::round(f * 1e5f) / 1e5f; };
    return json::array({r(q.x), r(q.y), r(q.z), r(q.w)});
}

Vec3 tangent(const PlanLane& l, float t) {
    const float e = 0.01f;
    const float a = std::max(0.0f, t - e), b = std::min(1.0f, t + e);
    Vec3 d = LanePoint(l, b) - LanePoint(l, a);
    if (l.controls.empty()) d = l.end - l.start;
    d.y = 0;
    return glm::length(d) > 1e-6f ? glm::normalize(d) : Vec3(0, 0, 1);
}

}  // namespace

namespace {

// A solid, static box: a unit cube scaled to size, drawn and collided.
json box(const std::string& name, const Vec3& centre, const Vec3& size, float yaw, const std::string& material,
         bool collider = true) {
    json o = object(name, centre);
    if (yaw != 0) o["rotation"] = v3({0, yaw, 0});
    o["scale"] = v3(size);
    json comps = json::array();
    comps.push_back(component("MeshRenderer", {{"mesh", "mesh/box"}, {"materials", {material}}, {"isStatic", true}}));
    if (collider) comps.push_back(component("BoxCollider"));
    o["components"] = comps;
    return o;
}

json material(const std::string& id, const std::string& shader, const std::string& property, const Vec3& rgb,
              float alpha = 1.0f) {
    return {{"id", id}, {"type", "Material"}, {"shader", shader},
            {"colors", {{property, json::array({rgb.x, rgb.y, rgb.z, alpha})}}}};
}

const Vec3 kBodyColours[4] = {{0.75f, 0.1f, 0.1f}, {0.15f, 0.3f, 0.75f}, {0.9f, 0.85f, 0.8f}, {0.2f, 0.55f, 0.3f}};

// How a traffic vehicle look drives once it is knocked off its lane. The
// spawner scales the template mass by 1/6 (AveragePlayerMass 1000 / 6000),
// so a template of 7200 drives at 1200 kg, like the player's cars.
struct TrafficCarPhysics {
    float mass;           // template mass
    float spring, damper;  // per wheel, for the spawned mass
    float forceAmount;    // N·m at full throttle or brake
    float maxSpeed;       // mph
};
constexpr float kTrafficWheelRadius = 0.35f, kTrafficTravel = 0.3f, kTrafficTarget = 0.5f;
// The lowest the body's balance point sits, as on the player's cars: a
// raised box would roll over in the turns it takes to get back to its lane.
constexpr float kTrafficCentreOfMassHeight = 0.3f;

TrafficCarPhysics trafficCarPhysics(int look) {
    if (look == 2) return {10800, 50000, 6000, 2000, 30};  // the van
    return {7200, 35000, 4500, 1500, 35};
}

// A traffic vehicle look: body, cabin, four wheels with their colliders,
// hazard lights, the AI handler's tuning and the reference component the
// spawner reads.
json vehicleTemplate(int look) {
    const std::string n = std::to_string(look);
    const std::string id = "trafficCar" + n;
    const float length = look == 2 ? 5.6f : 4.4f, width = look == 2 ? 2.2f : 1.9f, height = look == 2 ? 1.8f : 1.2f;
    const TrafficCarPhysics phys = trafficCarPhysics(look);
    json root = object("Traffic Car " + n, {0, 0, 0});
    root["id"] = id;
    root["layer"] = "Traffic";
    root["tag"] = "TrafficCar";
    json kids = json::array();
    // The drawn shape is the look's own mesh; the collider stays the box round it.
    json body = object("Body", {0, 0, 0});
    body["components"] = json::array({component("MeshRenderer", {{"mesh", TrafficBodyMesh(look)}, {"materials", {"mat/carBody" + n}}})});
    body["id"] = id + "body";
    kids.push_back(body);
    json cabin = object("Cabin", {0, 0, 0});
    cabin["components"] = json::array({component("MeshRenderer", {{"mesh", TrafficGlassMesh(look)}, {"materials", {"mat/glass"}}})});
    kids.push_back(cabin);
    const float nose = static_cast<float>(TrafficDeckHeight(look, length / 2)), tail = static_cast<float>(TrafficDeckHeight(look, -length / 2));
    json tailLamps = json::array();
    for (float x : {-width * 0.3f, width * 0.3f}) {
        json head = box("Headlight", {x, 0.32f + (nose - 0.32f) * 0.66f, length / 2 - 0.005f}, {0.32f, 0.1f, 0.03f}, 0, "mat/headlight", false);
        json back = box("Taillight", {x, 0.32f + (tail - 0.32f) * 0.7f, -length / 2 + 0.005f}, {0.32f, 0.1f, 0.03f}, 0, "mat/taillight", false);
        back["id"] = id + "tailLamp" + std::to_string(tailLamps.size());
        tailLamps.push_back(back["id"]);
        for (json* l : {&head, &back}) {
            (*l)["components"][0]["fields"]["isStatic"] = false;
            kids.push_back(*l);
        }
    }
    const float colliderY = 0.35f + (height + 0.7f) / 2;
    json collider = object("Collider", {0, colliderY, 0});
    collider["id"] = id + "collider";
    collider["layer"] = "Traffic";
    collider["components"] = json::array({component("BoxCollider", {{"size", v3({width, height + 0.7f, length})}})});
    kids.push_back(collider);
    // Drawn wheels turn about their own X (spin) and Y (steering); the tyre
    // inside lies on its side. The colliders sit on objects of their own, so
    // neither turn moves the suspension.
    const float load = phys.mass / 6.0f * 9.81f / 4.0f;
    const float rest = kTrafficTravel - (kTrafficTarget * kTrafficTravel + load / phys.spring);
    const float top = kTrafficWheelRadius + rest;  // wheel centres at their drawn height over the road
    json wheels = json::array(), front = json::array(), rear = json::array();
    const char* corner[4] = {"FL", "FR", "RL", "RR"};
    int w = 0;
    // Tucked under the body, their outer faces about flush with its sides.
    const float track = width / 2 - 0.12f;
    for (float z : {length * 0.32f, -length * 0.32f})
        for (float x : {-track, track}) {
            json wheel = object("Wheel " + std::to_string(w), {x, kTrafficWheelRadius, z});
            wheel["id"] = id + "wheel" + std::to_string(w);
            json tyre = object("Tyre", {0, 0, 0});
            tyre["scale"] = v3({0.26f, 2 * kTrafficWheelRadius, 2 * kTrafficWheelRadius});
            tyre["components"] = json::array({component("MeshRenderer", {{"mesh", kTrafficTyreMesh}, {"materials", {"mat/tyre"}}})});
            json hub = box("Hub", {x < 0 ? -0.12f : 0.12f, 0, 0}, {0.03f, 0.32f, 0.32f}, 0, "mat/lamp", false);
            hub["components"][0]["fields"]["isStatic"] = false;
            wheel["children"] = json::array({tyre, hub});
            wheels.push_back(wheel["id"]);
            kids.push_back(wheel);
            json wc = object(std::string("Wheel Collider ") + corner[w], {x, top, z});
            wc["id"] = id + "wheelCollider" + corner[w];
            wc["components"] = json::array({component(
                "WheelCollider", {{"radius", kTrafficWheelRadius},
                                  {"suspensionDistance", kTrafficTravel},
                                  {"suspensionSpring", {{"spring", phys.spring}, {"damper", phys.damper}, {"targetPosition", kTrafficTarget}}}})});
            (w < 2 ? front : rear).push_back(wc["id"]);
            kids.push_back(wc);
            ++w;
        }
    for (int on = 0; on < 2; ++on) {
        // The lit lamps wait where the handler hides them; it brings them up
        // to the dark ones' place while they blink.
        json lights = object(on ? "Hazard Lights On" : "Hazard Lights Off",
                             on ? Vec3(0, -10000, 0) : Vec3(0, 0.35f + height * 0.7f, 0));
        lights["id"] = id + (on ? "hazardOn" : "hazardOff");
        json lamps = json::array();
        for (float z : {length / 2 + 0.01f, -length / 2 - 0.01f})
            for (float x : {-width / 2 + 0.25f, width / 2 - 0.25f}) {
                json lamp = box("Lamp", {x, 0, z}, {0.3f, 0.15f, 0.05f}, 0, on ? "mat/hazardOn" : "mat/hazardOff", false);
                lamp["components"][0]["fields"]["isStatic"] = false;
                lamps.push_back(lamp);
            }
        lights["children"] = lamps;
        kids.push_back(lights);
    }
    // The fire's crackle, heard only from near by.
    json burning = object("Burning Sound", {0, 0.35f + height, length * 0.3f});
    burning["id"] = id + "burning";
    burning["components"] = json::array({component(
        "AudioSource", {{"clip", "audio/burning"}, {"loop", true}, {"spatialBlend", 1.0f}, {"minDistance", 4}, {"maxDistance", 120}})});
    kids.push_back(burning);
    root["children"] = kids;
    // The collider box alone would put the balance point at its middle.
    const json config = {{"WheelTransforms", wheels},
                         {"FrontWheels", front},
                         {"RearWheels", rear},
                         {"CenterOfMass", v3({0, kTrafficCentreOfMassHeight - colliderY, 0})},
                         {"ForwardStiffness", 1.0f},
                         {"SidewaysStiffness", 1.0f},
                         {"MaxSpeed", phys.maxSpeed},
                         // Rolling losses that let the sensing's low throttle slow the
                         // car before an obstacle, and keep backing away from one slow.
                         {"RigidbodyDrag", 0.25f},
                         {"ForceAmount", phys.forceAmount}};
    root["components"] = json::array({
        component("Rigidbody", {{"mass", phys.mass}, {"isKinematic", true}, {"useGravity", false}}),
        component("AudioSource", {{"clip", "audio/horn"}, {"spatialBlend", 1.0f}, {"minDistance", 5}, {"maxDistance", 150}}),
        component("AICarHandler", {{"Config", config}, {"BurningAudioSource", id + "burning"}, {"VehicleBodyRenderer", id + "body"}}),
        component("VehicleRefData", {{"Wheels", wheels},
                                     {"HornAudio", id},
                                     {"CarHandlerScript", id},
                                     {"ColliderObj", id + "collider"},
                                     {"VehicleRigidbody", id},
                                     {"HazardLightsOff", id + "hazardOff"},
                                     {"HazardLightsOn", id + "hazardOn"}}),
        // Lit while the car slows along its lane or stands in a queue.
        component("BrakeLights", {{"lamps", tailLamps}, {"lit", "mat/brakeLight"}, {"dark", "mat/taillight"}}),
    });
    return root;
}

// A mission's beacon, seen from across the city: a glowing column from the
// marker up to a sign that shows the mission's number on all four sides and
// turns slowly. The fog does not reach it; nothing of it collides or casts a
// shadow.
json missionBeacon(int mission, const Vec3& at) {
    auto glowBox = [](const std::string& name, const Vec3& pos, const Vec3& size, const std::string& mat, bool still) {
        json o = object(name, pos);
        o["scale"] = v3(size);
        o["components"] = json::array({component("MeshRenderer", {{"mesh", "mesh/box"}, {"materials", {mat}},
                                                                   {"castShadows", false}, {"isStatic", still}})});
        return o;
    };
    constexpr float kTop = 32.0f, kSign = 5.0f;
    json beacon = object("Beacon " + std::to_string(mission), {at.x, 0, at.z});
    json kids = json::array();
    kids.push_back(glowBox("Beam", {0, kTop / 2 + 1, 0}, {1.2f, kTop - 2.0f, 1.2f}, "mat/beaconGlow", true));
    for (float y : {9.0f, 20.0f}) kids.push_back(glowBox("Band", {0, y, 0}, {2.6f, 0.5f, 2.6f}, "mat/beaconGlow", true));

    // Seven segments: top, top right, bottom right, bottom, bottom left, top
    // left, middle; which of them light each of the mission numbers 1 to 5.
    constexpr float W = 2.3f, H = 3.6f, T = 0.5f;
    const struct { float u, v, w, h; } seg[7] = {
        {0, H / 2 - T / 2, W, T},          {W / 2 - T / 2, H / 4, T, H / 2}, {W / 2 - T / 2, -H / 4, T, H / 2},
        {0, -H / 2 + T / 2, W, T},         {-W / 2 + T / 2, -H / 4, T, H / 2}, {-W / 2 + T / 2, H / 4, T, H / 2},
        {0, 0, W, T},
    };
    const char* lit[6] = {"", "bc", "abged", "abgcd", "fgbc", "afgcd"};
    json sign = object("Sign", {0, kTop + kSign / 2, 0});
    sign["components"] = json::array({component("rotate", {{"axis", v3({0, 30, 0})}})});
    json signKids = json::array();
    signKids.push_back(glowBox("Board", {0, 0, 0}, {kSign, kSign, kSign}, "mat/beaconSign", false));
    for (int side = 0; side < 4; ++side) {
        // Each face's +Z points out of the sign; seen from outside its +X is on the left.
        json face = object("Face", {0, 0, 0});
        face["rotation"] = v3({0, 90.0f * side, 0});
        json segs = json::array();
        for (const char* c = lit[mission >= 1 && mission <= 5 ? mission : 0]; *c; ++c) {
            const auto& g = seg[*c - 'a'];
            segs.push_back(glowBox("Segment", {-g.u, g.v, kSign / 2 + 0.03f}, {g.w, g.h, 0.06f}, "mat/beaconDigit", false));
        }
        face["children"] = segs;
        signKids.push_back(face);
    }
    sign["children"] = signKids;
    kids.push_back(sign);
    beacon["children"] = kids;
    return beacon;
}

json particles(const std::string& name, const Vec3& pos, const Vec3& rot, json fields) {
    json o = object(name, pos);
    if (rot != Vec3(0)) o["rotation"] = v3(rot);
    o["components"] = json::array({component("ParticleSystem", std::move(fields))});
    return o;
}

// Damage on a traffic car. The handler sets the smoke's and the fire's own
// rates and the smoke's colour as the car wears; the parts below them keep
// their own.
json smokeEffect() {
    json o = particles("Damage Smoke", {0, 0, 0}, {0, 0, 0},
                       {{"startLifetime", 3.5f}, {"startSpeed", 1.6f}, {"startSize", 1.1f}, {"sizeOverLifetime", 3.2f},
                        {"gravityModifier", -0.12f}, {"maxParticles", 40}, {"rateOverTime", 0}, {"coneAngle", 25},
                        {"shapeRadius", 0.4f}, {"material", "mat/damageSmoke"}});
    o["id"] = "smokeEffect";
    return o;
}

json fireEffect() {
    json o = particles("Car Fire", {0, 0, 0}, {0, 0, 0},
                       {{"startColor", json::array({1.0f, 0.5f, 0.12f, 1.0f})}, {"startLifetime", 0.9f}, {"startSpeed", 1.8f},
                        {"startSize", 1.4f}, {"sizeOverLifetime", 0.35f}, {"gravityModifier", -0.1f}, {"maxParticles", 40},
                        {"rateOverTime", 0}, {"coneAngle", 18}, {"shapeRadius", 0.5f}, {"material", "mat/fire"}});
    o["id"] = "fireEffect";
    // A steady yellow heart to the flames, and the black smoke of burning paint.
    o["children"] = json::array({
        particles("Flame Core", {0, 0, 0}, {0, 0, 0},
                  {{"startColor", json::array({1.0f, 0.85f, 0.35f, 1.0f})}, {"startLifetime", 0.55f}, {"startSpeed", 1.4f},
                   {"startSize", 0.8f}, {"sizeOverLifetime", 0.3f}, {"maxParticles", 30}, {"rateOverTime", 16},
                   {"coneAngle", 12}, {"shapeRadius", 0.35f}, {"material", "mat/fire"}}),
        particles("Fire Smoke", {0, 0, 1.2f}, {0, 0, 0},
                  {{"startColor", json::array({0.12f, 0.11f, 0.1f, 0.8f})}, {"startLifetime", 3.0f}, {"startSpeed", 2.2f},
                   {"startSize", 1.0f}, {"sizeOverLifetime", 3.0f}, {"maxParticles", 40}, {"rateOverTime", 4},
                   {"coneAngle", 15}, {"shapeRadius", 0.4f}, {"material", "mat/damageSmoke"}}),
    });
    return o;
}

json explosionEffect() {
    // Stood up from the car's origin: a fireball, the cloud it leaves and
    // burning bits thrown out.
    json o = object("Explosion", {0, 0, 0});
    o["id"] = "explosionEffect";
    auto burst = [](float lifetime, float speed, float size, float grow, float gravity, int count, float cone, float radius,
                    const json& colour, const std::string& mat) {
        return json{{"startColor", colour}, {"startLifetime", lifetime}, {"startSpeed", speed}, {"startSize", size},
                    {"sizeOverLifetime", grow}, {"gravityModifier", gravity}, {"duration", 0.1f}, {"looping", false},
                    {"maxParticles", count}, {"rateOverTime", 0}, {"burstCount", count}, {"coneAngle", cone},
                    {"shapeRadius", radius}, {"material", mat}};
    };
    o["children"] = json::array({
        particles("Fireball", {0, 0.8f, 0}, {-90, 0, 0},
                  burst(1.0f, 6.0f, 2.2f, 2.0f, -0.15f, 60, 80, 1.2f, json::array({1.0f, 0.55f, 0.15f, 1.0f}), "mat/fire")),
        particles("Blast Smoke", {0, 1.2f, 0}, {-90, 0, 0},
                  burst(4.0f, 3.5f, 2.5f, 2.6f, -0.05f, 30, 70, 1.5f, json::array({0.16f, 0.15f, 0.14f, 0.9f}), "mat/damageSmoke")),
        particles("Burning Bits", {0, 1.0f, 0}, {-90, 0, 0},
                  burst(1.4f, 13.0f, 0.25f, 0.6f, 1.0f, 40, 65, 0.8f, json::array({1.0f, 0.8f, 0.3f, 1.0f}), "mat/spark")),
    });
    return o;
}

}  // namespace

json WriteDrivingLevel(const CityPlan& plan) {
    json level;
    level["format"] = "corvadine-level";
    level["version"] = 1;
    level["name"] = "driving";
    // Props and street lights have layers of their own, so cameras can stop
    // drawing them well before the far plane.
    level["layers"] = {{"8", "Road"}, {"9", "Traffic"}, {"10", "Player"}, {"11", "Obstacle"}, {"12", "Props"}, {"13", "StreetLights"}};

    json assets = json::array({
        {{"id", "audio/horn"}, {"type", "AudioClip"}, {"file", "audio/horn.wav"}},
        {{"id", "audio/hitBig"}, {"type", "AudioClip"}, {"file", "audio/hit_big.wav"}},
        {{"id", "audio/hitSmall"}, {"type", "AudioClip"}, {"file", "audio/hit_small.wav"}},
        {{"id", "audio/burning"}, {"type", "AudioClip"}, {"file", "audio/burning.wav"}},
        {{"id", "mat/spark"}, {"type", "Material"}, {"shader", "Particles/Additive"},
         {"colors", {{"_TintColor", json::array({1.0f, 0.75f, 0.3f, 1.0f})}}}},
        {{"id", "mesh/box"}, {"type", "Mesh"}, {"shape", "box"}},
        {{"id", "mesh/wheel"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 0.35f}, {"height", 0.3f}, {"segments", 12}},
        {{"id", "mesh/post"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 0.12f}, {"height", 6.0f}, {"segments", 8}},
        {{"id", "mesh/coin"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 0.6f}, {"height", 0.12f}, {"segments", 16}},
        material("mat/grass", "Standard", "_Color", {0.32f, 0.48f, 0.26f}),
        material("mat/asphalt", "Standard", "_Color", {0.2f, 0.2f, 0.22f}),
        material("mat/junction", "Standard", "_Color", {0.23f, 0.23f, 0.25f}),
        material("mat/paint", "Unlit", "_Color", {0.92f, 0.92f, 0.85f}),
        material("mat/pavement", "Standard", "_Color", {0.62f, 0.6f, 0.57f}),
        material("mat/water", "Water", "_Color", {0.06f, 0.2f, 0.3f}, 0.85f),
        material("mat/sand", "Standard", "_Color", {0.76f, 0.7f, 0.5f}),
        material("mat/pier", "Standard", "_Color", {0.45f, 0.33f, 0.22f}),
        material("mat/lamp", "Standard", "_Color", {0.25f, 0.25f, 0.28f}),
        material("mat/lampGlow", "Unlit", "_Color", {1.0f, 0.92f, 0.6f}),
        material("mat/coin", "Unlit", "_Color", {1.0f, 0.82f, 0.1f}),
        material("mat/marker", "Transparent", "_Color", {1.0f, 0.45f, 0.05f}, 0.45f),
        material("mat/finish", "Transparent", "_Color", {0.1f, 0.9f, 0.3f}, 0.4f),
        material("mat/beaconGlow", "Glow", "_Color", {1.0f, 0.5f, 0.08f}),
        material("mat/beaconSign", "Glow", "_Color", {0.07f, 0.09f, 0.15f}),
        material("mat/beaconDigit", "Glow", "_Color", {1.0f, 0.93f, 0.62f}),
        material("mat/glass", "Standard", "_Color", {0.15f, 0.2f, 0.28f}),
        material("mat/tyre", "Standard", "_Color", {0.06f, 0.06f, 0.06f}),
        material("mat/hazardOff", "Standard", "_Color", {0.5f, 0.32f, 0.05f}),
        material("mat/hazardOn", "Unlit", "_Color", {1.0f, 0.6f, 0.0f}),
        material("mat/burnt", "Standard", "_Color", {0.09f, 0.08f, 0.075f}),
        material("mat/damageSmoke", "Particles/Alpha", "_TintColor", {0.6f, 0.6f, 0.6f}, 0.6f),
        material("mat/fire", "Particles/Additive", "_TintColor", {1.0f, 0.75f, 0.45f}),
    });
    const Vec3 buildingColours[4] = {{0.72f, 0.68f, 0.6f}, {0.55f, 0.45f, 0.4f}, {0.6f, 0.65f, 0.7f}, {0.8f, 0.76f, 0.66f}};
    // The walls' colours tint the facade picture they show.
    static_assert(kBuildingLooks == 4);
    for (int k = 0; k < kBuildingLooks; ++k) {
        json m = material("mat/building" + std::to_string(k), "Standard", "_Color", buildingColours[k]);
        m["texture"] = "textures/facade.png";
        assets.push_back(m);
    }
    for (int k = 0; k < 4; ++k) assets.push_back(material("mat/carBody" + std::to_string(k), "Standard", "_Color", kBodyColours[k]));
    // Paint, pavements, roofs, trees and the traffic's shapes.
    const CityLooks looks = BuildCityLooks(plan);
    for (const auto& a : looks.assets) assets.push_back(a);
    json objects = json::array();

    // Sun, sky and fog; a camera until the player's car brings its own.
    {
        json sun = object("Sun", {0, 100, 0});
        sun["rotation"] = v3({50, 30, 0});
        sun["components"] = json::array({component("Light", {{"intensity", 1.0f}}),
                                         component("RenderSettingsSetter", {{"fogStartDistance", 150}, {"fogEndDistance", 700}})});
        objects.push_back(sun);
    }
    // Ground: everything north of the waterfront; a beach below the edge.
    {
        const float zMin = plan.waterEdgeZ, zMax = plan.extent;
        json g = box("Ground", {0, -0.5f, (zMin + zMax) / 2}, {2 * plan.extent, 1, zMax - zMin}, 0, "mat/grass");
        g["id"] = "ground";
        objects.push_back(g);
        objects.push_back(box("Quay", {0, -2.0f, zMin - 1.5f}, {2 * plan.extent, 4, 3}, 0, "mat/pavement"));
    }
    // Roads: thin slabs on the road layer, a hair above the ground.
    {
        json roads = object("Roads", {0, 0, 0});
        roads["children"] = json::array();
        for (size_t i = 0; i < plan.roads.size(); ++i) {
            const PlanRoad& r = plan.roads[i];
            const bool pier = r.name.rfind("Pier", 0) == 0;
            json o;
            if (r.intersection >= 0) {
                o = box(r.name, {r.a.x, -0.04f, r.a.z}, {r.width, 0.1f, r.width}, 0, "mat/junction");
            } else if (r.centreLine.empty()) {
                const Vec3 d = r.b - r.a;
                const Vec3 mid = (r.a + r.b) * 0.5f;
                // Each direction carries its own half of the street; a pier is all its own.
                const Vec3 right = glm::normalize(Vec3(d.z, 0, -d.x));
                const Vec3 centre = Vec3(mid.x, pier ? -0.25f : -0.04f, mid.z) + (pier ? Vec3(0) : right * (r.width / 4));
                o = box(r.name, centre, {pier ? r.width : r.width / 2, pier ? 0.5f : 0.1f, glm::length(d)}, yawOf(d),
                        pier ? "mat/pier" : "mat/asphalt");
            } else {
                // A bent street: a strip of triangles along its centre line.
                o = object(r.name, {0, 0, 0});
                json verts = json::array(), tris = json::array(), flat = json::array();
                const auto& cl = r.centreLine;
                for (size_t k = 0; k < cl.size(); ++k) {
                    const Vec3 d = cl[std::min(k + 1, cl.size() - 1)] - cl[k > 0 ? k - 1 : 0];
                    const Vec3 right = glm::normalize(Vec3(d.z, 0, -d.x));
                    for (const Vec3& p : {cl[k] + Vec3(0, 0.01f, 0), cl[k] + right * (r.width / 2) + Vec3(0, 0.01f, 0)}) {
                        verts.push_back(v3(p));
                        flat.insert(flat.end(), {v3(p)[0], v3(p)[1], v3(p)[2]});
                    }
                    if (k + 1 < cl.size()) {
                        const int a = static_cast<int>(2 * k);
                        tris.insert(tris.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
                    }
                }
                assets.push_back({{"id", "mesh/road" + std::to_string(i)}, {"type", "Mesh"}, {"shape", "triangles"},
                                  {"positions", flat}, {"indices", tris}});
                o["components"] = json::array({
                    component("MeshRenderer", {{"mesh", "mesh/road" + std::to_string(i)}, {"materials", {"mat/asphalt"}}, {"isStatic", true}}),
                    component("MeshCollider", {{"vertices", verts}, {"triangles", tris}}),
                });
            }
            o["id"] = "road" + std::to_string(i);
            o["layer"] = "Road";
            roads["children"].push_back(o);
        }
        objects.push_back(roads);
    }
    // Buildings block the way; their walls are drawn with the city's tiles.
    {
        json group = object("Buildings", {0, 0, 0});
        group["children"] = json::array();
        for (size_t i = 0; i < plan.buildings.size(); ++i) {
            const PlanBox& b = plan.buildings[i];
            json o = object("Building " + std::to_string(i), b.centre);
            if (b.yaw != 0) o["rotation"] = v3({0, b.yaw, 0});
            o["scale"] = v3(b.size);
            o["components"] = json::array({component("BoxCollider")});
            o["layer"] = "Obstacle";
            group["children"].push_back(o);
        }
        objects.push_back(group);
    }
    for (const auto& o : looks.objects) objects.push_back(o);
    // The water: a trigger volume under the surface, its surface, and a sea bed.
    {
        const float depth = 12, zLen = 400, width = 2 * plan.extent + 400;
        const float zc = plan.waterEdgeZ - zLen / 2;
        json w = object("Water", {0, plan.waterLevel - depth / 2, zc});
        w["id"] = "water";
        w["tag"] = "Water";
        w["layer"] = "Water";
        w["components"] = json::array({component("BoxCollider", {{"size", v3({width, depth, zLen})}, {"isTrigger", true}})});
        objects.push_back(w);
        json surface = box("Water Surface", {0, plan.waterLevel, zc}, {width, 0.02f, zLen}, 0, "mat/water", false);
        surface["layer"] = "Water";  // the map draws it with the water
        objects.push_back(surface);
        objects.push_back(box("Sea Bed", {0, plan.waterLevel - depth - 0.5f, zc}, {width, 1, zLen}, 0, "mat/sand"));
    }
    // Lanes: a start object with the curve, its end and control points as children.
    json roadRecords = json::array();
    for (size_t r = 0; r < plan.roads.size(); ++r)
        roadRecords.push_back({{"RoadObj", "road" + std::to_string(r)},
                               {"LaneCount", plan.roads[r].lanes.size()},
                               {"IntersectionID", plan.roads[r].intersection},
                               {"Lanes", json::array()}});
    {
        json group = object("TrafficLanes", {0, 0, 0});
        group["children"] = json::array();
        for (size_t li = 0; li < plan.lanes.size(); ++li) {
            const PlanLane& l = plan.lanes[li];
            const std::string id = "lane" + std::to_string(li);
            json start = object("Lane " + std::to_string(l.road) + "." + std::to_string(l.index), l.start);
            start["id"] = id;
            json kids = json::array();
            json end = object("End", l.end - l.start);
            end["id"] = id + "e";
            kids.push_back(end);
            json controls = json::array();
            for (size_t c = 0; c < l.controls.size(); ++c) {
                json cp = object("Control " + std::to_string(c), l.controls[c] - l.start);
                cp["id"] = id + "c" + std::to_string(c);
                controls.push_back(cp["id"]);
                kids.push_back(cp);
            }
            start["children"] = kids;
            json dirs = json::array();
            for (int k = 0; k <= 5; ++k) dirs.push_back(heading(tangent(l, k / 5.0f)));
            const bool inter = plan.roads[l.road].intersection >= 0;
            start["components"] = json::array({component(
                "LaneBezierHandler", {{"IsStartPoint", true},
                                      {"EndPoint", id + "e"},
                                      {"BezierPoints", controls},
                                      {"IsIntersection", inter},
                                      {"WaitForClearIntersection", l.waitForClearIntersection},
                                      {"DontWaitForThisLane", l.dontWaitForThisLane},
                                      {"CachedLength", std::round(MeasuredLength(l) * 1000.0f) / 1000.0f},
                                      {"CachedDir", dirs}})});
            group["children"].push_back(start);
            json joints = json::array();
            for (auto& j : l.joints) joints.push_back({{"RoadID", j[0]}, {"LaneID", j[1]}});
            roadRecords[l.road]["Lanes"].push_back({{"StartLane", id},
                                                    {"EndLane", id + "e"},
                                                    {"Bezier", id},
                                                    {"JointLaneCount", l.joints.size()},
                                                    {"RoadID", l.road},
                                                    {"WaitForClearIntersection", l.waitForClearIntersection},
                                                    {"DontWaitForThisLane", l.dontWaitForThisLane},
                                                    {"JointLanes", joints}});
        }
        objects.push_back(group);
    }
    // The traffic manager carries the network as map 0, and its vehicle looks.
    json templates = json::array();
    {
        json carTemplates = json::array();
        for (int look = 0; look < 4; ++look) {
            templates.push_back(vehicleTemplate(look));
            carTemplates.push_back({{"VehicleObj", "trafficCar" + std::to_string(look)}});
        }
        // Sparks where traffic is hit: a short burst, copied into the manager's pool.
        json spark = object("Hit Sparks", {0, 0, 0});
        spark["id"] = "hitSparks";
        spark["components"] = json::array({component(
            "ParticleSystem", {{"startColor", json::array({1.0f, 0.8f, 0.35f, 1.0f})}, {"startLifetime", 0.35f},
                               {"startSpeed", 7.0f}, {"startSize", 0.12f}, {"gravityModifier", 1.0f}, {"duration", 0.2f},
                               {"looping", false}, {"playOnAwake", false}, {"maxParticles", 40}, {"rateOverTime", 0},
                               {"burstCount", 24}, {"coneAngle", 70}, {"material", "mat/spark"}})});
        templates.push_back(spark);
        templates.push_back(smokeEffect());
        templates.push_back(fireEffect());
        templates.push_back(explosionEffect());
        json mgr = object("Traffic", {0, 0, 0});
        mgr["id"] = "trafficManager";
        mgr["components"] = json::array({component("AudioSource", {{"spatialBlend", 0.0f}}), component(
            "TrafficLaneManager", {{"TrafficData", json::array({{{"RoadCount", plan.roads.size()}, {"RoadData", roadRecords}}})},
                                   {"CarTemplates", carTemplates},
                                   {"HitParticle", "hitSparks"},
                                   {"HitSource", "trafficManager"},
                                   {"BigHitSound", "audio/hitBig"},
                                   {"SmallHitSound", "audio/hitSmall"},
                                   // A car knocked off its lane drives itself back to it.
                                   {"TrafficActionWhenHit", 2},
                                   {"SmokeParticlesTemplate", "smokeEffect"},
                                   {"FireParticlesTemplate", "fireEffect"},
                                   {"ExplosionParticlesTemplate", "explosionEffect"},
                                   {"BurntMaterial", "mat/burnt"},
                                   {"RoadLayer", 1u << 8},
                                   {"DormantStepFrames", 4},
                                   {"AILayer", 1u << 9},
                                   {"PlayerLayer", 1u << 10},
                                   // What a car driving itself back steers round: buildings, the
                                   // player, other traffic and the street furniture (Default);
                                   // the ground never counts, as the sensing sphere starts in it.
                                   {"ObstacleLayer", (1u << 11) | (1u << 10) | (1u << 9) | 1u}})});
        objects.push_back(mgr);
    }
    // Places the game's own parts attach to.
    {
        json start = object("StartPoint", plan.playerStart);
        start["id"] = "startPoint";
        start["rotation"] = v3({0, plan.playerStartYaw, 0});
        objects.push_back(start);
        json cam = object("Main Camera", plan.playerStart + Vec3(0, 4, -9));
        cam["id"] = "mainCamera";
        cam["rotation"] = v3({15, plan.playerStartYaw, 0});
        cam["tag"] = "MainCamera";
        cam["components"] = json::array({component("Camera", {{"fieldOfView", 60}, {"farClipPlane", 900}})});
        objects.push_back(cam);
    }
    {
        // A pickup: the coin spinning above the road and the trigger that
        // collects it, under one object that the collection hides.
        json group = object("Pickups", {0, 0, 0});
        group["children"] = json::array();
        for (size_t i = 0; i < plan.pickups.size(); ++i) {
            json pickup = object("Pickup " + std::to_string(i), plan.pickups[i]);
            pickup["layer"] = "Props";
            json face = object("Coin", {0, 0, 0});
            face["layer"] = "Props";
            face["rotation"] = v3({90, 0, 0});
            face["components"] = json::array({component("MeshRenderer", {{"mesh", "mesh/coin"}, {"materials", {"mat/coin"}}})});
            json spinner = object("Spinner", {0, 0, 0});
            spinner["layer"] = "Props";
            spinner["components"] = json::array({component("rotate", {{"axis", v3({0, 120, 0})}})});
            spinner["children"] = json::array({face});
            json trigger = object("Coin " + std::to_string(i), {0, 0, 0});
            trigger["tag"] = "Coin";
            trigger["layer"] = "Props";
            trigger["components"] = json::array({component("SphereCollider", {{"radius", 1.2f}, {"isTrigger", true}}),
                                                 component("GiftCollector")});
            pickup["children"] = json::array({spinner, trigger});
            group["children"].push_back(pickup);
        }
        objects.push_back(group);
    }
    {
        // Free bodies without gravity until the player knocks one over; a
        // hair above the kerb, so they start touching nothing.
        json group = object("StreetLights", {0, 0, 0});
        group["children"] = json::array();
        for (size_t i = 0; i < plan.streetLights.size(); ++i) {
            json s = object("Street Light " + std::to_string(i), plan.streetLights[i].first + Vec3(0, 3.05f, 0));
            s["rotation"] = v3({0, plan.streetLights[i].second, 0});
            s["tag"] = "StreetLight";
            s["layer"] = "StreetLights";
            s["components"] = json::array({component("BoxCollider", {{"size", v3({0.3f, 6, 0.3f})}}),
                                           component("Rigidbody", {{"mass", 150}, {"useGravity", false}, {"angularDrag", 0.2f}}),
                                           component("StreetLight"),
                                           component("MeshRenderer", {{"mesh", "mesh/post"}, {"materials", {"mat/lamp"}}})});
            json head = box("Lamp Head", {0, 3.0f, 0.6f}, {0.5f, 0.2f, 1.4f}, 0, "mat/lampGlow", false);
            head["position"] = v3({0, 3.0f, 0.6f});
            head["layer"] = "StreetLights";
            head["components"][0]["fields"]["isStatic"] = false;
            s["children"] = json::array({head});
            group["children"].push_back(s);
        }
        objects.push_back(group);
    }
    {
        json group = object("Missions", {0, 0, 0});
        group["children"] = json::array();
        for (int m = 0; m < 5; ++m) {
            const MissionSite& s = plan.missions[m];
            const std::string n = std::to_string(m + 1);
            json site = object("Mission " + n, {0, 0, 0});
            site["id"] = "missionGroup" + n;
            json marker = object("Marker " + n, s.marker);
            marker["id"] = "missionMarker" + n;
            marker["tag"] = "Mission_" + n;
            marker["scale"] = v3({4, 3, 4});
            marker["components"] = json::array({component("BoxCollider", {{"isTrigger", true}}),
                                                component("MeshRenderer", {{"mesh", "mesh/box"}, {"materials", {"mat/marker"}}})});
            json startPose = object("Start " + n, s.start);
            startPose["id"] = "missionStart" + n;
            startPose["rotation"] = v3({0, s.startYaw, 0});
            // The runs themselves (start gate, finish, end pose) come with the
            // missions' own level file, which places them from these. The
            // beacon goes with the site's group, hidden while its mission runs.
            site["children"] = json::array({marker, startPose, missionBeacon(m + 1, s.marker)});
            group["children"].push_back(site);
        }
        objects.push_back(group);
    }
    {
        json nav = object("Navigation", {0, 0, 0});
        nav["components"] = json::array({component("LevelNavMesh", {{"file", "driving.nav"}})});
        objects.push_back(nav);
    }
    level["assets"] = assets;
    level["templates"] = templates;
    level["objects"] = objects;
    return level;
}

cv::NavMeshBuildSettings NavSettings() {
    cv::NavMeshBuildSettings s;
    s.agentRadius = 1.0f;
    s.agentHeight = 2.0f;
    s.agentClimb = 0.3f;
    s.cellSize = 0.5f;
    s.cellHeight = 0.2f;
    s.tileSize = 96.0f;
    s.maxEdgeLength = 24.0f;
    s.detailSampleDistance = 0.0f;  // flat streets need no height detail
    return s;
}

void WalkableGeometry(const CityPlan& plan, std::vector<float>& verts, std::vector<int>& tris) {
    auto quad = [&](const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        const int base = static_cast<int>(verts.size() / 3);
        for (const Vec3* p : {&a, &b, &c, &d}) verts.insert(verts.end(), {p->x, p->y, p->z});
        // Counter-clockwise seen from above (+Y up): a, b, c, d go round.
        tris.insert(tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    };
    for (const PlanRoad& r : plan.roads) {
        if (r.intersection >= 0) {
            const float h = r.width / 2;
            quad({r.a.x - h, 0, r.a.z - h}, {r.a.x + h, 0, r.a.z - h}, {r.a.x + h, 0, r.a.z + h}, {r.a.x - h, 0, r.a.z + h});
            continue;
        }
        std::vector<Vec3> line = r.centreLine;
        if (line.empty()) line = {r.a, r.b};
        for (size_t k = 0; k + 1 < line.size(); ++k) {
            const Vec3 d = line[k + 1] - line[k];
            const Vec3 right = glm::normalize(Vec3(d.z, 0, -d.x)) * (r.width / 2);
            quad(line[k], line[k] + right, line[k + 1] + right, line[k + 1]);
        }
    }
}

}  // namespace citygen
