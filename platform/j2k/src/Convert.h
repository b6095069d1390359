// Conversion of decoded samples to the output scales: float (value / 2^depth) or int16 with 13
// fraction bits, rounded and saturated.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace j2k::detail {

// Converts one row of samples per call, with the sample type selecting the convertRow overload and
// OutputFormat selecting the result. Float output is scaled by 2^-depth; fixed output gets 13
// fraction bits, so 1.0 is stored as 8192. Integer input stays in 64-bit integer arithmetic, while
// float input goes through toFixed16.
inline constexpr int kFixedFractionBits = 13;

struct OutputFormat {
    bool fixed16 = false;
    int depth = 8;
    std::uint32_t sampleBytes() const { return fixed16 ? 2 : 4; }
};

// Rounds to the nearest integer (halves away from zero) and saturates to int16; NaN gives 0.
inline std::int16_t toFixed16(float v) {
    // NaN fails both range tests below, and casting it to an integer is undefined, so it is caught
    // first.
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

inline std::int16_t saturate16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

inline void convertRow(const std::int32_t* in, void* out, std::uint32_t n, const OutputFormat& f) {
    if (!f.fixed16) {
        float* o = static_cast<float*>(out);
        const float scale = std::ldexp(1.0f, -f.depth);
        for (std::uint32_t x = 0; x < n; ++x) o[x] = static_cast<float>(in[x]) * scale;
        return;
    }
    std::int16_t* o = static_cast<std::int16_t*>(out);
    // Depth 8 gives shift 5, so sample 128 becomes 4096, which is 0.5.
    const int shift = kFixedFractionBits - f.depth;
    if (shift >= 0) {
        for (std::uint32_t x = 0; x < n; ++x) o[x] = saturate16(std::int64_t{in[x]} * (std::int64_t{1} << shift));
    } else {
        // Adding half before the arithmetic shift rounds halves upward: at depth 16, 12 becomes 2
        // and -12 becomes -1. toFixed16 would give -2 for that -1.5.
        const std::int64_t half = std::int64_t{1} << (-shift - 1);
        for (std::uint32_t x = 0; x < n; ++x) o[x] = saturate16((std::int64_t{in[x]} + half) >> -shift);
    }
}

inline void convertRow(const float* in, void* out, std::uint32_t n, const OutputFormat& f) {
    if (!f.fixed16) {
        float* o = static_cast<float*>(out);
        const float scale = std::ldexp(1.0f, -f.depth);
        for (std::uint32_t x = 0; x < n; ++x) o[x] = in[x] * scale;
        return;
    }
    std::int16_t* o = static_cast<std::int16_t*>(out);
    const float scale = std::ldexp(1.0f, kFixedFractionBits - f.depth);
    for (std::uint32_t x = 0; x < n; ++x) o[x] = toFixed16(in[x] * scale);
}

}  // namespace j2k::detail
