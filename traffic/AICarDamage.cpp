// What hits do to an AI car: health and its looks (smoke, fire, the
// explosion and the burnt body), the response to a contact, leaving the lane
// by the manager's setting, the hazard lights, and the reset for reuse.
#include <algorithm>
#include <cstdint>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Material.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/physics/Collision.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

namespace traffic {

using cv::Vec3;

namespace {

// Where the effects sit on the car: smoke from the bonnet blown back over
// it, flames standing up from it, the explosion at the car's own origin.
constexpr Vec3 kSmokeAt{0.0f, 0.0f, 2.75f}, kSmokeTurn{0.0f, 180.0f, 0.0f};
constexpr Vec3 kFireAt{0.0f, 1.5f, 2.75f}, kFireTurn{-90.0f, 180.0f, 0.0f};

constexpr cv::Color kFreshSmoke{1.0f, 1.0f, 1.0f, 1.0f};
constexpr cv::Color kThickSmoke{0.5f, 0.5f, 0.5f, 1.0f};

cv::ParticleSystem* SystemOf(cv::GameObject* effect) {
    if (!effect) return nullptr;
    if (auto* ps = effect->GetComponent<cv::ParticleSystem>()) return ps;
    return effect->GetComponentInChildren<cv::ParticleSystem>(true);
}

void DestroyEffect(cv::ObjectRef& effect) {
    if (cv::GameObject* obj = effect.get()) cv::Destroy(obj);
    effect = nullptr;
}

}  // namespace

// ------------------------------------------------------ health and looks

cv::GameObject* AICarHandler::SpawnEffect(const cv::GameObject* original, const Vec3& localPosition,
                                          const Vec3& localEulerAngles) {
    cv::Engine& engine = cv::Engine::Get();
    // Placed before its creation work runs: an effect that plays as it wakes
    // would put its first puffs at the template's own place.
    engine.BeginBuild();
    cv::GameObject* effect = engine.Instantiate(original, &transform());
    if (effect) {
        cv::Transform& t = effect->transform();
        t.SetLocalPosition(localPosition);
        t.SetLocalEulerAngles(localEulerAngles);
        t.SetLocalScale(Vec3(1.0f));
    }
    engine.EndBuild();
    return effect;
}

void AICarHandler::UpdateVehicleStatus() {
    if (IsDestroyed) return;
    const TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
    if (!mgr) return;
    const float health = VehicleHealth;
    const float wear = 1.0f - health;

    if (const cv::GameObject* smoke = mgr->SmokeParticlesTemplate.get(); smoke && health <= kSmokeHealth) {
        if (!smokeObject_) {
            smokeObject_ = SpawnEffect(smoke, kSmokeAt, kSmokeTurn);
            SmokeParticles = SystemOf(smokeObject_.get());
            SmokeEmission = SmokeParticles ? SmokeParticles->emission() : cv::ParticleEmissionModule{};
            SmokeMain = SmokeParticles ? SmokeParticles->main() : cv::ParticleMainModule{};
        }
        // Denser and greyer the worse the car is.
        SmokeEmission.SetRateOverTime(wear * 2.0f);
        SmokeMain.SetStartColor(cv::LerpColor(kFreshSmoke, kThickSmoke, wear));
    }

    if (const cv::GameObject* fire = mgr->FireParticlesTemplate.get(); fire && health <= kFireHealth) {
        if (!fireObject_) {
            fireObject_ = SpawnEffect(fire, kFireAt, kFireTurn);
            FireParticles = SystemOf(fireObject_.get());
            FireEmission = FireParticles ? FireParticles->emission() : cv::ParticleEmissionModule{};
        }
        if (cv::AudioSource* burning = BurningAudioSource.get()) {
            if (!burning->isPlaying()) burning->Play();
            burning->volume = wear;  // the source keeps it to 1
        }
        FireEmission.SetRateOverTime(wear * 5.0f);
    }

    // Without an explosion the car burns on and never becomes a wreck.
    if (const cv::GameObject* explosion = mgr->ExplosionParticlesTemplate.get();
        explosion && health <= kExplosionHealth) {
        if (!Explosion) Explosion = SpawnEffect(explosion, Vec3(0.0f), Vec3(0.0f));
        OnVehicleDestroyed();
    }
}

void AICarHandler::OnVehicleDestroyed() {
    IsDestroyed = true;
    const TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
    const std::shared_ptr<cv::Material> burnt = mgr ? mgr->BurntMaterial : nullptr;
    // Without a burnt material the body keeps its paint: a list of nothing
    // would draw no body at all.
    if (cv::MeshRenderer* r = VehicleBodyRenderer.get(); r && !VehicleBodyMaterials.empty() && burnt)
        r->SetMaterials(std::vector<std::shared_ptr<cv::Material>>(r->materials.size(), burnt));
}

void AICarHandler::DamageVehicle(float damageAmount) {
    // A wreck's health still falls, but nothing more shows.
    VehicleHealth -= damageAmount / 100.0f;
    UpdateVehicleStatus();
}

void AICarHandler::OnWeaponAttack(float damage) {
    if (IsDestroyed) return;
    VehicleHealth += damage * -5.0f / 100.0f;
    UpdateVehicleStatus();
    // Off the lane already, it still asks once more for the way back.
    DetachVehicleFromRails();
}

// ------------------------------------------------------------- contacts

void AICarHandler::OnCollisionEnter(cv::Collision& collision) { OnImpact(&collision); }

void AICarHandler::DebugBringOffRoad() { OnImpact(nullptr); }

void AICarHandler::OnImpact(const cv::Collision* collision) {
    if (IsDestroyed || TimeSinceLastImpact < kImpactInterval) return;
    TimeSinceLastImpact = 0.0f;
    bool hitByPlayer = false;

    TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
    if (collision && mgr) {
        const float v = cv::math::Magnitude(collision->relativeVelocity);
        // A report that names no point is placed at the car itself.
        Vec3 at = transform().position();
        if (!collision->contacts.empty()) at = collision->contacts.front().point;
        else if (const cv::Rigidbody* body = SelfRigidbody.get()) at = body->position();

        if (v >= kSparkSpeed) mgr->ActivateSparkAt(at);
        if (cv::AudioSource* hit = mgr->HitSource.get()) {
            if (v >= kBigHitSpeed) hit->PlayOneShot(mgr->BigHitSound, std::clamp(v / 40.0f, 0.3f, 2.0f));
            else hit->PlayOneShot(mgr->SmallHitSound, std::clamp(v / 15.0f, 0.3f, 1.0f));
            // One source for every car: it sounds from the latest hit.
            hit->pitch = cv::Random::Range(0.9f, 1.1f);
            hit->transform().SetPosition(at);
        }
        const int layer = collision->layer;
        if (layer >= 0 && layer < 32 && (mgr->PlayerLayer & (1u << static_cast<uint32_t>(layer)))) {
            VehicleHealth -= v / 100.0f;
            UpdateVehicleStatus();
            hitByPlayer = true;
        }
    }
    if (SelfVehicleData && SelfVehicleData->IsOnRoad) DetachVehicleFromRails();
    if (hitByPlayer) RestorePlayerVelocity();
}

void AICarHandler::RestorePlayerVelocity() {
    // The player's car keeps what the crash left it; a game that wants the
    // car to drive through gives it its speed back from here.
    cv::Log::Info("Developer notice! Call RestorePlayerVelocity in your vehicle script here!", gameObject());
}

void AICarHandler::RestoreAIVelocity() {
    cv::Rigidbody* body = SelfRigidbody.get();
    if (!body) return;
    body->SetVelocity(LastVelocity);
    body->SetAngularVelocity(LastAngularVelocity);
}

// ------------------------------------------------------- off the lane

void AICarHandler::DetachVehicleFromRails() {
    if (IsDestroyed || !SelfVehicleData) return;
    const TrafficLaneManager* mgr = TrafficLaneManager::Instance.get();
    if (!mgr) return;
    cv::Rigidbody* body = SelfRigidbody.get();
    switch (mgr->TrafficActionWhenHit) {
        case ActionWhenHit::NothingIgnoreCollisions:
            return;
        case ActionWhenHit::StopBecomePhysical:
            SetWheelCollidersActive(true);
            SelfVehicleData->IsOnRoad = false;
            SetHazardsActive(true);
            if (body) {
                body->isKinematic = false;
                body->useGravity = true;
                body->interpolation = cv::RigidbodyInterpolation::None;
            }
            return;
        case ActionWhenHit::SmartAIDynamicallyRejoin:
            SetWheelCollidersActive(true);
            SelfVehicleData->IsOnRoad = false;
            if (body) {
                body->isKinematic = false;
                body->useGravity = true;
            }
            // A new drive back never inherits the end of the last one.
            PathData.HasReachedDestination = false;
            StartTask(InitialRejoinPathDelay());
            return;
    }
    cv::Log::Error("This TrafficLaneManager action when hit does is not setup on how to handle a collision!",
                   gameObject());
}

// -------------------------------------------------------------- lights

void AICarHandler::SetHazardsActive(bool wantActive) {
    IsHazardsActive = wantActive;
    if (cv::GameObject* on = HazardsActiveTransform.get())
        on->transform().SetLocalPosition(wantActive ? HazardsActivePos : HazardsDisabledPos);
    if (cv::GameObject* off = HazardsDisabledTrasform.get())
        off->transform().SetLocalPosition(wantActive ? HazardsDisabledPos : HazardsActivePos);
}

void AICarHandler::UpdateHazards() {
    auto show = [this](bool lit) {
        if (cv::GameObject* on = HazardsActiveTransform.get())
            on->transform().SetLocalPosition(lit ? HazardsActivePos : HazardsDisabledPos);
        if (cv::GameObject* off = HazardsDisabledTrasform.get())
            off->transform().SetLocalPosition(lit ? HazardsDisabledPos : HazardsActivePos);
    };
    if (IsHazardsActive) {
        if (TimeSinceHazardsChanged >= 1.0f) {
            HazardsCurrentlyActive = !HazardsCurrentlyActive;
            TimeSinceHazardsChanged = 0.0f;
            show(HazardsCurrentlyActive);
        } else {
            TimeSinceHazardsChanged += cv::Time::deltaTime();
        }
    } else if (HazardsCurrentlyActive) {
        HazardsCurrentlyActive = false;
        show(false);
    }
}

// ---------------------------------------------------------------- reuse

void AICarHandler::ResetVehicle() {
    ++resetCalls;
    if (IsDestroyed)
        if (cv::MeshRenderer* r = VehicleBodyRenderer.get(); r && !VehicleBodyMaterials.empty())
            r->SetMaterials(VehicleBodyMaterials);
    IsDestroyed = false;
    VehicleHealth = 1.0f;
    SetHazardsActive(false);
    // Gone at the end of the frame, absent from now on: the next damage
    // makes fresh ones.
    DestroyEffect(smokeObject_);
    SmokeParticles = nullptr;
    SmokeEmission = {};
    SmokeMain = {};
    DestroyEffect(fireObject_);
    FireParticles = nullptr;
    FireEmission = {};
    DestroyEffect(Explosion);
    // An intact car does not sound as if it burns.
    if (cv::AudioSource* burning = BurningAudioSource.get(); burning && burning->isPlaying()) burning->Stop();
}

}  // namespace traffic
