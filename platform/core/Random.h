#pragma once
#include <cstdint>

namespace cv {

// The engine's seedable random numbers (one global stream, deterministic for a
// seed on every platform: the generator and the mappings are our own).
class Random {
public:
    static void InitState(uint64_t seed);
    // Integer in [minInclusive, maxExclusive); returns min when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // Float in [min, max], both ends reachable.
    static float Range(float minInclusive, float maxInclusive);
    static float Value();  // [0, 1]
    static uint64_t Next();
};

}  // namespace cv
