#include "traffic/AICarHandler.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Material.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/WheelCollider.h"
#include "traffic/TrafficLaneManager.h"

namespace traffic {

void AICarHandler::Setup(cv::Rigidbody* newRigidbody, std::shared_ptr<VehicleTrafficData> newVehicleData,
                         cv::GameObject* newHazardsOffTransform, cv::GameObject* newHazardsOnTransform) {
    SelfRigidbody = newRigidbody;
    SelfVehicleData = std::move(newVehicleData);
    HazardsActiveTransform = newHazardsOnTransform;
    HazardsDisabledTrasform = newHazardsOffTransform;
    // The dark lights stand where either model is shown.
    if (newHazardsOffTransform) HazardsActivePos = newHazardsOffTransform->transform().localPosition();
    TimeSinceLastImpact = 0.0f;
    if (!newHazardsOffTransform || !newHazardsOnTransform) {
        // Every copy of a template shares the gap; saying so once is enough.
        static std::set<std::string> told;
        const std::string& name = gameObject()->name;
        if (told.insert(name).second)
            cv::Log::Warning("'" + name + "' has no hazard light objects; it drives without hazard lights",
                             gameObject());
    }

    auto initialRotations = [](const std::vector<cv::Ref<cv::WheelCollider>>& wheels, std::vector<cv::Vec3>& out) {
        out.clear();
        for (const auto& w : wheels) out.push_back(w ? w->transform().localEulerAngles() : cv::Vec3(0));
    };
    initialRotations(Config.FrontWheels, Config.FrontWheelsInitalRotations);
    initialRotations(Config.RearWheels, Config.RearWheelsInitialRotations);

    if (cv::Rigidbody* body = SelfRigidbody.get()) body->SetCenterOfMass(body->centerOfMass() + Config.CenterOfMass);
    if (cv::MeshRenderer* r = VehicleBodyRenderer.get()) VehicleBodyMaterials = r->materials;
    // A template set up with low health shows its damage from the start.
    UpdateVehicleStatus();
}

bool AICarHandler::DrivesItself() const {
    const TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
    return mgr && mgr->TrafficActionWhenHit == ActionWhenHit::SmartAIDynamicallyRejoin;
}

void AICarHandler::TrafficAIUpdate() {
    ++updateCalls;
    if (IsDestroyed) {
        Inputs.InputAcceleration = 0.0f;
        Inputs.InputBrake = 1.0f;
        Inputs.InputHorizontal = 0.0f;
        Inputs.InputVertical = 0.0f;
        Inputs.InputNitro = 0.0f;
        Inputs.IsHandbrakeActive = true;
        Inputs.WantedRPM = 0.0f;
        Inputs.Speed = 0.0f;
        Inputs.SpeedPercent = 0.0f;
        return;
    }
    const float dt = cv::Time::deltaTime();
    TimeSinceLastImpact += dt;
    UpdateHazards();
    // Burning: from 0 health it takes ten seconds to burn out.
    if (VehicleHealth <= kFireHealth) {
        VehicleHealth -= dt / kBurnSeconds;
        UpdateVehicleStatus();
    }
    if (DrivesItself() && SelfVehicleData && !SelfVehicleData->IsOnRoad) {
        UpdateAIInputs();
        UpdateVehicle();
        UpdateRaycasts();
    }
}

void AICarHandler::TrafficAIFixedUpdate() {
    ++fixedUpdateCalls;
    if (!DrivesItself()) return;
    if (cv::Rigidbody* body = SelfRigidbody.get()) {
        LastVelocity = body->velocity();
        LastAngularVelocity = body->angularVelocity();
    }
    UpdateFrontWheels();
    UpdateRearWheels();
}

float AICarHandler::FixDegrees(float input) {
    float x = input;
    if (!std::isfinite(x)) return -180.0f;
    // Whole turns first: adding 360 at a time never ends for huge angles.
    if (std::fabs(x) > 3600.0f) x = std::fmod(x, 360.0f);
    while (x < 0.0f) x += 360.0f;
    while (x > 360.0f) x -= 360.0f;
    while (x > 180.0f) x -= 360.0f;
    return x >= 0.0f ? x - 180.0f : x + 180.0f;
}

void AICarHandler::SetWheelCollidersActive(bool wantActive) {
    if (wantActive == CacheIsWheelColliderActive) return;
    CacheIsWheelColliderActive = wantActive;
    for (const auto& w : Config.FrontWheels)
        if (w) w->SetEnabled(wantActive);
    for (const auto& w : Config.RearWheels)
        if (w) w->SetEnabled(wantActive);
}

// ------------------------------------------------------------ way back

void AICarHandler::HandOverPath(std::vector<cv::Vec3> waypoints) {
    PathData.GeneratedPath = std::move(waypoints);
    PathData.HasPathGenerated = true;
    PathData.HasReachedDestination = false;
    PathData.Path.reset();
    // A list found from where the car was a few seconds ago starts behind
    // it; going back to its first points would turn the car round and round.
    // It goes on from the point nearest to it instead.
    PathData.CurPathId = 0;
    const cv::Vec3 at = transform().position();
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < PathData.GeneratedPath.size(); ++i) {
        const float d = cv::math::Distance(at, PathData.GeneratedPath[i]);
        if (d <= best) {
            best = d;
            PathData.CurPathId = static_cast<int>(i);
        }
    }
}

void AICarHandler::ReturnToRoad() {
    if (cv::Rigidbody* body = SelfRigidbody.get()) {
        body->useGravity = true;
        body->isKinematic = true;
    }
    if (SelfVehicleData) SelfVehicleData->IsOnRoad = true;
    SetHazardsActive(false);
    SetWheelCollidersActive(false);
    PathData.HasPathGenerated = false;
    // Cleared here so that the next time off the road starts afresh.
    PathData.HasReachedDestination = false;
    TimeSinceLastImpact = 0.1f;  // the next contact counts at once
}

float AICarHandler::Slip() const { return Config.Slip > 1e-3f ? Config.Slip : 1e-3f; }

REGISTER_COMPONENT(AICarHandler,
                   FIELDS(SelfVehicleData, IsHazardsActive, HazardsActivePos, HazardsDisabledPos, TimeSinceLastImpact,
                          PathData, Config, Inputs, RaycastHitDistance, CurRaycastId, CacheIsWheelColliderActive,
                          VehicleHealth, IsDestroyed, BurningAudioSource, VehicleBodyRenderer),
                   OPERATIONS(DebugBringOffRoad, GenerateRejoinPath, DamageVehicle, OnWeaponAttack, ResetVehicle,
                              UpdateVehicleStatus, RestoreAIVelocity));

}  // namespace traffic
