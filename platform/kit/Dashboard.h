#pragma once
// The dashboard: shows the car's speed, gear and revs, and passes the
// player's controls to the car every frame (the "dashboard inputs").
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/kit/MobileControls.h"

namespace cv {

class CarController;
class Text;
class Image;

class Dashboard : public Component {
public:
    Ref<CarController> car;          // the player's car; nothing happens while unset
    Ref<MobileControls> controls;    // the controls panel; found below this object when unset
    Ref<Text> speedText;             // km/h, whole numbers
    Ref<Text> gearText;              // "R", "N", "1", ...
    Ref<Text> rpmText;
    Ref<Image> speedGauge;           // fill: speed / gaugeMaxKmh
    Ref<Image> revsGauge;            // fill: rpm / the car's maxRpm
    float gaugeMaxKmh = 240;
    SteerRamp keyRamp;  // the keys' ramp when there is no controls panel

    void SetCar(CarController* c) { car = c; }
    static std::string GearLabel(int gear);

    void Awake() override;
    void Update() override;
};

}  // namespace cv
