// The automation language in process: what each line parses to or why it is
// refused, and what the new commands do to a small headless scene (input,
// pointer, nested fields, conditions, waits).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../TestDirs.h"
#include "app/ScriptParser.h"
#include "app/ScriptRunner.h"
#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/media/Input.h"
#include "platform/media/Media.h"
#include "platform/media/Widgets.h"
#include "platform/prefs/Prefs.h"

namespace script_test {

// A plain record inside the probe, there so that field paths have something to go into: a number
// and a list, reached as gauge.level or gauges[2].marks[0].
struct Gauge {
    float level = 0;
    std::vector<int> marks;
};
// Makes both field names known by name, which is how the parser can refuse gauge.nosuch before any
// object exists.
REGISTER_RECORD(Gauge, FIELDS(level, marks))

class ScriptProbe : public cv::Component {
public:
    int count = 0;
    // Goes up by one per frame, which makes it the clock that the wait tests measure against.
    int ticks = 0;
    float speed = 0;
    std::string label;
    Gauge gauge;
    std::vector<Gauge> gauges;
    // Both probes are given the same Gauge in the fixture, so a write through one must show in the
    // other.
    std::shared_ptr<Gauge> shared;
    // A path may cross this reference into another component, and fails at run time when it is
    // empty.
    cv::Ref<ScriptProbe> partner;
    // Declared as the base class while the fixture puts a Button in it, so whether a field such as
    // interactable exists is known only when the line runs.
    cv::Ref<cv::Selectable> widget;
    int calls = 0;
    // The int parameter is what lets the parser refuse "call ScriptProbe.Bump 2.5" and
    // 99999999999.
    void Bump(int by) { count += by; }
    void Touch() { ++calls; }
    void Update() override { ++ticks; }
};

// Counts what the game would read from the keys and the pad each frame.
class InputWatch : public cv::Component {
public:
    // spaceFrames counts each frame the key is down and spaceDowns only the frame it goes down, so
    // one hold of ten frames gives 10 and 1.
    int spaceFrames = 0, spaceDowns = 0, padAFrames = 0, upFrames = 0;
    void Update() override {
        if (cv::Input::GetKey(cv::Key::Space)) ++spaceFrames;
        if (cv::Input::GetKeyDown(cv::Key::Space)) ++spaceDowns;
        if (cv::Input::GetKey(cv::Key::UpArrow)) ++upFrames;
        if (cv::Input::GetGamepadButton(cv::GamepadButton::A)) ++padAFrames;
    }
};

}  // namespace script_test

using script_test::Gauge;
using script_test::InputWatch;
using script_test::ScriptProbe;
// The using lines above let the class register under its bare name, the one scripts write. calls
// is left out of the fields, so a script can call Touch but cannot name its counter.
REGISTER_COMPONENT(ScriptProbe, FIELDS(count, ticks, speed, label, gauge, gauges, shared, partner, widget),
                   OPERATIONS(Bump, Touch));
REGISTER_COMPONENT(InputWatch, FIELDS(spaceFrames, spaceDowns, padAFrames, upFrames));

