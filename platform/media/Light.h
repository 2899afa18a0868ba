#pragma once
#include "platform/core/Component.h"
#include "platform/media/Registered.h"

namespace cv {

// The sun: a directional light shining along its object's forward axis.
// The first enabled one lights the scene.
class Light : public Component {
public:
    Color color = Color::White();
    float intensity = 1;

    static Light* sun();
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Registered<Light>;
    Registered<Light> registered_;
};

// Scene-wide lighting: ambient light and fog. Level data sets them through a
// RenderSettingsSetter component; code may write them directly.
struct RenderSettings {
    static Color ambientLight;
    static bool fog;
    static Color fogColor;
    static float fogStartDistance, fogEndDistance;  // linear fog
    static float groundHeight;                      // where blob shadows fall
    // The sky of a camera that clears to it: the horizon's colour (the fog's
    // unless set), the colour overhead, and the sun's disc and glow.
    static Color skyHorizonColor, skyZenithColor, sunDiscColor;
    static float sunDiscSize;                       // degrees across
    static void Reset();
};

// Applies ambient and fog values from level data when its scene is built.
class RenderSettingsSetter : public Component {
public:
    Color ambientLight{0.35f, 0.38f, 0.45f, 1};
    bool fog = true;
    Color fogColor{0.62f, 0.7f, 0.8f, 1};
    float fogStartDistance = 80;
    float fogEndDistance = 400;
    float groundHeight = 0;
    Color skyHorizonColor{0.62f, 0.7f, 0.8f, 1};
    Color skyZenithColor{0.3f, 0.5f, 0.85f, 1};
    Color sunDiscColor{1.0f, 0.96f, 0.82f, 1};
    float sunDiscSize = 3.5f;
    void Awake() override;
};

}  // namespace cv
