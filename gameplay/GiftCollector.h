#pragma once
// A coin pickup: the trigger of a pickup (a child of the pickup as a whole).
// The player's car driving through it adds 50 coins to the balance, stored
// at once, and the pickup disappears until the scene is loaded again.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/media/Registered.h"

namespace cv {
class Collider;
}

namespace gameplay {

class GiftCollector : public cv::Component {
public:
    cv::ObjectRef Parent_obj;  // the pickup as a whole, hidden once collected

    static constexpr int kCoins = 50;

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnTriggerEnter(cv::Collider& other) override;

    // The pickups still waiting to be collected (enabled, in shown objects).
    static const std::vector<GiftCollector*>& All();
    // Where the pickup stands.
    cv::Vec3 position() const;

private:
    friend class cv::Registered<GiftCollector>;
    cv::Registered<GiftCollector> registered_;
};

// The player's car, whichever of its colliders touched: the collider's own
// object or the body it belongs to is tagged "Player".
bool IsPlayerCollider(const cv::Collider& c);

}  // namespace gameplay
