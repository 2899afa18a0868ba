// Five minutes in the shipped city with traffic cars knocked off their lanes
// again and again where the player is: every one of them finds its way back
// and is on a lane again, or burns out, or is taken back by the lanes once
// the player has gone; none is left off the road, or backing up, for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "HeadlessGame.h"
#include "platform/core/GameObject.h"
#include "platform/kit/CarController.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

using namespace cv;
using namespace traffic;

namespace {

constexpr float kDt = 0.02f;

TEST(AICarRejoinCity, InFiveMinutesOfKnocksEveryCarIsBackOnALaneOrBurntOut) {
    auto engine = testgame::HeadlessGame();
    Prefs::SetInt("CurrentVehicle", 0);
    ASSERT_TRUE(engine->LoadSceneNow(2));
    engine->Tick(0.0f);
    Prefs::DeleteKey("CurrentVehicle");
    TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(mgr->TrafficActionWhenHit, ActionWhenHit::SmartAIDynamicallyRejoin);
    auto* player = mgr->TrafficMonitoredTransforms[0]->GetComponent<CarController>();
    ASSERT_NE(player, nullptr);
    player->acceptPlayerInput = false;
    Rigidbody* playerBody = player->GetComponent<Rigidbody>();

    std::mt19937 rng(2026);
    struct Episode {
        float since = 0;
        int resetsBefore = 0;
        float reversing = 0;
    };
    std::map<size_t, Episode> off;  // cars off the road now
    int knocks = 0, droveBack = 0, takenBack = 0, burntOut = 0;
    float longestOff = 0, longestReversing = 0;
    const int frames = static_cast<int>(300.0f / kDt);
    for (int f = 0; f < frames; ++f) {
        const float now = static_cast<float>(f) * kDt;
        // Every 20 s the player is somewhere else in the city: beside a car
        // on its lane.
        if (f % static_cast<int>(20.0f / kDt) == 0) {
            std::vector<size_t> onLane;
            for (size_t i = 0; i < mgr->CarObjects.size(); ++i)
                if (mgr->CarObjects[i]->IsOnRoad && mgr->CarObjects[i]->VehicleObj->transform().position().y > -100)
                    onLane.push_back(i);
            if (!onLane.empty()) {
                const Transform& t = mgr->CarObjects[onLane[rng() % onLane.size()]]->VehicleObj->transform();
                const Vec3 at = t.position() + t.right() * 12.0f + Vec3(0, 0.6f, 0);
                playerBody->SetPosition(at);
                playerBody->SetVelocity(Vec3(0));
                playerBody->SetAngularVelocity(Vec3(0));
                player->transform().SetPosition(at);
            }
        }
        // Every 4 s the nearest car on its lane within 60 m is knocked hard
        // one way or the other; every fourth one is set on fire as well.
        if (f % static_cast<int>(4.0f / kDt) == 100) {
            size_t best = mgr->CarObjects.size();
            float bestD = 60;
            for (size_t i = 0; i < mgr->CarObjects.size(); ++i) {
                const VehicleTrafficData& v = *mgr->CarObjects[i];
                const float d = glm::distance(v.VehicleObj->transform().position(), player->transform().position());
                if (v.IsOnRoad && d < bestD && v.CarHandler && !v.CarHandler->IsDestroyed) {
                    bestD = d;
                    best = i;
                }
            }
            if (best < mgr->CarObjects.size()) {
                VehicleTrafficData& v = *mgr->CarObjects[best];
                AICarHandler* h = v.CarHandler.get();
                h->DebugBringOffRoad();
                if (!v.IsOnRoad) {
                    const Transform& t = v.VehicleObj->transform();
                    const float side = rng() % 2 ? 1.0f : -1.0f;
                    v.VehicleRigidbody->SetVelocity(t.right() * (side * (6.0f + static_cast<float>(rng() % 5))) +
                                                    t.forward() * 2.0f);
                    v.VehicleRigidbody->SetAngularVelocity({0, side * 1.5f, 0});
                    if (++knocks % 4 == 0) h->DamageVehicle(100);
                    off[best] = {now, h->resetCalls, 0};
                }
            }
        }
        engine->Tick(kDt);
        for (auto it = off.begin(); it != off.end();) {
            const VehicleTrafficData& v = *mgr->CarObjects[it->first];
            const AICarHandler& h = *v.CarHandler;
            it->second.reversing = h.Inputs.WantToReverse && !v.IsOnRoad ? it->second.reversing + kDt : 0;
            longestReversing = std::max(longestReversing, it->second.reversing);
            const float lasted = now + kDt - it->second.since;
            longestOff = std::max(longestOff, lasted);
            if (v.IsOnRoad || h.IsDestroyed) {
                if (h.IsDestroyed) ++burntOut;
                else if (h.resetCalls > it->second.resetsBefore) ++takenBack;
                else ++droveBack;
                it = off.erase(it);
            } else {
                ++it;
            }
        }
    }
    RecordProperty("knocks", knocks);
    RecordProperty("drove_back", droveBack);
    RecordProperty("taken_back_by_the_lanes", takenBack);
    RecordProperty("burnt_out", burntOut);
    RecordProperty("longest_seconds_off_the_road", std::to_string(longestOff));
    RecordProperty("longest_seconds_backing_up", std::to_string(longestReversing));
    std::printf("knocks %d: drove back %d, taken back %d, burnt out %d, still off %zu; longest off %.1f s, "
                "longest backing up %.1f s\n",
                knocks, droveBack, takenBack, burntOut, off.size(), longestOff, longestReversing);
    EXPECT_GE(knocks, 50);
    EXPECT_LT(longestOff, 60.0f) << "a car off the road for a minute";
    EXPECT_LT(longestReversing, 15.0f) << "a car backing up for good";
    EXPECT_GT(droveBack, knocks / 2) << "most find their way back by themselves";
    EXPECT_GT(burntOut, 0);
}

}  // namespace
