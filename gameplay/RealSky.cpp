/*
 * Copies the main camera's rotation each frame; with no camera set, the last rotation stays.
 */
#include "gameplay/RealSky.h"

#include "platform/core/Registry.h"

namespace gameplay {

void RealSky::LateUpdate() {
    if (const cv::GameObject* cam = mainCamera.get()) transform().SetRotation(cam->transform().rotation());
}

REGISTER_COMPONENT(RealSky, FIELDS(mainCamera));

}  // namespace gameplay
