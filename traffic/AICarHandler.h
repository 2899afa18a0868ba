#pragma once
// The per-vehicle AI handler on the root of every traffic vehicle. The traffic
// manager owns the timing: the handler has no per-frame or per-step hook of
// its own and only runs when the manager calls it.
//
// On its lane the vehicle is moved by the manager and the handler only keeps
// its timers and lights. Knocked off the lane (with the manager set to drive
// vehicles back) it is a physical car on wheel colliders: each frame the
// handler follows navigation routes to its waypoints, senses obstacles with
// one sphere cast and sets throttle, brake and steering; each physics step it
// turns those into wheel torques, steer angles and tyre grip.
//
// Hits wear it down: smoke, then fire, then a burnt-out wreck. A hit or a
// weapon takes it off its lane the way the manager's setting says.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Task.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/Rigidbody.h"
#include "traffic/AICarRecords.h"
#include "traffic/VehicleTrafficData.h"

namespace cv {
class AudioSource;
class Material;
class MeshRenderer;
struct Collision;
}  // namespace cv

namespace traffic {

class AICarHandler : public cv::Component {
public:
    cv::Ref<cv::Rigidbody> SelfRigidbody;
    // Shared with the manager's CarObjects entry; both sides write it.
    std::shared_ptr<VehicleTrafficData> SelfVehicleData;
    bool IsHazardsActive = false;
    cv::ObjectRef HazardsActiveTransform;
    cv::ObjectRef HazardsDisabledTrasform;
    bool HazardsCurrentlyActive = false;
    cv::Vec3 HazardsActivePos{0};
    cv::Vec3 HazardsDisabledPos{0, -10000, 0};
    float TimeSinceHazardsChanged = 0.0f;
    cv::Vec3 LastVelocity{0};
    cv::Vec3 LastAngularVelocity{0};
    float TimeSinceLastImpact = 0.0f;
    AICarVehicleData PathData;
    AICarVehicleConfig Config;
    AICarInputs Inputs;
    std::vector<float> RaycastHitDistance;  // per sensing ray, -1 = nothing there
    int CurRaycastId = 0;
    bool CacheIsWheelColliderActive = true;
    float VehicleHealth = 1.0f;
    bool IsDestroyed = false;
    cv::Ref<cv::AudioSource> BurningAudioSource;
    cv::Ref<cv::ParticleSystem> SmokeParticles;
    cv::ParticleEmissionModule SmokeEmission;
    cv::ParticleMainModule SmokeMain;
    cv::Ref<cv::ParticleSystem> FireParticles;
    cv::ParticleEmissionModule FireEmission;
    cv::ObjectRef Explosion;
    cv::Ref<cv::MeshRenderer> VehicleBodyRenderer;
    std::vector<std::shared_ptr<cv::Material>> VehicleBodyMaterials;
    float VisionAngle = 80.0f;  // width of the sensing fan, degrees
    float AngleInc = 20.0f;     // between neighbouring rays

    static constexpr float kMphPerMetrePerSecond = 2.23694f;
    static constexpr float kSensingRadius = 1.0f;
    static constexpr float kSensingRange = 15.0f;
    static constexpr float kNavSampleDistance = 150.0f;
    static constexpr float kRejoinPathDelay = 2.0f;
    // Health at which each look starts.
    static constexpr float kSmokeHealth = 0.75f;
    static constexpr float kFireHealth = 0.0f;
    static constexpr float kExplosionHealth = -0.5f;
    static constexpr float kBurnSeconds = 20.0f;     // per unit of health lost while burning
    static constexpr float kImpactInterval = 0.1f;   // at most one accepted contact in this time
    static constexpr float kSparkSpeed = 10.0f;      // m/s of impact that strike sparks
    static constexpr float kBigHitSpeed = 30.0f;

    // Right after the manager copied the vehicle from its template.
    void Setup(cv::Rigidbody* newRigidbody, std::shared_ptr<VehicleTrafficData> newVehicleData,
               cv::GameObject* newHazardsOffTransform, cv::GameObject* newHazardsOnTransform);
    // Once per frame while the vehicle is near, mid or far.
    void TrafficAIUpdate();
    // Once per physics step while the vehicle is off its lane.
    void TrafficAIFixedUpdate();
    // The manager put the vehicle back on its lane.
    void ResetVehicle();
    void SetWheelCollidersActive(bool wantActive);
    void SetHazardsActive(bool wantActive);
    // Leaves the lane as a hit would, without the hit.
    void DebugBringOffRoad();

    // Shows the damage the health stands for: smoke, fire, the explosion.
    void UpdateVehicleStatus();
    // Damage in percent of full health, from anything that wants to.
    void DamageVehicle(float damageAmount);
    // A weapon's hit: 1 takes 5 % of health, and the vehicle leaves its lane.
    void OnWeaponAttack(float damage);
    // Back to the velocities of the last physics step off the lane.
    void RestoreAIVelocity();
    void OnCollisionEnter(cv::Collision& collision) override;

    // A fresh list of waypoints to drive back along: followed from its first
    // entry with a new route. An empty list ends the drive at once.
    void HandOverPath(std::vector<cv::Vec3> waypoints);
    // Waits a moment after leaving the lane, then asks for the way back.
    cv::Task InitialRejoinPathDelay();
    // Starts finding the way to where the lane record is now.
    void GenerateRejoinPath();
    // One run of finding the way back, over many frames; while the car is
    // still off the road when it ends, it starts the next.
    cv::Task GeneratePath(cv::Vec3 destination);
    // The ground points the latest run cut its route into, before they were
    // moved across the street (for diagnostics).
    std::vector<cv::Vec3> RejoinGroundPoints;

    // Folds an angle into [-180, 180) turned by half a circle: 10 gives -170.
    static float FixDegrees(float input);

    // Calls the manager made, for tests and diagnostics.
    int updateCalls = 0;
    int fixedUpdateCalls = 0;
    int resetCalls = 0;
    int rejoinRunsStarted = 0;
    int rejoinRunsFinished = 0;  // runs that handed over a list

private:
    void UpdateAIInputs();
    void AIInputCalculation(const cv::Vec3& sourcePos, const cv::Vec3& targetPos, float& distance);
    void UpdateVehicle();
    void UpdateRaycasts();
    void UpdateFrontWheels();
    void UpdateRearWheels();
    void CalculateAntiRoll();
    void UpdateDestination();
    void UpdateHazards();
    // The response to a contact; without a report (a debug call) it only
    // takes the vehicle off its lane.
    void OnImpact(const cv::Collision* collision);
    void OnVehicleDestroyed();
    void RestorePlayerVelocity();
    cv::GameObject* SpawnEffect(const cv::GameObject* original, const cv::Vec3& localPosition,
                                const cv::Vec3& localEulerAngles);
    void DetachVehicleFromRails();
    void ReturnToRoad();
    bool DrivesItself() const;
    uint32_t GroundMask() const;  // what the way-back rays take for ground
    float Slip() const;  // the live divisor, never zero

    // The effect objects themselves: a template without a particle system
    // on it still makes one effect, not one a frame.
    cv::ObjectRef smokeObject_, fireObject_;
};

}  // namespace traffic
