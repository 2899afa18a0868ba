#include "content/GameScenes.h"

#include "platform/core/Engine.h"

namespace content {

void RegisterGameScenes() {
    // The scenes are still empty stages; their level data comes with the content.
    cv::Scenes::Register(0, "Startup", [] { cv::Engine::Get().CreateObject("Startup"); });
    cv::Scenes::Register(1, "MainMenu", [] { cv::Engine::Get().CreateObject("MainMenu"); });
    cv::Scenes::Register(2, "Driving", [] { cv::Engine::Get().CreateObject("City"); });
}

}  // namespace content
