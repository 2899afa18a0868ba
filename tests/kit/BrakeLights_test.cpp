// The tail lamps follow the pedal that stops the car, whichever way it goes,
// and on a car without a driver (traffic on its lane) its own motion.
#include <memory>

#include "kit/KitFixture.h"
#include "platform/kit/BrakeLights.h"
#include "platform/media/Material.h"
#include "platform/media/MeshRenderer.h"

using namespace cv;
using namespace kit_test;

namespace {

class BrakeLightsTest : public KitTest {
protected:
    std::shared_ptr<Material> lit = std::make_shared<Material>("Unlit"), dark = std::make_shared<Material>();
    MeshRenderer* lamp[2] = {};
    BrakeLights* lights = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        // Lamps on a child of the car, as the generated cars have them; the
        // car is found above.
        GameObject* tail = engine.CreateObject("Tail");
        tail->transform().SetParent(&car->transform(), false);
        for (auto*& l : lamp) {
            GameObject* go = engine.CreateObject("Taillight");
            go->transform().SetParent(&tail->transform(), false);
            l = go->AddComponent<MeshRenderer>();
        }
        lights = tail->AddComponent<BrakeLights>();
        lights->lit = lit;
        lights->dark = dark;
        lights->lamps = {Ref<MeshRenderer>(lamp[0]), Ref<MeshRenderer>(lamp[1])};
        Steps(1);
    }
    bool shows(const std::shared_ptr<Material>& m) const {
        return lamp[0]->sharedMaterial() == m && lamp[1]->sharedMaterial() == m;
    }
};

TEST_F(BrakeLightsTest, LampsLightWithThePedalThatStopsTheCar) {
    EXPECT_TRUE(shows(dark)) << "dark from the start";
    EXPECT_FALSE(lights->isLit());

    const struct Step { const char* what; DriverInput input; int steps; bool lit; } steps[] = {
        {"driving off", {.throttle = 1}, 100, false},
        {"braking", {.brake = 1}, 5, true},
        {"the handbrake alone", {.handbrake = true}, 5, false},
        {"a touch too light to count", {.brake = 0.03f}, 5, false},
        {"held at a standstill, into reverse", {.brake = 1}, 300, false},
        {"the throttle, backing up", {.throttle = 1}, 3, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        car->input = s.input;
        Steps(s.steps);
        EXPECT_EQ(lights->isLit(), s.lit);
        EXPECT_TRUE(shows(s.lit ? lit : dark));
    }
    EXPECT_EQ(car->gear(), -1) << "still backing up: the throttle brakes before it drives";
}

// A car moved along its lane by someone else: the lamps read its slowing.
TEST_F(BrakeLightsTest, WithoutADriverTheLampsFollowTheSlowing) {
    GameObject* traffic = engine.CreateObject("Traffic Car");
    traffic->transform().SetPosition({50, 0, 0});
    MeshRenderer* tail = engine.CreateObject("Taillight")->AddComponent<MeshRenderer>();
    tail->transform().SetParent(&traffic->transform(), false);
    auto* l = traffic->AddComponent<BrakeLights>();
    l->lit = lit;
    l->dark = dark;
    l->lamps = {Ref<MeshRenderer>(tail)};
    float z = 0, speed = 0;
    auto drive = [&](float from, float to, float seconds) {
        const int n = static_cast<int>(seconds / kDt);
        for (int i = 0; i < n; ++i) {
            speed = from + (to - from) * static_cast<float>(i + 1) / static_cast<float>(n);
            z += speed * kDt;
            traffic->transform().SetPosition({50, 0, z});
            engine.Tick(kDt);
        }
    };
    const struct Step { const char* what; float from, to, seconds; bool lit; } steps[] = {
        {"pulling away", 0, 12, 3, false},
        {"cruising", 12, 12, 2, false},
        {"easing off gently", 12, 11, 1, false},
        {"slowing for a junction", 11, 2, 1.5f, true},
        {"stopped at it", 0, 0, 1, true},
        {"off again, past the hold", 4, 10, 1, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        drive(s.from, s.to, s.seconds);
        EXPECT_EQ(l->isLit(), s.lit);
        EXPECT_EQ(tail->sharedMaterial(), s.lit ? lit : dark);
    }
    // Put back at the start of another lane: a jump, not a stop from a great speed.
    z += 400;
    traffic->transform().SetPosition({50, 0, z});
    engine.Tick(kDt);
    drive(10, 10, 0.2f);
    EXPECT_FALSE(l->isLit());
}

}  // namespace
