// The shipped driving level: it loads whole, its traffic network passes the
// checks, its places stand on solid ground and every lane can be reached on
// the navigation mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "content/LevelLoader.h"
#include "platform/kit/BrakeLights.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Material.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/Collider.h"
#include "platform/nav/NavMesh.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/VehicleRefData.h"

using namespace cv;
using namespace traffic;
using nlohmann::json;

namespace {
// Joins the data root, "levels" and the name, so levelPath("driving.json") gives
// levels/driving.json under content::DataRoot(), the same root that SetUp hands to the media
// module.
std::string levelPath(const char* name) {
    return (std::filesystem::path(content::DataRoot()) / "levels" / name).string();
}

// googletest makes a new fixture for each test, so each one starts with its own Engine. The engine
// is a member while the LoadedLevel is a local of the test body, so the level is destroyed first
// and the engine after it.
class DrivingLevel : public ::testing::Test {
protected:
    // Both modules go in before a test calls load(), so physics and media are in place when the
    // level's colliders, renderers and sounds are built.
    void SetUp() override {
        engine.AddModule(std::make_unique<PhysicsWorld>());
        MediaConfig media;
        media.dataRoot = content::DataRoot();
        InstallMedia(engine, media);
    }
    // Returns false and fills errors when the level is refused. The tests stream errors.front()
    // into ASSERT_TRUE; googletest evaluates that message just on failure, so a refusal has to
    // leave at least one error behind.
    bool load(content::LoadedLevel& level, std::vector<std::string>& errors) {
        return content::LoadLevelFile(levelPath("driving.json"), level, errors);
    }
    Engine engine;
};
}  // namespace

TEST_F(DrivingLevel, LoadsWithItsTrafficNetworkTemplatesMissionSitesWaterAndCoins) {
    content::LoadedLevel level;
    std::vector<std::string> errors;
    // The capture has to exist before load(), or messages logged while the level is built would be
    // missed.
    LogCapture log;
    ASSERT_TRUE(load(level, errors)) << errors.front();
    // A navigation file that can't be loaded is logged and play goes on, so a successful load says
    // nothing about the mesh. The log is what tells.
    EXPECT_FALSE(log.contains("Navigation mesh")) << "the navigation mesh loads";
    ASSERT_TRUE(TrafficLaneManager::Instance);
    const auto& maps = TrafficLaneManager::Instance->TrafficData;
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_GT(maps[0].RoadCount, 100);
    int intersections = 0, deadEnds = 0;
    // Counts roads, not distinct intersections: a road with an IntersectionID of 0 or more adds
    // one, so two roads sharing an id add two. A lane with no joint to a next lane counts as a
    // dead end.
    for (auto& r : maps[0].RoadData) {
        intersections += r.IntersectionID >= 0;
        for (auto& l : r.Lanes) deadEnds += l.JointLaneCount == 0;
    }
    // These totals are tied to the shipped network. An edit to driving.json that adds an
    // intersection road or closes a dead end has to change them too.
    EXPECT_EQ(intersections, 36);
    EXPECT_EQ(deadEnds, 2);
    ASSERT_EQ(TrafficLaneManager::Instance->CarTemplates.size(), 4u);
    for (auto& t : TrafficLaneManager::Instance->CarTemplates) {
        // The asserts stop the test before a missing object or component is dereferenced further
        // down.
        ASSERT_TRUE(t.VehicleObj);
        auto* ref = t.VehicleObj->GetComponent<VehicleRefData>();
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->Wheels.size(), 4u);
        EXPECT_TRUE(ref->ColliderObj && ref->VehicleRigidbody && ref->HazardLightsOn && ref->HazardLightsOff);
    }
    for (int m = 1; m <= 5; ++m) EXPECT_NE(level.find("missionMarker" + std::to_string(m)), nullptr);
    EXPECT_EQ(level.find("missionMarker3")->tag, "Mission_3");
    EXPECT_EQ(level.find("water")->tag, "Water");
    EXPECT_NE(level.find("startPoint"), nullptr);
    EXPECT_EQ(GameObject::FindGameObjectsWithTag("Coin").size(), 30u);
}

