// What hits do to a traffic car: the response to a contact by its speed and
// who made it, the acceptance window, health and its smoke, fire and
// explosion, weapons, leaving the lane by the manager's setting with or
// without hazard lights, and the reset that makes the car as new.
#include <gtest/gtest.h>

#include <optional>

#include "AICarFixture.h"
#include "platform/core/Log.h"
#include "platform/physics/Collision.h"

namespace aicar {
namespace {

using traffic::ActionWhenHit;

// The report the engine hands over for a contact `speed` m/s hard with an
// object on `layer`.
cv::Collision Report(float speed, int layer, std::optional<Vec3> point = Vec3(1, 1, 2)) {
    cv::Collision c;
    c.layer = layer;
    // The direction has length 1, so the relative speed is exactly the one asked for: 5 gives (3,
    // 0, -4).
    c.relativeVelocity = Vec3(0.6f, 0.0f, -0.8f) * speed;
    // Passing nullopt leaves the contact list empty, for the case of a report without any point.
    if (point) {
        cv::ContactPoint p;
        p.point = *point;
        c.contacts.push_back(p);
    }
    return c;
}

// The car following its lane, as the manager keeps it there, and past the
// moment after set-up in which no contact counts.
CarParts OnItsLane(HandlerWorld& w, const Vec3& at = {0, 0, 0}) {
    CarParts c = w.Car(at);
    c.data->IsOnRoad = true;
    c.body->isKinematic = true;
    c.body->useGravity = false;
    c.body->interpolation = cv::RigidbodyInterpolation::Interpolate;
    c.handler->SetWheelCollidersActive(false);
    // Six steps are 0.12 s, just past the 0.1 s in which a contact is refused.
    w.Tick(6);
    return c;
}

// Looks and lamps are compared in the car's own frame, so the expected numbers hold wherever the
// car stands.
cv::Vec3 LocalPos(const cv::GameObject* o) { return o->transform().localPosition(); }

bool Near(const Vec3& a, const Vec3& b, float tolerance = 1e-3f) { return glm::distance(a, b) <= tolerance; }

// Local Euler angles as a rotation, so -90 and 270 compare equal.
bool Turned(const cv::GameObject* o, const Vec3& euler) {
    // A quaternion and its negative are the same rotation, hence the absolute value. The limit
    // allows about 1.6 degrees.
    return std::abs(glm::dot(o->transform().localRotation(), cv::math::Euler(euler))) > 0.9999f;
}

// Runs one player contact per row and checks health, spark, sound and lane together. The rows sit
// on both sides of the two thresholds: the spark appears between 5 and 10, the big sound takes
// over between 29 and 30. The small sound's volume is the speed over 15, at most 1, so 10 gives
// 0.67 while 29 would give 1.93 and is cut.
TEST(AICarImpact, SpeedDecidesSparkSoundAndThePlayersDamage) {
    const struct {
        float speed;
        bool spark, big;
        float volumeScale;
    } cases[] = {
        {5, false, false, 5.0f / 15.0f},
        {10, true, false, 10.0f / 15.0f},
        {29, true, false, 1.0f},  // the small sound's cap
        {30, true, true, 0.75f},
        {100, true, true, 2.0f},  // the big sound's cap
    };
    for (const auto& k : cases) {
        // A new world for each row, because health, the spark counter and the started sounds would
        // carry over.
        HandlerWorld w;
        CarParts c = OnItsLane(w);
        cv::LogCapture log;
        cv::Collision hit = Report(k.speed, kPlayerLayer, Vec3(3, 1, 4));
        c.handler->OnCollisionEnter(hit);

        // A hit costs its speed in hundredths of full health: 30 leaves 0.7 and 100 leaves
        // nothing.
        EXPECT_NEAR(c.handler->VehicleHealth, 1.0f - k.speed / 100.0f, 1e-5f) << k.speed;
        // The counter has moved on to 1 once a spark is used, and the spark itself came from pool
        // entry 0.
        EXPECT_EQ(w.mgr->SparkID, k.spark ? 1 : 0) << k.speed;
        if (k.spark) {
            EXPECT_TRUE(w.mgr->SparkPool[0].Particle->isPlaying());
            EXPECT_TRUE(Near(w.mgr->SparkPool[0].Obj->transform().position(), {3, 1, 4})) << "at the contact point";
        }
        // Asserted, since the next line takes the first sound and needs one to be there.
        ASSERT_EQ(w.hitSource->oneShots().size(), 1u) << k.speed;
        const auto& shot = w.hitSource->oneShots().front();
        EXPECT_EQ(shot.clip, k.big ? w.mgr->BigHitSound : w.mgr->SmallHitSound) << k.speed;
        EXPECT_NEAR(shot.volumeScale, k.volumeScale, 1e-5f) << k.speed;
        // The pitch varies within a band, so only its limits can be checked.
        EXPECT_GE(w.hitSource->pitch, 0.9f);
        EXPECT_LE(w.hitSource->pitch, 1.1f);
        EXPECT_TRUE(Near(w.hitSource->transform().position(), {3, 1, 4})) << "the shared source moves to the hit";
        EXPECT_FALSE(c.data->IsOnRoad) << "knocked off its lane";
        EXPECT_EQ(log.count("Developer notice! Call RestorePlayerVelocity in your vehicle script here!"), 1);
    }
}

// Contacts with something other than the player still sound and still knock the car off its lane,
// but leave its health alone and log nothing.
TEST(AICarImpact, OthersMakeANoiseButDoNoDamage) {
    for (float speed : {0.5f, 12.0f, 60.0f}) {
        HandlerWorld w;
        CarParts c = OnItsLane(w);
        cv::LogCapture log;
        cv::Collision hit = Report(speed, kObstacleLayer);
        c.handler->OnCollisionEnter(hit);
        EXPECT_FLOAT_EQ(c.handler->VehicleHealth, 1.0f) << speed;
        ASSERT_EQ(w.hitSource->oneShots().size(), 1u) << "every accepted contact sounds";
        // A speed of 0.5 over 15 would give a volume of 0.03, so this also shows the lower limit
        // that keeps light contacts audible.
        EXPECT_GE(w.hitSource->oneShots().front().volumeScale, 0.3f);
        EXPECT_FALSE(c.data->IsOnRoad);
        EXPECT_FALSE(log.contains("Developer notice")) << "only the player's car is told about";
    }
}

TEST(AICarImpact, OneContactInATenthOfASecondCounts) {
    HandlerWorld w;
    CarParts c = OnItsLane(w);
    cv::Collision first = Report(20, kPlayerLayer);
    c.handler->OnCollisionEnter(first);
    // Back on the lane to see whether the next one takes it off again.
    c.data->IsOnRoad = true;
    w.Tick(4);  // 0.08 s
    cv::Collision second = Report(50, kPlayerLayer);
    c.handler->OnCollisionEnter(second);
    EXPECT_EQ(w.hitSource->oneShotsStarted(), 1) << "no sound";
    // Only the first contact of 20 has counted; adding the second of 50 would have left 0.3.
    EXPECT_NEAR(c.handler->VehicleHealth, 0.8f, 1e-5f) << "no damage";
    EXPECT_TRUE(c.data->IsOnRoad) << "no detach";
    w.Tick(2);  // past 0.1 s
    // The same report is accepted now, 0.12 s after the first contact but only 0.04 s after the
    // refused one. A refused contact therefore does not start the wait again.
    c.handler->OnCollisionEnter(second);
    EXPECT_EQ(w.hitSource->oneShotsStarted(), 2);
    EXPECT_FALSE(c.data->IsOnRoad);
}

TEST(AICarImpact, AReportWithoutAContactPointIsPlacedAtTheCar) {
    HandlerWorld w;
    CarParts c = OnItsLane(w, {5, 0, 7});
    // A speed of 40 is enough for a spark, so both the spark and the sound need a position
    // although the report has none.
    cv::Collision hit = Report(40, kPlayerLayer, std::nullopt);
    c.handler->OnCollisionEnter(hit);
    EXPECT_TRUE(Near(w.mgr->SparkPool[0].Obj->transform().position(), c.body->position()));
    EXPECT_TRUE(Near(w.hitSource->transform().position(), c.body->position()));
}

// The debug knock shares the way off the lane with a real contact, yet makes no sound, spark,
// damage or log entry.
TEST(AICarImpact, TheDebugKnockOnlyTakesTheCarOffItsLane) {
    HandlerWorld w;
    CarParts c = OnItsLane(w);
    cv::LogCapture log;
    c.handler->DebugBringOffRoad();
    EXPECT_FALSE(c.data->IsOnRoad);
    EXPECT_FALSE(c.body->isKinematic);
    EXPECT_EQ(w.hitSource->oneShotsStarted(), 0);
    EXPECT_EQ(w.mgr->SparkID, 0);
    EXPECT_FLOAT_EQ(c.handler->VehicleHealth, 1.0f);
    // The knock restarts the contact clock, which is why the second knock below, with no step in
    // between, is refused.
    EXPECT_FLOAT_EQ(c.handler->TimeSinceLastImpact, 0.0f);
    EXPECT_FALSE(log.contains("Developer notice"));
    // It keeps to the same window as a contact does.
    c.data->IsOnRoad = true;
    c.handler->DebugBringOffRoad();
    EXPECT_TRUE(c.data->IsOnRoad);
}

// ---------------------------------------------------------------- hazards

TEST(AICarHit, TheSettingDecidesHowACarLeavesItsLane) {
    const struct {
        ActionWhenHit action;
        bool leaves, hazards;
        cv::RigidbodyInterpolation interpolation;
    } cases[] = {
        {ActionWhenHit::NothingIgnoreCollisions, false, false, cv::RigidbodyInterpolation::Interpolate},
        {ActionWhenHit::StopBecomePhysical, true, true, cv::RigidbodyInterpolation::None},
        {ActionWhenHit::SmartAIDynamicallyRejoin, true, false, cv::RigidbodyInterpolation::Interpolate},
    };
    for (const auto& k : cases) {
        HandlerWorld w;
        // The setting is in place before the car is made and hit.
        w.mgr->TrafficActionWhenHit = k.action;
        CarParts c = OnItsLane(w);
        // Read before the hit. The lamps are switched by moving the lit and unlit models between
        // these two positions, not by turning objects on and off.
        const Vec3 shown = c.handler->HazardsActivePos, hidden = c.handler->HazardsDisabledPos;
        cv::Collision hit = Report(15, kObstacleLayer);
        c.handler->OnCollisionEnter(hit);
        const int action = static_cast<int>(k.action);
        EXPECT_EQ(c.data->IsOnRoad, !k.leaves) << action;
        // Leaving the lane changes several things together: kinematic off, gravity on and wheel
        // colliders on. A car that stays must keep all of them as they were.
        EXPECT_EQ(c.body->isKinematic, !k.leaves) << action;
        EXPECT_EQ(c.body->useGravity, k.leaves) << action;
        EXPECT_EQ(c.handler->CacheIsWheelColliderActive, k.leaves) << action;
        // Interpolation is dropped only when the car stops for good; a car that will drive back
        // keeps it.
        EXPECT_EQ(c.body->interpolation, k.interpolation) << action;
        EXPECT_EQ(c.handler->IsHazardsActive, k.hazards) << action;
        EXPECT_TRUE(Near(LocalPos(c.hazardsOn), k.hazards ? shown : hidden)) << action << ": lit at once";
        EXPECT_TRUE(Near(LocalPos(c.hazardsOff), k.hazards ? hidden : shown)) << action;
    }
}

TEST(AICarHit, AnUnknownSettingIsReportedAndTheCarStaysOnItsLane) {
    HandlerWorld w;
    // A number outside the known settings, to reach the branch that handles none of them.
    w.mgr->TrafficActionWhenHit = static_cast<ActionWhenHit>(7);
    CarParts c = OnItsLane(w);
    cv::LogCapture log;
    c.handler->DebugBringOffRoad();
    // The car must not be left half detached: it is still marked as on its lane and still
    // kinematic.
    EXPECT_TRUE(c.data->IsOnRoad);
    EXPECT_TRUE(c.body->isKinematic);
    EXPECT_TRUE(log.contains("This TrafficLaneManager action when hit does is not setup on how to handle a collision!"));
}

TEST(AICarHit, HazardLightsBlinkASecondEachWayAndGoOutWhenSwitchedOff) {
    HandlerWorld w;
    w.mgr->TrafficActionWhenHit = ActionWhenHit::StopBecomePhysical;
    CarParts c = OnItsLane(w);
    c.handler->DebugBringOffRoad();
    const Vec3 shown = c.handler->HazardsActivePos;
    // Both models have to agree: the lit one in the visible place and the unlit one out of it.
    auto lit = [&] { return Near(LocalPos(c.hazardsOn), shown) && !Near(LocalPos(c.hazardsOff), shown); };
    ASSERT_TRUE(lit());
    std::vector<float> changes;
    bool was = lit();
    // Six seconds, frame by frame. Only the moments of change are kept, at about 2, 3, 4 and 5 s,
    // which covers the three asked for below.
    for (int f = 1; f <= 300; ++f) {
        w.Tick();
        if (lit() != was) changes.push_back(f * kDt);
        was = lit();
    }
    // The first lit spell runs on into the phase that says lit; then a
    // second each.
    // (A phase ends in the frame after its second is full.)
    ASSERT_GE(changes.size(), 3u);
    EXPECT_NEAR(changes[0], 2.0f, 0.1f);
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_NEAR(changes[i] - changes[i - 1], 1.0f, 0.05f) << i;
    c.handler->SetHazardsActive(false);
    // The lamps follow the switch in the car's own update, so frames must pass before they are
    // looked at.
    w.Tick(2);
    EXPECT_FALSE(Near(LocalPos(c.hazardsOn), shown));
    EXPECT_TRUE(Near(LocalPos(c.hazardsOff), shown));
    // This is the blinking phase, separate from the switch set above, and it has to end as dark
    // too.
    EXPECT_FALSE(c.handler->HazardsCurrentlyActive);
}

// ----------------------------------------------------- health and looks

TEST(AICarDamageLooks, AQuarterGoneStartsThinPaleSmoke) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    c.handler->DamageVehicle(24);
    EXPECT_FALSE(c.handler->SmokeParticles) << "no smoke above three quarters";
    // One more point brings health to exactly 0.75; the threshold itself already counts as
    // damaged.
    c.handler->DamageVehicle(1);
    EXPECT_NEAR(c.handler->VehicleHealth, 0.75f, 1e-6f);
    cv::ParticleSystem* smoke = c.handler->SmokeParticles.get();
    ASSERT_TRUE(smoke);
    // Hung on the car's root, so the smoke travels with it.
    EXPECT_EQ(smoke->transform().parent(), &c.root->transform());
    EXPECT_TRUE(Near(LocalPos(smoke->gameObject()), {0, 0, 2.75f}));
    EXPECT_TRUE(Turned(smoke->gameObject(), {0, 180, 0}));
    // The rate is twice the health lost, 0.25 * 2 = 0.5, and each colour channel falls by half the
    // loss, 1 - 0.125 = 0.875.
    EXPECT_NEAR(smoke->rateOverTime, 0.5f, 1e-5f);
    EXPECT_EQ(smoke->startColor, cv::Color(0.875f, 0.875f, 0.875f, 1));
    EXPECT_EQ(c.handler->SmokeEmission.system.get(), smoke);
    EXPECT_EQ(c.handler->SmokeMain.system.get(), smoke);
    EXPECT_FALSE(c.handler->FireParticles);
    EXPECT_FALSE(c.burning->isPlaying());
    // Worse damage thickens the same smoke.
    c.handler->DamageVehicle(25);
    // The same object as before: further damage adjusts the running smoke and does not add a
    // second one.
    EXPECT_EQ(c.handler->SmokeParticles.get(), smoke);
    EXPECT_NEAR(smoke->rateOverTime, 1.0f, 1e-5f);
    // With half the health gone the same sums give a rate of 1 and a grey of 0.75.
    EXPECT_EQ(smoke->startColor, cv::Color(0.75f, 0.75f, 0.75f, 1));
}

TEST(AICarDamageLooks, AtNoHealthItBurnsForTenSecondsAndExplodesIntoAWreck) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    // A copy of the list, taken before the wreck's material replaces the entries.
    const auto paint = c.bodyRenderer->materials;
    c.handler->DamageVehicle(100);
    ASSERT_TRUE(c.handler->SmokeParticles && c.handler->FireParticles);
    EXPECT_NEAR(c.handler->SmokeParticles->rateOverTime, 2.0f, 1e-5f);
    EXPECT_EQ(c.handler->SmokeParticles->startColor, cv::Color(0.5f, 0.5f, 0.5f, 1));
    cv::ParticleSystem* fire = c.handler->FireParticles.get();
    // Fire runs at five times the health lost, so 5 at zero health and more below it.
    EXPECT_NEAR(fire->rateOverTime, 5.0f, 1e-5f);
    EXPECT_TRUE(Near(LocalPos(fire->gameObject()), {0, 1.5f, 2.75f}));
    EXPECT_TRUE(Turned(fire->gameObject(), {-90, 180, 0}));
    EXPECT_EQ(c.handler->FireEmission.system.get(), fire);
    EXPECT_TRUE(c.burning->isPlaying());
    EXPECT_FLOAT_EQ(c.burning->volume, 1.0f);

