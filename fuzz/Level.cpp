// Level files: whatever the bytes, the loader refuses them with messages of
// the form "file: /json/pointer: problem" or builds them, and nothing
// escapes or stays behind.
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "content/LevelLoader.h"
#include "fuzz/FuzzTarget.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Media.h"
#include "platform/physics/PhysicsWorld.h"

CORVADINE_FUZZ_TARGET(level) {
    static const bool quiet = [] {
        cv::Log::SetQuiet(true);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    bool ok = false;
    {
        // The modules the game runs with, headless: creation work of the
        // built components may reach them.
        cv::Engine engine;
        engine.AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::InstallMedia(engine, cv::MediaConfig{});
        nlohmann::json level;
        content::LoadedLevel loaded;
        ok = content::ParseLevelText(text, "fuzz.json", level, errors) &&
             content::BuildLevel(level, "fuzz.json", loaded, errors);
    }
    cv::Assets::Clear();  // named assets live for a run; each input is one
    // To see why a seed is refused: CORVADINE_FUZZ_VERBOSE=1.
    if (std::getenv("CORVADINE_FUZZ_VERBOSE"))
        for (auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (ok != errors.empty()) fuzz::Fail(ok ? "built with messages" : "refused without a message");
    for (auto& e : errors) {
        const size_t colon = e.find(": /");
        if (e.rfind("fuzz.json: /", 0) != 0 || e.find(": ", colon + 3) == std::string::npos)
            fuzz::Fail("message not of the form \"file: /pointer: problem\": " + e);
    }
    return 0;
}