// Each mission site carries a beacon seen from afar: a glowing column over
// its marker, past the fog, up to a sign that shows the mission's number on
// its four sides (seven-segment digits); none of it collides or casts a shadow.
TEST_F(DrivingLevel, EveryMissionMarkerHasATallNumberedBeacon) {
    content::LoadedLevel level;
    std::vector<std::string> errors;
    ASSERT_TRUE(load(level, errors)) << errors.front();
    // Indexed by the mission's number, so entry 0 is a filler: digit 1 lights 2 segments, digit 4
    // lights 4, and 2, 3 and 5 light 5 each.
    const int segmentsOf[6] = {0, 2, 5, 5, 4, 5};  // lit segments of the digits 1 to 5
    for (int m = 1; m <= 5; ++m) {
        SCOPED_TRACE(m);
        GameObject* group = level.find("missionGroup" + std::to_string(m));
        GameObject* marker = level.find("missionMarker" + std::to_string(m));
        ASSERT_TRUE(group && marker);
        GameObject* beacon = nullptr;
        // Looks at the group's direct children alone, so a beacon nested deeper in the group would
        // not be found and the assert below would fail.
        for (Transform* t : group->transform().children())
            if (t->gameObject()->name == "Beacon " + std::to_string(m)) beacon = t->gameObject();
        ASSERT_TRUE(beacon) << "under the site's group, so it goes while the mission runs";
        const Vec3 at = beacon->transform().position(), mk = marker->transform().position();
        // The beacon must share the marker's x and z to within a millimetre; its height is left
        // free.
        EXPECT_NEAR(at.x, mk.x, 1e-3f);
        EXPECT_NEAR(at.z, mk.z, 1e-3f);
        EXPECT_TRUE(beacon->GetComponentsInChildren<Collider>(true).empty());
        float top = 0;
        int segments = 0;
        for (MeshRenderer* r : beacon->GetComponentsInChildren<MeshRenderer>(true)) {
            EXPECT_FALSE(r->castShadows) << r->gameObject()->name;
            ASSERT_TRUE(r->sharedMaterial());
            EXPECT_EQ(r->sharedMaterial()->shader().name, "Glow") << r->gameObject()->name;
            EXPECT_FALSE(r->sharedMaterial()->shader().fog);
            // The top edge is the centre's height plus half the world scale, which holds for a
            // mesh one unit high and centred on its object. A centre at y 20 with a scale of 10
            // gives 25.
            top = std::max(top, r->transform().position().y + r->transform().lossyScale().y / 2);
            segments += r->gameObject()->name == "Segment";
        }
        // Measured from the beacon's own origin, so a site on high ground gains nothing from its
        // altitude.
        EXPECT_GT(top - at.y, 30.0f);
        // One digit on each of four sides: mission 2 needs 4 * 5 = 20 segments, mission 1 needs 4
        // * 2 = 8.
        EXPECT_EQ(segments, 4 * segmentsOf[m]);
    }
}

