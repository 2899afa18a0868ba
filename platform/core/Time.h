#pragma once

namespace cv {

// Game time as the frame loop sees it. Inside per-step work the delta is the
// fixed step.
class Time {
public:
    static float deltaTime();          // scaled; the fixed step inside per-step work
    static float unscaledDeltaTime();
    static float fixedDeltaTime();
    static void SetFixedDeltaTime(float dt);
    static float timeScale();
    static void SetTimeScale(float s);  // negative values are clamped to 0
    static float time();                // scaled seconds since start
    static double timeAsDouble();
    static float unscaledTime();
    static float fixedTime();
    static long long frameCount();
    static float maximumDeltaTime();
    static bool inFixedStep();
};

}  // namespace cv
