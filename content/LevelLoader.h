#pragma once
// Level files: versioned JSON describing a scene's assets, templates and
// objects with their components and field values. A file that breaks the
// format is refused whole, with messages naming the file, the JSON path and
// the problem; nothing of it is left in the scene.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cv { class GameObject; }

namespace content {

constexpr const char* kLevelFormat = "corvadine-level";
constexpr int kLevelVersion = 1;

struct LoadedLevel {
    std::map<std::string, cv::GameObject*> ids;  // objects and templates by their level id
    std::vector<cv::GameObject*> roots;          // top-level scene objects, in file order
    cv::GameObject* find(const std::string& id) const {
        auto it = ids.find(id);
        return it == ids.end() ? nullptr : it->second;
    }
};

// Reads and checks a file; false with messages when it can't be used.
bool ReadLevelFile(const std::string& path, nlohmann::json& out, std::vector<std::string>& errors);
// Builds a parsed level into the running scene. Named assets live for the
// whole run: an id that an earlier level already made is reused, not remade.
// The build runs inside an engine build, so no creation work runs before
// everything is in place. All or nothing. A scene may be several files built
// into one LoadedLevel in turn: a later file's references reach the ids of
// the earlier ones. The registered level checks (platform/core/LevelChecks.h)
// run over the built level before it is kept.
bool BuildLevel(const nlohmann::json& level, const std::string& fileName, LoadedLevel& out,
                std::vector<std::string>& errors);
// Both steps.
bool LoadLevelFile(const std::string& path, LoadedLevel& out, std::vector<std::string>& errors);

// The data folder: $CORVADINE_DATA_ROOT, else data/ beside the executable's
// source tree or the working directory.
std::string DataRoot();

}  // namespace content
