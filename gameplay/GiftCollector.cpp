#include "gameplay/GiftCollector.h"

#include "gameplay/DriftCanvusScript.h"
#include "platform/core/Registry.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"

namespace gameplay {

bool IsPlayerCollider(const cv::Collider& c) {
    if (c.CompareTag("Player")) return true;
    const cv::Rigidbody* body = c.attachedRigidbody();
    return body && body->CompareTag("Player");
}

void GiftCollector::Start() {
    // Without a parent the trigger is the whole pickup.
    cv::Transform* parent = transform().parent();
    Parent_obj = parent ? parent->gameObject() : gameObject();
}

void GiftCollector::OnEnable() { registered_.enlist(this); }
void GiftCollector::OnDisable() { registered_.delist(); }
void GiftCollector::OnDestroy() { registered_.delist(); }

const std::vector<GiftCollector*>& GiftCollector::All() { return cv::Registered<GiftCollector>::list(); }

cv::Vec3 GiftCollector::position() const {
    const cv::GameObject* whole = Parent_obj.get();
    return whole ? whole->transform().position() : transform().position();
}

void GiftCollector::OnTriggerEnter(cv::Collider& other) {
    // Several colliders of one car can enter in the same step; the first one
    // has already hidden the pickup by the time the next is reported.
    if (!isActiveAndEnabled() || !IsPlayerCollider(other)) return;
    const int balance = cv::Prefs::GetInt(shell::keys::kGameScore) + kCoins;
    if (DriftCanvusScript* drift = DriftCanvusScript::Driftmanage.get()) drift->totalDriftCoins = balance;
    cv::Prefs::SetInt(shell::keys::kGameScore, balance);
    if (cv::GameObject* whole = Parent_obj.get()) whole->SetActive(false);
    else gameObject()->SetActive(false);
}

REGISTER_COMPONENT(GiftCollector, FIELDS(Parent_obj));

}  // namespace gameplay
