#pragma once
// A driver for demos and tests: follows a list of points with throttle and
// steering, slows for corners, and on request throws the car into a drift
// (handbrake turn, then throttle and counter-steer to hold the slide).
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"

namespace cv {

class CarController;

class CarAutopilot : public Component {
public:
    enum class DriftPhase { None = 0, Entry = 1, Hold = 2, Recover = 3 };

    Ref<CarController> car;      // the CarController on this object when unset
    std::vector<Vec3> path;      // world points, driven in order
    bool loop = true;            // back to the first point after the last
    bool driving = true;         // off: hands the car back to the player
    float targetSpeedKmh = 50;
    float cornerSpeedKmh = 30;   // for a right-angle turn; sharper turns go slower
    float reachDistance = 5;     // m: a point counts as passed this close
    float lookAhead = 10;        // m: corners this near slow the car down
    // Drifting.
    bool driftAtCorners = false; // drift by itself at turns sharper than driftCornerAngle
    float driftCornerAngle = 60; // degrees
    float driftMinKmh = 35;      // no drift is started slower than this
    float driftEntryTime = 0.45f;// seconds of handbrake and full lock
    float driftHoldTime = 3.0f;  // seconds of held slide before straightening
    float driftSlideAngle = 32;  // degrees between nose and travel the hold aims for

    // Read by demos and tests.
    int currentPoint = 0;
    int driftCount = 0;          // drifts started
    float distanceDriven = 0;    // m
    float topSpeedKmh = 0;
    DriftPhase driftPhase() const { return phase_; }

    // Starts a drift to the left (side < 0) or right (side > 0); 0 picks the
    // side of the next turn. Ignored while a drift is under way or too slow.
    void Drift(int side);
    void DriftLeft() { Drift(-1); }
    void DriftRight() { Drift(1); }
    void StartDriving();
    void StopDriving();
    void SetPath(std::vector<Vec3> points, bool loopPath);

    void Awake() override;
    void OnDisable() override;
    void FixedUpdate() override;

private:
    float turnAngleAt(int index) const;  // signed degrees the path turns at a point
    int wrap(int i) const;
    DriftPhase phase_ = DriftPhase::None;
    int side_ = 0;
    float phaseTime_ = 0;
    Vec3 lastPos_{0};
    bool havePos_ = false;
};

}  // namespace cv
