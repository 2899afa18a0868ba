#pragma once
#include <string>

#include "platform/core/Component.h"

namespace content {

// Loads the level's navigation mesh (a file beside the level files) and makes
// it the one game code queries, for as long as this object lives.
class LevelNavMesh : public cv::Component {
public:
    std::string file;
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace content
