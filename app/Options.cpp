#include "app/Options.h"

#include <cstdlib>

namespace app {

std::string Usage() {
    return "usage: corvadine [options]\n"
           "  --headless            no window, GPU or sound; a manual clock\n"
           "  --frames N            stop after N frames\n"
           "  --seconds S           stop after S seconds of game clock\n"
           "  --frame-time DT       the manual clock's step (default 1/60 s)\n"
           "  --data-dir DIR        where preferences and caches live\n"
           "  --seed N              seed the random numbers\n"
           "  --script FILE         run an automation script between frames\n"
           "  --scene N             start in scene N instead of 0\n"
           "  --screenshot T FILE   write the window's picture at game time T (repeatable)\n"
           "  --autopilot           let the game drive itself (demo)\n"
           "  --help                this text\n";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string* error) {
    auto need = [&](int& i, const char* what) -> const char* {
        if (i + 1 >= argc) {
            *error = std::string(argv[i]) + " needs " + what;
            return nullptr;
        }
        return argv[++i];
    };
    auto num = [&](const char* s, double& out) {
        char* end = nullptr;
        out = std::strtod(s, &end);
        return end != s && *end == '\0';
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        double v = 0;
        if (a == "--headless") o.headless = true;
        else if (a == "--autopilot") o.autopilot = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--frames") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!num(s, v) || v < 0) { *error = "--frames needs a whole number"; return false; }
            o.frames = static_cast<long long>(v);
        } else if (a == "--seconds") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!num(s, v) || v < 0) { *error = "--seconds needs a number"; return false; }
            o.seconds = v;
        } else if (a == "--frame-time") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!num(s, v) || v <= 0 || v > 1) { *error = "--frame-time needs a number in (0, 1]"; return false; }
            o.frameTime = static_cast<float>(v);
        } else if (a == "--data-dir") {
            const char* s = need(i, "a directory");
            if (!s) return false;
            o.dataDir = s;
        } else if (a == "--seed") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!num(s, v) || v < 0) { *error = "--seed needs a whole number"; return false; }
            o.seed = static_cast<uint64_t>(v);
        } else if (a == "--script") {
            const char* s = need(i, "a file");
            if (!s) return false;
            o.script = s;
        } else if (a == "--scene") {
            const char* s = need(i, "a number");
            if (!s) return false;
            if (!num(s, v)) { *error = "--scene needs a number"; return false; }
            o.startScene = static_cast<int>(v);
        } else if (a == "--screenshot") {
            const char* t = need(i, "a time and a file");
            if (!t) return false;
            const char* f = need(i, "a file");
            if (!f) return false;
            if (!num(t, v) || v < 0) { *error = "--screenshot needs a time in seconds"; return false; }
            o.screenshots.push_back({v, f});
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

}  // namespace app
