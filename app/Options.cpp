/*
 * Turns the command line into an Options value, or into one error message and an exit code.
 * ParseOptions walks the arguments once, left to right, and returns at the first one it can't
 * accept, so a user sees one problem at a time. Numbers pass through two strict readers, which
 * check the whole text and refuse anything left over, and each option then applies its own range.
 * Rules that involve two options wait until the walk is over.
 */
#include "app/Options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/net/Http.h"

namespace app {

// The parser doesn't read this text, so an option or range changed in ParseOptions has to be
// changed here by hand too.
std::string Usage() {
    return "usage: corvadine [options]\n"
           "  --headless            no window, GPU or sound; a manual clock\n"
           "  --frames N            stop after N frames\n"
           "  --seconds S           stop after S seconds of game clock\n"
           "  --frame-time DT       the manual clock's step (default 1/60 s)\n"
           "  --data-dir DIR        where preferences and caches live\n"
           "  --seed N              seed the random numbers\n"
           "  --script FILE         run an automation script between frames\n"
           "  --script-report FILE  write every print and expect of the script as JSON\n"
           "  --scene N             start in scene N instead of 0\n"
           "  --quality N           start at graphics quality level N (0-5)\n"
           "  --screenshot T FILE   write the window's picture at game time T (repeatable)\n"
           "  --autopilot           let the game drive itself (demo)\n"
           "  --promo-server URL    take the promotion feeds and house adverts from this server\n"
           "  --record-sound FILE   write what the player hears as a WAV file (also headless)\n"
           "  --profile FILE        write the run's frame times by subsystem as JSON\n"
           "  --window-size WxH     the window's size in pixels (headless: the picture's)\n"
           "  --help                this text\n";
}

namespace {
// Digits only: "1.9", "-1", "1e3" and "0x10" are not whole numbers here.
bool whole(const char* s, unsigned long long max, unsigned long long& out) {
    // Refusing empty text here also rejects a size with one side missing, such as "x720".
    if (!*s) return false;
    unsigned long long v = 0;
    for (const char* p = s; *p; ++p) {
        // The cast matters: isdigit is undefined for negative values, which a plain char may hold
        // for non-ASCII bytes.
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        const unsigned d = static_cast<unsigned>(*p - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. With a
        // 64-bit maximum of 18446744073709551615 and v at 1844674407370955161, a next digit of 5
        // still fits and 6 is refused.
        if (v > (std::numeric_limits<unsigned long long>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    if (v > max) return false;
    // Written only on success; a refused text leaves out as it was.
    out = v;
    return true;
}

// A finite decimal number; strtod alone would take "nan", "inf" and hex.
bool real(const char* s, double& out) {
    // This walk only checks the shape; the conversion comes once the whole text has passed.
    const char* p = s;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" don't.
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        // An exponent mark must be followed by digits, so "1e" and "1e+" are refused.
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    // Leftover characters end it here: "1.5s" stops at the s, "0x10" at the x.
    if (*p) return false;
    out = std::strtod(s, nullptr);
    // A well-formed text can still be too large: "1e999" converts to infinity and is refused. By
    // now out has been overwritten, so callers must test the result first.
    return std::isfinite(out);
}
}  // namespace

// On failure, o keeps whatever was set before the bad argument. error must not be null, while
// exitCode may be; its value means something only when the result is false.
bool ParseOptions(int argc, char** argv, Options& o, std::string* error, int* exitCode) {
    if (exitCode) *exitCode = 2;
    // Moves the caller's i onto the value, so the loop doesn't read it again as an option. The
    // value is taken whatever it looks like: "--seconds -1" gets as far as the range check.
    auto need = [&](int& i, const char* what) -> const char* {
        if (i + 1 >= argc) {
            *error = std::string(argv[i]) + " needs " + what;
            return nullptr;
        }
        return argv[++i];
    };
    auto bad = [&](const std::string& m) {
        *error = m;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        double v = 0;
        unsigned long long n = 0;
        // --help only sets its flag, so a bad argument after it still fails the parse.
        if (a == "--headless") o.headless = true;
        else if (a == "--autopilot") o.autopilot = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--frames") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!whole(s, kMaxFrames, n)) return bad("--frames needs a whole number from 0 to 1000000000000");
            o.frames = static_cast<long long>(n);
        } else if (a == "--seconds") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!real(s, v) || v < 0 || v > kMaxSeconds) return bad("--seconds needs a number of seconds from 0 to 10000000");
            o.seconds = v;
        } else if (a == "--frame-time") {
            const char* s = need(i, "a number");
            if (!s) return false;
            // Zero is excluded because a headless run hands this step to every Tick: the clock
            // would stand still and a --seconds limit would never be reached.
            if (!real(s, v) || v <= 0 || v > 1) return bad("--frame-time needs a number in (0, 1]");
            o.frameTime = static_cast<float>(v);
        } else if (a == "--data-dir") {
            const char* s = need(i, "a directory");
            if (!s) return false;
            // An empty name would quietly mean the default store: the
            // player's real progress, not the one asked for.
            if (!*s) {
                // The same code RunGame returns when the engine can't be built, which includes a
                // store that won't open.
                if (exitCode) *exitCode = 3;
                return bad("--data-dir is empty; give a directory");
            }
            o.dataDir = s;
        } else if (a == "--seed") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!whole(s, std::numeric_limits<uint64_t>::max(), n)) return bad("--seed needs a whole number from 0 to 18446744073709551615");
            o.seed = static_cast<uint64_t>(n);
        } else if (a == "--script") {
            const char* s = need(i, "a file");
            if (!s) return false;
            // RunGame takes an empty name to mean no script, so an empty value would otherwise be
            // ignored silently.
            if (!*s) return bad("--script needs a file");
            o.script = s;
        } else if (a == "--script-report") {
            const char* s = need(i, "a file");
            if (!s) return false;
            if (!*s) return bad("--script-report needs a file");
            o.scriptReport = s;
        } else if (a == "--record-sound") {
            const char* s = need(i, "a file");
            if (!s) return false;
            if (!*s) return bad("--record-sound needs a file");
            o.recordSound = s;
        } else if (a == "--promo-server") {
            const char* s = need(i, "an address");
            if (!s) return false;
            std::string why;
            if (!cv::net::IsFetchableUrl(s, &why)) return bad("--promo-server needs an http or https address: " + why);
            o.promoServer = s;
        } else if (a == "--profile") {
            const char* s = need(i, "a file");
            if (!s) return false;
            if (!*s) return bad("--profile needs a file");
            o.profile = s;
        } else if (a == "--window-size") {
            const char* s = need(i, "a size");
            if (!s) return false;
            const std::string t = s;
            // Split at the first x: "1280x720" gives "1280" and "720", while "1280x720x2" fails
            // because "720x2" isn't all digits.
            const size_t x = t.find('x');
            unsigned long long w = 0, h = 0;
            if (x == std::string::npos || !whole(t.substr(0, x).c_str(), kMaxWindowSide, w) ||
                !whole(t.substr(x + 1).c_str(), kMaxWindowSide, h) || w < kMinWindowSide || h < kMinWindowSide)
                return bad("--window-size needs WIDTHxHEIGHT in pixels, each from " + std::to_string(kMinWindowSide) + " to " +
                           std::to_string(kMaxWindowSide) + " (1280x720)");
            o.windowWidth = static_cast<int>(w);
            o.windowHeight = static_cast<int>(h);
        } else if (a == "--scene") {
            const char* s = need(i, "a number");
            if (!s) return false;
            // Only the number's form is checked here; RunGame ends with code 2 if the scene can't
            // be loaded.
            if (!whole(s, static_cast<unsigned long long>(std::numeric_limits<int>::max()), n))
                return bad("--scene needs a scene number (a whole number)");
            o.startScene = static_cast<int>(n);
        } else if (a == "--quality") {
            const char* s = need(i, "a level");
            if (!s) return false;
            if (!whole(s, 5, n)) return bad("--quality needs a level from 0 to 5");
            o.quality = static_cast<int>(n);
        } else if (a == "--screenshot") {
            const char* t = need(i, "a time and a file");
            if (!t) return false;
            const char* f = need(i, "a file");
            if (!f) return false;
            if (!real(t, v) || v < 0 || v > kMaxSeconds) return bad("--screenshot needs a time in seconds from 0 to 10000000");
            if (!*f) return bad("--screenshot needs a file");
            // Repeats add up here, whereas other options keep their last value. Any order will do,
            // since RunGame sorts the shots by time.
            o.screenshots.push_back({v, f});
        } else {
            return bad("unknown option " + a);
        }
    }
    // Checked after the loop so that the two options may come in either order.
    if (!o.scriptReport.empty() && o.script.empty()) return bad("--script-report needs --script");
    return true;
}

}  // namespace app
