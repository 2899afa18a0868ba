/*
 * Chooses the main camera from the registry of enabled ones and turns camera settings into
 * matrices and cull distances. A degenerate setting is clamped here, so the matrices stay finite.
 */
#include "platform/media/Camera.h"

#include "platform/core/Registry.h"
#include "platform/media/QualitySettings.h"

namespace cv {

Camera* Camera::main() {
    Camera* any = nullptr;
    for (Camera* c : Registered<Camera>::list()) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->CompareTag("MainCamera")) return c;
        if (!any) any = c;
    }
    return any;
}

const std::vector<Camera*>& Camera::allCameras() { return Registered<Camera>::list(); }

// A layer outside 0..31 or with distance 0 uses the far plane. With a scale of 0.5, a layer
// distance of 200 and a far plane of 1000, the result is min(100, 500) = 100.
float Camera::CullDistanceFor(int layer) const {
    float d = (layer >= 0 && layer < 32) ? layerCullDistances[static_cast<size_t>(layer)] : 0.0f;
    if (d > 0) d *= QualitySettings::current().drawDistanceScale;
    const float far = farClipPlane * QualitySettings::current().drawDistanceScale;
    return (d <= 0 || d > far) ? far : d;
}

// Only position and rotation enter the view, so scaling the camera's object does not change the
// picture.
Mat4 Camera::viewMatrix() const {
    // The engine is left-handed and looks along +Z; GL looks along -Z.
    const Mat4 world = glm::translate(Mat4(1), transform().position()) * glm::mat4_cast(transform().rotation());
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(world);
}

Mat4 Camera::projectionMatrix(float aspect) const {
    const float n = std::max(nearClipPlane, 0.001f);
    const float f = std::max(farClipPlane, n + 0.01f);
    return glm::perspective(glm::radians(math::Clamp(fieldOfView, 1.0f, 179.0f)), aspect > 0 ? aspect : 1.0f, n, f);
}

void Camera::OnEnable() { registered_.enlist(this); }
void Camera::OnDisable() { registered_.delist(); }
void Camera::OnDestroy() { registered_.delist(); }

REGISTER_COMPONENT(Camera, FIELDS(fieldOfView, nearClipPlane, farClipPlane, cullingMask, backgroundColor, clearFlags, depth,
                                  layerCullDistances, rect));

}  // namespace cv
