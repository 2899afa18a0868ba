#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    bool headless = false;
    std::optional<long long> frames;
    std::optional<double> seconds;
    std::string dataDir;  // empty: the default data directory
    std::optional<uint64_t> seed;
    std::string script;
    float frameTime = 1.0f / 60.0f;  // the manual clock's step in headless runs
    int startScene = 0;
    struct Shot { double time; std::string file; };
    std::vector<Shot> screenshots;
    bool autopilot = false;
    bool help = false;
};

// Parses the command line; false with *error on a bad argument.
bool ParseOptions(int argc, char** argv, Options& out, std::string* error);
std::string Usage();

}  // namespace app
