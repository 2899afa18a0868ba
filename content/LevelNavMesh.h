#pragma once
#include <string>
#include <vector>

#include "platform/core/Component.h"

namespace content {

// Loads the level's navigation mesh (a file beside the level files) and makes
// it the one game code queries, for as long as this object lives.
class LevelNavMesh : public cv::Component {
public:
    std::string file;
    // The cost of a metre over each area of the mesh, from area 0 on; areas
    // not listed cost 1. Routes keep to the cheap ones where they can.
    std::vector<float> areaCosts;
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace content
