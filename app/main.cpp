/*
 * Parses the command line, answers a bad one or a help request itself, and otherwise returns
 * RunGame's result as the exit code.
 */
#include <cstdio>
#include <cstdlib>

#include "app/Game.h"
#include "app/Options.h"

int main(int argc, char** argv) {
    app::Options o;
    std::string error;
    // Exit code for a failed parse unless ParseOptions stores another.
    int code = 2;
    if (!app::ParseOptions(argc, argv, o, &error, &code)) {
        std::fprintf(stderr, "corvadine: %s\n%s", error.c_str(), app::Usage().c_str());
        return code;
    }
    if (o.help) {
        std::printf("%s", app::Usage().c_str());
        return 0;
    }
    if (!o.headless) {
        const char* d = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        // Set but empty counts as unset; either variable alone keeps the run windowed.
        if ((!d || !*d) && (!w || !*w)) {
            std::fprintf(stderr, "corvadine: no display found, running headless\n");
            o.headless = true;
        }
    }
    return app::RunGame(o);
}
