#include "app/AutopilotDirector.h"

#include <cstdio>
#include <deque>
#include <map>
#include <random>

#include "platform/ads/DesktopAdNetwork.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/media/Widgets.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "gameplay/DriftCourse.h"
#include "gameplay/Mission_manager.h"
#include "gameplay/Water_behave.h"
#include "promo/PolicyGDRP.h"
#include "shell/CanvasManager.h"
#include "shell/FormatSecondsScript.h"
#include "shell/GameUI.h"
#include "shell/SavedKeys.h"
#include "traffic/TrafficLaneManager.h"

namespace app {

using traffic::JointLaneData;
using traffic::MapTrafficData;
using traffic::TrafficLaneData;
using traffic::TrafficLaneManager;

namespace {

// A drive through the network from the lane nearest the car: each lane's
// points, then a random continuation, never onto a dead end (the piers end
// in the water).
// Where a lane may lead on to, never onto a dead end (the piers end in the
// water): a continuation whose own continuations all lead on.
std::vector<const TrafficLaneData*> continuations(const MapTrafficData& map, const TrafficLaneData& lane) {
    std::vector<const TrafficLaneData*> next;
    auto lookUp = [&](const JointLaneData& j) -> const TrafficLaneData* {
        if (j.RoadID < 0 || j.RoadID >= static_cast<int>(map.RoadData.size())) return nullptr;
        auto& road = map.RoadData[j.RoadID];
        if (j.LaneID < 0 || j.LaneID >= static_cast<int>(road.Lanes.size())) return nullptr;
        return &road.Lanes[j.LaneID];
    };
    for (auto& j : lane.JointLanes) {
        const TrafficLaneData* cand = lookUp(j);
        if (!cand || !cand->Bezier || cand->JointLaneCount == 0) continue;
        bool leadsOn = true;
        for (auto& j2 : cand->JointLanes) {
            const TrafficLaneData* after = lookUp(j2);
            leadsOn = leadsOn && after && after->JointLaneCount > 0;
        }
        if (leadsOn) next.push_back(cand);
    }
    return next;
}

// The ordinary lane nearest a point and running along heading (any way when
// heading is zero).
const TrafficLaneData* nearestLane(const MapTrafficData& map, const cv::Vec3& at, const cv::Vec3& heading) {
    const TrafficLaneData* found = nullptr;
    float best = 1e30f;
    for (auto& r : map.RoadData) {
        if (r.IntersectionID >= 0) continue;
        for (auto& l : r.Lanes) {
            if (!l.Bezier || l.JointLaneCount == 0) continue;
            const cv::Vec3 a = l.Bezier->GetPosition(0.0f, true), b = l.Bezier->GetPosition(1.0f, true);
            if (heading != cv::Vec3(0) && glm::dot(cv::math::Normalized(b - a), heading) < 0.3f) continue;
            float d = 1e30f;
            for (float t = 0; t <= 1.0f; t += 0.125f) d = std::min(d, cv::math::Distance(l.Bezier->GetPosition(t, true), at));
            if (d < best) {
                best = d;
                found = &l;
            }
        }
    }
    return found;
}

// A drive through the network from the lane the car faces: through the goal
// lane first when one is given and reachable, then at random.
std::vector<cv::Vec3> cityRoute(const MapTrafficData& map, const cv::Vec3& from, const cv::Vec3& heading,
                                const TrafficLaneData* goal, std::mt19937_64& rng, int lanes) {
    const TrafficLaneData* at = nearestLane(map, from, heading);
    std::vector<const TrafficLaneData*> order;
    if (at && goal) {
        std::map<const TrafficLaneData*, const TrafficLaneData*> parent{{at, nullptr}};
        std::deque<const TrafficLaneData*> open{at};
        while (!open.empty() && !parent.count(goal)) {
            const TrafficLaneData* l = open.front();
            open.pop_front();
            for (const TrafficLaneData* n : continuations(map, *l))
                if (parent.emplace(n, l).second) open.push_back(n);
        }
        if (parent.count(goal))
            for (const TrafficLaneData* l = goal; l; l = parent[l]) order.insert(order.begin(), l);
    }
    if (order.empty() && at) order.push_back(at);
    while (!order.empty() && static_cast<int>(order.size()) < lanes) {
        auto next = continuations(map, *order.back());
        if (next.empty()) break;
        order.push_back(next[rng() % next.size()]);
    }
    std::vector<cv::Vec3> path;
    for (const TrafficLaneData* l : order) {
        // A junction's curve as one point: the turn then reads as a corner
        // sharp enough to drift through.
        if (map.RoadData[l->RoadID].IntersectionID >= 0) path.push_back(l->Bezier->GetPosition(0.5f, true));
        else
            for (float t : {0.1f, 0.4f, 0.7f, 1.0f}) path.push_back(l->Bezier->GetPosition(t, true));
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
        stuckFor_ = 0;
        // The way back from a finished lap leads through the start-up scene.
        if (scene == 1 && courseFinished_) {
            std::printf("autopilot: back in the menu, balance %d\n", cv::Prefs::GetInt(shell::keys::kGameScore));
            std::fflush(stdout);
            courseFinished_ = false;
        }
    }
    answerAdverts();
    const double inScene = e.clock.unscaledTime - sceneSince_;
    if (scene == 1 && !playPressed_ && inScene > 1.5) {
        // Play, as the player presses it: the menu decides about adverts.
        if (cv::Component* menu = e.FindComponentByClass("MainMenu")) {
            cv::CallOperation(*menu, "StartGame", nullptr);
            playPressed_ = true;
        }
    }
    if (scene == 2) driveCity();
    else if (gameplay::DriftCourse* course = gameplay::DriftCourse::Instance.get()) driveCourse(*course);
}

void AutopilotDirector::answerAdverts() {
    const double now = cv::Engine::Get().clock.unscaledTime;
    // The consent question, after a moment to read it: Accept.
    promo::PolicyGDRP* consent = promo::PolicyGDRP::Instance.get();
    if (consent && consent->asking()) {
        if (consentSeen_ < 0) consentSeen_ = now;
        if (now - consentSeen_ > 1.0) {
            cv::CallOperation(*consent, "OnUserClickAccept", nullptr);
            std::printf("autopilot: consent question answered: Accept\n");
            std::fflush(stdout);
            consentSeen_ = -1;
        }
    } else {
        consentSeen_ = -1;
    }
    // An interstitial, looked at for a moment and closed with its button.
    cv::GameObject* advert = cv::ads::DesktopAdNetwork::InterstitialOnScreen();
    if (!advert) {
        advertSeen_ = -1;
        return;
    }
    if (advertSeen_ < 0) advertSeen_ = now;
    if (now - advertSeen_ < 1.5) return;
    for (cv::Transform* t : advert->transform().children())
        if (t->gameObject()->name == cv::ads::DesktopAdNetwork::kCloseButton)
            if (auto* close = t->gameObject()->GetComponent<cv::Button>()) {
                close->Press();
                std::printf("autopilot: advert %d closed\n", ++advertsClosed_);
                std::fflush(stdout);
                advertSeen_ = -1;
                return;
            }
}

void AutopilotDirector::driveCourse(gameplay::DriftCourse& course) {
    cv::Engine& e = cv::Engine::Get();
    if (!car_ || !car_->gameObject()->activeInHierarchy()) car_ = course.playerCar();
    cv::CarController* car = car_.get();
    if (!car) return;
    auto* pilot = car->GetComponent<cv::CarAutopilot>();
    if (!pilot) {
        pilot = car->gameObject()->AddComponent<cv::CarAutopilot>();
        pilot->driftAtCorners = true;
        pilot->targetSpeedKmh = 80;
        pilot->cornerSpeedKmh = 42;
        // The centre line comes in 12 m steps: a corner reads as a few
        // bends of 25 to 30 degrees each.
        pilot->driftCornerAngle = 24;
        pilot->driftHoldTime = 2.6f;
        finishSeen_ = -1;
    }
    // Round the centre line from just ahead of the car.
    if (pilot->path.empty()) pilot->SetPath(course.DrivingLine(12, course.distanceAlong + 10), true);

    shell::GameUI* hud = shell::GameUI::manage.get();
    if (hud && hud->finishShown) {
        if (finishSeen_ < 0) {
            finishSeen_ = e.clock.unscaledTime;
            courseFinished_ = true;
            pilot->StopDriving();
            std::printf("autopilot: course finished: time %s, penalty %s, %d stars%s, %d drift coins, %d drifts, %d barrier hits\n",
                        shell::FormatSeconds(hud->levelTime).c_str(), shell::FormatSeconds(hud->penaltyTime).c_str(),
                        hud->runStars, hud->newBestTime ? ", a new best" : "", hud->totalDriftCoins, pilot->driftCount,
                        course.barrierHits);
            std::fflush(stdout);
        }
        // The result read, back to the menu as a player would.
        if (e.clock.unscaledTime - finishSeen_ > 2.5 && !hud->gameRest) cv::CallOperation(*hud, "MainMenu", nullptr);
        return;
    }
    // Wedged, or facing back after a spin: back on the course, as the
    // player's reset button does it, and on round from there.
    const bool racing = course.started && !course.finished;
    stuckFor_ = racing && (car->speedKmh() < 3.0f || course.wrongWay) ? stuckFor_ + cv::Time::deltaTime() : 0.0f;
    if (stuckFor_ > 3.0f) {
        cv::CallOperation(course, "ResetToCourse", nullptr);
        pilot->path.clear();
        stuckFor_ = 0;
        ++resets_;
    }
    distance_ = pilot->distanceDriven;
    drifts_ = pilot->driftCount;
}

void AutopilotDirector::driveCity() {
    cv::Engine& e = cv::Engine::Get();
    // Looked up once a scene, not every frame: the city has thousands of objects.
    if (!car_ || !car_->gameObject()->activeInHierarchy()) car_ = e.FindObjectOfType<cv::CarController>();
    if (!canvas_) canvas_ = e.FindObjectOfType<shell::CanvasManager>();
    if (!water_) water_ = e.FindObjectOfType<gameplay::Water_behave>();
    cv::CarController* car = car_.get();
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
    // In the water the car waits for the black screen like a player does:
    // no reset, no panels. Back at the start point, the route starts afresh
    // from there (what is left of the old one lies out at sea).
    if (gameplay::Water_behave* water = water_.get(); water && water->FallUnderWay()) {
        inWater_ = true;
        stuckFor_ = 0;
        return;
    }
    if (inWater_) {
        inWater_ = false;
        pilot->path.clear();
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
            // Every other drive passes a mission marker, so the demo plays missions too.
            const TrafficLaneData* goal = nullptr;
            gameplay::Mission_manager* missions = gameplay::Mission_manager::instance.get();
            if (missions && routes_++ % 2 == 1 && !missions->IS_Mission_Active) {
                const auto& markers = missions->Mission_Objects;
                if (!markers.empty())
                    if (cv::GameObject* marker = markers[(routes_ / 2) % markers.size()].get())
                        goal = nearestLane(traffic->TrafficData[0], marker->transform().position(), cv::Vec3(0));
            }
            pilot->SetPath(cityRoute(traffic->TrafficData[0], start, heading, goal, rng, 16), false);
            stuckFor_ = 0;
        }
    }
    // Missions, as a player takes them: accept an offer, drift on from the
    // start, close the result panel. The car is moved each time, so the
    // route starts afresh from where it stands.
    if (gameplay::Mission_manager* missions = gameplay::Mission_manager::instance.get()) {
        const int m = missions->Mission_Index;
        const bool offered = !missions->IS_Mission_Active && m >= 0 && m < gameplay::Mission_manager::kMissionCount &&
                             missions->Mission_bools[m] && !missions->player_trigger;
        auto shown = [](const cv::ObjectRef& o) { return o && o->activeInHierarchy(); };
        if (offered && !shown(missions->Mission_Complete_panel) && !shown(missions->Mission_fail_panel)) {
            cv::CallOperation(*missions, "Misison_NO", nullptr);
            pilot->path.clear();
            ++missionsTaken_;
        } else if (shown(missions->Mission_Complete_panel)) {
            ++missionsPassed_;
            cv::CallOperation(*missions, "Mission_complete", nullptr);
            pilot->path.clear();
        } else if (shown(missions->Mission_fail_panel)) {
            cv::CallOperation(*missions, "Mission_Fail", nullptr);
            pilot->path.clear();
        }
        // A mission pays only the points drifted: one slide after another,
        // each way in turn, as long as the clock runs.
        if (missions->IS_Mission_Active && pilot->driftPhase() == cv::CarAutopilot::DriftPhase::None &&
            car->forwardSpeedKmh() > pilot->driftMinKmh + 5) {
            pilot->Drift(missionDriftSide_);
            missionDriftSide_ = -missionDriftSide_;
        }
    }
    // Empty tank: once refuelled, the GO button, as a player would press it.
    shell::CanvasManager* canvas = canvas_.get();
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
        std::printf("autopilot: minute %d: %.0f m driven, top speed %.0f km/h, %d drifts, %d missions (%d passed), %d resets\n",
                    minute, distance_, topSpeed_, drifts_, missionsTaken_, missionsPassed_, resets_);
        std::fflush(stdout);
    }
}

}  // namespace app
