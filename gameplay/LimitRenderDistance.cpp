/*
 * Translates a table of layer names and distances into the per-layer array the camera on the same
 * object takes, reporting a missing camera or an unknown layer name in the log.
 */
#include "gameplay/LimitRenderDistance.h"

#include <array>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Camera.h"

namespace gameplay {

void LimitRenderDistance::Awake() {
    SelfCamera = GetComponent<cv::Camera>();
    cv::Camera* cam = SelfCamera.get();
    if (!cam) {
        cv::Log::Error("LimitRenderDistance was not attached to a camera!", gameObject());
        return;
    }
    std::array<float, 32> distances{};  // 0: the far plane applies
    for (const LayerRenderLimitData& entry : RenderLimitData) {
        const int layer = cv::Layers::NameToLayer(entry.LayerName);
        // A negative index cast to size_t would write far outside the array, so an unknown name is
        // skipped and the remaining entries still apply.
        if (layer < 0) {
            cv::Log::Warning("LimitRenderDistance: there is no layer named '" + entry.LayerName + "'", gameObject());
            continue;
        }
        distances[static_cast<size_t>(layer)] = entry.RenderDistance;  // a later entry wins
    }
    cam->SetLayerCullDistances(distances);
}

REGISTER_COMPONENT(LimitRenderDistance, FIELDS(SelfCamera, RenderLimitData));

}  // namespace gameplay
