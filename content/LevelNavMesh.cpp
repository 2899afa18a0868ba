/*
 * Awake builds a mesh from the named file, applies the area costs and hands it to the navigation
 * system; OnDestroy clears the active mesh again.
 */
#include "content/LevelNavMesh.h"

#include <filesystem>

#include "content/LevelLoader.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/nav/NavMesh.h"

namespace content {

void LevelNavMesh::Awake() {
    auto data = std::make_shared<cv::NavMeshData>();
    const std::string path = (std::filesystem::path(DataRoot()) / "levels" / file).string();
    if (!data->Load(path)) {
        // Traffic then gets no rejoin paths; driving goes on.
        cv::Log::Error("Navigation mesh " + path + " could not be loaded", gameObject());
    }
    // An entry's position is its area number: {1, 3} gives area 0 cost 1 and area 1 cost 3.
    for (size_t a = 0; a < areaCosts.size(); ++a) data->SetAreaCost(static_cast<int>(a), areaCosts[a]);
    cv::NavMesh::SetActive(std::move(data));
}

void LevelNavMesh::OnDestroy() { cv::NavMesh::SetActive(nullptr); }

}  // namespace content

using content::LevelNavMesh;
REGISTER_COMPONENT(LevelNavMesh, FIELDS(file, areaCosts));
