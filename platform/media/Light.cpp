/*
 * Keeps the scene-wide look as static values and finds the light that serves as the sun. A
 * RenderSettingsSetter copies its fields over those values when it awakes, and they stay until
 * something else writes them or Reset is called. Lights enter a shared list when enabled and leave
 * it when disabled or destroyed.
 */
#include "platform/media/Light.h"

#include "platform/core/Registry.h"

namespace cv {

// These starting values are repeated in Reset, so change both together.
Color RenderSettings::ambientLight{0.35f, 0.38f, 0.45f, 1};
bool RenderSettings::fog = true;
Color RenderSettings::fogColor{0.62f, 0.7f, 0.8f, 1};
float RenderSettings::fogStartDistance = 80;
float RenderSettings::fogEndDistance = 400;
float RenderSettings::groundHeight = 0;
Color RenderSettings::skyHorizonColor{0.62f, 0.7f, 0.8f, 1};
Color RenderSettings::skyZenithColor{0.3f, 0.5f, 0.85f, 1};
Color RenderSettings::sunDiscColor{1.0f, 0.96f, 0.82f, 1};
float RenderSettings::sunDiscSize = 3.5f;

void RenderSettings::Reset() {
    ambientLight = {0.35f, 0.38f, 0.45f, 1};
    fog = true;
    fogColor = {0.62f, 0.7f, 0.8f, 1};
    fogStartDistance = 80;
    fogEndDistance = 400;
    groundHeight = 0;
    skyHorizonColor = {0.62f, 0.7f, 0.8f, 1};
    skyZenithColor = {0.3f, 0.5f, 0.85f, 1};
    sunDiscColor = {1.0f, 0.96f, 0.82f, 1};
    sunDiscSize = 3.5f;
}

// The first active light in list order wins, whatever its intensity; callers must expect null when
// there is none.
Light* Light::sun() {
    for (Light* l : Registered<Light>::list())
        if (l->isActiveAndEnabled()) return l;
    return nullptr;
}
void Light::OnEnable() { registered_.enlist(this); }
void Light::OnDisable() { registered_.delist(); }
void Light::OnDestroy() { registered_.delist(); }

// Overwrites all the settings, so the last setter to awake decides them.
void RenderSettingsSetter::Awake() {
    RenderSettings::ambientLight = ambientLight;
    RenderSettings::fog = fog;
    RenderSettings::fogColor = fogColor;
    RenderSettings::fogStartDistance = fogStartDistance;
    RenderSettings::fogEndDistance = fogEndDistance;
    RenderSettings::groundHeight = groundHeight;
    RenderSettings::skyHorizonColor = skyHorizonColor;
    RenderSettings::skyZenithColor = skyZenithColor;
    RenderSettings::sunDiscColor = sunDiscColor;
    RenderSettings::sunDiscSize = sunDiscSize;
}

REGISTER_COMPONENT(Light, FIELDS(color, intensity));
// A new setting needs its name here and its copy in Awake.
REGISTER_COMPONENT(RenderSettingsSetter,
                   FIELDS(ambientLight, fog, fogColor, fogStartDistance, fogEndDistance, groundHeight, skyHorizonColor,
                          skyZenithColor, sunDiscColor, sunDiscSize));

}  // namespace cv
