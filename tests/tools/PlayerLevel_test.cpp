// The player's part of the driving scene is generated: the committed file
// is what the generator writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/playergen/PlayerLevel.h"

TEST(PlayerLevel, TheCommittedFileIsWhatTheGeneratorWrites) {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "run through ctest";
    std::ifstream in(std::filesystem::path(src) / "data" / "levels" / "driving_player.json");
    ASSERT_TRUE(in);
    const nlohmann::json committed = nlohmann::json::parse(in);
    EXPECT_TRUE(committed == playergen::PlayerLevel()) << "run corvadine-playergen and commit its output";
}