    int frames = 0;
    // Burning takes 0.05 of health a second, from 0 down to the explosion at -0.5 after ten
    // seconds. The limit of 1000 frames, 20 s, ends the loop if it never comes.
    while (!c.handler->IsDestroyed && frames < 1000) {
        w.Tick();
        ++frames;
        if (frames == 250) {
            // Halfway: the flames grow with the damage, the sound stays full.
            EXPECT_NEAR(c.handler->VehicleHealth, -0.25f, 0.002f);
            // After 250 frames, 5 s, health is -0.25 and the loss 1.25, hence a rate of 6.25.
            EXPECT_NEAR(fire->rateOverTime, 1.25f * 5.0f, 0.02f);
            EXPECT_FLOAT_EQ(c.burning->volume, 1.0f);
            EXPECT_FALSE(c.handler->Explosion);
        }
    }
    EXPECT_NEAR(frames * kDt, 10.0f, 2 * kDt);
    cv::GameObject* explosion = c.handler->Explosion.get();
    ASSERT_TRUE(explosion);
    EXPECT_EQ(explosion->transform().parent(), &c.root->transform());
    EXPECT_TRUE(Near(LocalPos(explosion), {0, 0, 0}));
    // The count is asserted so that the loop over the materials cannot pass on an empty list.
    ASSERT_EQ(c.bodyRenderer->materials.size(), 2u);
    for (const auto& m : c.bodyRenderer->materials) EXPECT_EQ(m, w.mgr->BurntMaterial) << "a burnt body, every coat";
    EXPECT_EQ(c.handler->VehicleBodyMaterials, paint) << "the paint kept for a reset";

