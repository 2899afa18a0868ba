#pragma once
// Tail lamps that light up while the driver brakes: the foot brake, not the
// handbrake; backing up, the brake pedal drives and the throttle stops.
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"

namespace cv {

class CarController;
class Material;
class MeshRenderer;

class BrakeLights : public Component {
public:
    Ref<CarController> car;  // the one on this object or above it when unset
    std::vector<Ref<MeshRenderer>> lamps;
    std::shared_ptr<Material> lit, dark;
    float pedal = 0.05f;  // brake pedal from which they light

    bool isLit() const { return lit_; }
    void Awake() override;
    void Update() override;

private:
    void show(bool on);
    bool lit_ = false, shown_ = false;
};

}  // namespace cv
