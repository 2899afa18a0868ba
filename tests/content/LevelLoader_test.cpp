// Level files: a good one builds its objects with their references; a broken
// one is refused whole, with the file, the JSON path and the problem.
#include <gtest/gtest.h>

#include "TestDirs.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "content/LevelLoader.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Registry.h"

using namespace cv;
using nlohmann::json;

namespace {
// A small component whose fields cover the kinds that the loader must fill: a number, one
// reference and a list of references. Awake() does nothing but count, which shows whether and when
// creation work has run.
struct Beacon : Component {
    // Static, so the count carries over from test to test. A test that reads it must set it to 0
    // first.
    static int awakened;
    float range = 1;
    Ref<GameObject> target;
    std::vector<Ref<GameObject>> spares;
    void Awake() override { ++awakened; }
};
int Beacon::awakened = 0;
}  // namespace
// Makes the type known to the loader under the name "Beacon". Level files can set the fields
// listed here; another name, such as "colour", is refused.
REGISTER_COMPONENT(Beacon, FIELDS(range, target, spares));

namespace {
// Parsed anew on each call, so a test may break its copy without touching the others. The tower is
// /objects/0 and the gate /objects/1, and the expected messages rely on that order. The tower
// refers to "b" before the gate appears, and its spares use both ways of writing a reference, a
// plain id and {"ref": id}.
json goodLevel() {
    return json::parse(R"({
      "format": "corvadine-level", "version": 1,
      "layers": {"8": "Road"},
      "templates": [{"id": "tmpl", "name": "Cone", "components": [{"type": "Beacon", "fields": {"range": 2}}]}],
      "objects": [
        {"id": "a", "name": "Tower", "layer": "Road", "position": [1, 2, 3], "rotation": [0, 90, 0],
         "components": [{"type": "Beacon", "fields": {"range": 5.5, "target": "b", "spares": ["tmpl", {"ref": "b"}]}}],
         "children": [{"id": "kid", "name": "Light", "position": [0, 0, 1], "active": false}]},
        {"id": "b", "name": "Gate", "tag": "Finish_Point"}
      ]})");
}
}  // namespace

TEST(LevelLoader, BuildsObjectsTemplatesAndReferences) {
    Engine engine;
    Beacon::awakened = 0;
    content::LoadedLevel level;
    std::vector<std::string> errors;
    ASSERT_TRUE(content::BuildLevel(goodLevel(), "good.json", level, errors)) << errors.front();
    // Two beacons are in the file, one on the tower and one on the template "Cone". Just the
    // tower's may wake, so the count is 1 and not 2.
    EXPECT_EQ(Beacon::awakened, 1) << "templates are not awakened";
    GameObject* a = level.find("a");
    ASSERT_NE(a, nullptr);
    // The file gives the layer by name, and its own "layers" table maps "Road" to 8.
    EXPECT_EQ(a->layer, 8);
    EXPECT_EQ(Layers::LayerToName(8), "Road");
    auto* beacon = a->GetComponent<Beacon>();
    EXPECT_FLOAT_EQ(beacon->range, 5.5f);
    // The target stands further down the file than the tower, so this also checks that a reference
    // may point forward.
    EXPECT_EQ(beacon->target.get(), level.find("b"));
    ASSERT_EQ(beacon->spares.size(), 2u);
    // The first spare names the template itself, so the reference leads to the template and not to
    // an object built from it.
    EXPECT_TRUE(beacon->spares[0]->isTemplate());
    // The child sits one metre ahead of a tower turned to face +X.
    GameObject* kid = level.find("kid");
    // A quarter turn about Y takes the child's local (0, 0, 1) to (1, 0, 0). Added to the tower's
    // (1, 2, 3) that gives (2, 2, 3), hence x = 2.
    EXPECT_NEAR(kid->transform().position().x, 2, 1e-5);
    EXPECT_FALSE(kid->activeInHierarchy());
    EXPECT_EQ(level.find("b")->tag, "Finish_Point");
    // The tower and the gate. The light is a child and the cone a template, so neither counts as a
    // root.
    EXPECT_EQ(level.roots.size(), 2u);
}

