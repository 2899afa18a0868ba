#include "shell/CarColor.h"

#include "platform/core/Registry.h"

namespace shell {

void CarColor::Start() {
    renderer_ = GetComponent<cv::MeshRenderer>();
    if (!renderer_ || !car_main_color) return;
    // Names are compared the way the material list shows them, cut to 23
    // characters, so copies named "... (Instance)" still match.
    const std::string wanted = car_main_color->displayText().substr(0, 23);
    const auto& mats = renderer_->materials;
    for (size_t i = 0; i < mats.size(); ++i)
        if (mats[i] && mats[i]->displayText().substr(0, 23) == wanted) {
            mat_index = static_cast<int>(i);
            break;
        }
}

void CarColor::Update() {
    if (!renderer_ || mat_index < 0 || mat_index >= static_cast<int>(renderer_->materials.size())) return;
    if (auto& m = renderer_->materials[mat_index]) m->SetMainColor(car_color);
}

REGISTER_COMPONENT(CarColor, FIELDS(car_main_color, car_color, mat_index));

}  // namespace shell
