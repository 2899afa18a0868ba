// The drift circuit as the game loads it (scene 3), with the real car on
// real physics: the countdown holds the car, the course sets the HUD's
// warnings from where the car is, a barrier hit costs time, gates count only
// in order, and the last one ends the run on the HUD's finish panel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "HeadlessGame.h"
#include "TestDirs.h"
#include "gameplay/DriftCourse.h"
#include "gameplay/DriftDetector.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/media/Widgets.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/GameUI.h"
#include "shell/SavedKeys.h"

using namespace cv;
using gameplay::DriftCourse;
using shell::GameUI;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kCourseScene = 3;

class CourseTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-course");
        std::string err;
        ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
        engine = testgame::HeadlessGame();
        ASSERT_TRUE(engine->LoadSceneNow(kCourseScene));
        tick();
        ASSERT_TRUE(DriftCourse::Instance);
        ASSERT_TRUE(GameUI::manage);
        course = DriftCourse::Instance.get();
        hud = GameUI::manage.get();
        car = course->playerCar();
        ASSERT_NE(car, nullptr);
    }
    void TearDown() override {
        engine.reset();
        Prefs::Install(nullptr);
        std::filesystem::remove_all(dir);
    }
    void tick(int frames = 1) { engine->RunFrames(frames, kDt); }
    void runFor(float seconds) { engine->RunFor(seconds, kDt); }
    void pastCountdown() {
        runFor(4.1f);
        ASSERT_TRUE(hud->gameStarted);
        tick();
        ASSERT_TRUE(course->started);
    }
    // Puts the car on the course: `along` metres from the line, `lateral`
    // to the right, turned by `turn` degrees from the way the course runs,
    // moving at `kmh` along its nose.
    void place(float along, float lateral = 0, float turn = 0, float kmh = 0) {
        const auto pts = course->DrivingLine(1.0f, along);
        const Vec3 t = math::Normalized(pts[1] - pts[0]);
        const Vec3 right(t.z, 0, -t.x);
        const Quat q = math::AngleAxis(turn, math::kUp) * math::LookRotation(t);
        car->transform().SetPositionAndRotation(pts[0] + right * lateral + Vec3(0, 0.6f, 0), q);
        if (Rigidbody* b = car->body()) {
            b->SetVelocity(q * math::kForward * (kmh / 3.6f));
            b->SetAngularVelocity(Vec3(0));
        }
    }
    float alongOf(int gate) const { return course->Project(course->gates[gate].gate->transform().position()).along; }
    // Carries the car along the centre line in 2 m steps, a frame each.
    void carry(float from, float to, float lateral = 0) {
        for (float s = from; s < to; s += 2) {
            place(s, lateral);
            tick();
        }
        place(to, lateral);
        tick();
    }

    std::filesystem::path dir;
    std::unique_ptr<Engine> engine;
    DriftCourse* course = nullptr;
    GameUI* hud = nullptr;
    CarController* car = nullptr;
};

}  // namespace

TEST_F(CourseTest, TheCountdownHoldsTheCarThenHandsItOver) {
    EXPECT_EQ(car->handling, HandlingMode::Drift) << "a drift course drives on drift handling";
    EXPECT_NEAR(course->distanceAlong, 16, 0.5f) << "on the grid, just past the line";
    car->acceptPlayerInput = false;
    car->input.throttle = 1;
    runFor(3.5f);
    EXPECT_FALSE(hud->gameStarted);
    EXPECT_FALSE(car->engineRunning);
    EXPECT_LT(car->speedKmh(), 1.0f) << "full throttle goes nowhere before START";
    place(100, 11);  // off the road and facing on: still no penalty before the start
    tick();
    EXPECT_FALSE(hud->carPenalty);
    place(16);
    runFor(0.7f);
    EXPECT_TRUE(course->started);
    EXPECT_TRUE(car->engineRunning);
    car->input.throttle = 1;
    runFor(2.0f);
    EXPECT_GT(car->speedKmh(), 20.0f);
    EXPECT_EQ(course->gatesPassed, 0);
}

TEST_F(CourseTest, PenaltyWrongWayAndBrakeWarningFollowTheCar) {
    pastCountdown();
    const struct { const char* what; float lateral; bool penalty; } offCourse[] = {
        {"on the road", 3, false}, {"on the kerb", -7.5f, false}, {"on the grass", 9.5f, true}, {"the other side", -9.5f, true}};
    for (auto& c : offCourse) {
        place(60, c.lateral);
        tick();
        EXPECT_EQ(hud->carPenalty, c.penalty) << c.what;
    }

    place(60, 0, 180);
    runFor(0.3f);
    EXPECT_FALSE(hud->carWrongWay) << "a spin shows no sign";
    runFor(0.4f);
    EXPECT_TRUE(hud->carWrongWay);
    tick();
    EXPECT_TRUE(hud->panels.gamePlay.wrongWay->gameObject()->activeSelf());
    place(60, 0, 100);  // still more back than on
    tick();
    EXPECT_TRUE(hud->carWrongWay);
    place(60, 0, 20);
    tick(2);
    EXPECT_FALSE(hud->carWrongWay);
    EXPECT_FALSE(hud->panels.gamePlay.wrongWay->gameObject()->activeSelf());

    // The run-up to the first corner: fast warns, slow doesn't; nor does a
    // fast straight with no corner ahead.
    ASSERT_FALSE(course->corners.empty());
    const gameplay::CourseCorner& turn1 = course->corners[0];
    const float inside = (turn1.from + turn1.to) / 2;
    const struct { float along, kmh; bool warn; } runs[] = {
        {inside, turn1.speedKmh + 30, true}, {inside, turn1.speedKmh - 15, false}, {40, 120, false}};
    for (auto& r : runs) {
        place(r.along, 0, 0, r.kmh);
        tick();
        EXPECT_EQ(hud->carBrakeWarning, r.warn) << r.along << " m at " << r.kmh << " km/h";
    }
}

