// The automation script: parsing, comparisons, and the real executable
// running scripts headless.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ScriptRunner.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;
using nlohmann::json;

// Every bad line is placed third, after a comment and a valid wait, so finding "t.script:3" in the
// error proves that comment lines count towards line numbers and that one bad line makes LoadText
// refuse the whole text.
TEST(Script, RejectsBadLinesBeforeAnyFrameRuns) {
    const struct { const char* text; const char* message; } bad[] = {
        {"jump 3", "unknown command"},
        {"wait 3", "duration"},
        {"wait", "wait takes one duration"},
        {"key Banana", "unknown key"},
        {"expect scene = 1", "expect scene OP N"},
        {"expect weather == 1", "expect needs scene, pref, field"},
        {"print GameScore", "print field"},
    };
    for (auto& b : bad) {
        // The runner and the error string are new for each case, so a message left by an earlier
        // line can't satisfy the next check.
        app::ScriptRunner r;
        std::string err;
        EXPECT_FALSE(r.LoadText(std::string("# fine\nwait 1f\n") + b.text + "\n", "t.script", &err)) << b.text;
        EXPECT_NE(err.find("t.script:3"), std::string::npos) << err;
        EXPECT_NE(err.find(b.message), std::string::npos) << err;
    }
    // The accepted script has a second # and a quoted part after the first #. Once a comment has
    // begun, neither may be read as script.
    app::ScriptRunner ok;
    std::string err;
    EXPECT_TRUE(ok.LoadText("wait 2.5s # comment\nset DriftCanvusScript.totalDriftCoins 3 # \"a # in a comment\"\n", "ok", &err)) << err;
}

