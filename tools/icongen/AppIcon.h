#pragma once
// The game's own icon, drawn from shapes at each size the desktop asks for:
// a car drifting round a bend of asphalt on a rounded square.
#include <cstdint>
#include <string>
#include <vector>

namespace icongen {

struct AppIcon {
    int size = 0;               // square, pixels
    std::vector<uint8_t> rgba;  // rows from the top
    std::string file;           // under the data folder: icons/corvadine_<size>.png
};

// The sizes the icon themes look for first; the window takes the 64 one.
inline constexpr int kIconSizes[] = {32, 48, 64, 128, 256};

AppIcon DrawAppIcon(int size);
std::vector<AppIcon> AppIcons();  // one per kIconSizes

}  // namespace icongen
