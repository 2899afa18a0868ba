#include "app/AutopilotDirector.h"

#include <cstdio>
#include <random>

#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "traffic/TrafficLaneManager.h"

namespace app {

namespace {

// A drive through the network from the lane nearest the car: each lane's
// points, then a random continuation, never onto a dead end (the piers end
// in the water).
std::vector<cv::Vec3> cityRoute(const MapTrafficData& map, const cv::Vec3& from, std::mt19937_64& rng, int lanes) {
    const TrafficLaneData* at = nullptr;
    float best = 1e30f;
    for (auto& r : map.RoadData) {
        if (r.IntersectionID >= 0) continue;
        for (auto& l : r.Lanes) {
            if (!l.Bezier || l.JointLaneCount == 0) continue;
            const float d = cv::math::Distance(l.Bezier->GetPosition(0.5f, true), from);
            if (d < best) {
                best = d;
                at = &l;
            }
        }
    }
    std::vector<cv::Vec3> path;
    for (int n = 0; at && n < lanes; ++n) {
        // A junction's curve as one point: the turn then reads as a corner
        // sharp enough to drift through.
        if (map.RoadData[at->RoadID].IntersectionID >= 0) path.push_back(at->Bezier->GetPosition(0.5f, true));
        else
            for (float t : {0.1f, 0.4f, 0.7f, 1.0f}) path.push_back(at->Bezier->GetPosition(t, true));
        std::vector<const TrafficLaneData*> next;
        for (auto& j : at->JointLanes) {
            if (j.RoadID < 0 || j.RoadID >= static_cast<int>(map.RoadData.size())) continue;
            auto& road = map.RoadData[j.RoadID];
            if (j.LaneID < 0 || j.LaneID >= static_cast<int>(road.Lanes.size())) continue;
            const TrafficLaneData& cand = road.Lanes[j.LaneID];
            // Look one lane ahead so a junction never turns onto a pier.
            bool leadsOn = cand.JointLaneCount > 0;
            for (auto& j2 : cand.JointLanes)
                leadsOn = leadsOn && map.RoadData[j2.RoadID].Lanes[j2.LaneID].JointLaneCount > 0;
            if (leadsOn && cand.Bezier) next.push_back(&cand);
        }
        if (next.empty()) break;
        at = next[rng() % next.size()];
    }
    return path;
}

}  // namespace

void AutopilotDirector::EndFrame() {
    cv::Engine& e = cv::Engine::Get();
    const int scene = cv::Scenes::ActiveIndex();
    if (scene != scene_) {
        scene_ = scene;
        sceneSince_ = e.clock.unscaledTime;
        playPressed_ = false;
    }
    const double inScene = e.clock.unscaledTime - sceneSince_;
    if (scene == 1 && !playPressed_ && inScene > 1.5) {
        // Play, as the player presses it: the menu decides about adverts.
        if (cv::Component* menu = e.FindComponentByClass("MainMenu")) {
            cv::CallOperation(*menu, "StartGame", nullptr);
            playPressed_ = true;
        }
    }
    if (scene == 2) driveCity();
}

void AutopilotDirector::driveCity() {
    cv::Engine& e = cv::Engine::Get();
    cv::CarController* car = e.FindObjectOfType<cv::CarController>();
    if (!car) return;
    auto* pilot = car->GetComponent<cv::CarAutopilot>();
    if (!pilot) {
        pilot = car->gameObject()->AddComponent<cv::CarAutopilot>();
        pilot->driftAtCorners = true;
        pilot->targetSpeedKmh = 60;
        // Junction turns reach the route as two bends of about 45 degrees.
        pilot->driftCornerAngle = 35;
        pilot->loop = false;
    }
    // A fresh stretch of city whenever the last one is nearly driven.
    if (pilot->path.empty() || pilot->currentPoint + 4 >= static_cast<int>(pilot->path.size())) {
        TrafficLaneManager* traffic = TrafficLaneManager::Instance.get();
        if (traffic && !traffic->TrafficData.empty()) {
            std::mt19937_64 rng(seed_ + static_cast<uint64_t>(e.clock.frameCount));
            pilot->SetPath(cityRoute(traffic->TrafficData[0], car->transform().position(), rng, 60), false);
        }
    }
    // Empty tank: the refuel button, as a player would press it.
    if (cv::Component* canvas = e.FindComponentByClass("CanvasManager"))
        if (auto refuel = cv::GetField(*canvas, "refuelBool"); refuel && refuel->is_boolean() && refuel->get<bool>())
            cv::CallOperation(*canvas, "Refuel", nullptr);
    distance_ = pilot->distanceDriven;
    drifts_ = pilot->driftCount;
    topSpeed_ = std::max(topSpeed_, car->speedKmh());
    const int minute = static_cast<int>(cv::Time::time() / 60.0f);
    if (minute > minutes_) {
        minutes_ = minute;
        std::printf("autopilot: minute %d: %.0f m driven, top speed %.0f km/h, %d drifts\n", minute, distance_, topSpeed_,
                    drifts_);
        std::fflush(stdout);
    }
}

}  // namespace app
