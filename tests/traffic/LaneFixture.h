#pragma once
// Builds lanes the way the level loader does: objects and fields inside one
// build, so the curve caches its points when its creation work runs.
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "traffic/LaneBezierHandler.h"

namespace lanes {

using traffic::LaneBezierHandler;

struct LaneShape {
    cv::Vec3 start{0};
    std::vector<cv::Vec3> controls;
    cv::Vec3 end{10, 0, 0};
};

inline LaneBezierHandler* MakeLane(cv::Engine& engine, const LaneShape& s, const std::string& name = "Lane") {
    engine.BeginBuild();
    cv::GameObject* start = engine.CreateObject(name + " start");
    start->transform().SetPosition(s.start);
    cv::GameObject* end = engine.CreateObject(name + " end", &start->transform());
    end->transform().SetPosition(s.end);
    auto* curve = start->AddComponent<LaneBezierHandler>();
    curve->IsStartPoint = true;
    curve->EndPoint = end;
    for (size_t i = 0; i < s.controls.size(); ++i) {
        cv::GameObject* c = engine.CreateObject("Bezier " + std::to_string(i), &start->transform());
        c->transform().SetPosition(s.controls[i]);
        curve->BezierPoints.push_back(c);
    }
    engine.EndBuild();
    return curve;
}

}  // namespace lanes