namespace {

using nlohmann::json;

// No engine exists here: classes, fields and argument types are checked from the registrations
// alone. Several numbers sit just past a type's range: 4294967297 is 2^32 + 1 and would turn into
// 1 if cut to 32 bits, 1e39 fits a double but not a float, and 1e400 fits neither. Zero is a valid
// wait but not a valid hold or drag.
TEST(ScriptParse, EveryLineIsCheckedBeforeAnythingRuns) {
    // An empty message: the line parses.
    const struct { const char* line; const char* message; } cases[] = {
        // held input
        {"hold Up 2.5s", ""},
        {"hold Left 20f", ""},
        {"hold PadA 1s", ""},
        {"hold Up", "hold needs a key and a duration"},
        {"hold Banana 1s", "unknown key"},
        {"hold Up 0s", "above zero"},
        {"hold Up 2.5f", "whole number"},
        {"press Space", ""},
        {"release Right", ""},
        {"press", "press needs a key name"},
        {"key Banana", "unknown key"},
        // pointer and gamepad
        {"click 640 360", ""},
        {"click \"Level Panel/Start Button\"", ""},
        {"click \"Level Panel\"/\"Start Button\"", ""},
        {"click 1 2 3", "click needs X Y"},
        {"click nan 3", "not a coordinate"},
        {"click 1e400 3", "not a coordinate"},
        {"click \"Open", "unterminated quote"},
        {"drag 0 0 100 100 0.5s", ""},
        {"drag 0 0 100 100", "drag needs X1 Y1 X2 Y2 and a duration"},
        {"drag 0 0 1 1 0f", "above zero"},
        {"axis LeftX -0.5", ""},
        {"axis TriggerRight 1", ""},
        {"axis TriggerRight -0.2", "a trigger goes from 0 to 1"},
        {"axis LeftX 1.5", "a stick goes from -1 to 1"},
        {"axis LeftX nan", "axis needs a number"},
        {"axis Wobble 0", "unknown axis"},
        // durations and scenes
        {"wait 1e3s", ""},
        {"wait 0s", ""},
        {"wait infs", "bad duration"},
        {"wait nans", "bad duration"},
        {"wait 1e400s", "bad duration"},
        {"wait 2000000s", "bad duration"},
        {"wait 0x10s", "bad duration"},
        {"wait -1s", "bad duration"},
        {"wait 2.5f", "whole number"},
        {"wait 3", "duration"},
        {"load 2", ""},
        {"load 4294967297", "load needs a scene number"},
        {"load 1.9", "load needs a scene number"},
        {"load -1", "load needs a scene number"},
        // fields, nested fields and values
        {"set ScriptProbe.count 4", ""},
        {"set Probe/ScriptProbe.gauge.level 2.5", ""},
        {"set \"Other Probe\"/ScriptProbe.gauges[2].marks[0] 1", ""},
        {"set ScriptProbe.partner.count 1", ""},
        {"set ScriptProbe.widget.interactable false", ""},  // declared as an unregistered base: checked when it runs
        {"set ScriptProbe.shared.level 1", ""},
        {"set ScriptProbe.label \"a # b\"  # the first # is text", ""},
        {"set ScriptProbe.count 1.5", "whole number"},
        {"set ScriptProbe.count 4294967297", "whole number that fits an int"},
        {"set ScriptProbe.count 99999999999999999999999", "number out of range"},
        {"set ScriptProbe.speed nan", "NaN and infinite numbers are not allowed"},
        {"set ScriptProbe.speed -inf", "NaN and infinite numbers are not allowed"},
        {"set ScriptProbe.speed 1e39", "fits a float"},
        {"set ScriptProbe.speed 1e400", "number out of range"},
        {"set ScriptProbe.speed [1e400]", "broken value"},
        {"set ScriptProbe.label \"unterminated", "unterminated quote"},
        {"set ScriptProbe.label 5", "needs text"},
        {"set ScriptProbe.gauge.nosuch 1", "no field 'nosuch' in Gauge"},
        {"set ScriptProbe.count[1] 1", "count is not a list"},
        {"set ScriptProbe.gauges.level 1", "gauges has no fields"},
        {"set ScriptProbe.gauges[x] 1", "field path"},
        {"set NoClass.x 1", "unknown class NoClass"},
        {"set \"Probe/ScriptProbe.count 1", "unterminated quote"},
        {"set ScriptProbe.count", "set needs"},
        {"call ScriptProbe.Bump 2", ""},
        {"call Probe/ScriptProbe.Touch", ""},
        {"call ScriptProbe.Bump 2.5", "whole number"},
        {"call ScriptProbe.Bump 99999999999", "whole number"},
        {"call ScriptProbe.Nope", "no operation 'Nope' on ScriptProbe"},
        {"call ScriptProbe.Touch 1", "takes no argument"},
        {"call NoSuchClass.Go", "unknown class NoSuchClass"},
        // conditions
        {"expect active Panel == true", ""},
        {"expect active \"Panel/Child\" != false", ""},
        {"expect active Panel == maybe", "expect active OBJECT == true|false"},
        {"expect active Panel < true", "expect active OBJECT == true|false"},
        {"expect distance Probe \"Other Probe\" < 5", ""},
        {"expect distance Probe [1, 2, 3] <= 2.5", ""},
        {"expect distance Probe [1, 2] < 5", "a point is [x, y, z]"},
        {"expect distance Probe Other < -1", "metres"},
        {"expect distance Probe Other < nan", "metres"},
        {"expect engine timeScale == 0", ""},
        {"expect engine sceneName == Driving", ""},
        {"expect engine gravity == 1", "unknown engine value 'gravity'"},
        {"expect pref GameScore absent", ""},
        {"expect pref GameScore present", ""},
        {"expect pref GameScore maybe", "expect pref KEY OP VALUE"},
        {"expect field ScriptProbe.gauges[0].marks[1] >= 2", ""},
        {"expect field ScriptProbe.nosuch == 1", "no field 'nosuch' on ScriptProbe"},
        {"expect scene == Menu", ""},
        {"expect scene = 1", "expect scene OP N"},
        {"expect weather == 1", "expect needs scene, pref, field, active, distance or engine"},
        {"wait until field ScriptProbe.count >= 3 within 30s", ""},
        {"wait until scene == 2 within 10s", ""},
        {"wait until active Panel == true within 5f", ""},
        {"wait until pref GameScore present within 1s", ""},
        {"wait until field ScriptProbe.count >= 3", "wait until CONDITION within DURATION"},
        {"wait until field ScriptProbe.count >= 3 within forever", "bad duration"},
        {"wait until weather == 1 within 1s", "expect needs scene"},
        // output
        {"print prefs", ""},
        {"print position \"Main Camera\"", ""},
        {"print active Panel", ""},
        {"print engine qualityLevel", ""},
        {"print field ScriptProbe.gauges[0].level", ""},
        {"print GameScore", "print field"},
        {"screenshot \"shots/the menu.png\"", ""},
        {"jump 3", "unknown command"},
        {"wait 1f\x01", "control character"},
    };
    for (auto& c : cases) {
        const std::string text = std::string("# fine\nwait 1f\n") + c.line + "\n";
        const app::ScriptParse p = app::ParseScript(text);
        if (!*c.message) {
            EXPECT_TRUE(p.ok()) << c.line << ": " << (p.error ? p.error->reason : "");
            // The wait and the case's own line; the comment yields no command.
            EXPECT_EQ(p.commands.size(), 2u) << c.line;
            continue;
        }
        ASSERT_FALSE(p.ok()) << c.line;
        EXPECT_EQ(p.error->line, 3) << c.line;
        EXPECT_NE(p.error->reason.find(c.message), std::string::npos) << c.line << ": " << p.error->reason;
        // One bad line empties the whole result, the good wait before it included, so a broken
        // script cannot run halfway.
        EXPECT_TRUE(p.commands.empty());
    }
}

TEST(ScriptParse, SizeLimitsAndWhatTheParsedCommandsHold) {
    // Nothing but line ends, one byte over the limit: every line is valid by itself, so the size
    // alone can be the reason.
    EXPECT_NE(app::ParseScript(std::string(app::kMaxScriptBytes + 1, '\n')).error->reason.find("1 MiB"), std::string::npos);
    // The long line is a comment, which shows that the length limit applies before a line's
    // content matters.
    const auto longLine = app::ParseScript("wait 1f\n# " + std::string(5000, 'x') + "\n");
    ASSERT_FALSE(longLine.ok());
    EXPECT_EQ(longLine.error->line, 2);
    EXPECT_NE(longLine.error->reason.find("longer than 4096"), std::string::npos);
    // The length is given because a plain literal would end at the zero byte: seven characters,
    // the zero and the line end make 9.
    const std::string nul("wait 1f\0\n", 9);
    ASSERT_FALSE(app::ParseScript(nul).ok());
    EXPECT_EQ(app::ParseScript(nul).error->text, "wait 1f\\x00") << "the line is shown without its control bytes";

    EXPECT_TRUE(app::ParseScript("\xEF\xBB\xBFwait 1f\r\nwait 2f\r\n").ok()) << "a byte-order mark and CR LF line ends";

    // Four commands, read back below by index 0 to 3.
    const auto p = app::ParseScript(
        "hold Up 20f\n"
        "set \"Level Panel\"/\"Other Probe\"/ScriptProbe.gauges[2].marks[0] 7\n"
        "wait until field ScriptProbe.count >= 3 within 2.5s\n"
        "expect distance Probe [1, 2, 3] < 4\n");
    ASSERT_TRUE(p.ok()) << p.error->reason;
    EXPECT_TRUE(p.commands[0].duration.frames);
    EXPECT_EQ(p.commands[0].duration.frameCount, 20);
    // Quotes are gone and the slashes have split the object's path into names; the class is the
    // part after the last slash, up to the dot.
    EXPECT_EQ(p.commands[1].target.object.names, (std::vector<std::string>{"Level Panel", "Other Probe"}));
    EXPECT_EQ(p.commands[1].target.cls, "ScriptProbe");
    // The path is held in parsed form, so it is turned back into text for the comparison.
    EXPECT_EQ(cv::FieldPathText(p.commands[1].target.path), "gauges[2].marks[0]");
    EXPECT_EQ(p.commands[1].value, 7);
    EXPECT_DOUBLE_EQ(p.commands[2].duration.seconds, 2.5);
    EXPECT_EQ(p.commands[2].condition.op, ">=");
    EXPECT_EQ(p.commands[2].condition.expected, 3) << "the value stops at 'within'";
    // A bracketed list in place of a second object name is taken as a fixed point in space.
    EXPECT_TRUE(p.commands[3].condition.b.isPoint);
    EXPECT_EQ(p.commands[3].condition.b.point[2], 3.0f);
}

// Seeded edits of the example scripts, the kind a fuzzer makes: each one is
// parsed or refused with a line and a reason, never thrown or crashed on.
TEST(ScriptParse, MangledScriptsAreParsedOrRefusedNeverThrown) {
    // Whole files as bytes, so the edits also meet the scripts' comments and line ends.
    std::vector<std::string> seeds;
    for (const auto& e : std::filesystem::directory_iterator(CORVADINE_EXAMPLES)) {
        std::ifstream in(e.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(seeds.empty());
    // The length is explicit because the last of the 33 characters is a zero byte. The rest are
    // the language's own marks, digits, the letters of inf and nan, and two bytes that are not
    // valid UTF-8 here.
    const std::string alphabet("\"[]{}/.#\\ \t\n0123456789-+eEinfa\xff\xc3\x00", 33);
    // A fixed seed gives the same sequence of numbers on every run.
    std::mt19937 rng(20261223);
    int refused = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string s = seeds[static_cast<size_t>(i) % seeds.size()];
        // One to eight edits: rng() % 8 gives 0 to 7.
        for (int edits = 1 + static_cast<int>(rng() % 8); edits > 0; --edits) {
            // The position may equal the size, which is a valid place to insert but not to erase
            // or replace; those two cases test for it and then leave the text alone.
            const size_t at = rng() % (s.size() + 1);
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0: s.insert(at, 1, c); break;
                case 1: if (at < s.size()) s.erase(at, 1); break;
                default: if (at < s.size()) s[at] = c; break;
            }
        }
        // Declared outside the assertion so that the result is still there to inspect after it.
        app::ScriptParse p;
        ASSERT_NO_THROW(p = app::ParseScript(s)) << s;
        if (!p.ok()) {
            ++refused;
            EXPECT_GT(p.error->line, 0);
            EXPECT_FALSE(p.error->reason.empty());
            continue;
        }
        for (const auto& c : p.commands) {
            // An accepted value may carry the odd bytes the edits put in, so turning it into text
            // must not throw either.
            EXPECT_NO_THROW(app::ShowValue(c.value));
            EXPECT_NO_THROW(app::ShowValue(c.condition.expected));
        }
    }
    // At least a quarter of the 4000 must be refused, or the edits would not be reaching the
    // parser's checks.
    EXPECT_GT(refused, 1000) << "most edits break a line";
}

// A canvas with a button and a slider, two probes sharing a record, a
// hidden panel with a shown child, and a watcher of the keys.
class ScriptRun : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::unique_ptr<cv::Engine> engine;
    // This and the other raw pointers belong to the engine's objects and dangle once TearDown
    // resets it.
    ScriptProbe* probe = nullptr;
    ScriptProbe* other = nullptr;
    InputWatch* watch = nullptr;
    cv::Slider* slider = nullptr;
    cv::Button* button = nullptr;
    cv::GameObject* panel = nullptr;
    // Raised by the button's own click listener, so it counts presses that went the whole way
    // through the widget.
    int presses = 0;
    std::string out;
    // One runner and one scene serve all the runs of a test: LoadText starts a new script, but
    // counters, positions and fields carry over from the run before.
    app::ScriptRunner runner;

