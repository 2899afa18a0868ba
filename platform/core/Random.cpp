/*
 * Turns one global 256-bit state into integers and floats. InitState fills the state from a seed,
 * Next advances it, and the ranged calls each map one Next result, so the order of calls decides
 * who gets which number.
 */
#include "platform/core/Random.h"

namespace cv {

namespace {
// xoshiro256** seeded through splitmix64.
uint64_t s[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 0x2545F4914F6CDD1Dull};

// k must be 1 to 63; a shift by 64 would be undefined.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}  // namespace

void Random::InitState(uint64_t seed) {
    for (auto& v : s) v = splitmix(seed);
}

uint64_t Random::Next() {
    // The result and t both need s[1] as it was before the mixing below.
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

int Random::Range(int lo, int hi) {
    if (hi <= lo) return lo;
    // Subtracting in 64 bits keeps the widest int range from overflowing. With lo 2, hi 5 and
    // Next() at 2^63, span is 3, the high half of the product is 1 and the result is 3.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo);
    // Lemire's multiply-shift; the bias for spans this small is negligible.
    const unsigned __int128 m = static_cast<unsigned __int128>(Next()) * span;
    return static_cast<int>(lo + static_cast<int64_t>(m >> 64));
}

float Random::Value() {
    // The top 24 bits fit a float exactly, and dividing by 2^24 - 1 makes 1 reachable.
    return static_cast<float>(Next() >> 40) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float lo, float hi) { return lo + (hi - lo) * Value(); }

}  // namespace cv
