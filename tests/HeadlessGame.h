#pragma once
// A headless engine as the game builds its own: physics, the media layer's
// null backends on the shipped data and the game's scenes registered, with
// nothing left over from an earlier case (assets, seated collaborators).
#include <memory>

#include "content/GameScenes.h"
#include "content/LevelLoader.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/media/Media.h"
#include "platform/physics/PhysicsWorld.h"
#include "shell/Collaborators.h"

namespace testgame {

inline std::unique_ptr<cv::Engine> HeadlessGame() {
    cv::Assets::Clear();
    shell::ClearSeats();
    auto engine = std::make_unique<cv::Engine>();
    engine->AddModule(std::make_unique<cv::PhysicsWorld>());
    cv::MediaConfig media;
    media.dataRoot = content::DataRoot();
    cv::InstallMedia(*engine, media);
    content::RegisterGameScenes();
    return engine;
}

}  // namespace testgame