    void SetUp() override {
        dir = testdirs::Fresh("corvadine-script");
        std::string err;
        // Preferences are stored in the case's own folder, so nothing saved by another test can be
        // read here.
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine = std::make_unique<cv::Engine>();
        cv::InstallMedia(*engine, cv::MediaConfig{});
        probe = engine->CreateObject("Probe")->AddComponent<ScriptProbe>();
        cv::GameObject* o = engine->CreateObject("Other Probe");
        // Three units from the first probe, which stays at the origin; the distance conditions
        // rely on this 3.
        o->transform().SetPosition({3, 0, 0});
        other = o->AddComponent<ScriptProbe>();
        probe->partner = other;
        probe->shared = other->shared = std::make_shared<Gauge>();
        // Three elements with levels 1, 2 and 3, so a wrong index shows up as a wrong level, and
        // index 5 is past the end.
        probe->gauges = {Gauge{1, {1, 2}}, Gauge{2, {3}}, Gauge{3, {4}}};
        watch = engine->CreateObject("Watch")->AddComponent<InputWatch>();
        panel = engine->CreateObject("Panel");
        engine->CreateObject("Child", &panel->transform());
        // Only the panel is switched off. The child's own flag stays on, so it is hidden purely
        // through its parent.
        panel->SetActive(false);

        cv::GameObject* ui = engine->CreateObject("UI");
        ui->AddComponent<cv::Canvas>();
        // Centred in the 1280 x 720 window, so it covers x 540 to 740 and y 310 to 410, and the
        // point 640 360 is its middle.
        cv::GameObject* b = widget("Go Button", ui, {0, 0}, {200, 100});
        b->AddComponent<cv::Image>();
        button = b->AddComponent<cv::Button>();
        button->onClick.AddListener([this](const json&) { ++presses; });
        probe->widget = button;
        // Script coordinates count y upwards: 160 below the middle is 360 - 160 = 200, and the 400
        // of width runs from x 440 to 840.
        cv::GameObject* s = widget("Slider", ui, {0, -160}, {400, 40});
        slider = s->AddComponent<cv::Slider>();
    }
    void TearDown() override {
        // The engine goes first, while the preferences are still installed, and the store is
        // released before its folder is deleted. Input is shared by the process, so it is reset to
        // keep a pressed key or a plugged-in pad out of the next case.
        engine.reset();
        cv::Prefs::Install(nullptr);
        cv::Input::ResetAll();
        std::filesystem::remove_all(dir);
    }
    // Position and size are relative to the parent, with the default anchors.
    cv::GameObject* widget(const char* name, cv::GameObject* parent, cv::Vec2 pos, cv::Vec2 size) {
        cv::GameObject* go = engine->CreateObject(name, &parent->transform());
        auto* rt = go->AddComponent<cv::RectTransform>();
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        return go;
    }
    // Runs the script to its end (or 600 frames); the exit code, 0 when it ran through.
    int run(const std::string& text) {
        std::string err;
        EXPECT_TRUE(runner.LoadText(text, "t.script", &err)) << err;
        // Both captures must be ended before the next run can start them, so the loop below leaves
        // with break and not with return.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int code = 0;
        for (int i = 0; i < 600; ++i) {
            // The script steps before the frame ticks, so keys it sets are seen by the Update of
            // that same frame, and a finished script costs no further frame.
            const auto st = runner.Step();
            if (st == app::ScriptRunner::Status::Failed) { code = runner.exitCode(); break; }
            if (st == app::ScriptRunner::Status::Finished) break;
            engine->Tick(1.0f / 60.0f);
        }
        // All of stdout comes before all of stderr, whatever order they were written in, so tests
        // search this text for parts and don't rely on its order.
        out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        return code;
    }
};

