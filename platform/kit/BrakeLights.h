#pragma once
// Tail lamps that light up while the car brakes. With a driver's car (on
// this object or above it) they follow the pedal that stops it: the foot
// brake, not the handbrake; backing up, the brake pedal drives and the
// throttle stops. Without one (traffic moved along its lane) they follow the
// object's own motion: lit while it slows harder than `slowing` or stands
// still, and held a moment so they do not flicker.
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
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
    float pedal = 0.05f;     // brake pedal from which they light
    float slowing = 1.5f;    // m/s² of slowing from which they light, without a car
    float standing = 0.5f;   // m/s below which it stands, without a car
    float hold = 0.4f;       // seconds they stay lit after the last reason

    bool isLit() const { return lit_; }
    void Awake() override;
    void Update() override;

private:
    void show(bool on);
    bool byMotion();
    bool lit_ = false, shown_ = false, tracking_ = false;
    Vec3 last_{0};
    float lastSpeed_ = 0, heldFor_ = 0;
};

}  // namespace cv
