#include <gtest/gtest.h>

#include <cstdlib>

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
    void DisableMusicButton(bool on) { music = on; }
    void EditSensitivity(float v) { sensitivity = v; }
};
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
    cv::GameObject* widget(const char* name, cv::Vec2 pos, cv::Vec2 size) {
        cv::GameObject* go = engine.CreateObject(name, &canvas->transform());
        auto* rt = go->AddComponent<cv::RectTransform>();
        rt->anchorMin = rt->anchorMax = cv::Vec2(0, 0);
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        return go;
    }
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
    s->m_Value = 40;  // as scene data may write it
    EXPECT_FLOAT_EQ(s->value(), 2.5f);

    // Pressing at three quarters of the track and dragging to the left end.
    engine.Tick(0.02f);
    cv::Input::TouchDown(0, {700, 200});
    engine.Tick(0.02f);
    EXPECT_NEAR(s->value(), 2.0f, 1e-4f);
    EXPECT_NEAR(menu->sensitivity, 2.0f, 1e-4f);
    cv::Input::TouchMove(0, {100, 200});
    engine.Tick(0.02f);
    EXPECT_FLOAT_EQ(s->value(), 0.5f);

    auto* img = widget("Fuel", {0, 0}, {10, 10})->AddComponent<cv::Image>();
    img->fillAmount = 0.5f;
    img->fillAmount -= 0.8f;
    EXPECT_FLOAT_EQ(img->fillAmount, 0.0f);
    img->fillAmount += 7;
    EXPECT_FLOAT_EQ(img->fillAmount, 1.0f);
}

TEST_F(MediaTest, AnchorsPlaceWidgetsOnAnyScreenSize) {
    cv::GameObject* go = engine.CreateObject("Corner", &canvas->transform());
    auto* rt = go->AddComponent<cv::RectTransform>();
    rt->anchorMin = rt->anchorMax = cv::Vec2(1, 1);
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
    engine.RunFor(ps->startLifetime + 0.1f, 0.02f);
    EXPECT_EQ(ps->particleCount(), 0);
    ps->Play();
    EXPECT_TRUE(sparks->isPlaying());

    // A handle on a destroyed system is harmless.
    engine.Destroy(smoke);
    engine.Tick(0.02f);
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
    cv::AudioListener::SetPause(true);
    engine.RunFor(1.0f, 0.02f);
    EXPECT_TRUE(src->isPlaying());  // paused audio does not run out
    cv::AudioListener::SetPause(false);
    engine.RunFor(0.6f, 0.02f);
    EXPECT_FALSE(src->isPlaying());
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
    EXPECT_FLOAT_EQ(img->color.a, 0);
}

TEST(InputTest, TouchesReportPhaseAndMovementPerFrame) {
    cv::Engine engine;
    cv::InstallMedia(engine, {});
    cv::Input::TouchDown(0, {100, 100});
    engine.Tick(0.02f);
    ASSERT_EQ(cv::Input::touchCount(), 1);
    EXPECT_EQ(cv::Input::GetTouch(0).phase, cv::TouchPhase::Began);
    cv::Input::TouchMove(0, {103, 100});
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
    EXPECT_FLOAT_EQ(cv::Input::acceleration().x, -0.5f);
    cv::Input::SetSensorAcceleration({0.25f, 0, -0.97f});
    EXPECT_FLOAT_EQ(cv::Input::acceleration().x, 0.25f);
}

}  // namespace

namespace {
TEST(AudioClipTest, CommittedSoundsLoadAndBrokenFilesAreRefused) {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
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
