#include "app/Game.h"

#include <cstdio>
#include <cstdlib>

#include "app/ScriptRunner.h"
#include "content/GameScenes.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Input.h"
#include "platform/prefs/Prefs.h"

namespace app {

std::unique_ptr<cv::Engine> MakeGameEngine(const Options& o, std::string* error) {
    cv::EngineConfig cfg;
    cfg.headless = o.headless;
    cfg.seed = o.seed.value_or(0x5eed);
    auto engine = std::make_unique<cv::Engine>(cfg);
    engine->dataDir = o.dataDir.empty() ? cv::DefaultDataDir() : o.dataDir;
    if (!cv::Prefs::OpenInDataDir(engine->dataDir, error)) return nullptr;
    cv::Input::ResetAll();
    engine->AddModule(std::make_unique<cv::InputModule>());
    content::RegisterGameScenes();
    return engine;
}

int RunGame(const Options& o) {
    std::string error;
    auto engine = MakeGameEngine(o, &error);
    if (!engine) {
        std::fprintf(stderr, "corvadine: %s\n", error.c_str());
        return 3;
    }
    ScriptRunner script;
    const bool haveScript = !o.script.empty();
    if (haveScript && !script.LoadFile(o.script, &error)) {
        std::fprintf(stderr, "corvadine: %s\n", error.c_str());
        return 2;
    }
    if (!engine->LoadSceneNow(o.startScene)) {
        std::fprintf(stderr, "corvadine: no scene %d\n", o.startScene);
        return 2;
    }
    // Without a length or a script a headless run is a short demo.
    const bool bounded = o.frames || o.seconds || haveScript;
    const double seconds = o.seconds.value_or(bounded ? 0.0 : 20.0);
    const float dt = o.frameTime;
    int code = 0;
    while (!engine->quitRequested) {
        if (o.frames && engine->clock.frameCount >= *o.frames) break;
        if ((o.seconds || !bounded) && engine->clock.unscaledTime + 1e-9 >= seconds) break;
        if (haveScript) {
            const auto st = script.Step();
            if (st == ScriptRunner::Status::Failed) { code = script.exitCode(); break; }
            if (st == ScriptRunner::Status::Finished) break;
        }
        engine->Tick(dt);
    }
    if (engine->quitRequested && engine->exitCode != 0) code = engine->exitCode;
    cv::Prefs::Save();
    engine.reset();
    cv::Prefs::Install(nullptr);
    return code;
}

}  // namespace app