TEST(LevelLoader, BrokenFilesAreRefusedWholeWithTheirPath) {
    // breakIt makes one change to a good level, so the change alone explains the refusal. The
    // message is a part to be found in the first error, which is why most cases leave out the file
    // name.
    struct Case { const char* what; std::function<void(json&)> breakIt; const char* message; };
    const Case cases[] = {
        {"wrong format", [](json& l) { l["format"] = "something-else"; }, "good.json: /format: expected \"corvadine-level\""},
        {"future version", [](json& l) { l["version"] = 7; }, "/version: version 7 is not supported"},
        {"unknown component", [](json& l) { l["objects"][1]["components"] = json::array({{{"type", "Warp"}}}); }, "/objects/1/components/0/type: unknown component type 'Warp'"},
        {"unknown field", [](json& l) { l["objects"][0]["components"][0]["fields"]["colour"] = 1; }, "/objects/0/components/0/fields/colour: no field 'colour' on Beacon"},
        {"wrong field type", [](json& l) { l["objects"][0]["components"][0]["fields"]["range"] = "far"; }, "/objects/0/components/0/fields/range: expected a number"},
        {"dangling reference", [](json& l) { l["objects"][0]["components"][0]["fields"]["target"] = "zz"; }, "/objects/0/components/0/fields/target: unknown object \"zz\""},
        {"reference in a list", [](json& l) { l["objects"][0]["components"][0]["fields"]["spares"][1] = "nope"; }, "/fields/spares[1]: unknown object"},
        {"duplicate id", [](json& l) { l["objects"][1]["id"] = "a"; }, "/objects/1/id: duplicate id 'a'"},
        {"missing name", [](json& l) { l["objects"][0]["children"][0].erase("name"); }, "/objects/0/children/0/name: missing or not a string"},
        {"unknown layer", [](json& l) { l["objects"][1]["layer"] = "Lava"; }, "/objects/1/layer: unknown layer 'Lava'"},
        {"bad position", [](json& l) { l["objects"][1]["position"] = {1, 2}; }, "/objects/1/position: expected 3 numbers"},
        {"unknown key", [](json& l) { l["objects"][1]["colour"] = 1; }, "/objects/1/colour: unknown key"},
        {"objects not a list", [](json& l) { l["objects"] = 3; }, "/objects: expected an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine for each case, so an object counted at the end can't come from an earlier
        // one.
        Engine engine;
        json level = goodLevel();
        c.breakIt(level);
        content::LoadedLevel loaded;
        std::vector<std::string> errors;
        // Reset for each case because the counter is shared. The good tower would wake its beacon
        // if the loader built objects before it had checked the whole file.
        Beacon::awakened = 0;
        EXPECT_FALSE(content::BuildLevel(level, "good.json", loaded, errors));
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        EXPECT_EQ(Beacon::awakened, 0) << "no game code runs for a refused file";
        size_t objects = 0;
        engine.forEachObject([&](GameObject*) { ++objects; }, true);
        EXPECT_EQ(objects, 0u) << "nothing of a refused file stays in the scene";
    }
}

TEST(LevelLoader, UnreadableAndMalformedFiles) {
    Engine engine;
    content::LoadedLevel loaded;
    std::vector<std::string> errors;
    EXPECT_FALSE(content::LoadLevelFile("/nonexistent/level.json", loaded, errors));
    // at() throws when the list is empty, so a missing error shows up as a failed test and not as
    // a read past the end.
    EXPECT_NE(errors.at(0).find("cannot be read"), std::string::npos);
    const auto path = testdirs::Fresh("corvadine-level") / "broken-level.json";
    // The stray brace is on the fourth line of the text, after the lines with the opening brace,
    // the format and the version. The message must name that line.
    std::ofstream(path) << "{\n  \"format\": \"corvadine-level\",\n  \"version\": 1,\n  \"objects\": [ }\n";
    // Cleared so that at(0) is the error of the next call and not the one from the missing file.
    errors.clear();
    EXPECT_FALSE(content::LoadLevelFile(path.string(), loaded, errors));
    EXPECT_NE(errors.at(0).find("not valid JSON at line 4"), std::string::npos) << errors[0];
    std::filesystem::remove(path);
}

TEST(LevelLoader, NamedAssetsAreSharedAcrossLevels) {
    // Registers an asset type for this test whose result is easy to compare: r comes from the
    // file, or is 0 when the file leaves it out.
    Assets::RegisterLoader("TestColour", typeid(Color), [](const json& d, FieldContext&) -> std::shared_ptr<void> {
        return std::make_shared<Color>(d.value("r", 0.0f), 0.0f, 0.0f, 1.0f);
    });
    const json first = json::parse(R"({"format": "corvadine-level", "version": 1,
        "assets": [{"id": "shared/paint", "type": "TestColour", "r": 0.25}]})");
    // The same id with another value. If the second level made its own asset, r would be 0.75 at
    // the end.
    json second = first;
    second["assets"][0]["r"] = 0.75;
    // Each level gets its own engine, destroyed at the end of the round, so the asset has to
    // outlive the engine it was first loaded under.
    for (const json* level : std::vector<const json*>{&first, &second}) {
        Engine engine;
        content::LoadedLevel loaded;
        std::vector<std::string> errors;
        ASSERT_TRUE(content::BuildLevel(*level, "shared.json", loaded, errors)) << errors.front();
    }
    // The menu's recolouring shows in the city: the same object, made once.
    auto paint = Assets::Get<Color>("shared/paint");
    ASSERT_TRUE(paint);
    // 0.25 is the first file's value: the later description under the same id was not used.
    EXPECT_FLOAT_EQ(paint->r, 0.25f);
}