TEST_F(ScriptRun, HeldKeysAndPadButtonsReachTheGameAsAPlayersWould) {
    EXPECT_EQ(run("hold Space 10f\nwait 5f\nhold Up 0.5s\nkey PadA\nwait 3f\n"), 0) << out;
    EXPECT_EQ(watch->spaceFrames, 10) << "held for exactly its frames";
    EXPECT_EQ(watch->spaceDowns, 1);
    EXPECT_EQ(watch->upFrames, 30) << "half a second at 60 frames a second";
    EXPECT_EQ(watch->padAFrames, 1) << "a tap lasts one frame";
    EXPECT_FALSE(cv::Input::GetKey(cv::Key::Space));
    EXPECT_TRUE(cv::Input::gamepadConnected()) << "the pad is plugged in by its first use";

    EXPECT_EQ(run("press Space\nwait 4f\nrelease Space\nwait 2f\n"), 0) << out;
    // The watcher kept its 10 from the first run, and the four frames between press and release
    // add up to 14.
    EXPECT_EQ(watch->spaceFrames, 14);
    EXPECT_EQ(run("axis LeftX -0.5\naxis TriggerRight 1\nwait 1f\n"), 0) << out;
    EXPECT_FLOAT_EQ(cv::Input::GetGamepadAxis(cv::GamepadAxis::LeftX), -0.5f);
    EXPECT_FLOAT_EQ(cv::Input::GetGamepadAxis(cv::GamepadAxis::TriggerRight), 1.0f);
}

