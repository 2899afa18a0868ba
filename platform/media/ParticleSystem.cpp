/*
 * Spawns, moves and retires particles on the CPU. The burst in Play, direct calls to Emit and the
 * timed emission in Simulate all end in spawn, which turns particles away once the current quality
 * level's budget is full. Simulate moves and removes old particles before it adds new ones, so
 * what it emits keeps age 0 until the next step. Random numbers come from per-system state, seeded
 * by Awake or by an Emit that runs before it.
 */
#include "platform/media/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <atomic>

#include "platform/core/Registry.h"
#include "platform/media/QualitySettings.h"

namespace cv {

namespace {
std::atomic<uint32_t> nextSeed{0x9e3779b9u};
}

// An empty handle reads white, 0 or false, not the values the fields start with. Writes reach only
// particles spawned later, since spawn copies the settings into each one.
Color ParticleMainModule::startColor() const { return system ? system->startColor : Color::White(); }
void ParticleMainModule::SetStartColor(const Color& c) { if (system) system->startColor = c; }
float ParticleMainModule::startLifetime() const { return system ? system->startLifetime : 0.0f; }
void ParticleMainModule::SetStartLifetime(float s) { if (system) system->startLifetime = std::max(0.0f, s); }
float ParticleMainModule::startSize() const { return system ? system->startSize : 0.0f; }
void ParticleMainModule::SetStartSize(float s) { if (system) system->startSize = s; }
float ParticleMainModule::startSpeed() const { return system ? system->startSpeed : 0.0f; }
void ParticleMainModule::SetStartSpeed(float s) { if (system) system->startSpeed = s; }
float ParticleEmissionModule::rateOverTime() const { return system ? system->rateOverTime : 0.0f; }
void ParticleEmissionModule::SetRateOverTime(float r) { if (system) system->rateOverTime = std::max(0.0f, r); }
bool ParticleEmissionModule::enabled() const { return system && system->emissionEnabled; }
void ParticleEmissionModule::SetEnabled(bool on) { if (system) system->emissionEnabled = on; }

// The order is not stable: delisting moves the last system into the freed slot.
const std::vector<ParticleSystem*>& ParticleSystem::All() { return Registered<ParticleSystem>::list(); }

void ParticleSystem::Awake() {
    rng_ = seed ? seed : (nextSeed += 0x6d2b79f5u);
    // Xorshift can never leave zero, and Emit takes zero to mean unseeded.
    if (rng_ == 0) rng_ = 1;
}

void ParticleSystem::OnEnable() {
    registered_.enlist(this);
    // A system stopped midway keeps its time, so switching it off and on again does not restart
    // it.
    if (playOnAwake && !playing_ && time_ == 0) Play(false);
}
void ParticleSystem::OnDisable() { registered_.delist(); }
void ParticleSystem::OnDestroy() { registered_.delist(); }

void ParticleSystem::Play(bool withChildren) {
    if (withChildren && gameObject()) {
        for (ParticleSystem* p : gameObject()->GetComponentsInChildren<ParticleSystem>(true))
            if (p != this) p->Play(false);
    }
    // Playing twice neither rewinds nor bursts again. After a Stop it starts over, and particles
    // still alive stay.
    if (!playing_) {
        playing_ = true;
        time_ = 0;
        emitCarry_ = 0;
        if (burstCount > 0) Emit(burstCount);
    }
}

void ParticleSystem::Stop(bool withChildren, bool clear) {
    if (withChildren && gameObject())
        for (ParticleSystem* p : gameObject()->GetComponentsInChildren<ParticleSystem>(true))
            if (p != this) p->Stop(false, clear);
    playing_ = false;
    if (clear) particles_.clear();
}

void ParticleSystem::Clear(bool withChildren) {
    if (withChildren && gameObject())
        for (ParticleSystem* p : gameObject()->GetComponentsInChildren<ParticleSystem>(true))
            if (p != this) p->particles_.clear();
    particles_.clear();
}

float ParticleSystem::rand01() {
    // xorshift32: cheap, and the same run gives the same smoke.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // The top 24 bits fit a float exactly, so the result can reach 0 but never 1.
    return (rng_ >> 8) * (1.0f / 16777216.0f);
}

void ParticleSystem::Emit(int count) {
    if (!rng_) Awake();
    // Past the budget every spawn is refused: no need to ask a billion times.
    count = std::min(count, budget());
    for (int i = 0; i < count; ++i) spawn();
}

int ParticleSystem::budget() const {
    // Adding 0.5 rounds to nearest: 200 particles at a share of 0.25 give 50.5, cut to 50.
    const float b = static_cast<float>(maxParticles) * QualitySettings::current().particleBudget + 0.5f;
    // Clamped before the cast, as a float too big for an int has no defined result. At least one
    // particle may live, even with maxParticles at 0.
    return std::max(1, static_cast<int>(std::clamp(b, 0.0f, 1e6f)));
}

void ParticleSystem::spawn() {
    if (static_cast<int>(particles_.size()) >= budget()) return;
    const float a = rand01() * 2 * math::kPi;
    // The square root spreads directions evenly over the cone's cross-section; without it they
    // would crowd the axis. The clamp stops short of 90 degrees, where the tangent has no limit.
    const float spread = std::tan(math::Clamp(coneAngle, 0.0f, 89.0f) * math::Deg2Rad) * std::sqrt(rand01());
    const Vec3 localDir = math::Normalized(Vec3(std::cos(a) * spread, std::sin(a) * spread, 1));
    // The angle is shared with the direction, so a particle starting off the axis also leans away
    // from it.
    const float r = shapeRadius * std::sqrt(rand01());
    const Vec3 localPos(std::cos(a) * r, std::sin(a) * r, 0);
    Particle p;
    if (gameObject()) {
        p.position = transform().TransformPoint(localPos);
        p.velocity = transform().TransformDirection(localDir) * startSpeed;
    } else {
        p.position = localPos;
        p.velocity = localDir * startSpeed;
    }
    p.age = 0;
    p.lifetime = std::max(0.01f, startLifetime);
    p.size = startSize;
    p.color = startColor;
    p.rotation = rand01() * 2 * math::kPi;
    p.spin = (rand01() - 0.5f) * 1.5f;
    p.shapeSeed = rand01();
    particles_.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
    if (dt <= 0) return;
    const Vec3 g(0, -9.81f * gravityModifier, 0);
    // Exponential decay makes the drag independent of frame rate: two steps of dt / 2 keep the
    // same share of speed as one of dt.
    const float keep = drag > 0 ? std::exp(-drag * dt) : 1.0f;
    for (auto& p : particles_) {
        p.age += dt;
        p.velocity = (p.velocity + g * dt) * keep;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
    }
    // Runs before the playing check, so a stopped system's particles still age and die.
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.lifetime; }),
                     particles_.end());
    if (!playing_) return;
    if (isEmitting()) {
        float window = dt;
        // A one-off effect emits only for what is left of its duration: at 4.75 of 5 seconds, a
        // step of 0.5 counts as 0.25.
        if (!looping) window = std::min(dt, std::max(0.0f, duration - time_));
        // Capped at what the budget can take, so a huge rate can't keep the loop going for ever.
        emitCarry_ = std::min(emitCarry_ + std::max(0.0f, rateOverTime) * window, static_cast<float>(budget()) + 1);
        // The fraction carries over: at 10 per second and 0.05 s steps, one particle comes every
        // second step. A refused spawn still uses up its share, so a full system builds no
        // backlog.
        while (emitCarry_ >= 1) {
            emitCarry_ -= 1;
            spawn();
        }
    }
    time_ += dt;
    if (looping && duration > 0) {
        if (time_ >= duration) time_ = std::fmod(time_, duration);  // a tiny duration can't spin
    } else if (time_ >= duration && particles_.empty()) {
        // Waits for the last particle, so isPlaying stays true after emission has ended.
        playing_ = false;  // a one-off effect is over
    }
}

REGISTER_COMPONENT(ParticleSystem,
                   FIELDS(startColor, startLifetime, startSpeed, startSize, sizeOverLifetime, gravityModifier, drag, duration,
                          looping, playOnAwake, maxParticles, emissionEnabled, rateOverTime, burstCount, coneAngle,
                          shapeRadius, material, seed),
                   OPERATIONS(Emit));
// What a level may ask of one effect; more is a mistake, and some of it (a
// rate past float precision, a billion-particle burst) would stall the frame.
REGISTER_FIELD_RULE(ParticleSystem, maxParticles, rules::Between(0, 100000));
REGISTER_FIELD_RULE(ParticleSystem, burstCount, rules::Between(0, 100000));
// SetRateOverTime has no upper limit of its own; for rates set from code, the cap on emitCarry_
// does that work.
REGISTER_FIELD_RULE(ParticleSystem, rateOverTime, rules::Between(0, 1e6));
REGISTER_FIELD_RULE(ParticleSystem, duration, rules::Between(0, 1e6));
REGISTER_FIELD_RULE(ParticleSystem, drag, rules::Between(0, 100));

}  // namespace cv