    // A wreck: its health stops burning down, the lights and looks stay as
    // they are, no hit or weapon counts.
    const float health = c.handler->VehicleHealth;
    const Vec3 onAt = LocalPos(c.hazardsOn), offAt = LocalPos(c.hazardsOff);
    // The switch is turned on by hand and 3 s go by, longer than a working blinker waits before
    // its first change.
    c.handler->IsHazardsActive = true;
    w.Tick(150);
    EXPECT_FLOAT_EQ(c.handler->VehicleHealth, health);
    EXPECT_TRUE(Near(LocalPos(c.hazardsOn), onAt) && Near(LocalPos(c.hazardsOff), offAt)) << "the lights freeze";
    cv::Collision hit = Report(50, kPlayerLayer);
    c.handler->OnCollisionEnter(hit);
    EXPECT_EQ(w.hitSource->oneShotsStarted(), 0);
    c.handler->OnWeaponAttack(10);
    EXPECT_FLOAT_EQ(c.handler->VehicleHealth, health);
    c.handler->DamageVehicle(10);
    // Contacts and weapons are refused on a wreck before they reach this method. Called directly
    // it still subtracts, 10 points being 0.1.
    EXPECT_NEAR(c.handler->VehicleHealth, health - 0.1f, 1e-5f) << "its health still falls";
    EXPECT_EQ(c.handler->Explosion.get(), explosion) << "and nothing more shows";
    // The flames still follow health: at about -0.6 the rate is 1.6 * 5 = 8.
    EXPECT_NEAR(fire->rateOverTime, (1.0f - health) * 5.0f, 1e-4f);
}

