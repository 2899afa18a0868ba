#pragma once
// A game scene opened the way the game opens it, for the benchmarks that
// measure a whole scene: a fresh preferences store in a scratch folder of its
// own, physics, the media layer (headless or in a window, without sound) and
// the registered scenes. The folder goes again with the object.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "content/GameScenes.h"
#include "platform/core/Engine.h"
#include "platform/media/Media.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"

namespace bench {

struct GameScene {
    std::filesystem::path dir;
    std::unique_ptr<cv::Engine> engine;

    GameScene() = default;
    GameScene(const GameScene&) = delete;
    GameScene& operator=(const GameScene&) = delete;
    ~GameScene() {
        engine.reset();
        cv::Prefs::Install(nullptr);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // `name` keeps the scratch folders of different benchmarks apart.
    bool Open(const std::string& name, int sceneIndex, bool windowed, std::string& why) {
        dir = std::filesystem::temp_directory_path() / ("corvadine-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        cv::Prefs::Install(cv::PrefsStore::Open((dir / "prefs.db").string(), &why));
        if (!cv::Prefs::Current()) return false;
        engine = std::make_unique<cv::Engine>();
        engine->AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::MediaConfig cfg;
        cfg.headless = !windowed;
        cfg.audio = false;
        cfg.window.vsync = false;
        if (!cv::InstallMedia(*engine, cfg, &why)) return false;
        content::RegisterGameScenes();
        if (!engine->LoadSceneNow(sceneIndex) || engine->quitRequested) {
            why = "scene " + std::to_string(sceneIndex) + " did not load";
            return false;
        }
        return true;
    }
};

}  // namespace bench
