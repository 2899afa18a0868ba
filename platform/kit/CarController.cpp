/*
 * Drives a four-wheeled car from pedal and steering input. Awake finds the wheels, records the
 * body parts' rest poses and writes the handling's friction curves to the colliders. Each physics
 * step then works in a fixed order: steering and the game's hook, direction and gear, engine
 * torque, torque per wheel, and last the yaw damping. Gear, revs and the shift timer carry over
 * from step to step. Between steps CarWheel turns slip into smoke and skid marks and moves the
 * drawn wheel, while collisions add damage and dents that Repair undoes from the recorded poses.
 */
#include "platform/kit/CarController.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/Rigidbody.h"

namespace cv {

// ------------------------------------------------------------------ CarWheel

WheelCollider* CarWheel::wheel() const { return collider.get(); }

// The hit is reset first, so without a collider the caller gets a default one and not leftovers
// from an earlier call.
bool CarWheel::GetGroundHit(WheelHit& hit) const {
    hit = WheelHit{};
    WheelCollider* w = wheel();
    return w && w->GetGroundHit(hit);
}

void CarWheel::Awake() {
    if (!collider) collider = GetComponent<WheelCollider>();
}

void CarWheel::Update() {
    WheelCollider* w = wheel();
    if (!w) return;
    WheelHit hit;
    const bool grounded = w->GetGroundHit(hit);
    const float side = std::fabs(hit.sidewaysSlip) / std::max(sideSlipToEmit, 1e-3f);
    const float fwd = std::fabs(hit.forwardSlip) / std::max(forwardSlipToEmit, 1e-3f);
    // Slip in shares of its threshold, the worse direction counting: a sideways slip of 0.3
    // against a threshold of 0.2 gives 1.5. Smoke then runs at 0.75 of emissionRate, reaching the
    // full rate at 2, and the skid mark is laid at 0.725.
    const float strength = grounded ? std::max(side, fwd) : 0.0f;
    slipping_ = strength >= 1.0f;
    if (SkidMarks* marks = SkidMarks::Current()) {
        // Darker the harder the tyre slides; a tyre that grips or leaves the
        // ground ends its strip there.
        if (slipping_) marks->Lay(strip_, hit.point, hit.normal, hit.sidewaysDir, markWidth, 0.45f + 0.55f * math::Clamp01(strength - 1.0f));
        else SkidMarks::Break(strip_);
    }
    for (const auto& ref : tyreParticles) {
        ParticleSystem* ps = ref.get();
        if (!ps) continue;
        if (slipping_) {
            ps->emissionEnabled = true;
            ps->rateOverTime = emissionRate * std::min(strength, 2.0f) * 0.5f;
            if (!ps->isPlaying()) ps->Play(false);
        } else {
            ps->emissionEnabled = false;  // living smoke drifts away on its own
        }
    }
    if (GameObject* vo = visual.get()) {
        Transform* v = &vo->transform();
        Vec3 p;
        Quat q;
        w->GetWorldPose(p, q);
        v->SetPositionAndRotation(p, q);
    }
}

// ------------------------------------------------------------- CarController

CarController::CarController() {
    // The road car: the rear lets go gently and late.
    gripHandling.frontSideways = {0.2f, 1.1f, 0.5f, 0.8f, 1.0f};
    gripHandling.rearSideways = {0.22f, 1.2f, 0.55f, 0.9f, 1.0f};
    // Caps the drive torque at 95% of what the tyre can hold, so the throttle alone does not spin
    // the wheels. Zero, as in the drift car below, switches the cap off.
    gripHandling.tractionLimit = 0.95f;
    gripHandling.yawDamping = 0.0f;
    gripHandling.autoCounterSteer = 0.0f;
    // The drift car: the rear breaks away easily and then holds an almost
    // flat grip over a wide slip range, so a slide neither snaps back nor
    // spins; the front keeps its bite for counter-steering.
    driftHandling.frontSideways = {0.2f, 1.2f, 0.6f, 1.0f, 1.0f};
    driftHandling.rearSideways = {0.12f, 0.8f, 0.5f, 0.7f, 1.0f};
    driftHandling.rearForward = {0.3f, 1.0f, 0.8f, 0.75f, 1.0f};
    driftHandling.tractionLimit = 0.0f;
    driftHandling.yawDamping = 1.5f;
    driftHandling.autoCounterSteer = 0.0f;
}

// The wheels must be found before applyHandling, which writes to their colliders, and the poses
// recorded before a first hit moves a part.
void CarController::Awake() {
    findWheels();
    capturePoses();
    applyHandling();
    rpm_ = engineRunning ? idleRpm : 0.0f;
}

Rigidbody* CarController::body() const { return GetComponent<Rigidbody>(); }

std::vector<CarWheel*> CarController::wheels() const {
    return {frontLeft.get(), frontRight.get(), rearLeft.get(), rearRight.get()};
}

void CarController::findWheels() {
    if (frontLeft && frontRight && rearLeft && rearRight) return;
    const Transform& root = transform();
    for (CarWheel* w : gameObject()->GetComponentsInChildren<CarWheel>(true)) {
        const Vec3 p = root.InverseTransformPoint(w->transform().position());
        // Sorted by position in the car's own space: a wheel at x -0.8, z 1.3 is front left. Slots
        // already filled are kept, and a second wheel in the same quarter is ignored.
        Ref<CarWheel>& slot = p.z >= 0 ? (p.x < 0 ? frontLeft : frontRight) : (p.x < 0 ? rearLeft : rearRight);
        if (!slot) slot = w;
    }
    if (!(frontLeft && frontRight && rearLeft && rearRight))
        Log::Warning("CarController '" + name() + "' is missing wheels; it drives on those it has", gameObject());
}

// What is recorded here is what Repair returns to. Run on a dented car, it would make the dents
// permanent and give each part a fresh maxDent.
void CarController::capturePoses() {
    poses_.clear();
    for (const auto& p : bodyParts)
        if (GameObject* o = p.get()) poses_.push_back({o, o->transform().localPosition(), o->transform().localRotation(), 0.0f});
}

void CarController::SetHandling(HandlingMode m) {
    handling = m;
    applyHandling();
}

// Only the friction curves are copied to the wheels, so an edit to the active settings' curves has
// no effect until this runs again. Traction limit, yaw damping and counter-steer are read from the
// settings at each physics step.
void CarController::applyHandling() {
    const HandlingSettings& h = activeHandling();
    auto set = [](CarWheel* cw, const WheelFrictionCurve& f, const WheelFrictionCurve& s) {
        if (!cw) return;
        if (WheelCollider* w = cw->wheel()) {
            w->forwardFriction = f;
            w->sidewaysFriction = s;
        }
    };
    set(frontLeft.get(), h.frontForward, h.frontSideways);
    set(frontRight.get(), h.frontForward, h.frontSideways);
    set(rearLeft.get(), h.rearForward, h.rearSideways);
    set(rearRight.get(), h.rearForward, h.rearSideways);
    // FixedUpdate compares this with `handling`, so a mode set directly on the field is picked up
    // at the next step too.
    appliedMode_ = handling;
    handlingApplied_ = true;
}

void CarController::StopEngine() {
    engineRunning = false;
    rpm_ = 0;
}

float CarController::speedKmh() const {
    Rigidbody* rb = body();
    return rb ? glm::length(rb->velocity()) * 3.6f : 0.0f;
}

float CarController::forwardSpeedKmh() const {
    Rigidbody* rb = body();
    return rb ? glm::dot(rb->velocity(), transform().forward()) * 3.6f : 0.0f;
}

// The largest of several limits wins. With maxSteerAngle 36 and halfLockKmh 60, 60 km/h leaves 18
// degrees; a slide of 20 degrees raises that to 25, so the front wheels can still point along the
// travel with a little to spare.
float CarController::steerLock(float kmh, float slideDeg, bool handbrake) const {
    const float atSpeed = maxSteerAngle / (1.0f + std::max(kmh, 0.0f) / std::max(halfLockKmh, 1.0f));
    const float forSlide = std::min(std::fabs(slideDeg) + 5.0f, maxSteerAngle);
    const float forHandbrake = handbrake ? std::min(handbrakeSteerAngle, maxSteerAngle) : 0.0f;
    return std::max({atSpeed, highSpeedSteerAngle, std::fabs(slideDeg) > 8.0f ? forSlide : 0.0f, forHandbrake});
}

float CarController::slideAngle() const {
    Rigidbody* rb = body();
    if (!rb) return 0;
    const Vec3 v = rb->velocity();
    const float f = glm::dot(v, transform().forward()), r = glm::dot(v, transform().right());
    // Below 1 m/s the direction of travel is mostly noise, so it counts as no slide.
    if (f * f + r * r < 1.0f) return 0;
    // Positive when the car travels to the right of its nose: 10 m/s forward and 10 to the right
    // give 45 degrees. The absolute value keeps plain reversing at 0 instead of 180.
    return std::atan2(r, std::fabs(f)) * math::Rad2Deg;
}

// The curve's points must be in rising order of revs. Between (1000, 0.5) and (3000, 1.0), 2000
// rpm gives 0.75; outside the curve the end values hold, and an empty curve means full torque.
float CarController::TorqueShare(float rpm) const {
    if (torqueCurve.empty()) return 1.0f;
    if (rpm <= torqueCurve.front().x) return torqueCurve.front().y;
    for (size_t i = 1; i < torqueCurve.size(); ++i) {
        const Vec2 a = torqueCurve[i - 1], b = torqueCurve[i];
        if (rpm <= b.x) return b.x > a.x ? a.y + (b.y - a.y) * (rpm - a.x) / (b.x - a.x) : b.y;
    }
    return torqueCurve.back().y;
}

void CarController::Repair() {
    repairRequest = false;
    damage = 0;
    // Poses are local to each part's parent, so this works wherever the car has driven since.
    for (PartPose& p : poses_) {
        if (GameObject* o = p.part.get()) {
            o->transform().SetLocalPosition(p.localPosition);
            o->transform().SetLocalRotation(p.localRotation);
        }
        p.dent = 0;
    }
}

void CarController::OnCollisionEnter(Collision& c) {
    if (c.contacts.empty()) return;
    const ContactPoint& cp = c.contacts.front();
    // Only the speed along the contact normal hurts. With damageSpeed 5 and damagePerSpeed 2, an
    // impact of 9 m/s adds 8 to the damage, which stops at 100.
    const float impact = std::fabs(glm::dot(c.relativeVelocity, cp.normal));
    if (impact <= damageSpeed) return;
    const float over = impact - damageSpeed;
    damage = std::min(100.0f, damage + over * damagePerSpeed);
    const float dent = over * dentPerSpeed;
    for (PartPose& p : poses_) {
        GameObject* o = p.part.get();
        if (!o) continue;
        Transform* t = &o->transform();
        const float d = math::Distance(t->position(), cp.point);
        if (d > dentRadius) continue;
        // The dent fades linearly to nothing at dentRadius: a quarter of the way out, a part takes
        // 75% of it. What earlier hits used up is subtracted, so repeated hits cannot push a part
        // further than maxDent.
        const float amount = std::min(dent * (1.0f - d / std::max(dentRadius, 1e-3f)), maxDent - p.dent);
        if (amount <= 0) continue;
        p.dent += amount;
        t->SetPosition(t->position() + cp.normal * amount);  // the normal points into this car
    }
}

void CarController::runGearbox(float dt, float driveRpm) {
    // While the timer runs no further shift is made, and FixedUpdate gives no engine torque.
    if (shiftTimer_ > 0) {
        shiftTimer_ = std::max(0.0f, shiftTimer_ - dt);
        return;
    }
    if (gear_ < 1) return;
    const int top = static_cast<int>(gearRatios.size());
    // Going from ratio 3 to 2 at 6000 rpm drops the revs to 4000. downshiftRpm has to lie below
    // that figure for each pair of gears, or the box shifts straight back down.
    if (driveRpm > upshiftRpm && gear_ < top) {
        ++gear_;
        shiftTimer_ = shiftTime;
    } else if (driveRpm < downshiftRpm && gear_ > 1) {
        --gear_;
        shiftTimer_ = shiftTime * 0.5f;
    }
}

void CarController::FixedUpdate() {
    Rigidbody* rb = body();
    if (!rb) return;
    const float dt = std::max(Time::deltaTime(), 1e-4f);
    if (repairRequest) Repair();
    if (!handlingApplied_ || appliedMode_ != handling) applyHandling();
    const HandlingSettings& h = activeHandling();

    const Transform& tr = transform();
    const Vec3 vel = rb->velocity();
    const float fwdKmh = glm::dot(vel, tr.forward()) * 3.6f;
    const float kmh = glm::length(vel) * 3.6f;

    // Steering, smoothed and narrowed with speed.
    const float target = math::Clamp(input.steer, -1.0f, 1.0f);
    steer_ = math::MoveTowards(steer_, target, steerSpeed * dt);
    const float lock = steerLock(kmh, slideAngle(), input.handbrake);

    // The game's hook sees the rear-right contact and sets the drift angle.
    CarStep step;
    step.car = this;
    step.speedKmh = kmh;
    step.dt = dt;
    if (CarWheel* rr = rearRight.get()) step.rearRightGrounded = rr->GetGroundHit(step.rearRightHit);
    if (onPhysicsStep) onPhysicsStep(step);
    // The hook answers by writing to the step, in radians; the value is kept for the steering
    // below and for readers of the drift angle.
    driftAngle_ = step.driftAngle;

    float rearSlip = 0;
    int rearGrounded = 0;
    for (CarWheel* cw : {rearLeft.get(), rearRight.get()}) {
        WheelHit hit;
        if (cw && cw->GetGroundHit(hit)) {
            rearSlip += hit.sidewaysSlip;
            ++rearGrounded;
        }
    }
    // Averaged over the rear wheels on the ground only, so one lifted wheel does not halve the
    // counter-steer.
    if (rearGrounded) rearSlip /= static_cast<float>(rearGrounded);

    float steerDeg = steer_ * lock + driftAngle_ * math::Rad2Deg * h.driftAngleSteer + rearSlip * h.autoCounterSteer;
    steerDeg = math::Clamp(steerDeg, -maxSteerAngle, maxSteerAngle);

    // Direction: brake held at a standstill selects reverse, throttle
    // selects forward again.
    const float throttle = math::Clamp01(input.throttle), brakePedal = math::Clamp01(input.brake);
    // At 20 km/h forward the brake pedal just brakes; held until the car is below 1 km/h, the same
    // pedal then starts to drive it backwards. Throttle pressed along with it prevents the change.
    if (gear_ >= 0 && brakePedal > 0.1f && throttle < 0.1f && fwdKmh < 1.0f) gear_ = -1;
    else if (gear_ < 0 && throttle > 0.1f && fwdKmh > -1.0f) gear_ = 1;
    const bool reverse = gear_ < 0;
    const float drivePedal = reverse ? brakePedal : throttle;
    const float stopPedal = reverse ? throttle : brakePedal;

    // Engine speed from the driven wheels; below the clutch speed the clutch slips.
    CarWheel* all[4] = {frontLeft.get(), frontRight.get(), rearLeft.get(), rearRight.get()};
    // Same order as `all`: the two front wheels first, then the two rear ones. The torque loop
    // below relies on it as well.
    const bool driven[4] = {drive != DriveLayout::RearWheels, drive != DriveLayout::RearWheels,
                            drive != DriveLayout::FrontWheels, drive != DriveLayout::FrontWheels};
    float wheelRpm = 0;
    int drivenCount = 0;
    for (int i = 0; i < 4; ++i)
        if (driven[i] && all[i] && all[i]->wheel()) {
            wheelRpm += all[i]->wheel()->rpm();
            ++drivenCount;
        }
    if (drivenCount) wheelRpm /= static_cast<float>(drivenCount);
    // The clamp keeps the index valid if gear_ is 0 or the list has fewer gears than the current
    // one.
    const float ratio = reverse ? reverseRatio
                                : gearRatios.empty() ? 1.0f
                                                     : gearRatios[std::clamp(gear_, 1, static_cast<int>(gearRatios.size())) - 1];
    const float driveRpm = std::fabs(wheelRpm) * ratio * finalDrive;
    // The ratio was taken before this call, so a new gear's ratio counts from the next step, while
    // the timer it starts already cuts the torque in this one.
    if (!reverse) runGearbox(dt, driveRpm);

    float engineTorque = 0;
    if (engineRunning) {
        // Lets the car pull away: at a standstill driveRpm is 0, but with idleRpm 900 a floored
        // pedal still puts the engine at 2700 rpm on the torque curve.
        const float clutchRpm = idleRpm + drivePedal * 1800.0f;
        rpm_ = math::Clamp(std::max(driveRpm, clutchRpm), idleRpm, maxRpm);
        const bool limited = reverse ? -fwdKmh >= maxReverseKmh : fwdKmh >= maxSpeedKmh;
        // Tests driveRpm because rpm_ is already clamped to maxRpm and could not show that the
        // wheels overspeed the engine.
        if (!limited && shiftTimer_ <= 0 && driveRpm < maxRpm)
            engineTorque = drivePedal * maxEngineTorque * TorqueShare(rpm_);
    } else {
        rpm_ = 0;
    }
    float wheelTorque = engineTorque * ratio * finalDrive * (reverse ? -1.0f : 1.0f);
    // 200 N·m through ratio 3 and final drive 4 makes 2400, or 1200 for each of two driven wheels.
    if (drivenCount) wheelTorque /= static_cast<float>(drivenCount);

    // Each wheel gets half its axle's share: 3000 N·m with a front share of 0.6 puts 900 on each
    // front wheel and 600 on each rear one.
    const float frontBrake = brakeTorque * frontBrakeShare * 0.5f * stopPedal;
    const float rearBrake = brakeTorque * (1.0f - frontBrakeShare) * 0.5f * stopPedal;
    for (int i = 0; i < 4; ++i) {
        CarWheel* cw = all[i];
        WheelCollider* w = cw ? cw->wheel() : nullptr;
        if (!w) continue;
        const bool front = i < 2;
        w->steerAngle = front ? steerDeg : 0.0f;
        float torque = driven[i] ? wheelTorque : 0.0f;
        if (!front && input.handbrake) torque = 0;  // the clutch goes in with the handbrake
        WheelHit hit;
        if (torque != 0 && h.tractionLimit > 0 && w->GetGroundHit(hit)) {
            // Peak friction times load times radius: 1.0 at 4000 N on a 0.3 m wheel holds 1200
            // N·m. The cap applies both ways, for reverse too; a wheel in the air has no load to
            // measure and is left uncapped.
            const float grip = w->forwardFriction.extremumValue * w->forwardFriction.stiffness * hit.force * w->radius;
            torque = math::Clamp(torque, -grip * h.tractionLimit, grip * h.tractionLimit);
        }
        w->motorTorque = torque;
        w->brakeTorque = (front ? frontBrake : rearBrake) + (!front && input.handbrake ? handbrakeTorque : 0.0f);
    }

    // Drift: damp the part of the yaw rate that would spin the car beyond
    // the slide the steering holds.
    if (h.yawDamping > 0 && kmh > 5.0f) {
        Vec3 w = rb->angularVelocity();
        const float yaw = glm::dot(w, tr.up());
        const float slide = slideAngle();
        // A slide to the right of the nose grows while the nose turns left.
        const bool growing = (slide > 0 && yaw < 0) || (slide < 0 && yaw > 0);
        if (growing && std::fabs(slide) > 25.0f) {
            // Stays between 0 and 1 however long the step, so damping can slow the yaw but never
            // turn it round. With yawDamping 1.5, a 0.02 s step and a slide of 35 degrees it is
            // about 0.97.
            const float k = 1.0f / (1.0f + h.yawDamping * dt * (std::fabs(slide) - 25.0f) / 10.0f);
            // Changes only the part of the spin about the car's up axis; pitch and roll stay as
            // they were.
            w += tr.up() * (yaw * k - yaw);
            rb->SetAngularVelocity(w);
        }
    }
}

void CarController::Update() {
    // FixedUpdate answers the request too, but only on a car with a rigidbody. Whichever runs
    // first clears the flag, so one request repairs once.
    if (repairRequest) Repair();
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(CarWheel, FIELDS(collider, visual, tyreParticles, sideSlipToEmit, forwardSlipToEmit, emissionRate, markWidth));
REGISTER_COMPONENT(CarController,
                   FIELDS(frontLeft, frontRight, rearLeft, rearRight, drive, maxEngineTorque, torqueCurve, idleRpm, maxRpm,
                          gearRatios, reverseRatio, finalDrive, upshiftRpm, downshiftRpm, shiftTime, maxSpeedKmh,
                          maxReverseKmh, brakeTorque, frontBrakeShare, handbrakeTorque, maxSteerAngle,
                          highSpeedSteerAngle, halfLockKmh, handbrakeSteerAngle, steerSpeed, handling, gripHandling, driftHandling,
                          engineRunning, repairRequest, bodyParts, damage, damageSpeed, damagePerSpeed, dentPerSpeed,
                          maxDent, dentRadius, acceptPlayerInput, input),
                   OPERATIONS(StartEngine, StopEngine, SetEngine, RequestRepair, Repair, SetDriftHandling,
                              SetGripHandling));