TEST_F(DrivingLevel, TrafficCarsCanSmokeBurnExplodeAndBlink) {
    content::LoadedLevel level;
    std::vector<std::string> errors;
    ASSERT_TRUE(load(level, errors)) << errors.front();
    const TrafficLaneManager& mgr = *TrafficLaneManager::Instance;
    EXPECT_EQ(mgr.TrafficActionWhenHit, ActionWhenHit::SmartAIDynamicallyRejoin);
    // Asserted rather than expected, because the templates are dereferenced below.
    ASSERT_TRUE(mgr.SmokeParticlesTemplate && mgr.FireParticlesTemplate && mgr.ExplosionParticlesTemplate);
    // The handler drives the smoke's and the fire's own systems.
    EXPECT_TRUE(mgr.SmokeParticlesTemplate->GetComponent<ParticleSystem>());
    EXPECT_TRUE(mgr.FireParticlesTemplate->GetComponent<ParticleSystem>());
    EXPECT_GE(mgr.ExplosionParticlesTemplate->GetComponentsInChildren<ParticleSystem>(true).size(), 1u);
    // Smoke and fire last as long as the car is in that state, so their systems have to loop and
    // start by themselves.
    for (const GameObject* t : {mgr.SmokeParticlesTemplate.get(), mgr.FireParticlesTemplate.get()})
        for (const ParticleSystem* ps : t->GetComponentsInChildren<ParticleSystem>(true))
            EXPECT_TRUE(ps->looping && ps->playOnAwake && ps->material) << ps->gameObject()->name;
    // The reverse of smoke and fire: an explosion emits a burst and must not loop, or it would go
    // on exploding.
    for (const ParticleSystem* ps : mgr.ExplosionParticlesTemplate->GetComponentsInChildren<ParticleSystem>(true))
        EXPECT_TRUE(!ps->looping && ps->burstCount > 0 && ps->material) << ps->gameObject()->name;
    ASSERT_TRUE(mgr.BurntMaterial);
    ASSERT_TRUE(mgr.HitSource && mgr.BigHitSound && mgr.SmallHitSound);
    for (auto& t : mgr.CarTemplates) {
        const auto* ref = t.VehicleObj->GetComponent<VehicleRefData>();
        const AICarHandler* handler = ref->CarHandlerScript.get();
        ASSERT_NE(handler, nullptr);
        ASSERT_TRUE(handler->VehicleBodyRenderer) << t.VehicleObj->name;
        EXPECT_EQ(handler->VehicleBodyRenderer->gameObject()->name, "Body");
        ASSERT_TRUE(handler->BurningAudioSource) << t.VehicleObj->name;
        EXPECT_TRUE(handler->BurningAudioSource->loop && handler->BurningAudioSource->clip);
        // The fire's looping sound needs a source apart from the horn's, or the two would fight
        // over one clip and one play state.
        EXPECT_NE(handler->BurningAudioSource.get(), ref->HornAudio.get());
        // The lit lamps are there to be shown, waiting where the handler
        // hides them.
        EXPECT_TRUE(ref->HazardLightsOn->activeSelf());
        // Hiding is done by position, not by switching the object off: lit lamps wait at
        // HazardsDisabledPos and the unlit set must sit somewhere else, so that the car starts
        // with its unlit lamps showing.
        EXPECT_EQ(ref->HazardLightsOn->transform().localPosition(), handler->HazardsDisabledPos);
        EXPECT_NE(ref->HazardLightsOff->transform().localPosition(), handler->HazardsDisabledPos);
    }
}

// Every traffic look lights its own two tail lamps, from dark red to bright.
TEST_F(DrivingLevel, TrafficCarsLightTheirOwnTailLamps) {
    content::LoadedLevel level;
    std::vector<std::string> errors;
    ASSERT_TRUE(load(level, errors)) << errors.front();
    const TrafficLaneManager& mgr = *TrafficLaneManager::Instance;
    // Without this an empty list would skip the loop and the test would pass with nothing checked.
    ASSERT_FALSE(mgr.CarTemplates.empty());
    for (auto& t : mgr.CarTemplates) {
        SCOPED_TRACE(t.VehicleObj->name);
        const auto* lights = t.VehicleObj->GetComponent<BrakeLights>();
        ASSERT_TRUE(lights);
        EXPECT_FALSE(lights->car) << "no driver: the lamps follow the car's motion";
        ASSERT_TRUE(lights->lit && lights->dark);
        // Two different materials are needed, since swapping one for itself would show no change
        // when the car brakes.
        EXPECT_NE(lights->lit, lights->dark);
        // The two uses of lit differ: lights->lit is the material of a lamp that is on, while
        // shader().lit tells whether scene light shades it.
        EXPECT_FALSE(lights->lit->shader().lit) << "a lit lamp glows whatever the sun";
        ASSERT_EQ(lights->lamps.size(), 2u);
        for (const auto& lamp : lights->lamps) {
            ASSERT_TRUE(lamp);
            EXPECT_EQ(lamp->gameObject()->name, "Taillight");
            // The parent must be this very template, so a lamp reference that points into another
            // car's template fails here.
            EXPECT_EQ(lamp->transform().parent(), &t.VehicleObj->transform());
        }
    }
}

