#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/media/Material.h"
#include "platform/media/Registered.h"

namespace cv {

class ParticleSystem;

// Handles onto a system's settings, to keep next to the system the way the
// game keeps them. Each reads and writes the live system; on a destroyed
// system writes are skipped and reads give the defaults.
struct ParticleMainModule {
    Ref<ParticleSystem> system;
    Color startColor() const;
    void SetStartColor(const Color& c);
    float startLifetime() const;
    void SetStartLifetime(float s);
    float startSize() const;
    void SetStartSize(float s);
    float startSpeed() const;
    void SetStartSpeed(float s);
};
struct ParticleEmissionModule {
    Ref<ParticleSystem> system;
    float rateOverTime() const;
    void SetRateOverTime(float particlesPerSecond);  // constant rate; negative counts as 0
    bool enabled() const;
    void SetEnabled(bool on);
};

// A CPU particle system drawn as camera-facing billboards. Particles start at
// the system's position in a cone around its forward (+Z) axis and live in
// world space, so a moving car leaves its smoke behind.
class ParticleSystem : public Component {
public:
    struct Particle {
        Vec3 position;
        Vec3 velocity;
        float age, lifetime, size;
        Color color;
        float rotation = 0;  // radians about the view axis, turning at spin rad/s
        float spin = 0;
        float shapeSeed = 0; // 0..1: which puff of the smoke's shapes it draws
    };

    // Main settings.
    Color startColor = Color::White();
    float startLifetime = 2;
    float startSpeed = 2;
    float startSize = 0.5f;
    float sizeOverLifetime = 1;    // size multiplier reached at the end of a life
    float gravityModifier = 0;     // times 9.81 m/s² downwards
    float drag = 0;                // 1/s: smoke slows as it spreads
    float duration = 5;            // seconds of one emission cycle
    bool looping = true;
    bool playOnAwake = true;
    int maxParticles = 200;        // before the quality level's budget
    // Emission.
    bool emissionEnabled = true;
    float rateOverTime = 10;
    int burstCount = 0;            // emitted at once when the system starts playing
    // Shape: a cone around +Z.
    float coneAngle = 15;          // degrees from the axis
    float shapeRadius = 0.1f;
    // Looks: the material's "_TintColor" multiplies every particle.
    std::shared_ptr<Material> material;
    uint32_t seed = 0;             // 0: a seed of its own per system

    ParticleMainModule main() { return {this}; }
    ParticleEmissionModule emission() { return {this}; }

    // Play and Stop act on the child systems too unless told otherwise.
    void Play(bool withChildren = true);
    // Stop emitting; living particles fade out unless cleared.
    void Stop(bool withChildren = true, bool clear = false);
    void Clear(bool withChildren = true);
    void Emit(int count);
    bool isPlaying() const { return playing_; }
    bool isEmitting() const { return playing_ && emissionEnabled && (looping || time_ < duration); }
    bool IsAlive() const { return playing_ || !particles_.empty(); }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    float time() const { return time_; }
    const std::vector<Particle>& particles() const { return particles_; }

    // Advances the simulation; called by the render module once per frame
    // with the scaled frame time.
    void Simulate(float dt);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    static const std::vector<ParticleSystem*>& All();

private:
    friend class Registered<ParticleSystem>;
    Registered<ParticleSystem> registered_;
    float rand01();
    void spawn();
    int budget() const;  // particles alive at once, at this quality level
    std::vector<Particle> particles_;
    bool playing_ = false;
    float time_ = 0;
    float emitCarry_ = 0;
    uint32_t rng_ = 0;
};

}  // namespace cv
