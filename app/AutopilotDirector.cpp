#include "app/AutopilotDirector.h"

#include <cstdio>
#include <random>

#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/physics/Rigidbody.h"
#include "shell/CanvasManager.h"
#include "traffic/TrafficLaneManager.h"

namespace app {

namespace {

// A drive through the network from the lane nearest the car: each lane's
// points, then a random continuation, never onto a dead end (the piers end
// in the water).
std::vector<cv::Vec3> cityRoute(const MapTrafficData& map, const cv::Vec3& from, const cv::Vec3& heading,
                                std::mt19937_64& rng, int lanes) {
    // The nearest lane running the way the car faces, so the drive starts
    // ahead instead of with a U-turn.
    const TrafficLaneData* at = nullptr;
    float best = 1e30f;
    for (auto& r : map.RoadData) {
        if (r.IntersectionID >= 0) continue;
        for (auto& l : r.Lanes) {
            if (!l.Bezier || l.JointLaneCount == 0) continue;
            const cv::Vec3 a = l.Bezier->GetPosition(0.0f, true), b = l.Bezier->GetPosition(1.0f, true);
            if (glm::dot(cv::math::Normalized(b - a), heading) < 0.3f) continue;
            const float d = std::min({cv::math::Distance(a, from), cv::math::Distance(b, from),
                                      cv::math::Distance(l.Bezier->GetPosition(0.5f, true), from)});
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
    // Leave out what already lies behind the car.
    size_t first = 0;
    while (first + 1 < path.size() && glm::dot(path[first] - from, heading) < 2.0f) ++first;
    path.erase(path.begin(), path.begin() + static_cast<long>(first));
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
            const cv::Vec3 start = pilot->path.empty() ? car->transform().position() : pilot->path.back();
            const cv::Vec3 heading = pilot->path.size() >= 2
                                         ? cv::math::Normalized(pilot->path.back() - pilot->path[pilot->path.size() - 2])
                                         : car->transform().forward();
            pilot->SetPath(cityRoute(traffic->TrafficData[0], start, heading, rng, 60), false);
            stuckFor_ = 0;
        }
    }
    // Empty tank: once refuelled, the GO button, as a player would press it.
    shell::CanvasManager* canvas = e.FindObjectOfType<shell::CanvasManager>();
    const bool refuelling = canvas && canvas->RefuelPanel && canvas->RefuelPanel->activeInHierarchy();
    if (refuelling && canvas->Refuel_GO_BUTTON && canvas->Refuel_GO_BUTTON->activeInHierarchy())
        cv::CallOperation(*canvas, "Refuel_ToGamePlay", nullptr);
    // Wedged against something (a slide that ended on a lamp post): back on
    // the route, as a player would press reset.
    stuckFor_ = (!refuelling && car->speedKmh() < 2.0f) ? stuckFor_ + cv::Time::deltaTime() : 0.0f;
    if (stuckFor_ > 5.0f && !pilot->path.empty()) {
        const int i = std::min(pilot->currentPoint, static_cast<int>(pilot->path.size()) - 1);
        const cv::Vec3 p = pilot->path[i];
        const cv::Vec3 ahead = i + 1 < static_cast<int>(pilot->path.size()) ? pilot->path[i + 1] - p : car->transform().forward();
        if (cv::Rigidbody* body = car->body()) {
            body->SetVelocity(cv::Vec3(0));
            body->SetAngularVelocity(cv::Vec3(0));
        }
        car->transform().SetPositionAndRotation(p + cv::Vec3(0, 0.6f, 0), cv::math::LookRotation(cv::Vec3(ahead.x, 0, ahead.z)));
        stuckFor_ = 0;
        ++resets_;
    }
    distance_ = pilot->distanceDriven;
    drifts_ = pilot->driftCount;
    topSpeed_ = std::max(topSpeed_, car->speedKmh());
    const int minute = static_cast<int>(cv::Time::time() / 60.0f);
    if (minute > minutes_) {
        minutes_ = minute;
        std::printf("autopilot: minute %d: %.0f m driven, top speed %.0f km/h, %d drifts, %d resets\n", minute, distance_,
                    topSpeed_, drifts_, resets_);
        std::fflush(stdout);
    }
}

}  // namespace app
