#pragma once
// Puts the car the player chose in the menu into the city and hands it to the
// kit's camera, dashboard and controls. Other parts of the driving scene reach
// the player's car through `CurrentPlayer`.
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"

namespace cv {
class CarController;
class ChaseCamera;
class Dashboard;
class Material;
class MobileControls;
}  // namespace cv

namespace gameplay {

class VehicleManager : public cv::Component {
public:
    // One inactive car per vehicle index, in the menu's order.
    std::vector<cv::ObjectRef> WorkingCar;
    // Each vehicle's shared tyre-smoke material (the showroom tints "_TintColor").
    std::vector<std::shared_ptr<cv::Material>> SmokeMaterial;
    cv::Ref<cv::Transform> startPoint;
    cv::Ref<cv::ChaseCamera> VechicleCamera;
    cv::Ref<cv::Dashboard> DashBoardVehicle;
    cv::Ref<cv::MobileControls> mobileControls;

    cv::Ref<cv::CarController> CurrentPlayer;
    // Set by the water once the car has sunk; RespwanFromWater consumes it.
    bool PlayerHitwater = false;

    // The driving value of the car's drag, restored after a fall into water.
    static constexpr float kDrivingDrag = 0.05f;

    // Set-up runs at creation, so every other component of the scene finds
    // the car in place when it starts.
    void Awake() override;

    static void SetSmokeColor(cv::CarController* car, const cv::Color& color);
    void RespwanFromWater();
    void RepairCar();
    void ResetCar();

    // Upright with the heading the car has now, whichever way up it lies.
    static cv::Quat UprightRotation(const cv::Quat& current);

private:
    void setUp();
};

}  // namespace gameplay
