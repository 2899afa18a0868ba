#pragma once
#include <memory>

#include "platform/core/Component.h"
#include "platform/media/Material.h"
#include "platform/media/MeshRenderer.h"

namespace shell {

// Keeps one material slot of a model's renderer at a colour: the slot whose
// material reads like `car_main_color`.
class CarColor : public cv::Component {
public:
    std::shared_ptr<cv::Material> car_main_color;
    cv::Color car_color = cv::Color::White();
    int mat_index = 0;

    void Start() override;
    void Update() override;

private:
    cv::Ref<cv::MeshRenderer> renderer_;
};

}  // namespace shell
