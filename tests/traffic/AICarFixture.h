#pragma once
// A flat square of ground with a navigation mesh over it, a traffic manager
// set to let knocked-off cars drive themselves back, and traffic cars built
// the way the city's templates are: a body on four wheel colliders with the
// drawn wheels apart, hazard lights and an AI handler. A small driver calls
// the handler each frame and physics step, as the manager does for a
// vehicle off its lane. The manager has the city's kinds of damage effects,
// a burnt material, a hit source with its two sounds, and the player's layer;
// each car a painted body and a burning sound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Registry.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Material.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/nav/NavMesh.h"
#include "platform/nav/builder/NavMeshBuilder.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/WheelCollider.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/VehicleTrafficData.h"

namespace aicar {

using cv::Vec3;
using traffic::AICarHandler;
using traffic::TrafficLaneManager;
using traffic::VehicleTrafficData;

constexpr int kObstacleLayer = 11;
constexpr int kPlayerLayer = 10;
constexpr float kDt = 0.02f;

// The manager's part for one vehicle off its lane.
class HandlerDriver : public cv::Component {
public:
    cv::Ref<AICarHandler> handler;
    void FixedUpdate() override {
        if (handler) handler->TrafficAIFixedUpdate();
    }
    void Update() override {
        if (handler) handler->TrafficAIUpdate();
    }
};

struct CarParts {
    AICarHandler* handler = nullptr;
    cv::Rigidbody* body = nullptr;
    std::shared_ptr<VehicleTrafficData> data;
    std::vector<cv::WheelCollider*> wheels;  // FL, FR, RL, RR
    std::vector<cv::GameObject*> visuals;    // drawn wheels, same order
    cv::GameObject* root = nullptr;
    cv::MeshRenderer* bodyRenderer = nullptr;  // two coats of paint
    cv::AudioSource* burning = nullptr;
    cv::GameObject* hazardsOn = nullptr;
    cv::GameObject* hazardsOff = nullptr;
};

struct CarOptions {
    bool hazards = true;
    int visualWheels = 4;
    bool wheelCollidersEnabled = true;
    std::string name = "Traffic Car";
};

class HandlerWorld {
public:
    static constexpr float kHalfSize = 120.0f;

    HandlerWorld() {
        cv::EngineConfig cfg;
        cfg.seed = 5;
        engine = std::make_unique<cv::Engine>(cfg);
        engine->AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::GameObject* ground = engine->CreateObject("Ground");
        ground->transform().SetPosition({0, -0.5f, 0});
        ground->AddComponent<cv::BoxCollider>()->size = {2 * kHalfSize + 60, 1, 2 * kHalfSize + 60};
        cv::NavMesh::SetActive(FlatMesh());
        cv::GameObject* spark = engine->CreateTemplate("Spark");
        spark->AddComponent<cv::ParticleSystem>();
        cv::GameObject* smoke = engine->CreateTemplate("Smoke");
        smoke->AddComponent<cv::ParticleSystem>();
        cv::GameObject* fire = engine->CreateTemplate("Fire");
        fire->AddComponent<cv::ParticleSystem>();
        cv::GameObject* explosion = engine->CreateTemplate("Explosion");
        engine->CreateTemplate("Fireball", &explosion->transform())->AddComponent<cv::ParticleSystem>();
        engine->BeginBuild();
        cv::GameObject* m = engine->CreateObject("Traffic");
        hitSource = m->AddComponent<cv::AudioSource>();
        mgr = m->AddComponent<TrafficLaneManager>();
        mgr->HitParticle = spark;
        mgr->TrafficActionWhenHit = traffic::ActionWhenHit::SmartAIDynamicallyRejoin;
        mgr->ObstacleLayer = 1u << kObstacleLayer;
        mgr->PlayerLayer = 1u << kPlayerLayer;
        mgr->HitSource = hitSource;
        mgr->BigHitSound = cv::AudioClip::Tone(90, 0.3f);
        mgr->SmallHitSound = cv::AudioClip::Tone(300, 0.1f);
        mgr->SmokeParticlesTemplate = smoke;
        mgr->FireParticlesTemplate = fire;
        mgr->ExplosionParticlesTemplate = explosion;
        mgr->BurntMaterial = std::make_shared<cv::Material>();
        mgr->BurntMaterial->name = "Burnt";
        engine->EndBuild();
    }
    ~HandlerWorld() { cv::NavMesh::SetActive(nullptr); }

    // One navigation mesh for every case: Recast takes a moment over 240 m.
    static std::shared_ptr<cv::NavMeshData> FlatMesh() {
        static std::shared_ptr<cv::NavMeshData> mesh = [] {
            const float h = kHalfSize;
            std::vector<Vec3> v = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
            std::vector<int> t = {0, 1, 2, 0, 2, 3};
            cv::NavMeshBuildSettings s;
            s.cellSize = 0.5f;
            s.tileSize = 96.0f;
            s.detailSampleDistance = 0.0f;
            auto m = std::make_shared<cv::NavMeshData>();
            EXPECT_TRUE(cv::BuildNavMesh(v, t, s, *m));
            return m;
        }();
        return mesh;
    }

