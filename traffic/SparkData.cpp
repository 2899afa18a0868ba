#include "traffic/SparkData.h"

SparkData::SparkData(cv::GameObject* obj) : Obj(obj) {
    // The particle system is looked up and stopped here once the media layer
    // provides it; until then the pool holds the objects only.
}