// Takes away the smoke and explosion templates, so the fire must start without them and the car
// must outlast its usual end.
TEST(AICarDamageLooks, EachLookNeedsItsTemplateAndWithoutAnExplosionItBurnsOn) {
    HandlerWorld w;
    w.mgr->SmokeParticlesTemplate = nullptr;
    w.mgr->ExplosionParticlesTemplate = nullptr;
    CarParts c = w.Car({0, 0, 0});
    c.handler->DamageVehicle(100);
    EXPECT_FALSE(c.handler->SmokeParticles);
    EXPECT_TRUE(c.handler->FireParticles);
    w.Tick(750);  // 15 s
    EXPECT_FALSE(c.handler->IsDestroyed);
    // Fifteen seconds of burning at 0.05 each is 0.75, well past the -0.5 at which it would have
    // exploded.
    EXPECT_NEAR(c.handler->VehicleHealth, -0.75f, 0.005f);
    EXPECT_NE(c.bodyRenderer->materials[0], w.mgr->BurntMaterial);
    // A burnt material the level forgot leaves the paint, not an empty body.
    w.mgr->ExplosionParticlesTemplate = w.engine->CreateTemplate("Bang");
    w.mgr->BurntMaterial = nullptr;
    // One frame is enough, because the limit is tested each frame and not just at the moment
    // health crosses it.
    w.Tick();
    EXPECT_TRUE(c.handler->IsDestroyed);
    EXPECT_EQ(c.bodyRenderer->materials, c.handler->VehicleBodyMaterials);
}

