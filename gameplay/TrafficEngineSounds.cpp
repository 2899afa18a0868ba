/*
 * Ranks the awake cars by squared distance to the listener, settles which car each slot should
 * follow, then moves, pitches and fades the voices towards that choice. Slot i of slots_ belongs
 * to voices[i] and carries its state from frame to frame: the car followed now, the car wanted
 * next, the fade and the smoothed speed. Followed and wanted differ while a voice dies away, since
 * the switch waits for zero fade. VehicleOf and LoudnessOf only read that state.
 */
#include "gameplay/TrafficEngineSounds.h"

#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Camera.h"
#include "traffic/TrafficLaneManager.h"

namespace gameplay {

using cv::Vec3;

int TrafficEngineSounds::VehicleOf(int voice) const {
    return voice >= 0 && voice < static_cast<int>(slots_.size()) ? slots_[static_cast<size_t>(voice)].vehicle : -1;
}

float TrafficEngineSounds::LoudnessOf(int voice) const {
    return voice >= 0 && voice < static_cast<int>(slots_.size()) ? slots_[static_cast<size_t>(voice)].fade : 0.0f;
}

void TrafficEngineSounds::Update() {
    const float dt = cv::Time::deltaTime();
    if (dt <= 0) return;  // a stopped game holds its sounds where they are
    // A voice added while the game runs gets a fresh slot: silent and without a car.
    slots_.resize(voices.size());

    // The nearest cars within hearing, among those the traffic keeps awake.
    near_.clear();
    traffic::TrafficLaneManager* lanes = traffic::TrafficLaneManager::Instance.get();
    const cv::Component* ears = cv::AudioListener::active();
    if (!ears) ears = cv::Camera::main();
    if (lanes && ears) {
        const Vec3 at = ears->transform().position();
        // Squared once, so the loop compares squared distances and needs no square root per car.
        const float reach = hearingDistance * hearingDistance;
        for (int32_t id : lanes->awakeVehicles()) {
            if (id < 0 || id >= static_cast<int32_t>(lanes->CarObjects.size())) continue;
            const auto& v = lanes->CarObjects[static_cast<size_t>(id)];
            const cv::GameObject* obj = v ? v->VehicleObj.get() : nullptr;
            if (!obj || !obj->activeInHierarchy()) continue;
            const float d = cv::math::SqrMagnitude(obj->transform().position() - at);
            if (d < reach) near_.push_back({d, id});
        }
        // Only the front part needs sorting: with 30 cars in reach and 4 voices, the 4 nearest are
        // ordered and kept.
        const size_t keep = std::min(near_.size(), slots_.size());
        std::partial_sort(near_.begin(), near_.begin() + static_cast<long>(keep), near_.end());
        near_.resize(keep);
    }

    // A voice keeps its car while the car stays among the nearest; the
    // others go to the cars left over.
    auto chosen = [&](int id) { return std::any_of(near_.begin(), near_.end(), [&](auto& n) { return n.second == id; }); };
    // Must finish for all slots before cars are handed out, or a car could get a second voice.
    // With slots on cars 7 and 9 and cars 9 and 12 nearest, the second slot keeps 9 and the first
    // is given 12.
    for (Slot& s : slots_) s.wanted = chosen(s.vehicle) ? s.vehicle : -1;
    for (const auto& [d, id] : near_) {
        // Captured by copy: clang before 16 can't capture a structured binding.
        if (std::any_of(slots_.begin(), slots_.end(), [id = id](const Slot& s) { return s.wanted == id; })) continue;
        for (Slot& s : slots_)
            if (s.wanted < 0) {
                s.wanted = id;
                break;
            }
    }

    const float step = dt / std::max(fadeSeconds, 1e-3f);
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        cv::AudioSource* voice = voices[i].get();
        if (!voice) continue;
        // A voice changes car only once it has faded out.
        if (s.vehicle != s.wanted) {
            s.fade = std::max(0.0f, s.fade - step);
            if (s.fade <= 0) {
                s.vehicle = s.wanted;
                s.speed = 0;
                // NaN marks the last position as unknown, so the jump between two cars isn't
                // measured as speed.
                s.last = Vec3(NAN);
            }
        } else if (s.vehicle >= 0) {
            s.fade = std::min(1.0f, s.fade + step);
        }
        const cv::GameObject* car = nullptr;
        if (lanes && s.vehicle >= 0 && s.vehicle < static_cast<int>(lanes->CarObjects.size()))
            if (const auto& v = lanes->CarObjects[static_cast<size_t>(s.vehicle)]) car = v->VehicleObj.get();
        if (car) {
            const Vec3 p = car->transform().position();
            // Closes part of the gap to the measured speed, which smooths the pitch: at 0.05 s a
            // frame, a fifth of it. The cap keeps a long frame from overshooting.
            if (!std::isnan(s.last.x)) s.speed += (glm::length(p - s.last) / dt - s.speed) * std::min(1.0f, dt * 4);
            s.last = p;
            voice->transform().SetPosition(p);
            voice->pitch = std::min(maxPitch, idlePitch + pitchPerMetre * s.speed);
        }
        voice->volume = volume * s.fade;
        // With no car to follow, the voice stops at once, even with some fade left.
        if (s.fade > 0 && car) {
            if (!voice->isPlaying()) {
                voice->loop = true;
                voice->Play();
            }
        } else if (voice->isPlaying()) {
            voice->Stop();
        }
    }
}

REGISTER_COMPONENT(TrafficEngineSounds,
                   FIELDS(voices, hearingDistance, volume, idlePitch, pitchPerMetre, maxPitch, fadeSeconds));

}  // namespace gameplay