TEST(LevelLoader, ASceneOfSeveralFilesSharesItsIds) {
    Engine engine;
    content::LoadedLevel level;
    std::vector<std::string> errors;
    // The same LoadedLevel goes into each BuildLevel call below. It gathers the ids, and that is
    // how a later file can refer to "b".
    ASSERT_TRUE(content::BuildLevel(goodLevel(), "city.json", level, errors));
    const json overlay = json::parse(R"({"format": "corvadine-level", "version": 1, "objects": [
        {"id": "hud", "name": "Hud", "components": [{"type": "Beacon", "fields": {"target": "b"}}]}]})");
    ASSERT_TRUE(content::BuildLevel(overlay, "hud.json", level, errors)) << errors.front();
    EXPECT_EQ(level.find("hud")->GetComponent<Beacon>()->target.get(), level.find("b"));
    // A broken later file takes only its own part away.
    json broken = overlay;
    // Given a new id, so that the unknown target is the reason for the refusal and not a duplicate
    // "hud".
    broken["objects"][0]["id"] = "hud2";
    broken["objects"][0]["components"][0]["fields"]["target"] = "nowhere";
    EXPECT_FALSE(content::BuildLevel(broken, "hud2.json", level, errors));
    EXPECT_EQ(level.find("hud2"), nullptr);
    EXPECT_NE(level.find("b"), nullptr);
    // The tower, the gate and the hud. The refused file must not leave a root in the list either.
    EXPECT_EQ(level.roots.size(), 3u);
    // Ids are one namespace across the files.
    errors.clear();
    // The overlay is fine by itself but its "hud" was taken when it was built the first time.
    // Errors were cleared above because those of the refused file were still in the list.
    EXPECT_FALSE(content::BuildLevel(overlay, "again.json", level, errors));
    EXPECT_NE(errors.at(0).find("duplicate id 'hud'"), std::string::npos);
}

// A later file puts components on an earlier file's objects by id; they wait
// for the build's end like everything built, and go again if the file is refused.
TEST(LevelLoader, ALaterFileAddsComponentsToEarlierObjects) {
    Engine engine;
    Beacon::awakened = 0;
    content::LoadedLevel level;
    std::vector<std::string> errors;
    ASSERT_TRUE(content::BuildLevel(goodLevel(), "city.json", level, errors));
    // Sets the starting point: the tower's beacon has woken, so the counts below can be read as
    // one more than this.
    ASSERT_EQ(Beacon::awakened, 1);
    // The added beacon goes on "b" from the earlier file and targets "panel" from this one, so ids
    // of both files have to resolve together.
    const json missions = json::parse(R"({"format": "corvadine-level", "version": 1,
        "objects": [{"id": "panel", "name": "Panel"}],
        "additions": [{"to": "b", "components": [{"type": "Beacon", "fields": {"range": 9, "target": "panel"}}]}]})");
    // An open build around BuildLevel delays creation work until EndBuild. Without it the first
    // call had already woken its beacon by the time it returned.
    engine.BeginBuild();
    ASSERT_TRUE(content::BuildLevel(missions, "missions.json", level, errors)) << errors.front();
    EXPECT_EQ(Beacon::awakened, 1) << "no creation work before the build ends";
    engine.EndBuild();
    EXPECT_EQ(Beacon::awakened, 2);
    // The gate had no components in the first file, so a Beacon found on it can just be the added
    // one.
    auto* added = level.find("b")->GetComponent<Beacon>();
    ASSERT_NE(added, nullptr);
    EXPECT_FLOAT_EQ(added->range, 9);
    EXPECT_EQ(added->target.get(), level.find("panel"));

    struct Case { const char* what; const char* additions; const char* message; };
    // Each text becomes the whole value of "additions", which lets the last case put an object
    // where a list belongs. The level from the first two files stays in use, so "a" and "tmpl" are
    // known ids and "nowhere" is not.
    const Case cases[] = {
        {"unknown id", R"([{"to": "nowhere", "components": []}])", "bad.json: /additions/0/to: no object 'nowhere' in the earlier files of this scene"},
        {"a template", R"([{"to": "tmpl", "components": []}])", "/additions/0/to: 'tmpl' is a template"},
        {"no target", R"([{"components": []}])", "/additions/0/to: missing or not a string"},
        {"unknown key", R"([{"to": "a", "components": [], "name": "x"}])", "/additions/0/name: unknown key"},
        {"unknown field", R"([{"to": "a", "components": [{"type": "Beacon", "fields": {"colour": 1}}]}])", "/additions/0/components/0/fields/colour: no field 'colour' on Beacon"},
        {"dangling reference", R"([{"to": "a", "components": [{"type": "Beacon", "fields": {"target": "zz"}}]}])", "/additions/0/components/0/fields/target: unknown object \"zz\""},
        {"not a list", R"({"to": "a"})", "/additions: expected an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is reused, so it is emptied to make errors[0] belong to this case.
        errors.clear();
        json bad = json::parse(R"({"format": "corvadine-level", "version": 1})");
        bad["additions"] = json::parse(c.additions);
        EXPECT_FALSE(content::BuildLevel(bad, "bad.json", level, errors));
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        // The tower has had one Beacon since the first file. Two of the cases try to give it
        // another with a bad field, so a count of 2 would mean that a refused component stayed.
        EXPECT_EQ(level.find("a")->GetComponents<Beacon>().size(), 1u) << "a refused file adds nothing";
    }
    // Still the tower's and the gate's beacons: none from a refused file has woken.
    EXPECT_EQ(Beacon::awakened, 2);
}
