/*
 * Keeps a table of sample games and makes from it the JSON feeds, the advert document and the raw
 * pixels of their pictures. Entries are looked up by package name, and addresses on the server
 * start with "{{origin}}", which PromoServer fills in when it serves a .json file. Pictures are
 * painted from back to front on an in-memory Canvas and returned as four bytes a pixel; encoding
 * and saving are left to the caller. Nothing random goes in, so a game gives the same picture
 * every time.
 */
#include "tools/promo-server/SampleFeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace promoserver {

using json = nlohmann::json;

// Built on the first call and kept until the program ends, so references and pointers to its
// entries stay valid. Titles need at least one character, because the drawing code divides by
// their length, and only capitals A to Z have a shape; other characters leave a gap. The first
// entry doubles as the fallback of game().
const std::vector<SampleGame>& SampleGames() {
    static const std::vector<SampleGame> games = {
        {"com.drunwick.harbourdrift", "HARBOUR DRIFT", "harbourdrift.png", 3, {{22, 64, 120}, {240, 150, 80}}, {230, 60, 40}},
        {"com.drunwick.desertrally", "DESERT RALLY", "desertrally.png", 1, {{250, 190, 90}, {200, 110, 50}}, {40, 90, 200}},
        {"com.kelvora.towtruckhero", "TOW TRUCK HERO", "towtruckhero.png", 2, {{40, 40, 70}, {120, 90, 150}}, {250, 200, 30}},
        {"com.kelvora.busdepot", "BUS DEPOT", "busdepot.jpg", 1, {{120, 190, 240}, {210, 235, 250}}, {240, 120, 20}},
        {"com.drunwick.parkingpro", "PARKING PRO", "parkingpro.png", 4, {{30, 30, 30}, {90, 90, 100}}, {60, 200, 120}},
        {"com.drunwick.skylinerush", "SKYLINE RUSH", "skylinerush.png", 2, {{60, 20, 90}, {230, 80, 140}}, {240, 240, 250}},
        {"com.kelvora.monstertrail", "MONSTER TRAIL", "monstertrail.jpg", 1, {{70, 120, 60}, {170, 200, 110}}, {150, 40, 160}},
        // This game itself: the main feed names it, the main set never shows it.
        {"com.Drunwick.Corvadine", "CORVADINE", "corvadine.png", 1, {{12, 14, 24}, {60, 70, 110}}, {255, 135, 20}},
    };
    return games;
}

