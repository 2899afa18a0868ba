// Writes the garage (menu.json) and the start-up scene (startup.json) from
// the vehicle table. The output is committed; run it again after changing
// a look, a price or the layout.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/garagegen/VehicleLooks.h"

int main(int argc, char** argv) {
    std::string dir = "data/levels";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out-dir" && i + 1 < argc) dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-garagegen [--out-dir DIR]\n");
            return 2;
        }
    }
    const struct { const char* file; nlohmann::json level; } out[] = {
        {"menu.json", garagegen::MenuLevel()},
        {"startup.json", garagegen::StartupLevel()},
    };
    for (auto& o : out) {
        const std::string path = (std::filesystem::path(dir) / o.file).string();
        std::ofstream f(path);
        if (!f) {
            std::fprintf(stderr, "corvadine-garagegen: cannot write %s\n", path.c_str());
            return 1;
        }
        f << o.level.dump(1) << "\n";
        std::printf("%s: %zu objects\n", path.c_str(), o.level["objects"].size());
    }
    return 0;
}