TEST_F(ScriptRun, ClicksAndDragsPressTheWidgetsUnderThem) {
    EXPECT_EQ(run("wait 1f\nclick 640 360\nexpect field Probe/ScriptProbe.count == 0\n"), 0) << out;
    EXPECT_EQ(presses, 1) << "the button in the middle fired by the time the script goes on";
    // A widget named by its path needs no coordinates; 10 10 lies in the window's corner, clear of
    // both widgets.
    EXPECT_EQ(run("click \"UI/Go Button\"\nclick 10 10\n"), 0) << out;
    EXPECT_EQ(presses, 2) << "a click beside the button does nothing";
    // From the slider's left edge to its right edge along its middle line, spread over ten frames.
    EXPECT_EQ(run("drag 440 200 840 200 10f\n"), 0) << out;
    EXPECT_FLOAT_EQ(slider->normalizedValue(), 1.0f) << "the slider followed the finger to its end";
    EXPECT_EQ(run("click Panel/Child\n"), 1) << "a hidden widget cannot be clicked";
    EXPECT_NE(out.find("not shown"), std::string::npos) << out;
}

TEST_F(ScriptRun, FieldsAreReachedByObjectAndPathAlsoThroughSharedRecords) {
    // A target without an object goes to the first probe found, here the one created first. The
    // lines with an object name reach past it, and the partner line gets to the second probe
    // through the first.
    EXPECT_EQ(run("set Probe/ScriptProbe.gauge.level 2.5\n"
                  "set ScriptProbe.gauges[1].marks[0] 7\n"
                  "set \"Other Probe\"/ScriptProbe.count 4\n"
                  "set Probe/ScriptProbe.shared.level 9\n"
                  "set Probe/ScriptProbe.partner.label \"from the partner\"\n"
                  "call Probe/ScriptProbe.Bump 3\n"
                  "set Probe/ScriptProbe.widget.interactable false\n"
                  "expect field \"Other Probe\"/ScriptProbe.shared.level == 9\n"
                  "print field ScriptProbe.gauges[1]\n"),
              0)
        << out;
    EXPECT_FLOAT_EQ(probe->gauge.level, 2.5f);
    EXPECT_EQ(probe->gauges[1].marks[0], 7);
    EXPECT_EQ(other->count, 4);
    EXPECT_EQ(probe->count, 3) << "the object named the probe, not the first one found";
    EXPECT_FLOAT_EQ(other->shared->level, 9.0f) << "written in place, seen by both holders";
    EXPECT_EQ(other->label, "from the partner");
    EXPECT_FALSE(button->interactable) << "through a reference declared by the base class";
    // This element began as level 2 with marks [3]; only the mark was set, so the level prints
    // unchanged.
    EXPECT_NE(out.find("ScriptProbe.gauges[1] = {\"level\": 2, \"marks\": [7]}"), std::string::npos) << out;

    // List lengths are not known when parsing, so this line loads and fails when it runs. The code
    // is 2, for a target that cannot be reached, and not the 1 of an expectation that does not
    // hold.
    EXPECT_EQ(run("expect field ScriptProbe.gauges[5].level == 1\n"), 2);
    EXPECT_NE(out.find("gauges[5] is past the end (3 elements)"), std::string::npos) << out;
    other->gameObject()->SetActive(true);
    // With the reference emptied the path still parses, since the class behind it is known, and
    // the missing object shows up at run time.
    probe->partner = nullptr;
    EXPECT_EQ(run("set Probe/ScriptProbe.partner.count 1\n"), 2);
    EXPECT_NE(out.find("partner is empty"), std::string::npos) << out;
    EXPECT_EQ(run("set Nowhere/ScriptProbe.count 1\n"), 2);
    EXPECT_NE(out.find("no object 'Nowhere'"), std::string::npos) << out;
}

