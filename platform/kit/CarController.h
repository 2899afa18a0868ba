#pragma once
// The player's car: engine, gearbox, brakes, steering and handling on four
// raycast wheels, a small damage model, tyre particles, and a per-physics-step
// hook where the game plugs in its own slide logic.
//
// A car object carries a Rigidbody, a body collider and a CarController; four
// child objects carry a WheelCollider and a CarWheel each. The controller
// finds its wheels by their place (left/right, front/back) when the four
// references are not set in the level data. `CreateKitCar` in CarFactory.h
// builds a ready car in code.
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"
#include "platform/media/SkidMarks.h"
#include "platform/physics/Collision.h"
#include "platform/physics/WheelCollider.h"

namespace cv {

class ParticleSystem;
class Rigidbody;
class CarController;

// Grip of one axle's tyres, and how the car helps the driver.
struct HandlingSettings {
    WheelFrictionCurve frontForward{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    WheelFrictionCurve frontSideways{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
    WheelFrictionCurve rearForward{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    WheelFrictionCurve rearSideways{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
    // Share of the driven wheels' peak grip the engine may use; 0 turns the
    // limit off, so the tyres spin up and power breaks the rear loose.
    float tractionLimit = 0.95f;
    // Damping (1/s, per 10 degrees of slide beyond 25) of the yaw that
    // swings a slide further out, so a wide slide does not become a spin;
    // 0 turns it off.
    float yawDamping = 0.0f;
    // Steering that follows the rear slide on its own, in degrees per
    // radian of rear sideways slip (added to the driver's steering).
    float autoCounterSteer = 0.0f;
    // Multiplies the drift angle (see CarStep) before it is added to the
    // front wheels' steering.
    float driftAngleSteer = 1.0f;
};
REGISTER_RECORD(HandlingSettings, FIELDS(frontForward, frontSideways, rearForward, rearSideways, tractionLimit,
                                         yawDamping, autoCounterSteer, driftAngleSteer))

enum class HandlingMode { Grip = 0, Drift = 1 };
enum class DriveLayout { RearWheels = 0, FrontWheels = 1, AllWheels = 2 };

// What the driver asks for; written by the dashboard (player controls) or
// the autopilot, read at every physics step.
struct DriverInput {
    float steer = 0;      // -1 full left .. 1 full right
    float throttle = 0;   // 0..1
    float brake = 0;      // 0..1; held at a standstill it selects reverse
    bool handbrake = false;
};
REGISTER_RECORD(DriverInput, FIELDS(steer, throttle, brake, handbrake))

// One wheel of the car: the link between its WheelCollider, the drawn wheel,
// the tyre particle systems that emit while the tyre slips and the marks it
// leaves on the road meanwhile (in the scene's SkidMarks pool, if it has one).
class CarWheel : public Component {
public:
    Ref<WheelCollider> collider;             // the WheelCollider on this object when unset
    Ref<GameObject> visual;                  // drawn wheel, placed at the wheel's pose every frame
    std::vector<Ref<ParticleSystem>> tyreParticles;
    float sideSlipToEmit = 0.25f;            // |sideways slip| from which smoke starts
    float forwardSlipToEmit = 0.5f;          // |forward slip| from which smoke starts
    float emissionRate = 40;                 // particles per second at full slide
    float markWidth = 0.24f;                 // metres across the tyre's mark

    WheelCollider* wheel() const;
    // The contact as of the last physics step; false (hit cleared) in the air.
    bool GetGroundHit(WheelHit& hit) const;
    bool slipping() const { return slipping_; }

    void Awake() override;
    void Update() override;

private:
    bool slipping_ = false;
    SkidMarks::Strip strip_;
};

// What the per-step hook sees and may change. `driftAngle` starts at 0 each
// step; whatever the hook leaves there is the car's drift angle for the step:
// a counter-steer in radians (positive steers right) that the car adds to its
// front wheels, scaled by the handling's driftAngleSteer.
struct CarStep {
    CarController* car = nullptr;
    bool rearRightGrounded = false;
    WheelHit rearRightHit;  // all zero when rearRightGrounded is false
    float speedKmh = 0;     // unsigned
    float driftAngle = 0;
    float dt = 0;
};

// The game's per-step hook. A copy of the car (from a template) does not
// take the hook along: it belongs to the game object that registered it.
class CarStepHook {
public:
    using Fn = std::function<void(CarStep&)>;
    CarStepHook() = default;
    CarStepHook(const CarStepHook&) {}
    CarStepHook& operator=(const CarStepHook&) { return *this; }
    void Set(Fn fn) { fn_ = std::move(fn); }
    void Clear() { fn_ = nullptr; }
    explicit operator bool() const { return static_cast<bool>(fn_); }
    void operator()(CarStep& s) const { fn_(s); }

private:
    Fn fn_;
};

class CarController : public Component {
public:
    // Wheels; found among the children by position when left unset.
    Ref<CarWheel> frontLeft, frontRight, rearLeft, rearRight;
    DriveLayout drive = DriveLayout::RearWheels;

    // Engine: torque in N·m at full throttle along the rev range, as
    // (rpm, share of maxEngineTorque) points in rising rpm.
    float maxEngineTorque = 420;
    std::vector<Vec2> torqueCurve{{800, 0.55f}, {2500, 0.85f}, {4200, 1.0f}, {6000, 0.9f}, {7000, 0.7f}};
    float idleRpm = 800;
    float maxRpm = 7000;
    // Automatic gearbox.
    std::vector<float> gearRatios{3.3f, 2.2f, 1.6f, 1.25f, 1.0f, 0.82f};
    float reverseRatio = 3.2f;
    float finalDrive = 3.6f;
    float upshiftRpm = 6300;
    float downshiftRpm = 2800;
    float shiftTime = 0.2f;  // seconds without drive while the gear changes
    float maxSpeedKmh = 220;
    float maxReverseKmh = 30;

    // Brakes, N·m at full pedal.
    float brakeTorque = 2600;
    float frontBrakeShare = 0.6f;
    float handbrakeTorque = 5000;  // rear wheels only

    // Steering: full lock at a standstill, narrowing with speed, so the same
    // input turns the car about as sharply in the city at any speed (at
    // halfLockKmh half the lock is left; never less than highSpeedSteerAngle).
    // In a slide the lock opens again to let the driver counter-steer it, and
    // with the handbrake pulled to let them throw the car into one.
    float maxSteerAngle = 35;
    float highSpeedSteerAngle = 5;
    float halfLockKmh = 30;
    float steerSpeed = 8;  // steering input change per second; keys ramp on their own (MobileControls)

    HandlingMode handling = HandlingMode::Grip;
    HandlingSettings gripHandling;   // grippy road car
    HandlingSettings driftHandling;  // long, controllable slides

    // Engine switch: off means no drive at all (brakes still work).
    bool engineRunning = true;
    // Set by the game to restore the body; cleared when the repair is done.
    bool repairRequest = false;

    // Damage: impacts faster than damageSpeed (m/s along the contact normal)
    // add to `damage` (0..100) and push nearby body parts in.
    std::vector<Ref<GameObject>> bodyParts;
    float damage = 0;
    float damageSpeed = 3;
    float damagePerSpeed = 4;       // damage per m/s above damageSpeed
    float dentPerSpeed = 0.02f;     // m of dent per m/s above damageSpeed
    float maxDent = 0.15f;          // m, per part in total
    float dentRadius = 1.2f;        // parts within this of the contact are pushed

    DriverInput input;
    // False while something other than the player drives (the autopilot);
    // the dashboard then leaves `input` alone.
    bool acceptPlayerInput = true;

    // The game's hook, run at every physics step (see CarStep).
    CarStepHook onPhysicsStep;

    // --- what the game reads and calls
    float speedKmh() const;         // unsigned speed of the body
    float forwardSpeedKmh() const;  // along the car's nose, negative backwards
    int gear() const { return gear_; }  // -1 reverse, 0 neutral, 1.. forward
    float engineRpm() const { return rpm_; }
    float driftAngle() const { return driftAngle_; }  // of the last step, radians
    float slideAngle() const;  // degrees between nose and travel, positive when sliding right
    // Degrees of front-wheel lock that full input gives at this speed and slide.
    float steerLock(float kmh, float slideDeg = 0, bool handbrake = false) const;
    float handbrakeSteerAngle = 25;
    bool shifting() const { return shiftTimer_ > 0; }
    Rigidbody* body() const;
    // The four wheels in the order FL, FR, RL, RR (entries may be null).
    std::vector<CarWheel*> wheels() const;

    void StartEngine() { engineRunning = true; }
    void StopEngine();
    void SetEngine(bool on) { on ? StartEngine() : StopEngine(); }
    void RequestRepair() { repairRequest = true; }
    void Repair();  // at once; clears the request
    void SetHandling(HandlingMode m);
    void SetDriftHandling() { SetHandling(HandlingMode::Drift); }
    void SetGripHandling() { SetHandling(HandlingMode::Grip); }
    void SetInput(const DriverInput& in) { input = in; }
    const HandlingSettings& activeHandling() const {
        return handling == HandlingMode::Drift ? driftHandling : gripHandling;
    }
    // Share of maxEngineTorque at an rpm, from torqueCurve.
    float TorqueShare(float rpm) const;

    CarController();
    void Awake() override;
    void FixedUpdate() override;
    void Update() override;
    void OnCollisionEnter(Collision& c) override;

private:
    struct PartPose {
        Ref<GameObject> part;
        Vec3 localPosition;
        Quat localRotation;
        float dent = 0;
    };
    void findWheels();
    void applyHandling();
    void runGearbox(float dt, float driveRpm);
    void capturePoses();
    float steer_ = 0;       // smoothed input
    float rpm_ = 800;
    int gear_ = 1;
    float shiftTimer_ = 0;
    float driftAngle_ = 0;
    bool handlingApplied_ = false;
    HandlingMode appliedMode_ = HandlingMode::Grip;
    std::vector<PartPose> poses_;
};

}  // namespace cv
