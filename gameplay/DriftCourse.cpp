/*
 * Turns the player's car position into a place on a closed centre line and a running count of
 * gates, and derives the HUD's flags from the two. Update drives it: it holds the engine until the
 * HUD says the game has started, tests the path from the previous position against the gates, ends
 * the run once the count reaches laps times gates, then projects the position for distance, offset
 * and warnings. Project and DrivingLine share the distance table that measure fills on demand.
 * Barriers reach the course through Instance, and Update runs their penalty down.
 */
#include "gameplay/DriftCourse.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gameplay/DriftDetector.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/kit/CarController.h"
#include "platform/media/Widgets.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Rigidbody.h"
#include "shell/GameUI.h"

using namespace cv;

namespace gameplay {

Live<DriftCourse> DriftCourse::Instance;

namespace {
Vec3 flat(const Vec3& v) { return Vec3(v.x, 0, v.z); }
// The second modulo brings negative indices back into range: -1 of 4 gives 3. The gate count
// relies on this when it drops below zero.
int wrap(int i, int n) { return n > 0 ? ((i % n) + n) % n : 0; }
void show(const ObjectRef& o, bool on) {
    if (o && o->activeSelf() != on) o->SetActive(on);
}
}  // namespace

// ------------------------------------------------------------------ geometry

void DriftCourse::measure() const {
    // The table holds one entry more than there are points, so its size tells whether it is
    // current; moving a point without changing the count does not rebuild it. Four corners of a
    // 100 m square give 0, 100, 200, 300, 400, and an empty line gives just 0, which keeps back()
    // valid.
    if (cumulative_.size() == centreLine.size() + 1) return;
    cumulative_.assign(1, 0.0f);
    const int n = static_cast<int>(centreLine.size());
    for (int i = 0; i < n; ++i)
        cumulative_.push_back(cumulative_.back() + glm::length(flat(centreLine[wrap(i + 1, n)] - centreLine[i])));
}

float DriftCourse::length() const {
    measure();
    return cumulative_.back();
}

DriftCourse::Projection DriftCourse::Project(const Vec3& p) const {
    measure();
    Projection best;
    const int n = static_cast<int>(centreLine.size());
    if (n < 2) return best;
    float bestD = 1e30f;
    const Vec3 q = flat(p);
    for (int i = 0; i < n; ++i) {
        const Vec3 a = flat(centreLine[i]), b = flat(centreLine[wrap(i + 1, n)]);
        const Vec3 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        // Points that coincide once heights are dropped have no direction, and dividing by their
        // length would spoil the result.
        if (len2 < 1e-8f) continue;
        const float t = math::Clamp(glm::dot(q - a, ab) / len2, 0.0f, 1.0f);
        const Vec3 at = a + ab * t;
        const float d = glm::dot(q - at, q - at);
        // On a tie the earlier segment stays, so a car exactly on point 0 reads 0 along rather
        // than the full length from the closing segment.
        if (d >= bestD) continue;
        bestD = d;
        const float len = std::sqrt(len2);
        best.along = cumulative_[i] + len * t;
        best.point = at;
        best.tangent = ab / len;
        // Right of the direction of travel is positive (+Z forward, +X right).
        const Vec3 right(best.tangent.z, 0, -best.tangent.x);
        best.lateral = glm::dot(q - at, right);
    }
    return best;
}

std::vector<Vec3> DriftCourse::DrivingLine(float spacing, float from) const {
    std::vector<Vec3> line;
    const float total = length();
    const int n = static_cast<int>(centreLine.size());
    if (n < 2 || total <= 0 || spacing <= 0) return line;
    from = math::Repeat(from, total);
    int seg = 0;
    for (float s = 0; s < total; s += spacing) {
        const float at = math::Repeat(from + s, total);
        // Segments are found afresh for each point: the line may start anywhere.
        seg = static_cast<int>(std::upper_bound(cumulative_.begin(), cumulative_.end(), at) - cumulative_.begin()) - 1;
        // The search picks the last point at or before `at`: with distances 0, 100, 200, 300, 400,
        // a value of 250 falls in segment 2 at t 0.5. The clamp covers `at` rounding up to the
        // total, which would index past the last segment.
        seg = std::clamp(seg, 0, n - 1);
        const float segLen = cumulative_[seg + 1] - cumulative_[seg];
        const float t = segLen > 0 ? (at - cumulative_[seg]) / segLen : 0.0f;
        line.push_back(math::Lerp(centreLine[seg], centreLine[wrap(seg + 1, n)], t));
    }
    return line;
}

// With four gates a count of 0 expects gate 1, so crossing the start line at the off adds nothing;
// a count of 3 expects gate 0, and that pass completes the lap. Backing over the start line gives
// -1, which expects gate 0 again.
int DriftCourse::expectedGate() const { return wrap(gatesPassed + 1, static_cast<int>(gates.size())); }
int DriftCourse::lastGate() const { return wrap(gatesPassed, static_cast<int>(gates.size())); }

// ------------------------------------------------------------------- the run

CarController* DriftCourse::playerCar() const {
    if (CarController* c = car.get()) return c;
    return DriftDetector::FindPlayerCar();
}

void DriftCourse::Awake() { Instance = this; }

void DriftCourse::OnDestroy() {
    // Another course may have taken the slot since, and its entry must survive this one's end.
    if (Instance.get() == this) Instance = nullptr;
}

void DriftCourse::Start() {
    if (gates.size() < 2) Log::Error("DriftCourse: a lap needs a start line and at least one checkpoint gate", gameObject());
    if (centreLine.size() < 3) Log::Error("DriftCourse: the centre line needs at least three points", gameObject());
    if (!detector) detector = Engine::Get().FindObjectOfType<DriftDetector>();
    if (CarController* c = playerCar()) {
        if (!car) car = c;
        // A drift course is driven on the kit's drift handling.
        c->SetDriftHandling();
    }
    showProgress();
}

void DriftCourse::holdForCountdown(CarController& c) {
    shell::GameUI* hud = shell::GameUI::manage.get();
    if (hud && !hud->gameStarted) {
        if (!engineHeld_) {
            c.StopEngine();
            engineHeld_ = true;
        }
        return;
    }
    // "START": the engine is the player's again.
    if (engineHeld_) c.StartEngine();
    engineHeld_ = false;
    started = true;
    // Forgets the position kept during the countdown, so the run's first frame has no path to test
    // against the gates.
    havePos_ = false;
}

void DriftCourse::Update() {
    CarController* c = playerCar();
    if (!c) return;
    if (!car) car = c;
    const float dt = Time::deltaTime();
    if (!started) holdForCountdown(*c);

    const Vec3 pos = c->transform().position();
    if (started && !finished && havePos_) passGates(lastPos_, pos);
    lastPos_ = pos;
    havePos_ = true;
    // Without the check for empty gates the target would be zero and the run would finish as it
    // started. Two laps of four gates need a count of 8.
    if (!finished && started && gatesPassed >= laps * static_cast<int>(gates.size()) && !gates.empty()) finish(*c);

    const Projection p = Project(pos);
    distanceAlong = p.along;
    lateral = p.lateral;
    offCourse = std::fabs(lateral) > halfWidth + offCourseMargin;
    barrierTimer = std::max(0.0f, barrierTimer - dt);

    // Facing back along the course for a moment: a spin that comes round
    // again never shows the sign.
    const Vec3 fwd = flat(c->transform().forward());
    const float facing = glm::length(fwd) > 1e-4f ? glm::dot(fwd / glm::length(fwd), p.tangent) : 1.0f;
    // Between kFacingBack and 0 the timer neither grows nor clears, so a car sitting nearly
    // sideways, about 90 to 107 degrees off the course, doesn't make the sign flicker.
    if (facing < kFacingBack) backwardsFor += dt;
    else if (facing >= 0) backwardsFor = 0;
    wrongWay = backwardsFor >= wrongWayAfter;
    brakeWarning = inWarning(distanceAlong, c->speedKmh());

    shell::GameUI* hud = shell::GameUI::manage.get();
    if (!hud) return;
    const bool racing = started && !finished;
    hud->carPenalty = racing && (offCourse || barrierTimer > 0);
    hud->carWrongWay = racing && wrongWay;
    hud->carBrakeWarning = racing && brakeWarning && !wrongWay;
    hud->driftAmount = racing && detector ? detector->slideSteps() : 0;
    if (finished) hud->gameFinished = true;
}

void DriftCourse::passGates(const Vec3& from, const Vec3& to) {
    const int n = static_cast<int>(gates.size());
    if (n == 0) return;
    // Through a gate's line within its width: forward through the next gate
    // counts it, back through the last one takes it away again.
    auto crossing = [&](int g) -> int {
        GameObject* gate = gates[g].gate.get();
        if (!gate) return 0;
        const Vec3 o = flat(gate->transform().position());
        Vec3 f = flat(gate->transform().forward());
        if (glm::length(f) < 1e-4f) return 0;
        f = glm::normalize(f);
        const float d0 = glm::dot(flat(from) - o, f), d1 = glm::dot(flat(to) - o, f);
        // A point exactly on the line counts as in front, so a car that stops there and then
        // drives on is counted once, not twice.
        if ((d0 < 0) == (d1 < 0)) return 0;
        // The signs differ here, so the divisor can't be zero. Going from -2 to 3 metres puts the
        // crossing 0.4 of the way along the step.
        const Vec3 at = flat(from) + (flat(to) - flat(from)) * (d0 / (d0 - d1));
        const Vec3 right(f.z, 0, -f.x);
        if (std::fabs(glm::dot(at - o, right)) > gateWidth / 2) return 0;
        return d1 >= 0 ? 1 : -1;
    };
    if (crossing(expectedGate()) > 0) ++gatesPassed;
    else if (crossing(lastGate()) < 0) --gatesPassed;
    else return;
    showProgress();
}

void DriftCourse::finish(CarController& c) {
    finished = true;
    c.StopEngine();
    if (Rigidbody* body = c.body()) body->drag = finishDrag;
    showProgress();
}

bool DriftCourse::inWarning(float along, float speedKmh) const {
    for (const CourseCorner& k : corners) {
        // A run-up may span the start line, where `from` is larger than `to`: 380 to 20 holds both
        // 390 and 10.
        const bool inside = k.from <= k.to ? (along >= k.from && along <= k.to) : (along >= k.from || along <= k.to);
        if (inside && speedKmh > k.speedKmh) return true;
    }
    return false;
}

void DriftCourse::showProgress() {
    const int n = static_cast<int>(gates.size());
    for (int g = 0; g < n; ++g) show(gates[g].light, !finished && g == expectedGate());
    Text* t = checkpointText.get();
    if (!t || n == 0) return;
    if (finished) {
        t->text = "FINISHED";
        return;
    }
    // With two laps of four gates, a count of 5 reads lap 2, checkpoint 1/3; gate 0 is the finish,
    // so only three are checkpoints. A negative count shows as lap 1, checkpoint 0.
    const int lap = std::clamp(gatesPassed >= 0 ? gatesPassed / n : 0, 0, laps - 1);
    const int inLap = std::clamp(gatesPassed - lap * n, 0, n - 1);
    std::string s = laps > 1 ? "LAP " + std::to_string(lap + 1) + "/" + std::to_string(laps) + "   " : "";
    if (inLap < n - 1) s += "CHECKPOINT " + std::to_string(inLap) + "/" + std::to_string(n - 1);
    else s += "TO THE FINISH";
    t->text = s;
}

// ---------------------------------------------------------------- the player

void DriftCourse::BarrierHit(GameObject* hitBy) {
    CarController* c = playerCar();
    if (!c || !hitBy || !started || finished) return;
    if (hitBy->GetComponent<CarController>() != c) return;
    // One impact often touches two pieces of the wall (or bounces back
    // onto it): contacts this close together are the same hit.
    if (barrierTimer < barrierPenalty - 0.5f) ++barrierHits;
    // Restarted by uncounted contacts too, so scraping along the wall keeps the penalty up while
    // adding a single hit.
    barrierTimer = barrierPenalty;
}

void DriftCourse::ResetToCourse() {
    CarController* c = playerCar();
    if (!c || centreLine.size() < 2) return;
    const Projection p = Project(c->transform().position());
    if (Rigidbody* body = c->body()) {
        body->SetVelocity(Vec3(0));
        body->SetAngularVelocity(Vec3(0));
    }
    // The projected point has its height flattened to zero, so the first centre-line point's
    // height plus half a metre is used wherever the car is put back.
    c->transform().SetPositionAndRotation(Vec3(p.point.x, centreLine[0].y + 0.5f, p.point.z), math::LookRotation(p.tangent));
    backwardsFor = 0;
    // Put back by hand, the car must not cross a gate's line on the way.
    havePos_ = false;
}

void CourseBarrier::OnCollisionEnter(Collision& c) {
    if (DriftCourse* course = DriftCourse::Instance.get()) course->BarrierHit(c.root);
}

REGISTER_COMPONENT(DriftCourse,
                   FIELDS(centreLine, halfWidth, offCourseMargin, gates, gateWidth, corners, laps, barrierPenalty,
                          wrongWayAfter, finishDrag, car, detector, checkpointText, gatesPassed, started, finished,
                          distanceAlong, lateral, offCourse, barrierTimer, backwardsFor, wrongWay, brakeWarning,
                          barrierHits),
                   OPERATIONS(ResetToCourse));
REGISTER_COMPONENT(CourseBarrier);

}  // namespace gameplay
