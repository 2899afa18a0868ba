// Writes the garage (menu.json) and the start-up scene (startup.json) from
// the vehicle table. The output is committed; run it again after changing
// a look, a price or the layout.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/garagegen/VehicleLooks.h"

int main(int argc, char** argv) {
    std::string dir = "data/levels", data = "data";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out-dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--data-dir" && i + 1 < argc) data = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-garagegen [--out-dir DIR] [--data-dir DIR]\n");
            return 2;
        }
    }
    // The cars' meshes, which the city's and the circuit's levels name too.
    for (const auto& m : garagegen::VehicleMeshFiles()) {
        const std::filesystem::path path = std::filesystem::path(data) / m.path;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream f(path);
        if (!(f << m.numbers.dump() << "\n")) {
            std::fprintf(stderr, "corvadine-garagegen: cannot write %s\n", path.string().c_str());
            return 1;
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
