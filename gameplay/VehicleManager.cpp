#include "gameplay/VehicleManager.h"

#include <cmath>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/kit/CarController.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/kit/Dashboard.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Material.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"

using namespace cv;

namespace gameplay {

void VehicleManager::Awake() { setUp(); }

void VehicleManager::setUp() {
    const int n = Prefs::GetInt(shell::keys::kCurrentVehicle);
    // The menu only stores indexes of its own list; a store from another
    // build (or edited by hand) must not take the scene down with it.
    if (n < 0 || n >= static_cast<int>(WorkingCar.size()) || !WorkingCar[n]) {
        Log::Error("VehicleManager: no car for vehicle " + std::to_string(n) + " (" + std::to_string(WorkingCar.size()) +
                       " cars)",
                   gameObject());
        return;
    }
    GameObject* car = WorkingCar[n].get();
    if (Transform* start = startPoint.get()) car->transform().SetPositionAndRotation(start->position(), start->rotation());
    car->SetActive(true);

    CurrentPlayer = car->GetComponent<CarController>();
    if (!CurrentPlayer) {
        Log::Error("VehicleManager: '" + car->name + "' has no CarController", car);
        return;
    }
    if (ChaseCamera* cam = VechicleCamera.get()) cam->SetPlayerCar(car);
    if (Dashboard* dash = DashBoardVehicle.get()) dash->SetCar(CurrentPlayer.get());
    if (MobileControls* controls = mobileControls.get()) controls->SetControlScheme(Prefs::GetInt(shell::keys::kSteeringControl));

    if (n >= static_cast<int>(SmokeMaterial.size()) || !SmokeMaterial[n]) {
        Log::Error("VehicleManager: no smoke material for vehicle " + std::to_string(n), gameObject());
        return;
    }
    SetSmokeColor(CurrentPlayer.get(), SmokeMaterial[n]->GetColor("_TintColor"));
}

void VehicleManager::SetSmokeColor(CarController* car, const Color& color) {
    if (!car) return;
    for (CarWheel* wheel : car->gameObject()->GetComponentsInChildren<CarWheel>(true))
        for (const auto& ref : wheel->tyreParticles)
            if (ParticleSystem* ps = ref.get()) ps->main().SetStartColor(color);
}

void VehicleManager::RespwanFromWater() {
    if (!PlayerHitwater) return;
    PlayerHitwater = false;
    CarController* car = CurrentPlayer.get();
    Transform* start = startPoint.get();
    if (!car || !start) return;
    car->transform().SetPosition(start->position());
    car->transform().SetEulerAngles(start->eulerAngles());
    if (Rigidbody* body = car->body()) body->drag = kDrivingDrag;
}

void VehicleManager::RepairCar() {
    if (CarController* car = CurrentPlayer.get()) car->RequestRepair();
}

Quat VehicleManager::UprightRotation(const Quat& current) {
    // The heading is where the nose points over the ground. Euler angles
    // won't do: a car on its roof reads as pitch 180 with the yaw turned
    // round just as well as roll 180 with the yaw kept.
    Vec3 f = current * math::kForward;
    if (f.x * f.x + f.z * f.z < 1e-6f) {
        // Standing on its nose or tail: the roof shows the way it was going.
        const Vec3 up = current * math::kUp;
        f = f.y < 0 ? up : -up;
    }
    const float yaw = std::atan2(f.x, f.z) * 57.29578f;
    return math::Euler(0, yaw, 0);
}

void VehicleManager::ResetCar() {
    CarController* car = CurrentPlayer.get();
    if (!car) return;
    Transform& t = car->transform();
    const Vec3 p = t.position();
    t.SetPositionAndRotation(p + Vec3(0, 3, 0), UprightRotation(t.rotation()));
}

REGISTER_COMPONENT(VehicleManager,
                   FIELDS(WorkingCar, SmokeMaterial, startPoint, VechicleCamera, DashBoardVehicle, mobileControls,
                          CurrentPlayer, PlayerHitwater),
                   OPERATIONS(RespwanFromWater, RepairCar, ResetCar));

}  // namespace gameplay
