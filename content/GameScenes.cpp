#include "content/GameScenes.h"

#include <cstdio>
#include <filesystem>

#include "content/LevelLoader.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace content {

namespace {
// A scene is its level files, built in order into one level; one that can't
// be used ends the game with the reasons before any frame runs.
void buildFromLevel(std::initializer_list<const char*> files) {
    LoadedLevel level;
    std::vector<std::string> errors;
    for (const char* file : files) {
        const std::string path = (std::filesystem::path(DataRoot()) / "levels" / file).string();
        if (!LoadLevelFile(path, level, errors)) break;
    }
    if (errors.empty()) return;
    for (auto& e : errors) cv::Log::Error(e);
    cv::Engine& engine = cv::Engine::Get();
    engine.exitCode = 4;
    engine.quitRequested = true;
}
}  // namespace

void RegisterGameScenes() {
    cv::Scenes::Register(0, "Startup", [] { buildFromLevel({"startup.json"}); });
    cv::Scenes::Register(1, "MainMenu", [] { buildFromLevel({"menu.json"}); });
    cv::Scenes::Register(2, "Driving", [] { buildFromLevel({"driving.json", "driving_player.json", "driving_traffic.json", "driving_drift.json", "driving_missions.json"}); });
    cv::Scenes::Register(3, "DriftCourse", [] { buildFromLevel({"drift_course.json", "drift_course_player.json"}); });
}

}  // namespace content
