#pragma once
// Counter-based random numbers: every value is a hash of (seed, coordinates), so results do not depend on the
// order in which pixels are made, on the size of the image or on the standard library.

#include <cstdint>

namespace v3atest::gen {

constexpr uint64_t SplitMix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr uint64_t Hash(uint64_t seed, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
    return SplitMix64(SplitMix64(SplitMix64(SplitMix64(seed) ^ a) ^ b) ^ c);
}

// Approximately standard normal: the sum of four uniforms from the hash's 16-bit quarters, centred and scaled to
// unit variance (range about +-3.46).
constexpr float Gaussian(uint64_t h) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) sum += float((h >> (16 * i)) & 0xFFFF) * (1.0f / 65536.0f);
    return (sum - 2.0f) * 1.7320508f;
}

}  // namespace v3atest::gen
