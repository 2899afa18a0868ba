// The game's icon: the committed pictures are what the generator draws, at
// every size the desktop looks for, a rounded tile on a clear ground.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/media/Texture.h"
#include "tools/icongen/AppIcon.h"

namespace fs = std::filesystem;

TEST(AppIcon, TheCommittedIconsAreWhatTheGeneratorDraws) {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
    ASSERT_TRUE(src) << "run through ctest";
    for (const icongen::AppIcon& icon : icongen::AppIcons()) {
        SCOPED_TRACE(icon.file);
        std::string why;
        auto t = cv::Texture::LoadPng((fs::path(src) / "data" / icon.file).string(), &why);
        ASSERT_TRUE(t) << why;
        ASSERT_EQ(t->width, icon.size);
        ASSERT_EQ(t->height, icon.size);
        EXPECT_TRUE(t->pixels == icon.rgba) << "stale: run corvadine-icongen and commit its output";

        // Clear outside the tile's rounded corners, solid in its middle, and
        // a picture rather than a flat square at the smallest size too.
        auto alpha = [&](int x, int y) { return icon.rgba[(static_cast<size_t>(y) * icon.size + x) * 4 + 3]; };
        const int last = icon.size - 1, mid = icon.size / 2;
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
        const int in = icon.size / 8;
        for (auto [x, y] : {std::pair{mid, mid}, {mid, in}, {in, mid}, {last - in, mid}, {mid, last - in}}) EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
        std::set<uint32_t> colours;
        for (size_t i = 0; i < icon.rgba.size(); i += 4)
            colours.insert(uint32_t(icon.rgba[i]) << 16 | uint32_t(icon.rgba[i + 1]) << 8 | icon.rgba[i + 2]);
        EXPECT_GT(colours.size(), 50u);
    }
}
