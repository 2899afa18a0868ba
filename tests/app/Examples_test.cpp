// Every example script of the README, run by the real executable headless on
// a fresh data folder with the options its header names: each must run to
// its end with every expectation met.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestDirs.h"

namespace fs = std::filesystem;

namespace {

// Collects the script names without folder or extension, as the test parameters. Directory order
// is unspecified, so sorting keeps the order of the tests stable.
std::vector<std::string> examples() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(CORVADINE_EXAMPLES))
        if (e.path().extension() == ".script") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The "# options: ..." line of a script's header.
std::string optionsOf(const fs::path& script) {
    // The first matching line wins. Cutting the ten characters of "# options:" leaves the blank
    // that follows, which the command line below relies on to separate the options from
    // --headless.
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# options:", 0) == 0) return line.substr(10);
    return "";
}

class Example : public ::testing::TestWithParam<std::string> {};

TEST_P(Example, RunsToItsEndWithEveryExpectationMet) {
    const fs::path dir = testdirs::Fresh("corvadine-example-" + GetParam());
    const fs::path script = fs::path(CORVADINE_EXAMPLES) / (GetParam() + ".script");
    const std::string options = optionsOf(script);
    // Checked before the program is started, so a script without a scene fails with this reason.
    ASSERT_NE(options.find("--scene"), std::string::npos) << "examples name the scene they start in";
    const fs::path report = dir / "report.json", out = dir / "out.txt";
    const std::string cmd = std::string(CORVADINE_EXE) + " --headless" + options + " --data-dir " + (dir / "data").string() +
                            " --script " + script.string() + " --script-report " + report.string() + " > " + out.string() +
                            " 2>&1";
    // std::system gives a wait status, not an exit code; WEXITSTATUS has a meaning only once
    // WIFEXITED holds.
    const int status = std::system(cmd.c_str());
    std::ifstream o(out);
    const std::string output((std::istreambuf_iterator<char>(o)), {});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    std::ifstream r(report);
    // With exceptions turned off, a missing or broken report comes back as a discarded value,
    // which must be ruled out before it is indexed.
    const auto j = nlohmann::json::parse(r, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << output;
    EXPECT_EQ(j["result"], "passed") << j.dump(2);
    int checks = 0;
    for (const auto& e : j["entries"])
        if (e["kind"] != "print") {
            // Prints check nothing, so they don't count towards the five.
            ++checks;
            EXPECT_EQ(e["passed"], true) << e.dump();
        }
    EXPECT_GE(checks, 5) << "an example shows what it checks";
    fs::remove_all(dir);
}

// The script's name becomes the test's name, and GoogleTest takes only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Scripts, Example, ::testing::ValuesIn(examples()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
