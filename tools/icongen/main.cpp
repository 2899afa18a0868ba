// Writes the game's icon at every size (icons/corvadine_<size>.png under
// the data folder). The output is committed; run it again after changing
// the drawing.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/media/Texture.h"
#include "tools/icongen/AppIcon.h"

int main(int argc, char** argv) {
    std::string data = "data";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data-dir" && i + 1 < argc) data = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-icongen [--data-dir DIR]\n");
            return 2;
        }
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(data) / "icons", ec);
    for (const icongen::AppIcon& icon : icongen::AppIcons()) {
        const std::string path = (fs::path(data) / icon.file).string();
        std::string why;
        if (!cv::WritePng(path, icon.size, icon.size, icon.rgba.data(), &why)) {
            std::fprintf(stderr, "corvadine-icongen: %s\n", why.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
