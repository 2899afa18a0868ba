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

namespace cv { class GameObject; class Object; }

namespace content {

constexpr const char* kLevelFormat = "corvadine-level";
constexpr int kLevelVersion = 1;

// What a level file may ask of the loader: the city is 2 MB of 86,000
// values nested 14 deep, so these leave room to grow and still bound the
// memory and the stack a hostile file can make the loader use.
constexpr size_t kMaxLevelFileBytes = size_t(32) << 20;
constexpr size_t kMaxLevelValues = 2'000'000;
constexpr int kMaxLevelNesting = 64;
constexpr size_t kMaxLevelObjects = 200'000;                // objects and components per file
constexpr size_t kMaxLevelAssetBytes = size_t(512) << 20;   // meshes, pixels and samples per file

struct LoadedLevel {
    std::map<std::string, cv::GameObject*> ids;  // objects and templates by their level id
    std::vector<cv::GameObject*> roots;          // top-level scene objects, in file order
    // Where each built object and component came from, "file: /json/pointer".
    std::map<const cv::Object*, std::string> origins;
    cv::GameObject* find(const std::string& id) const {
        auto it = ids.find(id);
        return it == ids.end() ? nullptr : it->second;
    }
};

// Reads and checks a file; false with messages when it can't be used.
bool ReadLevelFile(const std::string& path, nlohmann::json& out, std::vector<std::string>& errors);
// The same for a file's text already in memory; fileName heads the messages.
bool ParseLevelText(const std::string& text, const std::string& fileName, nlohmann::json& out,
                    std::vector<std::string>& errors);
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

// The data folder: $CORVADINE_DATA_ROOT when set (only there), else the
// installed share/corvadine beside the executable's bin/, data/ of the
// source tree it was built in, the configured install folder, or data/ of
// the working directory; the first that holds levels/startup.json.
struct DataRootSearch {
    std::string root;                // empty: found nowhere
    std::vector<std::string> tried;  // in order
};
DataRootSearch FindDataRoot();
// The folder found, or the first tried when none holds the data (loads
// from it then fail naming their files).
std::string DataRoot();
// Why the data can't be used, for the player; empty when it was found.
std::string DataRootProblem(const DataRootSearch& search);

}  // namespace content
