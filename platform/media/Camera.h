#pragma once
#include <array>

#include "platform/core/Component.h"
#include "platform/media/Registered.h"

namespace cv {

// What a camera does to the picture before it draws: a solid colour, only a
// fresh depth buffer so it draws over the cameras before it (a sky behind
// the world), or the sky's gradient from the horizon up with the sun in it.
enum class CameraClearFlags { SolidColor = 0, Depth = 1, Skybox = 2 };

// A view into the scene. The main camera is the enabled camera on an object
// tagged "MainCamera" (the first such), else the first enabled camera.
class Camera : public Component {
public:
    float fieldOfView = 60;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    uint32_t cullingMask = 0xFFFFFFFFu;
    Color backgroundColor{0.45f, 0.62f, 0.82f, 1};
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    float depth = 0;  // cameras draw in rising depth order
    // Per-layer draw distances; 0 means the far plane applies to that layer.
    std::array<float, 32> layerCullDistances{};
    // Viewport in 0..1 of the window (x, y, width, height).
    Vec4 rect{0, 0, 1, 1};

    static Camera* main();
    static const std::vector<Camera*>& allCameras();

    // The distance beyond which objects of a layer are not drawn, with the
    // quality level's draw-distance scale applied; never beyond the far plane.
    float CullDistanceFor(int layer) const;
    void SetLayerCullDistances(const std::array<float, 32>& d) { layerCullDistances = d; }

    Mat4 viewMatrix() const;
    Mat4 projectionMatrix(float aspect) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Registered<Camera>;
    Registered<Camera> registered_;
};

}  // namespace cv
