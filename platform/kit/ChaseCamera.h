#pragma once
// The camera that follows the player's car. Put it on the camera object;
// it moves its own transform in LateUpdate. Disabling the component (the
// enable switch) freezes the view where it is.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"

namespace cv {

class ChaseCamera : public Component {
public:
    enum class Mode { Chase = 0, Top = 1, Bumper = 2 };
    static constexpr int kModeCount = 3;

    Ref<GameObject> playerCar;  // the car followed; nothing moves while unset
    Mode mode = Mode::Chase;

    // Chase: behind and above the car, turning with it smoothly. In a slide
    // the view swings towards the direction of travel, so it neither
    // whips round with the nose nor loses the car.
    float distance = 6.5f;
    float height = 2.4f;
    float lookHeight = 1.0f;
    float followRate = 8.0f;     // 1/s: how fast the position catches up
    float turnRate = 3.5f;       // 1/s: how fast the heading catches up
    float travelShare = 0.6f;    // 0 follows the nose, 1 the travel direction
    // Top: high above, looking down, heading up the screen.
    float topHeight = 28.0f;
    // Bumper: fixed to the car.
    Vec3 bumperOffset{0, 1.1f, 1.9f};
    // Field of view widening with speed, when a Camera is on this object.
    float baseFieldOfView = 60.0f;
    float fieldOfViewPerKmh = 0.06f;
    float maxFieldOfView = 72.0f;
    // A car that jumps further than this (a respawn) is followed at once.
    float snapDistance = 40.0f;
    // Chase: what stands between the car and the camera (a wall the car
    // backed into) pulls the camera in front of it, this far clear, never
    // nearer the car than minDistance. Casts see these layers less the car's own.
    float wallClearance = 0.3f;
    float minDistance = 1.2f;
    uint32_t obstacleLayers = ~(1u << 2);  // all but "Ignore Raycast"

    void SetPlayerCar(GameObject* car);
    void SetMode(int m);     // 0 chase, 1 top, 2 bumper; other values ignored
    void NextMode();         // chase -> top -> bumper -> chase
    void SetChaseMode() { SetMode(0); }
    void SetFollowing(bool on) { SetEnabled(on); }  // the enable switch
    void Snap();             // jump to the mode's pose now

    void LateUpdate() override;

private:
    void place(float dt, bool snap);
    Vec3 clearOfWalls(const GameObject& car, const Vec3& focus, const Vec3& pos) const;
    float yaw_ = 0;          // degrees, smoothed heading of the chase view
    bool placed_ = false;
    Vec3 lastCarPos_{0};
};

}  // namespace cv