TEST_F(DrivingLevel, PlacesStandOnRoadOrGround) {
    content::LoadedLevel level;
    std::vector<std::string> errors;
    ASSERT_TRUE(load(level, errors)) << errors.front();
    engine.Tick(0.02f);  // colliders enter the world at the first step
    std::vector<GameObject*> places = GameObject::FindGameObjectsWithTag("Coin");
    // find() gives null for an unknown id. Nulls may enter the list here because the loop below
    // asserts each place before using it.
    places.push_back(level.find("startPoint"));
    for (int m = 1; m <= 5; ++m) {
        places.push_back(level.find("missionMarker" + std::to_string(m)));
        places.push_back(level.find("missionStart" + std::to_string(m)));
    }
    // One bit for each layer: bit 0 plus the bit of "Road". Were Road layer 8, the mask would be 1
    // + 256 = 257.
    const uint32_t solid = (1u << 0) | (1u << Layers::NameToLayer("Road"));
    for (GameObject* p : places) {
        ASSERT_NE(p, nullptr);
        RaycastHit hit;
        const Vec3 at = p->transform().position();
        // The ray starts 3 above the place and is 10 long, so it reaches 7 below it. Starting
        // above lets a place lying level with the surface, or slightly under it, still get a hit.
        ASSERT_TRUE(Physics::Raycast(at + Vec3(0, 3, 0), Vec3(0, -1, 0), hit, 10.0f, solid)) << p->name;
        // With the start 3 up, a distance below 5 means that the surface lies less than 2 below
        // the place.
        EXPECT_LT(hit.distance, 5.0f) << p->name << " floats";
        // Layer 0 is in the mask though a hit there fails: the message then says that the place is
        // off the road, instead of reporting no hit at all.
        EXPECT_EQ(hit.collider->gameObject()->layer, Layers::NameToLayer("Road")) << p->name << " is off the road";
    }
}

TEST_F(DrivingLevel, EveryLaneStartIsReachableOnTheNavigationMesh) {
    content::LoadedLevel level;
    std::vector<std::string> errors;
    ASSERT_TRUE(load(level, errors)) << errors.front();
    ASSERT_NE(NavMesh::active(), nullptr);
    const auto& roads = TrafficLaneManager::Instance->TrafficData[0].RoadData;
    // All paths start from the first lane of the first road, so the test shows that each lane
    // start can be reached from there. It says nothing about the way back.
    const Vec3 from = roads[0].Lanes[0].StartLane->transform().position();
    int lanes = 0;
    for (auto& r : roads)
        for (auto& l : r.Lanes) {
            const Vec3 to = l.StartLane->transform().position();
            NavMeshHit hit;
            // The lane start needs a point of the mesh within 2 units, so one beside the mesh is
            // reported apart from one that no path reaches.
            EXPECT_TRUE(NavMesh::SamplePosition(to, hit, 2.0f)) << l.StartLane->name;
            NavMeshPath path;
            NavMesh::CalculatePath(from, to, kNavAllAreas, path);
            // The status decides, not the return value: the path has to go all the way to the lane
            // start.
            EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete) << l.StartLane->name;
            ++lanes;
        }
    // Keeps the test from passing on a network that has lost most of its lanes.
    EXPECT_GT(lanes, 500);
}

TEST_F(DrivingLevel, ABrokenNetworkIsRefusedWithTheRoadAndLane) {
    json level;
    std::vector<std::string> errors;
    // Reading and building are separate calls, which lets the test edit the parsed JSON between
    // them.
    ASSERT_TRUE(content::ReadLevelFile(levelPath("driving.json"), level, errors));
    for (auto& o : level["objects"])
        if (o["name"] == "Traffic")
            for (auto& c : o["components"])
                if (c["type"] == "TrafficLaneManager") {
                    // Taken by reference, like the loop variables, so the edit lands in level
                    // itself and not in a copy. Had no object matched, the level would stay whole
                    // and the refusal expected below would not come.
                    auto& lane = c["fields"]["TrafficData"][0]["RoadData"][3]["Lanes"][0];
                    lane["JointLanes"][0]["LaneID"] = 40;
                }
    content::LoadedLevel loaded;
    EXPECT_FALSE(content::BuildLevel(level, "driving.json", loaded, errors));
    ASSERT_FALSE(errors.empty());
    // The message joins the JSON pointer of the field with the place inside the network, and both
    // must match the joint edited above: map 0, road 3, lane 0, joint 0.
    EXPECT_NE(errors[0].find("/fields/TrafficData: traffic network of 'Traffic': map 0 road 3 lane 0 joint 0"), std::string::npos)
        << errors[0];
    EXPECT_FALSE(TrafficLaneManager::Instance) << "nothing of the refused level stays";
}
