#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Engine.h"
#include "platform/kit/CarController.h"
#include "platform/kit/CarFactory.h"
#include "platform/media/Input.h"
#include "platform/physics/PhysicsWorld.h"

namespace kit_test {

constexpr float kDt = 0.02f;

// A flat road 2 km square with the stock car settled on it, nose along +Z.
class KitTest : public ::testing::Test {
protected:
    cv::Engine engine;
    cv::CarController* car = nullptr;
    void SetUp() override {
        cv::Input::ResetAll();
        engine.AddModule(std::make_unique<cv::InputModule>());
        engine.AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::GameObject* road = engine.CreateObject("Road");
        road->transform().SetPosition({0, -0.5f, 0});
        road->AddComponent<cv::BoxCollider>()->size = {2000, 1, 2000};
        car = cv::CreateKitCar("Car", {0, 0.3f, -800});
        Steps(50);  // settle on the springs
    }
    void TearDown() override { cv::Input::ResetAll(); }
    void Steps(int n) { engine.RunFrames(n, kDt); }
    float RearRightSlip() const {
        cv::WheelHit h;
        return car->rearRight->GetGroundHit(h) ? h.sidewaysSlip : 0.0f;
    }
    // Throttle held to a speed, on top of whatever else input holds.
    void HoldSpeed(float kmh) { car->input.throttle = cv::math::Clamp((kmh - car->forwardSpeedKmh()) * 0.2f, 0.0f, 1.0f); }
};

}  // namespace kit_test
