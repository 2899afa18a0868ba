#pragma once
// The engines of the traffic near the player: a handful of quiet voices in
// the world, handed each frame to the nearest cars within hearing (the
// traffic's near band). Cars further off are not heard at all, so a city of
// thousands of cars costs what a street of four does.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"

namespace cv {
class AudioSource;
}

namespace gameplay {

class TrafficEngineSounds : public cv::Component {
public:
    // Looped engine sources placed in the world; this moves them onto the
    // cars. Their objects should be children of this one.
    std::vector<cv::Ref<cv::AudioSource>> voices;
    float hearingDistance = 31.6f;  // metres from the listener
    float volume = 0.3f;
    // Pitch from the car's speed: idlePitch standing, + pitchPerMetre per m/s.
    float idlePitch = 0.8f, pitchPerMetre = 0.035f, maxPitch = 1.7f;
    float fadeSeconds = 0.35f;  // in and out, so a voice never clicks

    // The vehicle (index into the traffic manager's cars) a voice follows, -1 none.
    int VehicleOf(int voice) const;
    float LoudnessOf(int voice) const;  // 0..1 of volume, before distance

    void Update() override;

private:
    struct Slot {
        int vehicle = -1, wanted = -1;
        cv::Vec3 last{0};
        float speed = 0, fade = 0;
    };
    std::vector<Slot> slots_;
    std::vector<std::pair<float, int>> near_;
};

}  // namespace gameplay
