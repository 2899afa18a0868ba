#pragma once
#include <string>

namespace cv {

// How the sun's shadows are drawn: not at all, as dark blobs flattened onto
// the ground (cheap: one more pass of the casters, no extra texture), or
// from a shadow map fitted round the main camera's surroundings.
enum class ShadowPath { None = 0, Blob = 1, Map = 2 };

// Graphics quality levels 0 (lowest) to 5. A level change takes effect from
// the next frame; the costs it moves are real: draw distance, particle
// budget, per-pixel lighting and fog, the sun's shadows and anti-aliasing.
class QualitySettings {
public:
    struct Level {
        const char* name;
        float drawDistanceScale;  // multiplies camera far planes and layer cull distances
        float particleBudget;     // share of each system's maxParticles that may live
        bool perPixelLighting;
        ShadowPath shadows;
        int shadowMapSize;        // texels a side, for the shadow map
        float shadowDistance;     // metres round the camera's focus the map covers
        int shadowFilterTaps;     // per side of the filter: 1 (the hardware's 2x2) .. 3
        int msaaSamples;          // 0: no multisampling
    };
    static constexpr int kLevelCount = 6;
    static int GetQualityLevel();
    // Levels outside 0..5 are clamped (and the clamped level is reported).
    // applyExpensiveChanges is accepted for the callers that pass it; all of
    // this engine's changes are cheap enough to apply at once.
    static void SetQualityLevel(int level, bool applyExpensiveChanges = true);
    static const Level& current();
    static const Level& level(int i);
    static std::string names(int i);
};

// The graphics tier (0 lowest .. 2), read from the GL context when the
// window opens; a headless run reports tier 1. An override wins.
class Graphics {
public:
    static int activeTier();
    static void SetDetectedTier(int tier);
    static void SetTierOverride(int tier);  // < 0 clears
    static std::string rendererName();      // the GL renderer string, "null" when headless
    static void SetRendererName(const std::string& n);
};

}  // namespace cv