    // A car standing at `at` facing yaw degrees, already off its lane: a
    // dynamic body with its wheel colliders on.
    CarParts Car(const Vec3& at, float yaw = 0.0f, const CarOptions& o = {}) {
        CarParts c;
        engine->BeginBuild();
        c.root = engine->CreateObject(o.name);
        c.root->transform().SetPositionAndRotation(at, cv::math::Euler(0, yaw, 0));
        c.body = c.root->AddComponent<cv::Rigidbody>();
        c.body->mass = 1200;
        cv::GameObject* box = engine->CreateObject("Collider", &c.root->transform());
        box->transform().SetLocalPosition({0, 1.3f, 0});
        box->AddComponent<cv::BoxCollider>()->size = {1.9f, 1.9f, 4.4f};
        cv::GameObject* paint = engine->CreateObject("Body", &c.root->transform());
        c.bodyRenderer = paint->AddComponent<cv::MeshRenderer>();
        c.bodyRenderer->materials = {std::make_shared<cv::Material>(), std::make_shared<cv::Material>()};
        c.burning = engine->CreateObject("Burning Sound", &c.root->transform())->AddComponent<cv::AudioSource>();
        c.burning->loop = true;
        c.burning->clip = cv::AudioClip::Tone(120, 1.0f);
        c.handler = c.root->AddComponent<AICarHandler>();
        c.handler->VehicleBodyRenderer = c.bodyRenderer;
        c.handler->BurningAudioSource = c.burning;
        traffic::AICarVehicleConfig& cfg = c.handler->Config;
        const char* corner[4] = {"FL", "FR", "RL", "RR"};
        for (int i = 0; i < 4; ++i) {
            const Vec3 p{i % 2 ? 0.95f : -0.95f, 0.0f, i < 2 ? 1.4f : -1.4f};
            cv::GameObject* w = engine->CreateObject(std::string("Wheel Collider ") + corner[i], &c.root->transform());
            w->transform().SetLocalPosition(p + Vec3(0, 0.42f, 0));
            auto* wc = w->AddComponent<cv::WheelCollider>();
            wc->radius = 0.35f;
            if (!o.wheelCollidersEnabled) wc->SetEnabled(false);
            c.wheels.push_back(wc);
            (i < 2 ? cfg.FrontWheels : cfg.RearWheels).emplace_back(wc);
            if (i < o.visualWheels) {
                cv::GameObject* v = engine->CreateObject(std::string("Wheel ") + corner[i], &c.root->transform());
                v->transform().SetLocalPosition(p + Vec3(0, 0.35f, 0));
                c.visuals.push_back(v);
                cfg.WheelTransforms.emplace_back(v);
            }
        }
        cfg.CenterOfMass = {0, -1.0f, 0};
        cfg.ForwardStiffness = 1.0f;
        cfg.SidewaysStiffness = 1.0f;
        cfg.MaxSpeed = 35.0f;
        cfg.ForceAmount = 1500.0f;
        cv::GameObject* off = o.hazards ? engine->CreateObject("Hazards Off", &c.root->transform()) : nullptr;
        cv::GameObject* on = o.hazards ? engine->CreateObject("Hazards On", &c.root->transform()) : nullptr;
        if (off) off->transform().SetLocalPosition({0, 1.2f, 0});
        if (on) on->transform().SetLocalPosition({0, -10000, 0});  // hidden until the lights blink
        c.hazardsOn = on;
        c.hazardsOff = off;
        auto* driver = c.root->AddComponent<HandlerDriver>();
        driver->handler = c.handler;
        engine->EndBuild();

        c.data = std::make_shared<VehicleTrafficData>(c.root, std::vector<cv::ObjectRef>{}, nullptr, c.body, c.handler);
        c.data->IsOnRoad = false;
        c.handler->Setup(c.body, c.data, off, on);
        return c;
    }

    cv::GameObject* Obstacle(const Vec3& at, const Vec3& size = {2, 3, 2}) {
        cv::GameObject* o = engine->CreateObject("Obstacle");
        o->layer = kObstacleLayer;
        o->transform().SetPosition(at);
        o->AddComponent<cv::BoxCollider>()->size = size;
        return o;
    }

    void Tick(int frames = 1) { engine->RunFrames(frames, kDt); }

    std::unique_ptr<cv::Engine> engine;
    TrafficLaneManager* mgr = nullptr;
    cv::AudioSource* hitSource = nullptr;
};

}  // namespace aicar
