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
    std::string scriptReport;  // JSON file of every print and expect
    std::string profile;       // JSON file of the run's frame times by subsystem
    float frameTime = 1.0f / 60.0f;  // the manual clock's step in headless runs
    int startScene = 0;
    std::optional<int> quality;  // graphics level 0..5 to start with
    struct Shot { double time; std::string file; };
    std::vector<Shot> screenshots;
    bool autopilot = false;
    std::string promoServer;  // empty: the promotion feeds of the level data
    std::string recordSound;  // empty: nothing recorded; else a WAV file of the run's sound
    int windowWidth = 0, windowHeight = 0;  // 0: the default window (1280 x 720)
    bool help = false;
};

// Limits of the numeric options: past them a run would never end or a
// number would not fit its type.
constexpr long long kMaxFrames = 1000000000000LL;
constexpr double kMaxSeconds = 1e7;
constexpr int kMinWindowSide = 160, kMaxWindowSide = 16384;

// Parses the command line; false with *error on a bad argument and
// *exitCode set to the code to exit with (2, or 3 for an unusable data
// directory).
bool ParseOptions(int argc, char** argv, Options& out, std::string* error, int* exitCode = nullptr);
std::string Usage();

}  // namespace app
