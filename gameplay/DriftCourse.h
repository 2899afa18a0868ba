#pragma once
// A timed lap of a closed course, told to the level HUD: the car is held
// while the countdown runs; then the course watches it against its centre
// line and its checkpoint gates and sets the HUD's inputs: the wrong-way sign
// when the car faces back along the course, the penalty while it is off the
// road or just after it hit a barrier, the brake warning on the run-up to a
// sharp corner taken too fast, the drift length from the slide detector, and
// the finish once every gate has been passed in order.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"

namespace cv {
class CarController;
class Text;
struct Collision;
}  // namespace cv

namespace gameplay {

class DriftDetector;

struct CourseGate {
    cv::ObjectRef gate;   // on the centre line, facing the way the course runs
    cv::ObjectRef light;  // shown while this is the gate to pass next
};
REGISTER_RECORD(CourseGate, FIELDS(gate, light))

// The run-up to a sharp corner, in metres along the course, and the speed
// the corner takes.
struct CourseCorner {
    float from = 0;  // the warning starts here
    float to = 0;    // ... and ends at the corner's entry
    float speedKmh = 60;
};
REGISTER_RECORD(CourseCorner, FIELDS(from, to, speedKmh))

class DriftCourse : public cv::Component {
public:
    static cv::Live<DriftCourse> Instance;

    // Scene data.
    std::vector<cv::Vec3> centreLine;  // closed: the last point leads back to the first
    float halfWidth = 7;               // the road's, from the centre line
    float offCourseMargin = 1;         // how far past the edge the car's centre may stray unpunished
    std::vector<CourseGate> gates;     // in driving order; gate 0 is the start and finish line
    float gateWidth = 20;
    std::vector<CourseCorner> corners;
    int laps = 1;
    float barrierPenalty = 2;    // seconds of penalty for a barrier hit
    float wrongWayAfter = 0.5f;  // seconds facing back before the sign shows (a spin passes)
    float finishDrag = 1.5f;     // brings the car to a stop past the line
    cv::Ref<cv::CarController> car;    // the player's car when unset
    cv::Ref<DriftDetector> detector;   // the scene's when unset
    cv::Ref<cv::Text> checkpointText;

    // State.
    int gatesPassed = 0;  // in order, less those driven back through
    bool started = false;
    bool finished = false;
    float distanceAlong = 0;  // metres from the start line, of the car's nearest centre-line point
    float lateral = 0;        // metres right of the centre line
    bool offCourse = false;
    float barrierTimer = 0;
    float backwardsFor = 0;
    bool wrongWay = false;
    bool brakeWarning = false;
    int barrierHits = 0;  // impacts on the wall, half a second apart at least

    static constexpr float kFacingBack = -0.3f;  // cosine of the car's heading to the course: facing back below it

    struct Projection {
        float along = 0;  // metres from the start line
        float lateral = 0;
        cv::Vec3 point{0};
        cv::Vec3 tangent{0, 0, 1};
    };
    // The nearest point of the centre line (heights left out).
    Projection Project(const cv::Vec3& p) const;
    float length() const;
    // The gate to pass next, and the one passed last.
    int expectedGate() const;
    int lastGate() const;
    // Points along the centre line every `spacing` metres, from `from`
    // metres on, once round: a line to drive.
    std::vector<cv::Vec3> DrivingLine(float spacing, float from = 0) const;

    cv::CarController* playerCar() const;

    // A barrier reports what hit it.
    void BarrierHit(cv::GameObject* hitBy);
    // The car back on the centre line where it is nearest, facing the way.
    void ResetToCourse();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void measure() const;
    void holdForCountdown(cv::CarController& c);
    void passGates(const cv::Vec3& from, const cv::Vec3& to);
    void finish(cv::CarController& c);
    void showProgress();
    bool inWarning(float along, float speedKmh) const;
    mutable std::vector<float> cumulative_;  // distance to each centre-line point; the last entry is the length
    cv::Vec3 lastPos_{0};
    bool havePos_ = false;
    bool engineHeld_ = false;
};

// A piece of the course's barrier: a hit by the player's car costs penalty
// time.
class CourseBarrier : public cv::Component {
public:
    void OnCollisionEnter(cv::Collision& c) override;
};

}  // namespace gameplay
