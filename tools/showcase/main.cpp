// A look at every media piece at once, away from the game's scenes: a lit
// street corner with smoke, and a canvas with a text, a half-filled gauge, a
// toggle, a slider and a button. For checking the renderer, the UI and the
// input by eye on a new machine or driver.
//
//   corvadine-showcase [--headless] [--seconds S] [--screenshot FILE.png]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/media/Animator.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Camera.h"
#include "platform/media/Light.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/RenderModule.h"
#include "platform/media/SkidMarks.h"
#include "platform/media/Widgets.h"

namespace {

// Builds a fixed demo scene in code, runs it in a window or headless for a set time, and can save
// the last picture. main installs the media modules, registers buildShowcase as scene 0 and loads
// it, which fills the engine with objects through the small helpers; then it ticks the engine
// until time runs out or a quit is requested. MediaShowcase is the scene's only behaviour of its
// own: it turns the car each frame and counts presses of the button, whose click reaches it by
// name.
class MediaShowcase : public cv::Component {
public:
    cv::Ref<cv::Text> label;
    cv::ObjectRef spinner;
    int presses = 0;
    void ButtonPressed() {
        // Counted before the text is made, so the first press reads "Pressed 1 time" and the
        // second "Pressed 2 times".
        ++presses;
        if (label) label->text = "Pressed " + std::to_string(presses) + (presses == 1 ? " time" : " times");
    }
    void Update() override {
        // Scaled by the frame's time, so the speed does not depend on the frame rate: 45 degrees a
        // second, a full turn in 8 seconds.
        if (spinner) spinner->transform().Rotate(cv::Vec3(0, 45 * cv::Time::deltaTime(), 0));
    }
};
// The button's click call names this component and operation as strings, so a rename here has to
// be made in buildShowcase too.
REGISTER_COMPONENT(MediaShowcase, FIELDS(presses), OPERATIONS(ButtonPressed));

std::shared_ptr<cv::Material> material(const char* name, cv::Color c, const char* shader = "Standard") {
    auto m = std::make_shared<cv::Material>(shader);
    m->name = name;
    // The colour's property differs between shaders, so the shader is asked for it instead of a
    // fixed name being used.
    m->SetColor(m->shader().colorProperty, c);
    return m;
}

// The mesh is shared, not copied: one box serves many objects, and scale alone gives each its
// size. Changing a mesh would change every object that uses it.
cv::GameObject* solid(const char* name, std::shared_ptr<cv::Mesh> mesh, std::shared_ptr<cv::Material> mat, cv::Vec3 pos,
                      cv::Vec3 scale = cv::Vec3(1)) {
    cv::GameObject* go = cv::Engine::Get().CreateObject(name);
    go->transform().SetLocalPosition(pos);
    go->transform().SetLocalScale(scale);
    auto* r = go->AddComponent<cv::MeshRenderer>();
    r->mesh = std::move(mesh);
    r->SetMaterial(std::move(mat));
    return go;
}

cv::GameObject* widget(const char* name, cv::Transform* parent, cv::Vec2 anchor, cv::Vec2 pos, cv::Vec2 size) {
    cv::GameObject* go = cv::Engine::Get().CreateObject(name, parent);
    auto* rt = go->AddComponent<cv::RectTransform>();
    // Both anchors at one point give the widget a fixed size, placed by its offset from that point
    // of the parent, where separate anchors would stretch it.
    rt->anchorMin = rt->anchorMax = anchor;
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return go;
}

// Runs when scene 0 is loaded and needs the engine to exist already. The objects that refer to
// others, such as the click target, are joined up at the end, once all of them are there.
void buildShowcase() {
    cv::Engine& e = cv::Engine::Get();
    cv::GameObject* cam = e.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().SetLocalPosition({0, 6, -14});
    // Has to follow the position, since the direction to the target is worked out from where the
    // camera stands.
    cam->transform().LookAt({0, 1, 0});
    auto* c = cam->AddComponent<cv::Camera>();
    c->fieldOfView = 55;
    c->farClipPlane = 400;
    c->clearFlags = cv::CameraClearFlags::Skybox;
    cam->AddComponent<cv::AudioListener>();

    cv::GameObject* sun = e.CreateObject("Sun");
    sun->transform().SetLocalEulerAngles({50, 30, 0});
    sun->AddComponent<cv::Light>()->intensity = 0.9f;

    auto box = cv::Mesh::Box();
    auto cyl = cv::Mesh::Cylinder(0.5f, 1.0f, 24);
    solid("Ground", cv::Mesh::Plane({80, 80}), material("Asphalt", {0.32f, 0.34f, 0.36f}), {0, 0, 0});
    // A box 0.02 high centred at 0.01 stands on the ground with its top just above it, so the two
    // surfaces do not flicker through each other.
    solid("Road line", box, material("Paint", {0.95f, 0.85f, 0.2f}), {0, 0.01f, 0}, {0.3f, 0.02f, 60});
    const cv::Color blocks[] = {{0.75f, 0.45f, 0.35f}, {0.55f, 0.6f, 0.7f}, {0.8f, 0.78f, 0.7f}, {0.45f, 0.5f, 0.45f}};
    for (int i = 0; i < 8; ++i) {
        // The remainder varies the heights without chance: 3, 5, 7, 4, 6, 3, 5, 7 for i from 0 to
        // 7. Centring each box at half its height keeps its foot on the ground.
        const float z = -10.0f + i * 6.0f, h = 3.0f + (i * 7 % 5);
        solid("Building", box, material("Wall", blocks[i % 4]), {-9, h / 2, z}, {5, h, 4});
        // Two units taller than its opposite, so the centre rises by one: for i = 1 it is 7 high,
        // centred at 3.5.
        solid("Building", box, material("Wall", blocks[(i + 1) % 4]), {9, h / 2 + 1, z}, {5, h + 2, 4});
    }
    for (int i = 0; i < 5; ++i) solid("Post", cyl, material("Metal", {0.6f, 0.62f, 0.65f}), {-3.5f, 1.5f, -6.0f + i * 6}, {0.25f, 3, 0.25f});
    cv::GameObject* car = solid("Car", box, material("Body", {0.85f, 0.1f, 0.1f}, "Diffuse"), {1.5f, 0.7f, -2}, {1.8f, 0.9f, 4});
    // With false the local values are kept as they are and so count in the car's scaled space: the
    // cabin comes out 0.9 x 1.8 = 1.62 wide and 0.5 x 4 = 2 long. As a child it also turns with
    // the car.
    solid("Cabin", box, material("Glass", {0.2f, 0.25f, 0.35f}), {0, 0.8f, -0.1f}, {0.9f, 0.8f, 0.5f})->transform().SetParent(&car->transform(), false);

    // The sea past the end of the street, and the marks of a slide across it.
    solid("Sea", box, material("Water", {0.06f, 0.2f, 0.3f, 0.85f}, "Water"), {0, -0.3f, 90}, {300, 0.02f, 100})
        ->GetComponent<cv::MeshRenderer>()->castShadows = false;
    auto* marks = e.CreateObject("Tyre Marks")->AddComponent<cv::SkidMarks>();
    for (float side : {-0.8f, 0.8f}) {
        // A fresh strip for each side keeps the left and right tracks from being joined into one.
        cv::SkidMarks::Strip strip;
        for (int k = 0; k <= 40; ++k) {
            // The angle runs from 0 to 1.6 radians over 41 points, so the middle of the track
            // curves from x = -2, z = -8 to about x = 4, z = 6.4.
            const float a = k * 0.04f;
            const cv::Vec3 at(-2.0f + 6 * std::sin(a) + side * std::cos(a), 0, -8.0f + 9 * a);
            marks->Lay(strip, at, {0, 1, 0}, {std::cos(a), 0, -std::sin(a)}, 0.24f, 0.6f + 0.4f * std::sin(a * 2));
        }
    }

    cv::GameObject* smoke = e.CreateObject("Smoke");
    // Just behind the car, whose rear is at z = -2 - 4 / 2 = -4. The smoke is not the car's child,
    // so it stays here while the car turns.
    smoke->transform().SetLocalPosition({1.5f, 0.5f, -4.3f});
    smoke->transform().SetLocalEulerAngles({-60, 180, 0});
    auto* ps = smoke->AddComponent<cv::ParticleSystem>();
    ps->startColor = {0.85f, 0.85f, 0.85f, 0.7f};
    ps->rateOverTime = 25;
    ps->startSpeed = 1.5f;
    ps->startSize = 0.8f;
    ps->sizeOverLifetime = 3;
    ps->startLifetime = 2.5f;
    // A fixed seed gives the same random sequence on each run, which keeps pictures comparable.
    ps->seed = 7;

    // The canvas.
    cv::GameObject* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<cv::Canvas>();
    cv::Transform* root = &canvas->transform();
    cv::GameObject* title = widget("Title", root, {0.5f, 1}, {0, -50}, {900, 70});
    auto* t = title->AddComponent<cv::Text>();
    t->text = "Corvadine media check";
    t->fontSize = 44;
    t->bold = true;
    auto* pulse = title->AddComponent<cv::Animator>();
    pulse->states.push_back({"Pulse", "", "scale", 1.0f, 1.06f, 0.6f, true, true});

    cv::GameObject* panel = widget("Panel", root, {0, 0}, {260, 190}, {460, 330});
    panel->AddComponent<cv::Image>()->color = {0.05f, 0.07f, 0.1f, 0.7f};
    cv::Transform* p = &panel->transform();
    // The panel's children hang from its top left corner, so x counts to the right and y is
    // negative going down.
    cv::GameObject* gaugeBack = widget("Gauge back", p, {0, 1}, {75, -80}, {110, 110});
    gaugeBack->AddComponent<cv::Image>()->color = {1, 1, 1, 0.15f};
    // Same place and size as the faint backing, which shows where the gauge is not filled.
    auto* gauge = widget("Fuel", p, {0, 1}, {75, -80}, {110, 110})->AddComponent<cv::Image>();
    gauge->type = cv::Image::Type::Filled;
    gauge->fillMethod = cv::Image::FillMethod::Radial360;
    gauge->fillAmount = 0.5f;
    gauge->color = {0.2f, 0.85f, 0.3f, 1};
    auto* bar = widget("Bar", p, {0, 1}, {300, -60}, {260, 28})->AddComponent<cv::Image>();
    bar->type = cv::Image::Type::Filled;
    bar->fillMethod = cv::Image::FillMethod::Horizontal;
    bar->fillAmount = 0.5f;
    bar->color = {0.95f, 0.6f, 0.1f, 1};
    auto* toggle = widget("Music", p, {0, 1}, {60, -175}, {40, 40})->AddComponent<cv::Toggle>();
    toggle->isOn = true;
    auto* tl = widget("Music label", p, {0, 1}, {200, -175}, {220, 40})->AddComponent<cv::Text>();
    tl->text = "Music";
    tl->fontSize = 26;
    tl->alignment = cv::Text::Alignment::MiddleLeft;
    auto* slider = widget("Sensitivity", p, {0, 1}, {230, -235}, {400, 32})->AddComponent<cv::Slider>();
    // Sets the starting value without telling listeners, as no one has moved the slider.
    slider->SetValueWithoutNotify(0.35f);
    cv::GameObject* button = widget("Play button", p, {0, 1}, {230, -295}, {400, 56});
    button->AddComponent<cv::Image>()->color = {0.15f, 0.45f, 0.85f, 1};
    auto* b = button->AddComponent<cv::Button>();
    auto* bl = widget("Label", &button->transform(), {0.5f, 0.5f}, {0, 0}, {400, 56})->AddComponent<cv::Text>();
    bl->text = "PLAY";
    bl->fontSize = 30;
    bl->bold = true;

    auto* show = canvas->AddComponent<MediaShowcase>();
    show->label = bl;
    show->spinner = car;
    // The target is the canvas because MediaShowcase sits on it. A press runs ButtonPressed, which
    // replaces PLAY on the button's own label.
    b->onClick.calls.push_back({canvas, "MediaShowcase", "ButtonPressed", ""});
}
}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    double seconds = 0;
    std::string shot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--headless") headless = true;
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (a == "--screenshot" && i + 1 < argc) shot = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-showcase [--headless] [--seconds S] [--screenshot FILE.png]\n");
            return 2;
        }
    }
    cv::EngineConfig cfg;
    cfg.headless = headless;
    cv::Engine engine(cfg);
    cv::MediaConfig media;
    media.headless = headless;
    std::string why;
    // Not fatal: the scene is still built and ticked, only without a picture.
    if (!cv::InstallMedia(engine, media, &why)) std::fprintf(stderr, "corvadine-showcase: %s; running without a window\n", why.c_str());
    cv::Scenes::Register(0, "MediaShowcase", buildShowcase);
    engine.LoadSceneNow(0);
    cv::RenderModule* render = engine.GetModule<cv::RenderModule>();
    // Asks the module what it really got, not the option: after a failed install there may be no
    // render module at all.
    const bool windowed = render && !render->headless();
    // Without a positive --seconds a window stays open practically until it is closed, while a
    // headless or screenshot run ends after 2 seconds.
    if (seconds <= 0) seconds = windowed && shot.empty() ? 1e9 : 2;
    auto last = std::chrono::steady_clock::now();
    while (!engine.quitRequested && engine.clock.unscaledTime < seconds) {
        const auto now = std::chrono::steady_clock::now();
        // Without a window each tick is a fixed sixtieth of a second, so 2 seconds take about 120
        // ticks however fast the machine is.
        float dt = windowed ? std::chrono::duration<float>(now - last).count() : 1.0f / 60.0f;
        last = now;
        // The first frame has no earlier one to measure from, and a step of zero would not move
        // the clock, so both get a normal frame's length.
        if (dt <= 0 || engine.clock.frameCount == 0) dt = 1.0f / 60.0f;
        engine.Tick(dt);
    }
    // Taken after the loop, so it shows the scene at the end of the run. A failure is only
    // reported; the exit code stays 0.
    if (!shot.empty()) {
        if (!windowed) std::fprintf(stderr, "corvadine-showcase: a screenshot needs a window\n");
        else if (!render->Capture(shot, &why)) std::fprintf(stderr, "corvadine-showcase: %s\n", why.c_str());
    }
    return 0;
}
