// A level whose lane network would send traffic off its records is refused
// before any vehicle runs on it.
#include "platform/core/GameObject.h"
#include "platform/core/LevelChecks.h"
#include "traffic/LaneNetworkValidator.h"
#include "traffic/TrafficLaneManager.h"

namespace traffic {
namespace {

void collect(cv::GameObject* go, std::vector<TrafficLaneManager*>& out) {
    for (auto* m : go->GetComponents<TrafficLaneManager>()) out.push_back(m);
    for (cv::Transform* c : go->transform().children()) collect(c->gameObject(), out);
}

const bool kRegistered = [] {
    cv::AddLevelCheck([](const std::vector<cv::GameObject*>& roots, const cv::LevelOrigin& origin,
                         std::vector<std::string>& errors) {
        std::vector<TrafficLaneManager*> managers;
        for (cv::GameObject* root : roots) collect(root, managers);
        for (TrafficLaneManager* m : managers)
            for (const std::string& msg : LaneNetworkValidator::Messages(LaneNetworkValidator::Validate(m->TrafficData)))
                errors.push_back(origin(m) + "/fields/TrafficData: traffic network of '" + m->gameObject()->name + "': " + msg);
    });
    return true;
}();

}  // namespace
}  // namespace traffic
