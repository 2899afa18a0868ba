#pragma once
// How the player's car sounds: two engine loops made at low and at high revs,
// pitched to follow the revs and crossfaded between them, louder on the
// throttle; a tyre squeal that follows how far the tyres slide (loudest in a
// drift); a knock for every hard hit. The sources are the level's own (their
// clips, loudness and whether they pause with the game are data); this only
// plays and steers them.
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"

namespace cv {

class AudioClip;
class AudioSource;
class CarController;
struct Collision;

class CarAudio : public Component {
public:
    Ref<CarController> car;               // the one on this object when unset
    Ref<AudioSource> engineLow, engineHigh;  // looped; made at lowRpm and highRpm
    Ref<AudioSource> tyres;               // the looped squeal
    Ref<AudioSource> impacts;             // plays the hits as one-shots
    std::shared_ptr<AudioClip> smallHit, bigHit;

    float lowRpm = 1500, highRpm = 4500;
    // The high loop takes over between these revs.
    float crossfadeFromRpm = 2400, crossfadeToRpm = 4400;
    float engineVolume = 0.75f;  // flat out at the top of the revs
    float idleShare = 0.4f;      // of engineVolume off the throttle at idle
    // Squeal: from squealStart to squealFull times a wheel's smoke threshold
    // of slip (CarWheel's sideSlipToEmit / forwardSlipToEmit) it rises to
    // squealVolume; sideways slip counts fully from squealSpeedKmh.
    float squealVolume = 0.85f;
    float squealStart = 0.7f;
    float squealFull = 2.2f;
    float squealSpeedKmh = 15;
    // Wheelspin shrieks less than a slide: forward slip counts this much.
    float wheelspinShare = 0.6f;
    // Hits: faster than hitSpeed (m/s along the contact) knock; from
    // bigHitSpeed they crash. Layers in ignoreHitLayers sound their own.
    float hitSpeed = 2.5f;
    float bigHitSpeed = 9;
    uint32_t ignoreHitLayers = 0;
    float response = 10;  // 1/s: how fast the sounds follow the car

    // What the car sounds like now (0..1 of full), for tests and meters.
    float engineLevel() const { return engineLevel_; }
    float squealLevel() const { return squeal_; }
    int hitsPlayed() const { return hits_; }
    // The slip of the worst tyre, in shares of its smoke threshold (wheelspin
    // weighed by wheelspinShare).
    float TyreSlip() const;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnCollisionEnter(Collision& c) override;

private:
    CarController* controller() const;
    void steerEngine(CarController& c, float k);
    float rpm_ = 0, throttle_ = 0, squeal_ = 0, engineLevel_ = 0;
    float lastHit_ = -1;
    int hits_ = 0;
};

}  // namespace cv
