/*
 * Plays small scenes by hand: a test creates objects, sends touches and keys to the static Input,
 * ticks the engine in 0.02 second frames and reads the outcome from components, the UI's draw list
 * or the renderer's counts. Touches are seen by the Tick that follows them, so the order of events
 * and ticks is part of what is checked. The fixture shares one canvas and one menu, whose
 * operations record what widgets call by name. Quality level, display size and audio pause are set
 * through static calls, outside the fixture's own members.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/media/Animator.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Camera.h"
#include "platform/media/Display.h"
#include "platform/media/Input.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"
#include "platform/media/UIModule.h"
#include "platform/media/Widgets.h"

namespace {

// A component with bound operations, standing in for a menu.
class FakeMenu : public cv::Component {
public:
    int starts = 0;
    int panel = -1;
    bool music = false;
    float sensitivity = 0;
    void StartGame() { ++starts; }
    void CurrentPanel(int p) { panel = p; }
    // The value is stored as it comes: a toggle switched on makes music true in spite of the
    // operation's name.
    void DisableMusicButton(bool on) { music = on; }
    void EditSensitivity(float v) { sensitivity = v; }
};
// Puts the four operations in the registry under their names, which is how a button, toggle or
// slider finds them. A binding to a name not listed here is logged and skipped.
REGISTER_COMPONENT(FakeMenu, OPERATIONS(StartGame, CurrentPanel, DisableMusicButton, EditSensitivity));

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        cv::InstallMedia(engine, {});
        cv::QualitySettings::SetQualityLevel(4);
        canvas = engine.CreateObject("Canvas");
        canvas->AddComponent<cv::Canvas>();
        menu = engine.CreateObject("Menu")->AddComponent<FakeMenu>();
    }
    // Both anchors sit at the canvas's lower left corner, so pos counts from there and names the
    // widget's centre: {600, 200} with width 400 spans x 400 to 800. At the 1280x720 reference
    // size these are also the touch coordinates.
    cv::GameObject* widget(const char* name, cv::Vec2 pos, cv::Vec2 size) {
        cv::GameObject* go = engine.CreateObject(name, &canvas->transform());
        auto* rt = go->AddComponent<cv::RectTransform>();
        rt->anchorMin = rt->anchorMax = cv::Vec2(0, 0);
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        return go;
    }
    // A press and a lift need a tick each to be seen as separate frames. The third tick lets the
    // ended touch drop out, so the next tap can start anew with finger 0.
    void tap(cv::Vec2 p) {
        cv::Input::TouchDown(0, p);
        engine.Tick(0.02f);
        cv::Input::TouchUp(0, p);
        engine.Tick(0.02f);
        engine.Tick(0.02f);
    }
    cv::Engine engine;
    cv::GameObject* canvas = nullptr;
    FakeMenu* menu = nullptr;
};

TEST_F(MediaTest, ButtonPressCallsTheOperationBoundByName) {
    auto* b = widget("Play", {640, 360}, {200, 80})->AddComponent<cv::Button>();
    b->onClick.calls.push_back({menu->gameObject(), "FakeMenu", "StartGame", ""});
    // With the component name left empty the operation is still found, and the text "2" arrives as
    // the int 2.
    b->onClick.calls.push_back({menu->gameObject(), "", "CurrentPanel", "2"});
    b->Press();
    EXPECT_EQ(menu->starts, 1);
    EXPECT_EQ(menu->panel, 2);

    // A finger lifted over the button presses it; one lifted elsewhere does not.
    engine.Tick(0.02f);
    tap({640, 360});
    EXPECT_EQ(menu->starts, 2);
    cv::Input::TouchDown(0, {640, 360});
    engine.Tick(0.02f);
    // {50, 50} lies outside the button, which spans 540 to 740 by 320 to 400, so the lift there
    // counts for nothing though the press began on it.
    cv::Input::TouchMove(0, {50, 50});
    engine.Tick(0.02f);
    cv::Input::TouchUp(0, {50, 50});
    engine.Tick(0.02f);
    EXPECT_EQ(menu->starts, 2);

    // A panel in front takes the press; hidden, it lets it through.
    cv::GameObject* cover = widget("Cover", {640, 360}, {1280, 720});
    cover->AddComponent<cv::Image>();
    tap({640, 360});
    EXPECT_EQ(menu->starts, 2);
    cover->SetActive(false);
    tap({640, 360});
    EXPECT_EQ(menu->starts, 3);
}

TEST_F(MediaTest, BrokenBindingsAreLoggedAndSkipped) {
    auto* b = widget("Play", {640, 360}, {200, 80})->AddComponent<cv::Button>();
    // The broken call stands first, so the count of 1 proves that the list is carried on past it.
    b->onClick.calls.push_back({menu->gameObject(), "FakeMenu", "NoSuchThing", ""});
    b->onClick.calls.push_back({menu->gameObject(), "FakeMenu", "StartGame", ""});
    cv::LogCapture log;
    b->Press();
    EXPECT_EQ(menu->starts, 1);
    EXPECT_TRUE(log.contains("NoSuchThing"));
    b->interactable = false;
    b->Press();
    EXPECT_EQ(menu->starts, 1);
}

TEST_F(MediaTest, TogglesAndSlidersPassTheirValuesAndStayInRange) {
    auto* t = widget("Music", {100, 100}, {40, 40})->AddComponent<cv::Toggle>();
    t->isOn = false;
    t->onValueChanged.calls.push_back({menu->gameObject(), "", "DisableMusicButton", ""});
    engine.Tick(0.02f);
    tap({100, 100});
    EXPECT_TRUE(t->isOn);
    EXPECT_TRUE(menu->music);
    menu->music = false;
    t->SetIsOn(true);  // no change, no call
    EXPECT_FALSE(menu->music);

    auto* s = widget("Sensitivity", {600, 200}, {400, 30})->AddComponent<cv::Slider>();
    s->minValue = 0.5f;
    s->maxValue = 2.5f;
    s->onValueChanged.calls.push_back({menu->gameObject(), "", "EditSensitivity", ""});
    const struct { float set, expect; } cases[] = {{1.0f, 1.0f}, {-3, 0.5f}, {9, 2.5f}};
    for (auto& c : cases) {
        s->SetValue(c.set);
        EXPECT_FLOAT_EQ(s->value(), c.expect) << c.set;
    }
    // Writing the field goes round SetValue, so the range has to be held when the value is read as
    // well.
    s->m_Value = 40;  // as scene data may write it
    EXPECT_FLOAT_EQ(s->value(), 2.5f);

    // Pressing at three quarters of the track and dragging to the left end.
    engine.Tick(0.02f);
    // The track runs from x 400 to 800. At 700 the share is 300 / 400 = 0.75 and the value 0.5 +
    // 0.75 * 2 = 2.0.
    cv::Input::TouchDown(0, {700, 200});
    engine.Tick(0.02f);
    EXPECT_NEAR(s->value(), 2.0f, 1e-4f);
    EXPECT_NEAR(menu->sensitivity, 2.0f, 1e-4f);
    // x 100 is left of the track, yet the finger that began on the slider keeps hold of it and the
    // value stops at the minimum.
    cv::Input::TouchMove(0, {100, 200});
    engine.Tick(0.02f);
    EXPECT_FLOAT_EQ(s->value(), 0.5f);

    auto* img = widget("Fuel", {0, 0}, {10, 10})->AddComponent<cv::Image>();
    img->fillAmount = 0.5f;
    // The field clamps in its own operators: 0.5 - 0.8 stops at 0, and the 7 is then added to 0
    // and stops at 1.
    img->fillAmount -= 0.8f;
    EXPECT_FLOAT_EQ(img->fillAmount, 0.0f);
    img->fillAmount += 7;
    EXPECT_FLOAT_EQ(img->fillAmount, 1.0f);
}

// Toggles of one group are one choice: a tap on another moves the choice
// (the others go off without calling anyone), a tap on the chosen one keeps
// it, unless the group lets the choice go.
TEST_F(MediaTest, ToggleGroupKeepsExactlyOneChoice) {
    auto* group = engine.CreateObject("Choice")->AddComponent<cv::ToggleGroup>();
    cv::Toggle* t[3];
    int changes[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        t[i] = widget("Choice", {200.0f + 200 * i, 100}, {60, 60})->AddComponent<cv::Toggle>();
        t[i]->group = group;
        t[i]->isOn = i == 0;
        // i is captured by value and changes by reference, so each toggle counts in its own slot.
        // The array has to outlive the ticks that can call the listener.
        t[i]->onValueChanged.AddListener([&changes, i](const cv::Json&) { ++changes[i]; });
    }
    engine.Tick(0.02f);
    // calls holds totals since the start, not per step: the last row repeats the one before
    // because tapping the chosen toggle calls nobody.
    const struct { int tapped; bool on[3]; int calls[3]; } steps[] = {
        {0, {true, false, false}, {0, 0, 0}},  // the chosen one stays chosen
        {2, {false, false, true}, {0, 0, 1}},  // the choice moves, quietly for the others
        {1, {false, true, false}, {0, 1, 1}},
        {1, {false, true, false}, {0, 1, 1}},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.tapped);
        tap({200.0f + 200 * st.tapped, 100});
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t[i]->isOn, st.on[i]) << i;
            EXPECT_EQ(changes[i], st.calls[i]) << i;
        }
    }
    EXPECT_EQ(group->Members().size(), 3u);
    group->allowSwitchOff = true;
    tap({400, 100});
    EXPECT_FALSE(t[1]->isOn) << "a group that may be left empty lets it go";
}

// A canvas inside another that sorts itself draws (and takes presses) in
// its own order, above a later canvas of the scene, where its place in the
// outer tree puts it.
TEST_F(MediaTest, ANestedCanvasThatSortsItselfDrawsAboveLaterCanvases) {
    cv::GameObject* card = widget("Card", {640, 360}, {400, 300});
    card->AddComponent<cv::Image>()->color = cv::Color::Red();
    auto* own = card->AddComponent<cv::Canvas>();
    own->overrideSorting = true;
    own->sortingOrder = 50;
    auto* resume = engine.CreateObject("Resume", &card->transform())->AddComponent<cv::Button>();
    auto* rt = resume->gameObject()->AddComponent<cv::RectTransform>();
    rt->sizeDelta = {100, 40};
    resume->gameObject()->AddComponent<cv::Image>();
    resume->onClick.calls.push_back({menu->gameObject(), "FakeMenu", "StartGame", ""});

    cv::GameObject* later = engine.CreateObject("Offer canvas");
    later->AddComponent<cv::Canvas>();
    cv::GameObject* offer = engine.CreateObject("Offer", &later->transform());
    auto* ort = offer->AddComponent<cv::RectTransform>();
    // Larger than the 400x300 card and on the same centre, the offer would hide it fully if the
    // two canvases drew in scene order.
    ort->sizeDelta = {600, 400};
    offer->AddComponent<cv::Image>()->color = cv::Color::Green();

    engine.Tick(0.02f);
    auto* ui = engine.GetModule<cv::UIModule>();
    // Held by reference and read again after later ticks, so indexOf sees the list as it stands at
    // each call.
    const auto& items = ui->drawList();
    auto indexOf = [&](const cv::GameObject* o) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].object == o) return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(indexOf(card), 0);
    EXPECT_GT(indexOf(card), indexOf(offer)) << "drawn over the later canvas";
    EXPECT_GT(indexOf(resume->gameObject()), indexOf(card));
    const cv::UIRect r = ui->ScreenRectOf(*card);
    EXPECT_FLOAT_EQ(r.center().x, 640);
    EXPECT_FLOAT_EQ(r.size().x, 400);
    EXPECT_EQ(ui->HitTest({640, 360}), resume->gameObject());
    tap({640, 360});
    EXPECT_EQ(menu->starts, 1) << "and it takes the press";

    // Without the override it is part of its canvas, under the later one.
    own->overrideSorting = false;
    engine.Tick(0.02f);
    EXPECT_LT(indexOf(card), indexOf(offer));
    EXPECT_EQ(ui->HitTest({640, 360}), offer);
}

// A widget turned about its z axis is drawn turned about its pivot and
// takes its children round with it.
TEST_F(MediaTest, TurnedWidgetsCarryTheirTurnToTheDrawList) {
    cv::GameObject* wheel = widget("Wheel", {400, 300}, {200, 200});
    wheel->AddComponent<cv::Image>();
    cv::GameObject* spoke = engine.CreateObject("Spoke", &wheel->transform());
    auto* srt = spoke->AddComponent<cv::RectTransform>();
    srt->anchoredPosition = {50, 0};  // right of the wheel's centre
    srt->sizeDelta = {20, 20};
    spoke->AddComponent<cv::Image>();
    auto* label = engine.CreateObject("Label", &wheel->transform())->AddComponent<cv::Text>();
    label->text = "x";
    engine.Tick(0.02f);
    auto* ui = engine.GetModule<cv::UIModule>();
    auto item = [&](const cv::GameObject* o) {
        for (const auto& it : ui->drawList())
            if (it.object == o) return it;
        return cv::UIDrawItem{};
    };
    EXPECT_EQ(item(wheel).rotation, 0.0f);
    EXPECT_NEAR(item(spoke).rect.center().x, 450, 1e-3f);

    wheel->transform().SetLocalRotation(cv::math::Euler(0, 0, 90));  // a quarter turn anticlockwise
    engine.Tick(0.02f);
    EXPECT_NEAR(item(wheel).rotation, cv::math::kPi / 2, 1e-4f);
    EXPECT_NEAR(item(wheel).rect.center().x, 400, 1e-3f) << "turned about its own centre";
    EXPECT_NEAR(item(spoke).rotation, cv::math::kPi / 2, 1e-4f);
    // The offset {50, 0} turned by 90 degrees becomes {0, 50}, which puts the centre at 400, 350,
    // since y grows upward.
    EXPECT_NEAR(item(spoke).rect.center().x, 400, 1e-2f) << "the spoke goes round to the top";
    EXPECT_NEAR(item(spoke).rect.center().y, 350, 1e-2f);
    EXPECT_NEAR(item(spoke).rect.size().x, 20, 1e-3f);
    EXPECT_NEAR(item(label->gameObject()).rotation, cv::math::kPi / 2, 1e-4f) << "the renderer keeps texts upright";

    // Turns add up down the tree: the spoke's own half turn, about its centre.
    spoke->transform().SetLocalRotation(cv::math::Euler(0, 0, 180));
    engine.Tick(0.02f);
    // The turns sum to 90 + 180 = 270 degrees. remainder folds that into the range from -pi to pi,
    // giving -90, so the check holds whether or not whole turns are taken off.
    EXPECT_NEAR(std::remainder(item(spoke).rotation, 2 * cv::math::kPi), -cv::math::kPi / 2, 1e-4f);
    EXPECT_NEAR(item(spoke).rect.center().x, 400, 1e-2f);
    EXPECT_NEAR(item(spoke).rect.center().y, 350, 1e-2f);
}

TEST_F(MediaTest, AnchorsPlaceWidgetsOnAnyScreenSize) {
    cv::GameObject* go = engine.CreateObject("Corner", &canvas->transform());
    auto* rt = go->AddComponent<cv::RectTransform>();
    rt->anchorMin = rt->anchorMax = cv::Vec2(1, 1);
    // With anchor and pivot both at the upper right and no offset set, that corner of the widget
    // lies on the screen's corner, while its 100x50 size doubles to 200x100.
    rt->pivot = cv::Vec2(1, 1);
    rt->sizeDelta = cv::Vec2(100, 50);
    go->AddComponent<cv::Image>();
    cv::Display::SetSize(2560, 1440);  // twice the reference: everything doubles
    engine.Tick(0.02f);
    const cv::UIRect r = engine.GetModule<cv::UIModule>()->ScreenRectOf(*go);
    EXPECT_FLOAT_EQ(r.max.x, 2560);
    EXPECT_FLOAT_EQ(r.max.y, 1440);
    EXPECT_FLOAT_EQ(r.size().x, 200);
    EXPECT_FLOAT_EQ(r.size().y, 100);
}

TEST_F(MediaTest, HeadlessParticlesAndSourcesKeepTheirState) {
    cv::GameObject* car = engine.CreateObject("Car");
    cv::GameObject* smoke = engine.CreateObject("Smoke", &car->transform());
    auto* ps = smoke->AddComponent<cv::ParticleSystem>();
    ps->seed = 3;
    auto* sparks = engine.CreateObject("Sparks", &smoke->transform())->AddComponent<cv::ParticleSystem>();
    // main and emission are handles on the system, not copies of its settings, so what is set
    // through one is read back through a newly fetched one.
    auto main = ps->main();
    auto emission = ps->emission();
    main.SetStartColor({0.875f, 0.875f, 0.875f, 1});
    emission.SetRateOverTime(50);
    engine.RunFor(1.0f, 0.02f);
    EXPECT_EQ(ps->main().startColor(), cv::Color(0.875f, 0.875f, 0.875f, 1));
    EXPECT_FLOAT_EQ(ps->emission().rateOverTime(), 50);
    EXPECT_NEAR(ps->particleCount(), 50, 2);
    EXPECT_TRUE(ps->isPlaying());
    ps->Stop();
    EXPECT_FALSE(sparks->isPlaying());
    // A particle emitted just before the stop lives for startLifetime, so the wait is a little
    // longer than that.
    engine.RunFor(ps->startLifetime + 0.1f, 0.02f);
    EXPECT_EQ(ps->particleCount(), 0);
    ps->Play();
    EXPECT_TRUE(sparks->isPlaying());

    // A handle on a destroyed system is harmless.
    engine.Destroy(smoke);
    engine.Tick(0.02f);
    // The write goes nowhere and the read below gives white, the handle's answer when its system
    // is gone.
    main.SetStartColor(cv::Color::Red());
    EXPECT_EQ(main.startColor(), cv::Color::White());

    auto* src = car->AddComponent<cv::AudioSource>();
    src->clip = cv::AudioClip::Tone(440, 0.5f);
    src->volume = 1.7f;
    EXPECT_FLOAT_EQ(src->volume, 1.0f);
    src->volume = 0.4f;
    src->Play();
    EXPECT_TRUE(src->isPlaying());
    EXPECT_FLOAT_EQ(src->volume, 0.4f);
    // The pause lasts 1 second, twice the length of the clip, so a clock that went on counting
    // would have ended it. The 0.6 seconds after the pause are enough to finish it.
    cv::AudioListener::SetPause(true);
    engine.RunFor(1.0f, 0.02f);
    EXPECT_TRUE(src->isPlaying());  // paused audio does not run out
    cv::AudioListener::SetPause(false);
    engine.RunFor(0.6f, 0.02f);
    EXPECT_FALSE(src->isPlaying());
    // A one-shot counts as playing after the clip has ended, and keeps its own scale of 0.67 apart
    // from the source's volume of 0.4.
    src->PlayOneShot(cv::AudioClip::Tone(880, 0.1f), 0.67f);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_FLOAT_EQ(src->oneShots()[0].volumeScale, 0.67f);
}

TEST_F(MediaTest, LayerDrawDistancesAndQualityDecideWhatIsDrawn) {
    cv::Layers::SetName(8, "Props");
    cv::GameObject* camObj = engine.CreateObject("Camera");
    auto* cam = camObj->AddComponent<cv::Camera>();
    cam->farClipPlane = 1000;
    cam->layerCullDistances[8] = 50;
    struct Case { int layer; int quality; float expect; };
    // Layer 0 has no distance of its own and uses the far plane. Lower quality shrinks both kinds:
    // level 2 takes 50 * 0.7 = 35, level 0 takes 1000 * 0.4 = 400.
    const Case cases[] = {{0, 4, 1000}, {8, 4, 50}, {8, 2, 35}, {0, 0, 400}};
    for (auto& c : cases) {
        cv::QualitySettings::SetQualityLevel(c.quality);
        EXPECT_FLOAT_EQ(cam->CullDistanceFor(c.layer), c.expect) << c.layer << " at " << c.quality;
    }
    cam->layerCullDistances[8] = 5000;  // never beyond the far plane
    cv::QualitySettings::SetQualityLevel(4);
    EXPECT_FLOAT_EQ(cam->CullDistanceFor(8), 1000);
    cam->layerCullDistances[8] = 50;

    auto mesh = cv::Mesh::Box();
    auto mat = std::make_shared<cv::Material>();
    auto place = [&](float z, int layer) {
        cv::GameObject* go = engine.CreateObject("Box");
        go->layer = layer;
        go->transform().SetLocalPosition({0, 0, z});
        auto* r = go->AddComponent<cv::MeshRenderer>();
        r->mesh = mesh;
        r->SetMaterial(mat);
        return r;
    };
    // The camera looks along +Z from the origin. Of the boxes at 80 the one on layer 8 is past its
    // 50, the one on layer 0 well within 1000; the box at -30 is behind the view.
    auto* nearProp = place(30, 8);
    auto* farProp = place(80, 8);
    auto* farWall = place(80, 0);
    auto* behind = place(-30, 0);
    engine.Tick(0.02f);
    EXPECT_TRUE(nearProp->isVisible());
    EXPECT_FALSE(farProp->isVisible());
    EXPECT_TRUE(farWall->isVisible());
    EXPECT_FALSE(behind->isVisible());
    const auto& st = engine.GetModule<cv::RenderModule>()->stats();
    EXPECT_EQ(st.objectsDrawn, 2);
    // The two boxes drawn are on different layers, which does not split the batch.
    EXPECT_EQ(st.batches, 1);  // one mesh, one material: one instanced draw
}

TEST_F(MediaTest, SharedMaterialsShowTheirShadersColour) {
    auto rim = std::make_shared<cv::Material>("Diffuse");
    rim->SetColor("_DiffuseColor", cv::Color::Red());
    rim->SetMainColor(cv::Color::Green());
    EXPECT_EQ(rim->displayedColor(), cv::Color::Red());
    EXPECT_EQ(rim->GetColor("_TintColor"), cv::Color::Clear());
    auto smoke = std::make_shared<cv::Material>("Particles/Alpha");
    smoke->SetColor("_TintColor", {0.8f, 0.8f, 0.8f, 0.2f});
    EXPECT_EQ(smoke->displayedColor(), cv::Color(0.8f, 0.8f, 0.8f, 0.2f));

    auto* r = engine.CreateObject("Car")->AddComponent<cv::MeshRenderer>();
    r->materials = {rim, rim};
    auto burnt = std::make_shared<cv::Material>();
    // A copy of the list, not a reference, because SetMaterials replaces what materials holds.
    const auto saved = r->materials;
    r->SetMaterials(std::vector<std::shared_ptr<cv::Material>>(r->materials.size(), burnt));
    EXPECT_EQ(r->materials[1], burnt);
    r->SetMaterials(saved);
    EXPECT_EQ(r->sharedMaterial(), rim);
}

TEST_F(MediaTest, AnimatorFadesOnItsParameterAndReplays) {
    cv::GameObject* fade = widget("Fade", {0, 0}, {10, 10});
    auto* img = fade->AddComponent<cv::Image>();
    img->color = {0, 0, 0, 0};
    auto* anim = fade->AddComponent<cv::Animator>();
    // A state gives its name, the bool that starts it, what it animates, the values from and to,
    // and its length in seconds. Idle animates nothing, so the alpha stays until FadeOut is set.
    anim->states = {{"Idle", "", "none", 0, 0, 1, false, false}, {"FadeOut", "FadeOut", "alpha", 0, 1, 1, false, false}};
    engine.Tick(0.02f);
    engine.RunFor(0.5f, 0.02f);
    EXPECT_FLOAT_EQ(img->color.a, 0);
    anim->SetBool("FadeOut", true);
    EXPECT_TRUE(anim->GetBool("FadeOut"));
    engine.RunFor(0.5f, 0.02f);
    EXPECT_EQ(anim->currentState(), "FadeOut");
    EXPECT_NEAR(img->color.a, 0.5f, 0.05f);
    engine.RunFor(1.0f, 0.02f);
    EXPECT_FLOAT_EQ(img->color.a, 1);
    const int before = anim->playCount();
    anim->Replay();
    EXPECT_EQ(anim->playCount(), before + 1);
    // Read without a tick in between: Replay itself puts the start value in place.
    EXPECT_FLOAT_EQ(img->color.a, 0);
}

TEST_F(MediaTest, AnimatorThatRestartsOnEnableFadesInEachTimeItIsShown) {
    cv::GameObject* overlay = widget("Overlay", {0, 0}, {10, 10});
    auto* img = overlay->AddComponent<cv::Image>();
    auto* anim = overlay->AddComponent<cv::Animator>();
    anim->restartOnEnable = true;
    anim->states = {{"FadeIn", "", "alpha", 0, 1, 0.5f, false, false}};
    engine.RunFor(1.0f, 0.02f);
    EXPECT_FLOAT_EQ(img->color.a, 1);
    overlay->SetActive(false);
    engine.Tick(0.02f);
    overlay->SetActive(true);
    // No tick stands between SetActive and this read, so the restart must happen on enabling;
    // otherwise the full overlay would show for a frame.
    EXPECT_FLOAT_EQ(img->color.a, 0) << "shown again, it starts from clear";
    engine.RunFor(0.25f, 0.02f);
    EXPECT_NEAR(img->color.a, 0.5f, 0.05f);

    // Without the switch a second showing keeps the state where it ended.
    anim->restartOnEnable = false;
    engine.RunFor(0.5f, 0.02f);
    overlay->SetActive(false);
    overlay->SetActive(true);
    EXPECT_FLOAT_EQ(img->color.a, 1);
}

TEST(InputTest, TouchesReportPhaseAndMovementPerFrame) {
    cv::Engine engine;
    cv::InstallMedia(engine, {});
    cv::Input::TouchDown(0, {100, 100});
    engine.Tick(0.02f);
    ASSERT_EQ(cv::Input::touchCount(), 1);
    EXPECT_EQ(cv::Input::GetTouch(0).phase, cv::TouchPhase::Began);
    cv::Input::TouchMove(0, {103, 100});
    // Two moves in one frame add up: from 100 to 110 is 10, not the 7 of the last move alone.
    cv::Input::TouchMove(0, {110, 98});
    engine.Tick(0.02f);
    EXPECT_EQ(cv::Input::GetTouch(0).phase, cv::TouchPhase::Moved);
    EXPECT_FLOAT_EQ(cv::Input::GetTouch(0).deltaPosition.x, 10);
    engine.Tick(0.02f);
    EXPECT_EQ(cv::Input::GetTouch(0).phase, cv::TouchPhase::Stationary);
    EXPECT_FLOAT_EQ(cv::Input::GetTouch(0).deltaPosition.x, 0);
    cv::Input::TouchUp(0, {110, 98});
    engine.Tick(0.02f);
    EXPECT_EQ(cv::Input::GetTouch(0).phase, cv::TouchPhase::Ended);
    engine.Tick(0.02f);
    EXPECT_EQ(cv::Input::touchCount(), 0);

    // A tap between two frames still shows its press for one frame.
    cv::Input::TouchDown(1, {5, 5});
    // The lift is held back until the frame after the press. GetTouch takes a position in the
    // list, not a finger number, so finger 1 is found at 0.
    cv::Input::TouchUp(1, {5, 5});
    engine.Tick(0.02f);
    EXPECT_EQ(cv::Input::GetTouch(0).phase, cv::TouchPhase::Began);
    engine.Tick(0.02f);
    EXPECT_EQ(cv::Input::GetTouch(0).phase, cv::TouchPhase::Ended);

    // Tilt without a sensor: the stick wins over the keys.
    cv::Input::PressKey(cv::Key::RightArrow);
    engine.RunFor(0.5f, 0.02f);
    EXPECT_FLOAT_EQ(cv::Input::acceleration().x, 1);
    cv::Input::SetGamepadConnected(true);
    cv::Input::SetGamepadAxis(cv::GamepadAxis::LeftX, -0.5f);
    // The right arrow is still down, yet the stick's value is returned, and without a tick.
    EXPECT_FLOAT_EQ(cv::Input::acceleration().x, -0.5f);
    cv::Input::SetSensorAcceleration({0.25f, 0, -0.97f});
    EXPECT_FLOAT_EQ(cv::Input::acceleration().x, 0.25f);
}

}  // namespace

namespace {
TEST(AudioClipTest, CommittedSoundsLoadAndBrokenFilesAreRefused) {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
    // Building a string from a null pointer is undefined, so the test stops here when the variable
    // is not set.
    ASSERT_NE(src, nullptr);
    std::string why;
    auto horn = cv::AudioClip::LoadWav(std::string(src) + "/data/audio/horn.wav", &why);
    ASSERT_NE(horn, nullptr) << why;
    EXPECT_EQ(horn->channels, 1);
    EXPECT_NEAR(horn->length(), 0.6f, 0.01f);
    EXPECT_EQ(cv::AudioClip::LoadWav(std::string(src) + "/data/levels/menu.json", &why), nullptr);
    EXPECT_FALSE(why.empty());
}
}  // namespace
