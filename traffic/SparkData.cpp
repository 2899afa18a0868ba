#include "traffic/SparkData.h"

#include "platform/media/ParticleSystem.h"

namespace traffic {

SparkData::SparkData(cv::GameObject* obj) : Obj(obj) {
    if (!obj) return;
    // The effect may keep its system on a child; a pool that starts playing
    // would spray sparks at the origin on the first frame.
    Particle = obj->GetComponentInChildren<cv::ParticleSystem>(true);
    if (Particle) Particle->Stop(true);
}

}  // namespace traffic