TEST(AICarDamageLooks, ACarSetUpWithLowHealthSmokesFromTheStart) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    c.handler->VehicleHealth = 0.5f;
    // Setup is run again with the lower health in place and must create the looks itself, with no
    // damage or frame to trigger them.
    c.handler->Setup(c.body, c.data, c.hazardsOff, c.hazardsOn);
    ASSERT_TRUE(c.handler->SmokeParticles);
    EXPECT_NEAR(c.handler->SmokeParticles->rateOverTime, 1.0f, 1e-5f);
}

// ---------------------------------------------------------------- weapons

TEST(AICarWeapon, AHitOfTwentyTakesAllHealthBurnsAtOnceAndTakesTheCarOffItsLane) {
    HandlerWorld w;
    CarParts c = OnItsLane(w);
    c.handler->OnWeaponAttack(20);
    // A weapon point costs five hundredths of health, five times as much as a point of direct
    // damage, so 20 take all of it.
    EXPECT_NEAR(c.handler->VehicleHealth, 0.0f, 1e-6f);
    EXPECT_TRUE(c.handler->SmokeParticles);
    EXPECT_TRUE(c.handler->FireParticles);
    EXPECT_FALSE(c.data->IsOnRoad);
    EXPECT_EQ(w.hitSource->oneShotsStarted(), 0) << "a weapon brings its own sound";
}

