// Writes the player's part of the driving scene (driving_player.json) from
// the garage's vehicle table. The output is committed; run it again after a
// change to a look or to the in-game canvas.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/playergen/PlayerLevel.h"

int main(int argc, char** argv) {
    std::string out = "data/levels/driving_player.json";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-playergen [--out FILE]\n");
            return 2;
        }
    }
    const nlohmann::json level = playergen::PlayerLevel();
    std::ofstream f(out);
    if (!f) {
        std::fprintf(stderr, "corvadine-playergen: cannot write %s\n", out.c_str());
        return 1;
    }
    f << level.dump(1) << "\n";
    std::printf("%s: %zu objects\n", out.c_str(), level["objects"].size());
    return 0;
}