bool IsJpegBanner(const SampleGame& game) {
    const std::string name = game.banner;
    // The length test keeps size() - 4 from wrapping below zero and refuses a bare ".jpg". Only
    // this lower-case ending counts.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

std::string StoreAddress(const std::string& package) {
    return "https://play.google.com/store/apps/details?id=" + package;
}

namespace {

// An unknown package gives the first entry instead of an error, so a misspelt name shows up as a
// second HARBOUR DRIFT. The comparison is case-sensitive.
const SampleGame& game(const char* package) {
    for (const SampleGame& g : SampleGames())
        if (std::strcmp(g.package, package) == 0) return g;
    return SampleGames().front();
}

// The timestamp becomes the query, as in "harbourdrift.png?3". A new number changes the address
// while the server still finds the same file, because it looks files up by path alone.
json slot(const std::string& slotid, const char* package) {
    const SampleGame& g = game(package);
    return {{"slotid", slotid},
            {"adurl", StoreAddress(g.package)},
            {"imgurl", std::string("{{origin}}/banners/") + g.banner + "?" + std::to_string(g.timestamp)}};
}

}  // namespace

json MainFeed() {
    // Screens from the highest down: the game reads the list back to front.
    return {{"slots", json::array({
                          slot("3b", "com.drunwick.skylinerush"),
                          slot("3a", "com.Drunwick.Corvadine"),
                          slot("2c", "com.drunwick.parkingpro"),
                          slot("2b", "com.kelvora.busdepot"),
                          slot("2a", "com.kelvora.towtruckhero"),
                          slot("1b", "com.drunwick.desertrally"),
                          slot("1a", "com.drunwick.harbourdrift"),
                      })}};
}

json BackscreenFeed() {
    // A game may stand twice; the back screen shows it once.
    return {{"slots", json::array({
                          slot("1a", "com.kelvora.monstertrail"),
                          slot("1b", "com.drunwick.harbourdrift"),
                          slot("1c", "com.kelvora.busdepot"),
                          slot("2a", "com.drunwick.skylinerush"),
                          slot("2b", "com.drunwick.harbourdrift"),
                          slot("2c", "com.drunwick.parkingpro"),
                      })}};
}

// --------------------------------------------------------------- banners

namespace {

// 5 x 7 capitals, one row per byte, the leftmost column in bit 4.
const uint8_t* glyph(char c) {
    static const uint8_t kFont[26][7] = {
        {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
        {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
        {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
        {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
        {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
        {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
        {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
        {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
        {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31},
    };
    // The table is static, so the pointer stays valid. Null means there is nothing to draw, and
    // text() relies on that for spaces.
    return (c >= 'A' && c <= 'Z') ? kFont[c - 'A'] : nullptr;
}

// px must hold w * h * 4 bytes, row by row from the top without padding; put works out its offsets
// from that and does not check the size.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    void put(int x, int y, const uint8_t* rgb, float a = 1) {
        // Clipping happens here for all shapes, so callers may draw past the edges, as the last
        // building of a skyline does.
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        // Moves each channel the fraction a of the way to the new colour: from 100 towards 200 at
        // 0.5 gives 150. Keep a within 0 to 1, or the result may not fit a byte.
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::lround(p[i] + (rgb[i] - p[i]) * a));
        p[3] = 255;
    }
    // The right and bottom ends are exclusive, so rectangles that share an edge value meet without
    // overlap, and a reversed or empty range draws nothing.
    void rect(int x0, int y0, int x1, int y1, const uint8_t* rgb, float a = 1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, rgb, a);
    }
    // Here both ends are included: radius 17 spans 35 pixels. Comparing squares avoids a root.
    void disc(int cx, int cy, int r, const uint8_t* rgb) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(x, y, rgb);
    }
    // Letters are 5 cells wide and advance by 6, which leaves one empty column. At scale 4 that is
    // 24 pixels a letter and 28 in height. The mask starts at 16, the leftmost column, and moves
    // right.
    void text(const char* s, int x, int y, int scale, const uint8_t* rgb) {
        for (; *s; ++s, x += 6 * scale) {
            const uint8_t* g = glyph(*s);
            // The loop header still advances x, so a skipped character keeps its place in the
            // line.
            if (!g) continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g[row] & (16 >> col)) rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, rgb);
        }
    }
};

}  // namespace

std::vector<uint8_t> BannerPixels(const SampleGame& g) {
    Canvas c{kBannerWidth, kBannerHeight, std::vector<uint8_t>(static_cast<size_t>(kBannerWidth) * kBannerHeight * 4, 255)};
    const int horizon = c.h * 62 / 100;
    for (int y = 0; y < horizon; ++y) {
        // Dividing by horizon - 1 makes the last sky row exactly the second colour. Halfway down,
        // a channel going from 22 to 240 is 131.
        const float t = static_cast<float>(y) / static_cast<float>(horizon - 1);
        uint8_t rgb[3];
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(std::lround(g.sky[0][i] + (g.sky[1][i] - g.sky[0][i]) * t));
        c.rect(0, y, c.w, y + 1, rgb);
    }
    // A skyline against the sky, darker than its bottom colour.
    const uint8_t city[3] = {static_cast<uint8_t>(g.sky[1][0] / 2), static_cast<uint8_t>(g.sky[1][1] / 2), static_cast<uint8_t>(g.sky[1][2] / 2)};
    // The remainders give uneven but repeatable buildings: widths 24, 31, 38 and heights 30, 83,
    // 76 for the first three. Each is drawn 4 pixels narrower than its step to leave a gap, and a
    // step of at least 24 guarantees that the loop ends.
    for (int x = 0, i = 0; x < c.w; ++i) {
        const int bw = 24 + (i * 37) % 30;
        const int bh = 30 + (i * 53) % 60;
        c.rect(x, horizon - bh, x + bw - 4, horizon, city);
        x += bw;
    }
    const uint8_t road[3] = {46, 48, 54}, line[3] = {235, 235, 220}, dark[3] = {15, 15, 18}, glass[3] = {170, 210, 235};
    c.rect(0, horizon, c.w, c.h, road);
    for (int x = 10; x < c.w; x += 64) c.rect(x, c.h - 40, x + 34, c.h - 34, line);
    // The car: body, cabin, windows and wheels.
    const int cx = c.w / 2 + 70, base = c.h - 50;
    // Order matters from here: glass covers the cabin, tyres cover the body, and the light hubs go
    // on last.
    c.rect(cx - 90, base - 38, cx + 90, base - 8, g.car);
    c.rect(cx - 50, base - 66, cx + 40, base - 36, g.car);
    c.rect(cx - 42, base - 60, cx - 6, base - 40, glass);
    c.rect(cx + 0, base - 60, cx + 32, base - 40, glass);
    c.disc(cx - 52, base - 6, 17, dark);
    c.disc(cx + 52, base - 6, 17, dark);
    c.disc(cx - 52, base - 6, 7, line);
    c.disc(cx + 52, base - 6, 7, line);
    // The title with a shadow, as large as fits.
    const int chars = static_cast<int>(std::strlen(g.title));
    // A letter takes 6 * scale pixels. On a canvas 512 wide, 13 letters give 472 / 78 = 6. The
    // lower limit of 2 wins over the margin, so a very long title may run off the edges.
    const int scale = std::clamp((c.w - 40) / (6 * chars), 2, 6);
    // The gap after the last letter is left out of the width: 13 letters at scale 6 are 77 * 6 =
    // 462 wide, so they start at 25 on a canvas of 512.
    const int tx = (c.w - (6 * chars - 1) * scale) / 2;
    c.text(g.title, tx + 3, 24 + 3, scale, dark);
    const uint8_t white[3] = {255, 255, 255};
    c.text(g.title, tx, 24, scale, white);
    return c.px;
}

// ------------------------------------------------------------ house adverts

std::vector<const SampleGame*> AdvertisedGames() {
    // The pointers lead into the static table and are never null, so callers neither free nor
    // check them.
    std::vector<const SampleGame*> out;
    for (const char* p : {"com.drunwick.harbourdrift", "com.drunwick.desertrally", "com.drunwick.skylinerush"}) out.push_back(&game(p));
    return out;
}

namespace {
std::string stem(const SampleGame& g) {
    const std::string b = g.banner;
    // Cuts at the last dot, so "busdepot.jpg" gives "busdepot"; a name without a dot stays whole.
    return b.substr(0, b.rfind('.'));
}
}  // namespace

// The ending is .png whatever the type of the game's own banner. AdDocument names its pictures
// through these two functions, so saved files should take their names from them too.
std::string InterstitialFile(const SampleGame& g) { return stem(g) + "_interstitial.png"; }
std::string AdBannerFile(const SampleGame& g) { return stem(g) + "_banner.png"; }

json AdDocument() {
    json interstitials = json::array(), banners = json::array();
    for (const SampleGame* g : AdvertisedGames()) {
        // Both ways of naming a picture: on the same server, and beside the document.
        interstitials.push_back({{"image", "{{origin}}/ads/" + InterstitialFile(*g)}, {"adurl", StoreAddress(g->package)}});
        banners.push_back({{"image", AdBannerFile(*g)}, {"adurl", StoreAddress(g->package)}});
    }
    return {{"interstitials", interstitials}, {"banners", banners}};
}

namespace {
void skyAndRoad(Canvas& c, const SampleGame& g, int horizon) {
    for (int y = 0; y < horizon; ++y) {
        // The lower bound of 1 avoids dividing by zero when the sky is a single row.
        const float t = static_cast<float>(y) / static_cast<float>(std::max(1, horizon - 1));
        uint8_t rgb[3];
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(std::lround(g.sky[0][i] + (g.sky[1][i] - g.sky[0][i]) * t));
        c.rect(0, y, c.w, y + 1, rgb);
    }
    const uint8_t city[3] = {static_cast<uint8_t>(g.sky[1][0] / 2), static_cast<uint8_t>(g.sky[1][1] / 2), static_cast<uint8_t>(g.sky[1][2] / 2)};
    for (int x = 0, i = 0; x < c.w; ++i) {
        // Sizes follow the canvas height: at 720 rows, buildings step by 90 to 210 and rise 80 to
        // 260. The + 1 keeps the divisor above zero on tiny canvases.
        const int bw = c.h / 8 + (i * 37) % (c.h / 6 + 1);
        const int bh = c.h / 9 + (i * 53) % (c.h / 4 + 1);
        c.rect(x, horizon - bh, x + bw - 4, horizon, city);
        x += bw;
    }
    const uint8_t road[3] = {46, 48, 54};
    c.rect(0, horizon, c.w, c.h, road);
}

// All measures are multiples of s, with the wheel centres one s above base. Tyres reach below base
// by about 0.7 * s, so the caller must leave room there.
void car(Canvas& c, const SampleGame& g, int cx, int base, int s) {
    const uint8_t dark[3] = {15, 15, 18}, glass[3] = {170, 210, 235}, hub[3] = {235, 235, 220};
    c.rect(cx - 9 * s, base - 4 * s, cx + 9 * s, base - s, g.car);
    c.rect(cx - 5 * s, base - 7 * s, cx + 4 * s, base - 4 * s, g.car);
    c.rect(cx - 4 * s, base - 6 * s, cx - s, base - 4 * s, glass);
    c.rect(cx, base - 6 * s, cx + 3 * s, base - 4 * s, glass);
    // Multiplying before dividing keeps the 1.7 in whole numbers: s = 14 gives a radius of 23, and
    // s = 4 gives 6.
    c.disc(cx - 5 * s, base - s, 17 * s / 10, dark);
    c.disc(cx + 5 * s, base - s, 17 * s / 10, dark);
    c.disc(cx - 5 * s, base - s, 7 * s / 10, hub);
    c.disc(cx + 5 * s, base - s, 7 * s / 10, hub);
}

// A bright button with a word on it.
void callToAction(Canvas& c, const char* word, int x0, int y0, int x1, int y1, int scale) {
    const uint8_t orange[3] = {255, 135, 20}, white[3] = {255, 255, 255};
    c.rect(x0, y0, x1, y1, orange);
    const int chars = static_cast<int>(std::strlen(word));
    // Centres the word but does not shrink it, so the caller's scale has to fit. "PLAY NOW" at
    // scale 6 is 47 * 6 = 282 wide, leaving 9 pixels on each side of a 300-pixel button.
    const int tw = (6 * chars - 1) * scale;
    c.text(word, x0 + (x1 - x0 - tw) / 2, y0 + (y1 - y0 - 7 * scale) / 2, scale, white);
}
}  // namespace

std::vector<uint8_t> InterstitialPixels(const SampleGame& g) {
    Canvas c{kInterstitialWidth, kInterstitialHeight,
             std::vector<uint8_t>(static_cast<size_t>(kInterstitialWidth) * kInterstitialHeight * 4, 255)};
    const int horizon = c.h * 60 / 100;
    skyAndRoad(c, g, horizon);
    const uint8_t line[3] = {235, 235, 220}, dark[3] = {15, 15, 18}, white[3] = {255, 255, 255};
    for (int x = 20; x < c.w; x += 120) c.rect(x, c.h - 110, x + 60, c.h - 100, line);
    car(c, g, c.w / 2 + 150, c.h - 60, 14);
    const int chars = static_cast<int>(std::strlen(g.title));
    const int scale = std::clamp((c.w - 80) / (6 * chars), 4, 12);
    const int tx = (c.w - (6 * chars - 1) * scale) / 2;
    c.text(g.title, tx + 5, 50 + 5, scale, dark);
    c.text(g.title, tx, 50, scale, white);
    // The 18 is the number of characters in this text and must change with it. The line starts 30
    // pixels below the title, whatever scale the title got.
    c.text("FREE ON YOUR PHONE", (c.w - (6 * 18 - 1) * 4) / 2, 60 + 7 * scale + 20, 4, white);
    callToAction(c, "PLAY NOW", 60, c.h - 130, 360, c.h - 50, 6);
    return c.px;
}

std::vector<uint8_t> AdBannerPixels(const SampleGame& g) {
    Canvas c{kAdBannerWidth, kAdBannerHeight, std::vector<uint8_t>(static_cast<size_t>(kAdBannerWidth) * kAdBannerHeight * 4, 255)};
    skyAndRoad(c, g, c.h * 70 / 100);
    car(c, g, 470, c.h - 14, 4);
    const uint8_t dark[3] = {15, 15, 18}, white[3] = {255, 255, 255};
    const int chars = static_cast<int>(std::strlen(g.title));
    // The title starts at x = 20 and aims for at most 380 pixels, which keeps it left of the car,
    // whose body begins at 470 - 36 = 434. Thirteen letters give 380 / 78 = 4, so 308 pixels.
    const int scale = std::clamp(380 / (6 * chars), 2, 5);
    c.text(g.title, 22, (c.h - 7 * scale) / 2 + 2, scale, dark);
    c.text(g.title, 20, (c.h - 7 * scale) / 2, scale, white);
    callToAction(c, "GET", c.w - 110, 25, c.w - 16, c.h - 25, 4);
    return c.px;
}

}  // namespace promoserver
