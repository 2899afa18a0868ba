#include "platform/kit/CarAutopilot.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/kit/CarController.h"
#include "platform/physics/Rigidbody.h"

namespace cv {

void CarAutopilot::Awake() {
    if (!car) car = GetComponent<CarController>();
}

void CarAutopilot::OnDisable() {
    if (CarController* c = car.get()) {
        c->acceptPlayerInput = true;
        c->input = DriverInput{};
    }
    phase_ = DriftPhase::None;
}

void CarAutopilot::StartDriving() { driving = true; }

void CarAutopilot::StopDriving() {
    driving = false;
    phase_ = DriftPhase::None;
    if (CarController* c = car.get()) {
        c->acceptPlayerInput = true;
        c->input = DriverInput{};
    }
}

void CarAutopilot::SetPath(std::vector<Vec3> points, bool loopPath) {
    path = std::move(points);
    loop = loopPath;
    currentPoint = 0;
}

int CarAutopilot::wrap(int i) const {
    const int n = static_cast<int>(path.size());
    if (n == 0) return 0;
    return loop ? ((i % n) + n) % n : std::clamp(i, 0, n - 1);
}

float CarAutopilot::turnAngleAt(int index) const {
    const int n = static_cast<int>(path.size());
    if (n < 3 || (!loop && (index <= 0 || index >= n - 1))) return 0;
    Vec3 a = path[wrap(index)] - path[wrap(index - 1)], b = path[wrap(index + 1)] - path[wrap(index)];
    a.y = b.y = 0;
    if (glm::length(a) < 1e-3f || glm::length(b) < 1e-3f) return 0;
    return math::SignedAngle(a, b, math::kUp);
}

void CarAutopilot::Drift(int side) {
    CarController* c = car.get();
    if (!c || phase_ == DriftPhase::Entry || phase_ == DriftPhase::Hold) return;
    if (c->forwardSpeedKmh() < driftMinKmh) return;
    if (side == 0) {
        const float turn = turnAngleAt(currentPoint);
        side = turn < 0 ? -1 : 1;
    }
    side_ = side < 0 ? -1 : 1;
    phase_ = DriftPhase::Entry;
    phaseTime_ = 0;
    ++driftCount;
}

void CarAutopilot::FixedUpdate() {
    CarController* c = car.get();
    if (!c || !driving) return;
    Rigidbody* rb = c->body();
    if (!rb) return;
    const float dt = Time::deltaTime();
    c->acceptPlayerInput = false;

    const Transform& tr = c->transform();
    const Vec3 pos = tr.position();
    if (havePos_) distanceDriven += glm::length(Vec3(pos.x - lastPos_.x, 0, pos.z - lastPos_.z));
    lastPos_ = pos;
    havePos_ = true;
    const float kmh = c->speedKmh();
    const float fwdKmh = c->forwardSpeedKmh();
    topSpeedKmh = std::max(topSpeedKmh, kmh);
    const float lock = std::max(c->steerLock(kmh, c->slideAngle(), c->input.handbrake), 1.0f);

    // Where to go: the current point, passed once near it or beside it.
    float steerDeg = 0;
    float wanted = targetSpeedKmh;
    const int n = static_cast<int>(path.size());
    if (n > 0) {
        // Faster cars turn in earlier, so they meet the next leg instead of
        // running wide past it.
        const float reach = reachDistance + kmh * 0.12f;
        for (int guard = 0; guard < n; ++guard) {
            const Vec3 d = path[wrap(currentPoint)] - pos;
            const Vec3 flat(d.x, 0, d.z);
            const bool behind = glm::dot(flat, tr.forward()) < 0 && glm::length(flat) < reach * 2;
            if (glm::length(flat) > reach && !behind) break;
            if (!loop && currentPoint >= n - 1) break;
            currentPoint = wrap(currentPoint + 1);
        }
        Vec3 to = path[wrap(currentPoint)] - pos;
        to.y = 0;
        if (glm::length(to) > 0.1f) steerDeg = math::SignedAngle(tr.forward(), to, math::kUp);
        // Slow down for the turn at the coming point when it is near.
        const float turn = std::fabs(turnAngleAt(currentPoint));
        if (glm::length(to) < lookAhead + kmh * 0.25f && turn > 20.0f) {
            const float slow = cornerSpeedKmh * std::clamp(90.0f / turn, 0.5f, 1.5f);
            wanted = std::min(wanted, slow);
            if (driftAtCorners && turn >= driftCornerAngle && phase_ == DriftPhase::None) Drift(turn < 0 ? -1 : 1);
        }
        // Still turning towards the point: keep to corner speed until lined up.
        wanted = std::min(wanted, math::Lerp(targetSpeedKmh, cornerSpeedKmh, (std::fabs(steerDeg) - 10.0f) / 35.0f));
        if (!loop && currentPoint >= n - 1 && glm::length(to) < reachDistance) wanted = 0;
    }

    DriverInput in;
    const float slide = c->slideAngle();  // positive: nose left of travel
    // The car adds the drift angle of a game hook to the steering on its
    // own; the counter-steer below is the whole amount, so leave that out.
    const float assist = c->driftAngle() * math::Rad2Deg * c->activeHandling().driftAngleSteer;
    switch (phase_) {
        case DriftPhase::Entry:
            // Handbrake turn: full lock into the corner locks the rear and
            // swings the tail out.
            in.steer = static_cast<float>(side_);
            in.handbrake = true;
            in.throttle = 0.3f;
            if ((phaseTime_ += dt) >= driftEntryTime) {
                phase_ = DriftPhase::Hold;
                phaseTime_ = 0;
            }
            break;
        case DriftPhase::Hold: {
            // Counter-steer along the travel, more when the slide grows
            // past the aim; the throttle keeps the rear wheels spinning.
            const float aim = -side_ * driftSlideAngle;
            const float err = slide - aim;
            const float yaw = glm::dot(rb->angularVelocity(), tr.up()) * math::Rad2Deg;
            steerDeg = slide + 0.8f * err + 0.08f * (-yaw);
            in.steer = math::Clamp((steerDeg - assist) / lock, -1.0f, 1.0f);
            in.throttle = math::Clamp(0.7f - 0.03f * (std::fabs(slide) - driftSlideAngle), 0.3f, 1.0f);
            if (slide * aim < 0 && std::fabs(slide) > 10.0f) in.throttle = 0;  // swung the wrong way
            if ((phaseTime_ += dt) >= driftHoldTime || kmh < 12.0f) {
                phase_ = DriftPhase::Recover;
                phaseTime_ = 0;
            }
            break;
        }
        case DriftPhase::Recover:
            // Straighten: wheels along the travel, gentle throttle.
            in.steer = math::Clamp((n > 0 ? 0.5f * steerDeg : 0.0f) + slide - assist, -lock, lock) / lock;
            in.throttle = 0.3f;
            if ((phaseTime_ += dt) >= 1.0f && std::fabs(slide) < 8.0f) phase_ = DriftPhase::None;
            if (phaseTime_ >= 3.0f) phase_ = DriftPhase::None;
            break;
        case DriftPhase::None: {
            in.steer = math::Clamp(steerDeg / lock, -1.0f, 1.0f);
            const float err = wanted - fwdKmh;
            if (err > 0) in.throttle = math::Clamp(err * 0.15f, 0.0f, 1.0f);
            else if (err < -3.0f) in.brake = math::Clamp(-err * 0.05f, 0.0f, 1.0f);
            if (wanted <= 0.5f && std::fabs(fwdKmh) < 1.0f) in.brake = 0;  // parked: don't creep into reverse
            break;
        }
    }
    c->input = in;
}

}  // namespace cv

using namespace cv;
REGISTER_COMPONENT(CarAutopilot,
                   FIELDS(car, path, loop, driving, targetSpeedKmh, cornerSpeedKmh, reachDistance, lookAhead,
                          driftAtCorners, driftCornerAngle, driftMinKmh, driftEntryTime, driftHoldTime,
                          driftSlideAngle, currentPoint, driftCount, distanceDriven, topSpeedKmh),
                   OPERATIONS(Drift, DriftLeft, DriftRight, StartDriving, StopDriving));
