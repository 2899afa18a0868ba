#pragma once
// One entry of the manager's hit-spark pool.
#include "platform/core/GameObject.h"
#include "platform/core/Object.h"

namespace cv {
class ParticleSystem;
}  // namespace cv

namespace traffic {

struct SparkData {
    cv::ObjectRef Obj;
    cv::Ref<cv::ParticleSystem> Particle;

    SparkData() = default;
    // Looks up the effect's particle system and stops it, so the pool starts
    // silent.
    explicit SparkData(cv::GameObject* obj);
};

}  // namespace traffic
