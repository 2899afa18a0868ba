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
    void Awake() override;
};

}  // namespace cv
