// Every fuzz target replays its seeds and the inputs that once broke it, in
// every build: a fixed fault stays fixed without a fuzzer on the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "fuzz/FuzzTarget.h"

namespace fs = std::filesystem;

namespace {
// Feeds the saved files of each fuzz target back through its entry function. The installed fail
// handler turns a reported failure into this exception, which is caught per file, so one bad input
// is recorded and the replay goes on; other exception types are not caught here.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

fs::path fuzzDir() {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
    return fs::path(src ? src : ".") / "fuzz";
}
}  // namespace

TEST(FuzzRegressions, EverySavedInputPassesItsTarget) {
    fuzz::SetFailHandler([](const std::string& what) { throw Broken(what); });
    ASSERT_FALSE(fuzz::Targets().empty());
    for (const auto& t : fuzz::Targets()) {
        int inputs = 0;
        for (const char* kind : {"corpus", "regressions"}) {
            const fs::path dir = fuzzDir() / kind / t.name;
            // Either folder may be absent, for instance when a target has no regressions yet; the
            // count after both must still be above zero.
            if (!fs::is_directory(dir)) continue;
            for (auto& e : fs::directory_iterator(dir)) {
                if (!e.is_regular_file()) continue;
                std::ifstream in(e.path(), std::ios::binary);
                const std::string bytes(std::istreambuf_iterator<char>(in), {});
                ++inputs;
                try {
                    t.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                } catch (const Broken& b) {
                    ADD_FAILURE() << t.name << " " << e.path().filename() << ": " << b.what();
                }
            }
        }
        EXPECT_GT(inputs, 0) << t.name << " has no seed inputs";
    }
    // Takes the throwing handler out again, so it does not outlast this case.
    fuzz::SetFailHandler(nullptr);
}