TEST(AICarWeapon, OffTheLaneAlreadyAHitAsksOnceMoreForTheWayBack) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});  // off its lane, driving back under its own power
    // A lane point over nothing ends each search at once, so no search
    // starts another and each one seen comes from a hit.
    c.data->LastTargetPosition = {0, 0, 1000};
    // The two hits come 15 frames apart, and each schedules a search after its own delay.
    c.handler->OnWeaponAttack(1);
    w.Tick(15);  // 0.3 s
    c.handler->OnWeaponAttack(1);
    EXPECT_NEAR(c.handler->VehicleHealth, 0.9f, 1e-5f);
    // Together with the 15 frames already run, this stops five frames short of the first hit's
    // delay, so nothing may have started.
    w.Tick(static_cast<int>(AICarHandler::kRejoinPathDelay / kDt) - 20);
    EXPECT_EQ(c.handler->rejoinRunsStarted, 0) << "each waits its moment";
    // The first search falls due 5 frames into this stretch and the second 15 later, so both have
    // started by its end.
    w.Tick(40);
    EXPECT_EQ(c.handler->rejoinRunsStarted, 2) << "one way back per hit";
}

// ------------------------------------------------------------------ reuse

TEST(AICarReset, AWreckComesBackAsNew) {
    HandlerWorld w;
    w.mgr->TrafficActionWhenHit = ActionWhenHit::StopBecomePhysical;
    CarParts c = OnItsLane(w);
    const auto paint = c.bodyRenderer->materials;
    c.handler->DebugBringOffRoad();  // blinking by the roadside
    // 150 points take health from 1 to -0.5, the level of the explosion, so no burning time is
    // needed.
    c.handler->DamageVehicle(150);   // and a wreck at once
    ASSERT_TRUE(c.handler->IsDestroyed);
    ASSERT_TRUE(c.handler->IsHazardsActive);
    // These references are held apart from the handler, which drops its own on reset. They read as
    // empty once the objects are really gone.
    const cv::ObjectRef smoke = c.handler->SmokeParticles->gameObject();
    const cv::ObjectRef fire = c.handler->FireParticles->gameObject();
    const cv::ObjectRef explosion = c.handler->Explosion;

    c.handler->ResetVehicle();
    // The paint comes back from the list the handler kept when the burnt material was put on.
    EXPECT_EQ(c.bodyRenderer->materials, paint);
    EXPECT_FALSE(c.handler->IsDestroyed);
    EXPECT_FLOAT_EQ(c.handler->VehicleHealth, 1.0f);
    EXPECT_FALSE(c.handler->IsHazardsActive);
    EXPECT_TRUE(Near(LocalPos(c.hazardsOn), c.handler->HazardsDisabledPos)) << "the lit lamps hidden";
    EXPECT_TRUE(Near(LocalPos(c.hazardsOff), c.handler->HazardsActivePos));
    EXPECT_FALSE(c.handler->SmokeParticles);
    EXPECT_FALSE(c.handler->FireParticles);
    EXPECT_FALSE(c.handler->Explosion);
    EXPECT_FALSE(c.handler->SmokeEmission.system);
    EXPECT_FALSE(c.burning->isPlaying()) << "an intact car does not sound as if it burns";
    // The handler forgets its looks at once, but the objects themselves are checked only after a
    // frame has passed.
    w.Tick();
    EXPECT_FALSE(smoke);
    EXPECT_FALSE(fire);
    EXPECT_FALSE(explosion);

    // The next damage makes its own.
    c.handler->DamageVehicle(30);
    ASSERT_TRUE(c.handler->SmokeParticles);
    // A loss of 0.3 gives a rate of 0.6, which shows that the count started from full health
    // again.
    EXPECT_NEAR(c.handler->SmokeParticles->rateOverTime, 0.6f, 1e-5f);
}

TEST(AICarReset, RestoringTheAIVelocityGivesBackTheLastStepsVelocities) {
    HandlerWorld w;
    CarParts c = w.Car({0, 0, 0});
    w.Tick(10);
    c.body->SetVelocity({3, 0, 4});
    c.body->SetAngularVelocity({0, 0.5f, 0});
    // During this step the handler notes the velocities that the restore later gives back.
    w.Tick();
    // Copied before the body is stopped. No step may run between stopping and restoring, or the
    // handler could note the zeros instead.
    const Vec3 v = c.handler->LastVelocity, spin = c.handler->LastAngularVelocity;
    // Makes sure there is a real speed to restore; otherwise the checks below would compare
    // nothing with nothing.
    EXPECT_GT(glm::length(v), 1.0f);
    c.body->SetVelocity({0, 0, 0});
    c.body->SetAngularVelocity({0, 0, 0});
    c.handler->RestoreAIVelocity();
    EXPECT_TRUE(Near(c.body->velocity(), v));
    EXPECT_TRUE(Near(c.body->angularVelocity(), spin));
}

}  // namespace
}  // namespace aicar
