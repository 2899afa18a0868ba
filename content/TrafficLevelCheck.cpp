// A level whose lane network would send traffic off its records is refused
// before any vehicle runs on it.
#include "content/LevelLoader.h"
#include "platform/core/GameObject.h"
#include "traffic/LaneNetworkValidator.h"
#include "traffic/TrafficLaneManager.h"

namespace content {
namespace {

using traffic::LaneNetworkValidator;
using traffic::TrafficLaneManager;

void collect(cv::GameObject* go, std::vector<TrafficLaneManager*>& out) {
    for (auto* m : go->GetComponents<TrafficLaneManager>()) out.push_back(m);
    for (cv::Transform* c : go->transform().children()) collect(c->gameObject(), out);
}

const bool kRegistered = [] {
    AddLevelCheck([](const LoadedLevel& level, const std::string& file, std::vector<std::string>& errors) {
        std::vector<TrafficLaneManager*> managers;
        for (cv::GameObject* root : level.roots) collect(root, managers);
        for (TrafficLaneManager* m : managers)
            for (const std::string& msg : LaneNetworkValidator::Messages(LaneNetworkValidator::Validate(m->TrafficData)))
                errors.push_back(file + ": traffic network of '" + m->gameObject()->name + "': " + msg);
    });
    return true;
}();

}  // namespace
}  // namespace content
