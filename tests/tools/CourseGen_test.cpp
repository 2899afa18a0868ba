// The drift course's generator: a loop that closes with walls that never
// meet, and committed files that are what it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/media/Texture.h"
#include "tools/coursegen/CourseLevel.h"
#include "tools/coursegen/CoursePlan.h"
#include "tools/coursegen/Icons.h"

using namespace coursegen;
namespace fs = std::filesystem;

namespace {
// Lays out the drift circuit in memory to check its geometry, then compares the committed levels
// and icons with what the generator makes. dataDir finds the source tree through an environment
// variable and gives an empty path when it is unset, so the file test checks that before it reads
// anything. The geometry test needs no files.
fs::path dataDir() {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
    return src ? fs::path(src) / "data" : fs::path();
}
nlohmann::json committed(const std::string& file) {
    std::ifstream in(dataDir() / "levels" / file);
    // A file that cannot be opened gives a null value, which fails the comparison instead of
    // throwing from the parser.
    return in ? nlohmann::json::parse(in) : nlohmann::json();
}
}  // namespace

TEST(CoursePlan, TheLoopClosesAndItsWallsNeverMeet) {
    const CoursePlan plan = DriftCircuit();
    // The end is read just short of the full length, to compare the tail of the last piece with
    // the start and not the start with itself.
    const CoursePose start = plan.At(0), end = plan.At(plan.length - 1e-3f);
    EXPECT_LT(glm::length(start.position - end.position), 0.01f);
    // Adding 720 lifts a negative difference above zero first, since fmod keeps the sign of its
    // argument: -360 becomes 360 and leaves 0.
    EXPECT_NEAR(std::fmod(end.heading - start.heading + 720, 360), 0, 0.01f) << "the last piece heads into the first";
    EXPECT_GT(plan.length, 500);
    EXPECT_LT(plan.length, 900) << "a lap of under a minute";
    for (const Piece& p : plan.pieces) {
        if (p.corner()) EXPECT_GT(p.radius, plan.barrierOffset() + 5) << p.name << ": the inside wall would fold";
        else EXPECT_GT(p.length, 10) << p.name;
    }
    // Stretches far apart along the loop stay far apart on the ground.
    const std::vector<Vec3> line = plan.Sample(4);
    const int n = static_cast<int>(line.size());
    // Four barrier offsets along the loop, divided by the sampling step of 4 to give a count of
    // samples. An offset of 10 gives 10 samples.
    const int apart = static_cast<int>(std::ceil(4 * plan.barrierOffset() / 4));
    float closest = 1e9f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Distance round the loop, whichever way is shorter: with 200 samples, 2 and 198 are 4
            // apart, not 196.
            const int gap = std::min(std::abs(i - j), n - std::abs(i - j));
            // Near neighbours are skipped, as they are close on the ground simply by following one
            // another.
            if (gap > apart) closest = std::min(closest, glm::length(line[i] - line[j]));
        }
    // Each stretch has a wall one offset out, so two offsets are used up and 4 must remain between
    // the walls.
    EXPECT_GT(closest, 2 * plan.barrierOffset() + 4);
    // Gates in driving order, the start line first and the car just past it.
    ASSERT_GE(plan.gates.size(), 2u);
    EXPECT_EQ(plan.gates[0], plan.startLine);
    for (size_t g = 1; g < plan.gates.size(); ++g) EXPECT_GT(plan.gates[g], plan.gates[g - 1] + 30);
    EXPECT_LT(plan.gates.back(), plan.length - 30);
    EXPECT_GT(plan.startPose, plan.startLine);
    EXPECT_LT(plan.startPose, plan.gates[1]);
    EXPECT_FALSE(plan.corners.empty());
    for (const PlanCorner& c : plan.corners) EXPECT_GT(c.speedKmh, 30);
}

TEST(CourseFiles, TheCommittedCourseIsWhatTheGeneratorWrites) {
    ASSERT_FALSE(dataDir().empty()) << "run through ctest";
    const CoursePlan plan = DriftCircuit();
    EXPECT_TRUE(committed(kVenueFile) == VenueLevel(plan)) << "run corvadine-coursegen and commit its output";
    EXPECT_TRUE(committed(kRunFile) == RunLevel(plan)) << "run corvadine-coursegen and commit its output";
    for (const Icon& icon : HudIcons()) {
        std::string why;
        auto t = cv::Texture::LoadPng((dataDir() / icon.file).string(), &why);
        ASSERT_TRUE(t) << why;
        EXPECT_EQ(t->width, icon.size);
        EXPECT_TRUE(t->pixels == icon.rgba) << icon.file << " is stale: run corvadine-coursegen";
    }
}
