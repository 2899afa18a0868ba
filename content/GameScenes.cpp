#include "content/GameScenes.h"

#include <cstdio>
#include <filesystem>

#include "content/LevelLoader.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace content {

namespace {
// A scene is its level file; one that can't be used ends the game with the
// reasons instead of running half a scene.
void buildFromLevel(const std::string& file) {
    const std::string path = (std::filesystem::path(DataRoot()) / "levels" / file).string();
    LoadedLevel level;
    std::vector<std::string> errors;
    if (LoadLevelFile(path, level, errors)) return;
    for (auto& e : errors) cv::Log::Error(e);
    cv::Engine& engine = cv::Engine::Get();
    engine.exitCode = 4;
    engine.quitRequested = true;
}
}  // namespace

void RegisterGameScenes() {
    cv::Scenes::Register(0, "Startup", [] { buildFromLevel("startup.json"); });
    cv::Scenes::Register(1, "MainMenu", [] { buildFromLevel("menu.json"); });
    cv::Scenes::Register(2, "Driving", [] { buildFromLevel("driving.json"); });
}

}  // namespace content