TEST(Script, ValuesCompareByKind) {
    // Numbers compare with a tolerance: 0.3f and 0.30001 differ by about 0.00001, and != is still
    // false. A found string holding digits compares as a number with an unquoted value, so "100" >
    // "30" is true although text order says otherwise. Quotes in the script force text order,
    // which makes "9" > "\"10\"" true. Null doesn't equal 0, and text that isn't a number fails a
    // numeric >.
    const struct { json found; const char* op; const char* expected; bool result; } cases[] = {
        {3, "==", "3", true},        {3, ">=", "2", true},          {3, "<", "3", false},
        {0.1f, "==", "0.1", true},   {0.3f, "!=", "0.30001", false}, {2.5, "<=", "2.5", true},
        {"Buttons", "==", "Buttons", true}, {"Buttons", "==", "\"Buttons\"", true}, {"a", "!=", "b", true},
        {true, "==", "true", true},  {true, "==", "1", true},        {nullptr, "==", "0", false},
        {"31", ">", "30", true},     {"100", ">", "30", true},       {"31", "==", "\"31\"", true},
        {"ten", ">", "3", false},    {"9", ">", "\"10\"", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(app::CompareValues(c.found, c.op, app::ParseValue(c.expected), nullptr), c.result)
            << c.found.dump() << " " << c.op << " " << c.expected;
}

// Runs the built program through the shell inside one working folder per test. The script, the
// saved data and the captured output all live there, so exit code and printed text are what the
// tests can check.
class Executable : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-cli");
    }
    void TearDown() override { fs::remove_all(dir); }
    // Later calls in one test overwrite run.script and out.txt but keep the same data folder, so
    // anything the program saves there carries over to the next run. The extra options go after
    // the standard ones.
    int run(const std::string& script, std::string extra = "") {
        const fs::path file = dir / "run.script";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program opens it.
        std::ofstream(file) << script;
        const std::string cmd = std::string(CORVADINE_EXE) + " --headless --data-dir " + (dir / "data").string() +
                                " --script " + file.string() + " " + extra + " > " + (dir / "out.txt").string() +
                                " 2>&1";
        const int status = std::system(cmd.c_str());
        // system() returns a wait status, not the exit code, so it has to be unpacked before
        // comparing. An abnormal end gives -1, which no test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The executable with exactly these arguments (no script unless given).
    int runArgs(const std::string& args) {
        const std::string cmd = std::string(CORVADINE_EXE) + " --headless " + args + " > " + (dir / "out.txt").string() + " 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Holds stdout and stderr of the latest run only, since each run truncates out.txt. Read it
    // before starting another run.
    std::string output() const {
        std::ifstream in(dir / "out.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

TEST_F(Executable, LoadsScenesAndChecksAPreference) {
    {
        // The inner block ends the store's lifetime before the program is started on the same
        // database file.
        std::string err;
        // This must be the folder that run() passes as --data-dir, or the program would not see
        // the two preferences written below.
        fs::create_directories(dir / "data");
        auto store = cv::PrefsStore::Open((dir / "data" / "prefs.db").string(), &err);
        ASSERT_TRUE(store) << err;
        store->SetInt("GameScore", 250);
        store->SetString("ControlMode", "Buttons");
    }
    // Without --scene the run starts in scene 0. Each load is followed by a wait before the scene
    // is checked.
    const int code = run(
        "expect scene == 0\n"
        "load 1\nwait 2f\nexpect scene == 1\n"
        "load 2\nwait 0.5s\nexpect scene == 2\n"
        "expect pref GameScore == 250\nexpect pref GameScore > 100\nexpect pref ControlMode == Buttons\n"
        "print pref GameScore\nkey Escape\nwait 1f\n");
    EXPECT_EQ(code, 0) << output();
    EXPECT_NE(output().find("GameScore = 250"), std::string::npos) << output();
}

TEST_F(Executable, FailedExpectExitsWithOneAndSaysWhy) {
    // Exit code 1 means the script was valid but an expectation was false; a script that can't be
    // carried out gives 2.
    EXPECT_EQ(run("load 1\nwait 1f\nexpect scene == 2\n"), 1);
    EXPECT_NE(output().find("run.script:3: expect scene == 2"), std::string::npos) << output();
    EXPECT_NE(output().find("expected == 2, found 1"), std::string::npos) << output();
}

TEST_F(Executable, UnknownCommandsAndClassesExitWithTwo) {
    EXPECT_EQ(run("fly 3\n"), 2);
    EXPECT_EQ(run("call NoSuchClass.Go\n"), 2);
    EXPECT_NE(output().find("unknown class NoSuchClass"), std::string::npos) << output();
    EXPECT_EQ(run("load 7\n"), 2);
}

TEST_F(Executable, FramesAndSecondsBoundTheRun) {
    // A wait of 1000s is far longer than either limit, so the limit must end the run. Stopping
    // there with the script unfinished still counts as success.
    EXPECT_EQ(run("wait 1000s\n", "--frames 30"), 0);
    EXPECT_EQ(run("wait 1000s\n", "--seconds 0.5"), 0);
}

TEST_F(Executable, ABrokenLevelFileEndsTheGameWithItsMessage) {
    fs::create_directories(dir / "levels-root" / "levels");
    // The layer name is the fault under test, and the message must locate it by its path in the
    // JSON, /objects/0/layer, where 0 is the first object.
    std::ofstream(dir / "levels-root" / "levels" / "startup.json")
        << R"({"format": "corvadine-level", "version": 1, "objects": [{"name": "X", "layer": "Nowhere"}]})";
    ::setenv("CORVADINE_DATA_ROOT", (dir / "levels-root").c_str(), 1);
    // The program inherits CORVADINE_DATA_ROOT from this process. The variable is set around this
    // one call and removed before the checks, so later tests don't load the broken level.
    const int code = run("wait 10f\n");
    ::unsetenv("CORVADINE_DATA_ROOT");
    EXPECT_EQ(code, 4);
    EXPECT_NE(output().find("startup.json: /objects/0/layer: unknown layer 'Nowhere'"), std::string::npos) << output();
}

TEST_F(Executable, BadOptionsAndScriptsExitWithAClearMessage) {
    // Begins with a space because it is appended directly to other options.
    const std::string data = " --data-dir " + (dir / "data").string();
    // A folder with a script's name, for the case that must be refused as a directory.
    fs::create_directories(dir / "folder.script");
    // Several values would pass if they were merely converted: 4294967297 is 2^32 + 1 and would
    // wrap to scene 1 in 32 bits, 1.9 would truncate to 1, and 18446744073709551616 is one more
    // than 64 unsigned bits can hold. 1e400 overflows a double. /dev/zero never ends, so the size
    // limit has to apply while reading.
    const struct { std::string args; int code; const char* message; } cases[] = {
        {"--seconds NaN", 2, "--seconds needs a number"},
        {"--seconds inf", 2, "--seconds needs a number"},
        {"--seconds 1e400", 2, "--seconds needs a number"},
        {"--seconds -1", 2, "--seconds needs a number"},
        {"--frames 1e30", 2, "--frames needs a whole number"},
        {"--frames 2.5", 2, "--frames needs a whole number"},
        {"--frame-time 0", 2, "--frame-time needs a number in (0, 1]"},
        {"--frame-time nan", 2, "--frame-time needs a number in (0, 1]"},
        {"--seed -3", 2, "--seed needs a whole number"},
        {"--seed 18446744073709551616", 2, "--seed needs a whole number"},
        {"--scene 1.9", 2, "--scene needs a scene number"},
        {"--scene 4294967297", 2, "--scene needs a scene number"},
        {"--scene 7 --frames 1" + data, 2, "no scene 7"},
        {"--screenshot inf x.png", 2, "--screenshot needs a time"},
        {"--window-size 800", 2, "--window-size needs WIDTHxHEIGHT in pixels, each from 160 to 16384"},
        {"--window-size 800x", 2, "--window-size needs WIDTHxHEIGHT"},
        {"--window-size 0x600", 2, "--window-size needs WIDTHxHEIGHT"},
        {"--window-size 800x99999", 2, "--window-size needs WIDTHxHEIGHT"},
        {"--window-size 800x600x2", 2, "--window-size needs WIDTHxHEIGHT"},
        {"--window-size 800x600 --frames 1" + data, 0, ""},
        {"--data-dir \"\"", 3, "--data-dir is empty"},
        {"--script " + (dir / "folder.script").string() + data, 2, "is a directory"},
        {"--script /dev/zero" + data, 2, "larger than 1048576 bytes (1 MiB)"},
        {"--script " + (dir / "missing.script").string() + data, 2, "cannot read script"},
        {"--script \"\"", 2, "--script needs a file"},
        {"--script-report r.json", 2, "--script-report needs --script"},
        {"--frames 1 --seconds 0.5" + data, 0, ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(runArgs(c.args), c.code) << c.args << "\n" << output();
        EXPECT_NE(output().find(c.message), std::string::npos) << c.args << "\n" << output();
    }
    const struct { const char* script; const char* message; } scripts[] = {
        {"wait infs\n", "run.script:1: bad duration 'infs'"},
        {"wait 1f\nload 4294967297\n", "run.script:2: load needs a scene number"},
        {"load 7\n", "run.script:1: no scene 7"},
        {"set DriftCanvusScript.totalDriftCoins 1e400\n", "run.script:1: number out of range"},
        {"set DriftCanvusScript.totalDriftCoins 2.5\n", "run.script:1: the field needs a whole number"},
        {"expect pref ControlMode == \"Buttons\n", "run.script:1: unterminated quote"},
    };
    for (auto& sc : scripts) {
        // The frame limit keeps the run short should a bad line be accepted; the exit code would
        // then differ from 2.
        EXPECT_EQ(run(sc.script, "--frames 5"), 2) << sc.script;
        EXPECT_NE(output().find(sc.message), std::string::npos) << output();
    }
}

TEST_F(Executable, TheReportHoldsEveryPrintAndExpectWithFrameAndTime) {
    const fs::path report = dir / "report.json";
    // With 60 frames to a second, the print happens at frame 10 and the last expect 30 frames
    // later, at frame 40. That expect is false, so the exit code is 1, yet the report must still
    // be written.
    EXPECT_EQ(run("wait 10f\nprint engine sceneName\nexpect scene == 1\nwait 0.5s\nexpect engine timeScale == 2\n",
                  "--scene 1 --script-report " + report.string()),
              1);
    std::ifstream in(report);
    // With exceptions turned off, a malformed report gives a discarded value that the next check
    // can report along with the program's output.
    const json r = json::parse(in, nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << output();
    EXPECT_EQ(r["result"], "failed");
    EXPECT_EQ(r["exitCode"], 1);
    // Waits leave no entry, so five script lines give three. This has to be an ASSERT because the
    // indexing below would run past the end of a shorter array.
    ASSERT_EQ(r["entries"].size(), 3u);
    EXPECT_EQ(r["entries"][0]["kind"], "print");
    EXPECT_EQ(r["entries"][0]["frame"], 10);
    EXPECT_EQ(r["entries"][0]["value"], "MainMenu");
    EXPECT_EQ(r["entries"][1]["passed"], true);
    const json& last = r["entries"][2];
    // The line number refers to the script, not to the position among the entries.
    EXPECT_EQ(last["line"], 5);
    EXPECT_EQ(last["passed"], false);
    EXPECT_EQ(last["expected"], 2);
    EXPECT_EQ(last["found"], 1);
    EXPECT_NEAR(last["time"].get<double>(), 40 / 60.0, 1e-3);

    // Bytes that are not UTF-8 in a line end up in the report replaced, not as a crash.
    EXPECT_EQ(run("print pref Caf\xe9\nexpect pref Caf\xe9 absent\n", "--scene 1 --script-report " + report.string()), 0)
        << output();
    std::ifstream in1(report);
    // The JSON library by default throws when it writes text that isn't valid UTF-8, so a report
    // that parses here shows the odd byte was handled on writing.
    const json odd = json::parse(in1, nullptr, false);
    ASSERT_FALSE(odd.is_discarded());
    EXPECT_EQ(odd["entries"].size(), 2u);

    // A script refused at parsing still produces a report, with the parse error as its message in
    // place of a failed expectation.
    EXPECT_EQ(run("wait forever\n", "--script-report " + report.string()), 2);
    std::ifstream in2(report);
    const json bad = json::parse(in2, nullptr, false);
    EXPECT_EQ(bad["result"], "bad script");
    EXPECT_NE(bad["message"].get<std::string>().find("run.script:1: bad duration"), std::string::npos) << bad.dump();
    // The script itself is valid, so exit code 2 can come only from the report path, whose parent
    // folders don't exist.
    EXPECT_EQ(run("wait 1f\n", "--script-report " + (dir / "no" / "such" / "dir" / "r.json").string()), 2);
    EXPECT_NE(output().find("cannot write the script report"), std::string::npos) << output();
}

// A headless run reports its own cost: every frame counted, the frame time and
// each subsystem's figures, costliest first. F3 brings the overlay up while
// the run goes on; an unwritable report ends the run before it starts.
TEST_F(Executable, TheProfileReportsTheRunsFramesBySubsystem) {
    const fs::path profile = dir / "profile.json";
    // The script would need over 5 seconds, about 330 frames, so the limit of 90 ends the run. F3
    // is pressed after about 30 frames, leaving the overlay up for the rest.
    EXPECT_EQ(run("wait 0.5s\nkey F3\nwait 5s\n", "--scene 2 --frames 90 --profile " + profile.string()), 0) << output();
    EXPECT_NE(output().find("profile: 90 frames, median "), std::string::npos) << output();
    std::ifstream in(profile);
    const json p = json::parse(in, nullptr, false);
    ASSERT_FALSE(p.is_discarded()) << output();
    EXPECT_EQ(p["frames"], 90);
    EXPECT_EQ(p["firstFrame"], 1);
    EXPECT_EQ(p["lastFrame"], 90);
    const json& f = p["frame"];
    // Timings differ between machines, so only their order is checked: median, then 99th
    // percentile, then worst.
    EXPECT_GT(f["medianMs"].get<double>(), 0);
    EXPECT_LE(f["medianMs"].get<double>(), f["p99Ms"].get<double>());
    EXPECT_LE(f["p99Ms"].get<double>(), f["worstMs"].get<double>());
    EXPECT_GE(f["worstFrame"].get<int>(), 1);
    ASSERT_EQ(p["subsystems"].size(), 7u);
    std::vector<std::string> names;
    // lastMean starts above any real mean so the first subsystem passes; after that each mean may
    // not exceed the one before it.
    double share = 0, lastMean = 1e30;
    for (const json& s : p["subsystems"]) {
        names.push_back(s["name"]);
        share += s["share"].get<double>();
        EXPECT_LE(s["meanMs"].get<double>(), lastMean);
        lastMean = s["meanMs"].get<double>();
    }
    // The order by cost can change from run to run, so the names are sorted before comparing.
    // Capitals sort first, which puts "UI" at the front.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"UI", "audio", "game components", "other", "physics", "render submission",
                                               "traffic"}));
    // The shares are fractions of the whole frame, with "other" among them, so together they must
    // come to 1 apart from rounding.
    EXPECT_NEAR(share, 1.0, 0.01);

    EXPECT_EQ(runArgs("--frames 5 --profile " + (dir / "no" / "such" / "dir" / "p.json").string()), 2);
    EXPECT_NE(output().find("cannot write the profile"), std::string::npos) << output();
    // Here --profile is the last argument and has no path after it, which is refused as a bad
    // option.
    EXPECT_EQ(runArgs("--frames 5 --profile"), 2);
}
