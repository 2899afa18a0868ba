/*
 * Assembles a car in code between BeginBuild and EndBuild, giving the controller its four wheels
 * directly so that it need not look for them by position.
 */
#include "platform/kit/CarFactory.h"

#include "platform/core/Engine.h"
#include "platform/kit/CarController.h"
#include "platform/physics/PhysicsWorld.h"

namespace cv {

CarController* CreateKitCar(const std::string& name, const Vec3& position, const Quat& rotation, const KitCarShape& shape) {
    Engine& engine = Engine::Get();
    engine.BeginBuild();
    GameObject* root = engine.CreateObject(name);
    root->transform().SetPositionAndRotation(position, rotation);
    auto* rb = root->AddComponent<Rigidbody>();
    rb->mass = shape.mass;
    rb->drag = shape.drag;
    auto* box = root->AddComponent<BoxCollider>();
    box->center = shape.bodyCenter;
    box->size = shape.bodySize;
    rb->SetCenterOfMass(shape.centerOfMass);
    const char* names[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    CarWheel* wheels[4];
    for (int i = 0; i < 4; ++i) {
        GameObject* w = engine.CreateObject(names[i], &root->transform());
        // Odd i is right and i below 2 is front. With the default shape, i = 1 (WheelFR) sits at
        // (0.8, 0.3, 1.3) and i = 2 (WheelRL) at (-0.8, 0.3, -1.3). The names above and the
        // assignments to the controller below depend on this order.
        w->transform().SetLocalPosition({i % 2 ? shape.halfTrack : -shape.halfTrack, shape.wheelHeight,
                                         i < 2 ? shape.halfWheelbase : -shape.halfWheelbase});
        auto* wc = w->AddComponent<WheelCollider>();
        wheels[i] = w->AddComponent<CarWheel>();
        wheels[i]->collider = wc;
    }
    auto* car = root->AddComponent<CarController>();
    car->frontLeft = wheels[0];
    car->frontRight = wheels[1];
    car->rearLeft = wheels[2];
    car->rearRight = wheels[3];
    engine.EndBuild();
    return car;
}

}  // namespace cv