TEST_F(ScriptRun, ConditionsOnObjectsPlacesEngineAndPreferences) {
    cv::Prefs::SetInt("GameScore", 250);
    // From the origin to [0, 4, 0] is exactly 4, which makes an equality test on a distance
    // possible here.
    EXPECT_EQ(run("expect active Panel == false\n"
                  "expect active Probe == true\n"
                  "expect distance Probe \"Other Probe\" < 5\n"
                  "expect distance Probe [0, 4, 0] == 4\n"
                  "expect engine timeScale == 1\n"
                  "expect engine listenerPause == false\n"
                  "expect pref GameScore present\n"
                  "expect pref Missing absent\n"
                  "print position \"Other Probe\"\n"),
              0)
        << out;
    EXPECT_NE(out.find("position \"Other Probe\" = [3, 0, 0]"), std::string::npos) << out;

    // A child counts as inactive while its parent is off, and a missing object is a failure even
    // where false is expected, so a misspelt name cannot pass.
    const struct { const char* line; const char* message; } failing[] = {
        {"expect active Panel/Child == true", "expected == true, found false"},
        {"expect active Ghost == false", "found no object Ghost"},
        {"expect distance Probe \"Other Probe\" > 5", "expected > 5, found 3"},
        {"expect pref GameScore absent", "expected GameScore absent, found present"},
        {"expect engine timeScale == 0", "expected == 0, found 1"},
    };
    for (auto& f : failing) {
        // The wait in front puts the failing line second, so the message has to name t.script:2.
        EXPECT_EQ(run(std::string("wait 1f\n") + f.line + "\n"), 1) << f.line;
        EXPECT_NE(out.find(std::string("t.script:2: ") + f.line), std::string::npos) << out;
        EXPECT_NE(out.find(f.message), std::string::npos) << out;
    }
}

