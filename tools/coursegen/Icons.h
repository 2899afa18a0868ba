#pragma once
// The HUD's small pictures, drawn from shapes so the generator makes them
// like everything else of the level: the brake warning, the wrong-way sign,
// the star (and a small one for the menu) and the drift meter's ring.
#include <cstdint>
#include <string>
#include <vector>

namespace coursegen {

struct Icon {
    std::string file;  // under the data folder
    int size = 0;      // square, pixels
    std::vector<uint8_t> rgba;
};

std::vector<Icon> HudIcons();

}  // namespace coursegen