TEST_F(CourseTest, ABarrierHitCostsTwoSecondsOfPenalty) {
    course->BarrierHit(car->gameObject());
    EXPECT_EQ(course->barrierHits, 0) << "not before the start";
    pastCountdown();
    place(60, 9.5f, 90, 25);  // across the grass into the right-hand wall
    for (int i = 0; i < 120 && course->barrierHits == 0; ++i) tick();
    ASSERT_EQ(course->barrierHits, 1);
    course->ResetToCourse();
    tick();
    EXPECT_NEAR(course->lateral, 0, 0.5f);
    EXPECT_TRUE(hud->carPenalty) << "back on the road, the hit is still paid for";
    const float before = hud->penaltyTime;
    runFor(2.1f);
    EXPECT_FALSE(hud->carPenalty);
    EXPECT_NEAR(hud->penaltyTime - before, 1.9f, 0.2f);

    GameObject* other = engine->CreateObject("Loose Tyre");
    course->BarrierHit(other);
    course->BarrierHit(nullptr);
    EXPECT_EQ(course->barrierHits, 1) << "only the player's car is judged";
}

TEST_F(CourseTest, GatesCountInOrderAndTheLineEndsTheRun) {
    pastCountdown();
    ASSERT_EQ(course->gates.size(), 6u);
    Text& progress = *course->checkpointText;
    EXPECT_EQ(progress.text, "CHECKPOINT 0/5");
    EXPECT_TRUE(course->gates[1].light->activeSelf());
    const float g1 = alongOf(1), g2 = alongOf(2), g3 = alongOf(3);

    carry(16, g1 + 4);
    EXPECT_EQ(course->gatesPassed, 1);
    EXPECT_EQ(progress.text, "CHECKPOINT 1/5");
    EXPECT_FALSE(course->gates[1].light->activeSelf());
    EXPECT_TRUE(course->gates[2].light->activeSelf());

    // Round gate 2 on the outside, through gate 3: neither counts.
    carry(g1 + 4, g2 - 6);
    carry(g2 - 6, g2 + 6, 30);
    carry(g2 + 6, g3 + 4);
    EXPECT_EQ(course->gatesPassed, 1);
    EXPECT_EQ(progress.text, "CHECKPOINT 1/5");

    // Back for it, and back through it again: passed, then taken away.
    place(g2 - 4);
    tick();
    carry(g2 - 4, g2 + 4);
    EXPECT_EQ(course->gatesPassed, 2);
    for (float s = g2 + 4; s > g2 - 4; s -= 2) {
        place(s);
        tick();
    }
    EXPECT_EQ(course->gatesPassed, 1);
    carry(g2 - 4, g2 + 4);
    EXPECT_EQ(course->gatesPassed, 2);

    // On round to the line.
    hud->penaltyTime = 1.5f;
    carry(g2 + 4, course->length() - 4);
    EXPECT_EQ(course->gatesPassed, 5);
    EXPECT_EQ(progress.text, "TO THE FINISH");
    EXPECT_FALSE(hud->gameFinished);
    const float lapBefore = hud->levelTime;
    carry(course->length() - 4, course->length() + 14);
    EXPECT_TRUE(course->finished);
    EXPECT_TRUE(hud->gameFinished);
    EXPECT_TRUE(hud->finishShown);
    EXPECT_FALSE(car->engineRunning);
    EXPECT_EQ(progress.text, "FINISHED");
    for (auto& g : course->gates) EXPECT_FALSE(g.light->activeSelf());
    EXPECT_TRUE(hud->panels.gameFinish.root->activeSelf());
    const float total = hud->levelTime + hud->penaltyTime;
    EXPECT_GT(hud->levelTime, lapBefore);
    EXPECT_FLOAT_EQ(Prefs::GetFloat(shell::BestTimeKey(kCourseScene)), total);
    EXPECT_EQ(hud->panels.gameFinish.totalText->text, GameUI::FormatSeconds(total));
    EXPECT_EQ(Prefs::GetInt(shell::keys::kCurrentLevelUnlocked), 2);

    // Past the line the car is brought to a stop and nothing more is judged.
    place(40, 10, 180, 30);
    runFor(1);
    EXPECT_FALSE(hud->carPenalty);
    EXPECT_FALSE(hud->carWrongWay);
    EXPECT_EQ(course->gatesPassed, 6);
}

TEST_F(CourseTest, DriftsThroughTheFirstCornerReachTheMeterAndTheCoins) {
    auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
    pilot->driftAtCorners = true;
    pilot->targetSpeedKmh = 80;
    pilot->cornerSpeedKmh = 42;
    pilot->driftCornerAngle = 24;
    pilot->driftHoldTime = 2.6f;
    pilot->SetPath(course->DrivingLine(12, 26), true);
    pastCountdown();
    int longest = 0;
    for (int i = 0; i < 60 * 16 && hud->totalDriftCoins == 0; ++i) {
        tick();
        longest = std::max(longest, course->detector->slideSteps());
        EXPECT_EQ(hud->driftAmount, course->detector->slideSteps());
    }
    EXPECT_GT(pilot->driftCount, 0);
    EXPECT_GT(longest, GameUI::kDriftThreshold) << "a held slide earns";
    EXPECT_GT(hud->totalDriftCoins, 0);
    tick();
    EXPECT_EQ(hud->panels.gamePlay.driftCoins->text, "Drift Coins: " + std::to_string(hud->totalDriftCoins));
    EXPECT_EQ(Prefs::GetInt(shell::keys::kGameScore), 0) << "banked into the run until the finish";
}