TEST_F(ScriptRun, WaitUntilStopsAsSoonAsTheConditionHoldsOrFailsWithWhatItFound) {
    // One tick per frame makes the wait end after frame 30. The expect then runs in the same step,
    // before another tick, and so still finds exactly 30.
    EXPECT_EQ(run("wait until field Probe/ScriptProbe.ticks >= 30 within 1s\nexpect field Probe/ScriptProbe.ticks == 30\n"), 0)
        << out;
    // Fatal on a wrong count because the next lines index the entries.
    ASSERT_EQ(runner.entries().size(), 2u);
    EXPECT_EQ(runner.entries()[0].kind, "wait until");
    EXPECT_EQ(runner.entries()[0].frame, 30);
    EXPECT_EQ(runner.entries()[0].found, 30);

    // Ticks go on from the 30 of the first run; half a second adds 30 more, hence the 60 in the
    // message.
    EXPECT_EQ(run("wait until field Probe/ScriptProbe.ticks >= 1000 within 0.5s\n"), 1);
    EXPECT_NE(out.find("waited 0.5s for field Probe/ScriptProbe.ticks >= 1000: expected >= 1000, found 60"), std::string::npos)
        << out;
    EXPECT_EQ(run("wait until active Panel == true within 10f\n"), 1);
    EXPECT_NE(out.find("expected == true, found false"), std::string::npos) << out;
    // What is not there yet is waited for, not an error.
    EXPECT_EQ(run("wait until field Later/ScriptProbe.count == 0 within 5f\n"), 1);
    EXPECT_NE(out.find("found no object 'Later'"), std::string::npos) << out;

    // The report is built from the runner's last script and the exit code handed in; its last
    // entry is the wait for Later, which expected a count of 0.
    const json report = runner.Report(1);
    EXPECT_EQ(report["result"], "failed");
    EXPECT_EQ(report["entries"].back()["passed"], false);
    EXPECT_EQ(report["entries"].back()["expected"], 0);
}

}  // namespace
