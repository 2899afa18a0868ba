// The driving controller of an AI car off its lane: waypoints and routes,
// obstacle sensing, the steering and throttle law, and the per-frame state
// the wheels read in the next physics steps.
#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/nav/NavMesh.h"
#include "platform/physics/Physics.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

namespace traffic {

using cv::Vec3;
namespace m = cv::math;

// ------------------------------------------------------ waypoints

void AICarHandler::UpdateAIInputs() {
    AICarVehicleData& p = PathData;
    if (!p.HasPathGenerated) return;
    if (p.HasReachedDestination) {
        ReturnToRoad();
        return;
    }
    const int n = static_cast<int>(p.GeneratedPath.size());
    const int k = p.CurPathId;
    // Nowhere to go (an empty list, or past its end) is as good as there.
    if (k < 0 || k >= n) {
        p.HasReachedDestination = true;
        return;
    }
    cv::Rigidbody* body = SelfRigidbody.get();
    const Vec3 at = body ? body->position() : transform().position();

    if (p.Path) {
        const cv::NavMeshPath& route = *p.Path;
        if (route.status != cv::NavMeshPathStatus::PathComplete) return;  // last inputs stay
        const int corners = static_cast<int>(route.corners.size());
        if (corners == 0) {
            p.HasReachedDestination = true;
            return;
        }
        // A route of one corner is steered at that corner.
        const int c = std::clamp(p.CornerId, 0, corners - 1);
        float d = 0.0f;
        AIInputCalculation(at, route.corners[static_cast<size_t>(c)], d);
        if (d <= p.DistanceToReachWaypoint) {
            ++p.CornerId;
            if (p.CornerId > corners - 1) {
                // Past the last corner of the last waypoint's route: the way
                // back is driven and the lane takes the vehicle again.
                if (k == n - 1) p.HasReachedDestination = true;
                else UpdateDestination();
            }
        }
        return;
    }

    // Plan the route to waypoint k; this frame computes no inputs.
    p.Path.emplace();
    cv::NavMeshHit from, to;
    if (!cv::NavMesh::SamplePosition(at, from, kNavSampleDistance) || std::isinf(from.position.x) ||
        !cv::NavMesh::SamplePosition(p.GeneratedPath[static_cast<size_t>(k)], to, kNavSampleDistance) ||
        std::isinf(to.position.x)) {
        p.HasReachedDestination = true;
        return;
    }
    if (cv::NavMesh::CalculatePath(from.position, to.position, cv::kNavAllAreas, *p.Path)) p.CornerId = 1;
    else p.HasReachedDestination = true;
}

void AICarHandler::UpdateDestination() {
    ++PathData.CurPathId;
    PathData.Path.reset();
}

// ------------------------------------------- steering and throttle

void AICarHandler::AIInputCalculation(const Vec3& sourcePos, const Vec3& targetPos, float& distance) {
    AICarInputs& in = Inputs;
    const float dt = cv::Time::deltaTime();
    const float theta = std::atan2(sourcePos.z - targetPos.z, sourcePos.x - targetPos.x);
    const float yaw = transform().localEulerAngles().y;
    // Signed angle from the heading to the target, positive to the right.
    const float headingError = -FixDegrees(yaw - 90.0f + theta * 57.29578f);
    distance = m::Distance(sourcePos, targetPos);

    in.RaycastSpeedAdjustment = 1.0f;
    float correction = 0.0f;
    bool near = false;
    for (size_t i = 0; i < RaycastHitDistance.size(); ++i) {
        const float r = RaycastHitDistance[i];
        if (r < 0.0f) continue;
        const float mPos = (AngleInc * static_cast<float>(i) / VisionAngle) * 2.0f - 1.0f;
        if (m::Approximately(mPos, 0.0f)) {
            // Straight ahead: slow down with nearness, and keep turning the
            // way the car already turns, harder the nearer the obstacle.
            const float side = in.InputHorizontal > 0.0f ? 0.25f : -0.25f;
            in.RaycastSpeedAdjustment = std::clamp(r / kSensingRange - 0.5f, -1.0f, 1.0f);
            if (in.RaycastSpeedAdjustment <= 0.0f) {
                in.RaycastSpeedAdjustment += 0.25f;
                if (in.RaycastSpeedAdjustment >= 0.0f) in.RaycastSpeedAdjustment = 0.0f;
            }
            near = r <= 10.0f;
            correction += (side - mPos) * (1.0f - r / 30.0f);
        } else if (mPos > 0.0f) {
            correction += std::clamp(mPos - 1.1f, -1.0f, 0.0f);  // something on the right: steer left
        } else {
            correction += std::clamp(mPos + 1.1f, 0.0f, 1.0f);
        }
    }

    // Blocked: an obstacle close ahead, or pressing on without moving.
    const bool blocked = in.RaycastSpeedAdjustment < 0.0f || near ||
                         (in.InputAcceleration >= 0.1f && std::fabs(in.Speed) < 5.0f);
    if (blocked) {
        in.WantToReverseTimer += dt;
        if (in.WantToReverseTimer >= 2.0f) {
            in.WantToReverse = true;
            in.WantToReverseTimer = 5.0f;
        }
    } else if (in.WantToReverse) {
        in.WantToReverseTimer -= dt;
        if (in.WantToReverseTimer < 0.0f) {
            in.WantToReverse = false;
            in.WantToReverseTimer = -8.0f;  // some ten seconds before backing off again
        }
    } else {
        in.WantToReverseTimer = m::MoveTowards(in.WantToReverseTimer, 0.0f, dt);
    }

    in.RaycastHorizontalAdjustment = std::clamp(correction, -1.0f, 1.0f);
    const float maxSteer = Config.MaxSteer != 0.0f ? Config.MaxSteer : 1.0f;
    in.InputHorizontal = std::clamp(headingError / maxSteer + (in.WantToReverse ? 0.0f : in.RaycastHorizontalAdjustment),
                                    -1.0f, 1.0f);
    if (in.WantToReverse) {
        in.InputAcceleration = -0.2f;
        in.InputHorizontal = -in.InputHorizontal;  // backing away turns the other way
    } else {
        const float maxSpeed = Config.MaxSpeed > 0.0f ? Config.MaxSpeed : 1.0f;
        in.RaycastSpeedAdjustment = std::clamp(in.RaycastSpeedAdjustment, 0.1f, 1.0f);
        const float upper = in.Speed > Config.MaxSpeed ? 0.0f : 1.0f;
        in.InputAcceleration =
            std::clamp(1.0f - std::fabs(in.InputHorizontal * (in.Speed / maxSpeed) * 2.0f), -1.0f, upper) *
            in.RaycastSpeedAdjustment;
    }
}

// ------------------------------------------------------- sensing

void AICarHandler::UpdateRaycasts() {
    const int count = AngleInc > 0.0f ? static_cast<int>(std::ceil(VisionAngle / AngleInc)) : 1;
    if (RaycastHitDistance.empty()) RaycastHitDistance.assign(static_cast<size_t>(std::max(count, 1)), -1.0f);
    if (CurRaycastId < 0 || CurRaycastId >= static_cast<int>(RaycastHitDistance.size())) CurRaycastId = 0;

    const cv::Transform& t = transform();
    const float turn = VisionAngle * -0.5f + AngleInc * static_cast<float>(CurRaycastId);
    const Vec3 dir = m::Normalized(m::AngleAxis(turn, m::kUp) * t.forward());
    const TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
    const uint32_t mask = mgr ? mgr->ObstacleLayer : 0u;
    cv::RaycastHit hit;
    const bool seen = mask != 0 && cv::Physics::SphereCast(t.position(), kSensingRadius, dir, hit, kSensingRange, mask);
    RaycastHitDistance[static_cast<size_t>(CurRaycastId)] = seen ? hit.distance : -1.0f;
    if (++CurRaycastId >= count) CurRaycastId = 0;
}

// ------------------------------------------------- vehicle state

void AICarHandler::UpdateVehicle() {
    AICarInputs& in = Inputs;
    const AICarVehicleConfig& cfg = Config;
    const float dt = cv::Time::deltaTime();
    cv::Transform& t = transform();
    cv::Rigidbody* body = SelfRigidbody.get();

    if (body && body->constraints == cv::RigidbodyConstraints::FreezeRotationZ) {
        const Vec3 e = t.localEulerAngles();
        t.SetLocalEulerAngles({e.x, e.y, 0.0f});
    }
    const float forward = body ? t.InverseTransformDirection(body->velocity()).z * kMphPerMetrePerSecond : 0.0f;
    in.Speed = m::MoveTowards(in.Speed, forward, 50.0f * dt);

    const float spin = in.Speed * 70.0f * dt;
    for (const cv::ObjectRef& w : cfg.WheelTransforms)
        if (cv::GameObject* go = w.get()) go->transform().Rotate({spin, 0.0f, 0.0f});
    auto steerVisual = [&](size_t i) {
        cv::GameObject* go = i < cfg.WheelTransforms.size() ? cfg.WheelTransforms[i].get() : nullptr;
        if (!go || i >= cfg.FrontWheelsInitalRotations.size()) return;
        cv::Transform& wt = go->transform();
        const cv::Quat target = m::Euler(wt.localEulerAngles().x,
                                         cfg.FrontWheelsInitalRotations[i].y + in.InputHorizontal * cfg.MaxSteer, 0.0f);
        wt.SetLocalRotation(m::Slerp(wt.localRotation(), target, 5.0f * dt));
    };
    steerVisual(0);
    if (cfg.WheelTransforms.size() >= 3) steerVisual(1);

    in.IsHandbrakeActive = in.Speed > 30.0f && in.InputAcceleration == -1.0f;
    in.InputBrake = in.IsHandbrakeActive ? 1.0f : 0.0f;

    // The torque target eases in and starts again from nothing whenever the
    // direction of drive changes.
    const float a = in.InputAcceleration;
    if (a != 0.0f && ((a > 0.0f && in.WantedRPM >= 0.0f) || (a < 0.0f && in.WantedRPM <= 0.0f)))
        in.WantedRPM = in.WantedRPM * 0.9f + cfg.ForceAmount * a * 0.1f;
    else
        in.WantedRPM = 0.0f;

    // Changing direction on the move brakes first, on tyres that grip harder.
    if ((in.Speed > 1.0f && a < 0.0f) || (in.Speed < -1.0f && a > 0.0f)) {
        in.InputBrake = 1.0f;
        Config.Slip = 0.35f;
    }

    in.RPMPercent = cfg.ForceAmount != 0.0f ? m::Clamp01(in.WantedRPM / cfg.ForceAmount) : 0.0f;
    in.SpeedPercent = cfg.MaxSpeed > 0.0f ? m::Clamp01(in.Speed / cfg.MaxSpeed) : 0.0f;

    if (body) body->drag = cfg.RigidbodyDrag * cfg.Drag;
    Config.Drag = m::Lerp(cfg.Drag, 1.0f, dt);

    if (cfg.FrontWheels.size() >= 2 && cfg.RearWheels.size() >= 2) CalculateAntiRoll();
}

}  // namespace traffic
