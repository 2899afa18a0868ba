/*
 * Turns the car's revs, pedals and tyre slip into the volume and pitch of looping sources, and
 * hard contacts into one-shots. Update derives one smoothing factor from the frame time;
 * steerEngine uses it to ease revs and pedal before sharing the loudness between the engine loops,
 * and the squeal eases towards what TyreSlip measures. Collisions come in separately and keep only
 * the time of the last knock.
 */
#include "platform/kit/CarAudio.h"

#include <algorithm>
#include <cmath>

#include "platform/core/MathUtil.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"
#include "platform/physics/Collision.h"

namespace cv {

namespace {
// The floor under b - a turns equal limits into a steep step instead of a division by zero.
float smoothstep(float a, float b, float x) {
    const float t = math::Clamp01((x - a) / std::max(b - a, 1e-3f));
    return t * t * (3 - 2 * t);
}
// Does nothing to a source already playing, so it can be called each frame; a fresh loop starts
// silent until its caller sets the volume.
void startLoop(AudioSource* s) {
    if (!s || s->isPlaying()) return;
    s->loop = true;
    s->volume = 0;
    s->Play();
}
void stop(AudioSource* s) {
    if (s && s->isPlaying()) s->Stop();
}
}  // namespace

CarController* CarAudio::controller() const { return car ? car.get() : GetComponent<CarController>(); }

void CarAudio::Awake() {
    if (!car) car = GetComponent<CarController>();
}

void CarAudio::Start() {
    // Starting from the real revs keeps the pitch from sweeping up from zero.
    if (CarController* c = controller()) rpm_ = c->engineRpm();
    startLoop(tyres.get());
}

float CarAudio::TyreSlip() const {
    CarController* c = controller();
    if (!c) return 0;
    // Crawling, the slip angle swings wide for no audible reason.
    const float sideFactor = math::Clamp01(c->speedKmh() / std::max(squealSpeedKmh, 0.1f));
    float worst = 0;
    for (CarWheel* w : c->wheels()) {
        WheelHit hit;
        if (!w || !w->GetGroundHit(hit)) continue;
        const float side = std::fabs(hit.sidewaysSlip) / std::max(w->sideSlipToEmit, 1e-3f) * sideFactor;
        const float fwd = std::fabs(hit.forwardSlip) / std::max(w->forwardSlipToEmit, 1e-3f) * wheelspinShare;
        worst = std::max({worst, side, fwd});
    }
    return worst;
}

void CarAudio::steerEngine(CarController& c, float k) {
    AudioSource* low = engineLow.get();
    AudioSource* high = engineHigh.get();
    if (!c.engineRunning) {
        stop(low);
        stop(high);
        engineLevel_ = 0;
        return;
    }
    startLoop(low);
    startLoop(high);
    rpm_ += (c.engineRpm() - rpm_) * k;
    // Backing up, the brake pedal is the one that drives.
    const float pedal = c.gear() < 0 ? c.input.brake : c.input.throttle;
    throttle_ += (math::Clamp01(pedal) - throttle_) * k;
    const float revs = math::Clamp01((rpm_ - c.idleRpm) / std::max(c.maxRpm - c.idleRpm, 1.0f));
    // With idleShare 0.4, full throttle at idle revs gives 0.4 + 0.6 * 0.6 = 0.76; only full
    // throttle at maxRpm reaches 1.
    engineLevel_ = idleShare + (1 - idleShare) * (0.6f * throttle_ + 0.4f * revs);
    // Halfway, at 3400 rpm with the default limits, w is 0.5 and both loops play at 0.71 of the
    // level.
    const float w = smoothstep(crossfadeFromRpm, crossfadeToRpm, rpm_);
    const float level = engineVolume * engineLevel_;
    // Equal power, so the crossfade neither dips nor swells.
    if (low) {
        low->pitch = std::clamp(rpm_ / std::max(lowRpm, 1.0f), 0.3f, 3.0f);
        low->volume = level * std::cos(w * math::kPi * 0.5f);
    }
    if (high) {
        high->pitch = std::clamp(rpm_ / std::max(highRpm, 1.0f), 0.3f, 3.0f);
        high->volume = level * std::sin(w * math::kPi * 0.5f);
    }
}

void CarAudio::Update() {
    CarController* c = controller();
    if (!c) return;
    const float dt = Time::deltaTime();
    if (dt <= 0) return;  // the game stands still, and so do its sounds
    // Makes the easing independent of frame rate: response 10 at 60 frames a second closes about
    // 15% of the gap per frame.
    const float k = 1 - std::exp(-response * dt);
    steerEngine(*c, k);
    const float target = smoothstep(squealStart, squealFull, TyreSlip());
    // A squeal starts at once and dies away a little slower.
    squeal_ += (target - squeal_) * (target > squeal_ ? std::min(1.0f, 2 * k) : k * 0.6f);
    if (AudioSource* t = tyres.get()) {
        startLoop(t);
        t->volume = squealVolume * squeal_;
        t->pitch = 0.9f + 0.2f * squeal_;
    }
}

void CarAudio::OnCollisionEnter(Collision& c) {
    if (c.contacts.empty() || (ignoreHitLayers & (1u << c.layer))) return;
    AudioSource* out = impacts.get();
    if (!out) return;
    // Only the speed into the surface counts, so sliding fast along a wall can stay below
    // hitSpeed.
    const float impact = std::fabs(glm::dot(c.relativeVelocity, c.contacts.front().normal));
    if (impact < hitSpeed) return;
    // Scraping along a wall reports contact after contact: one knock will do.
    const float now = Time::time();
    if (lastHit_ >= 0 && now - lastHit_ < 0.12f) return;
    lastHit_ = now;
    const std::shared_ptr<AudioClip>& clip = impact >= bigHitSpeed && bigHit ? bigHit : smallHit;
    if (!clip) return;
    // With bigHitSpeed 9, a hit at 9 m/s plays at half volume and one at 18 or more at full; weak
    // hits are raised to 0.3 to stay audible.
    out->PlayOneShot(clip, std::clamp(impact / (2 * bigHitSpeed), 0.3f, 1.0f));
    ++hits_;
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(CarAudio, FIELDS(car, engineLow, engineHigh, tyres, impacts, smallHit, bigHit, lowRpm, highRpm,
                                    crossfadeFromRpm, crossfadeToRpm, engineVolume, idleShare, squealVolume, squealStart,
                                    squealFull, squealSpeedKmh, wheelspinShare, hitSpeed, bigHitSpeed, ignoreHitLayers, response));
