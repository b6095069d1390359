#pragma once
// 16-bit half-float codes (IEEE 754 binary16) and FLUTs: 65,536-entry float tables indexed by a code.

#include <array>
#include <bit>
#include <cstdint>

namespace DUROVAV {

constexpr int32_t kFLUTEntries = 65536;
// Codes 0x0000..0x7BFF and 0x8000..0xFBFF are finite; the rest are infinities and NaNs.
constexpr int32_t kFLUTFiniteCodes = 63488;

// Table-driven conversions in both directions.
extern const std::array<uint32_t, 2048> MantissaLUT;
extern const std::array<uint32_t, 64> ExponentLUT;
extern const std::array<uint16_t, 64> OffsetLUT;
extern const std::array<uint16_t, 512> HalfBaseLUT;
extern const std::array<uint8_t, 512> HalfShiftLUT;

// Exact for every code.
inline float HalfToFloat(uint16_t h) {
    const uint32_t bits = MantissaLUT[OffsetLUT[h >> 10] + (h & 0x3FFu)] + ExponentLUT[h >> 10];
    return std::bit_cast<float>(bits);
}

// Truncates toward zero; +infinity and -infinity come out as +65504 and -65504.
inline uint16_t FloatToHalf(float f) {
    const uint32_t b = std::bit_cast<uint32_t>(f);
    const uint32_t index = b >> 23;
    const uint16_t h = static_cast<uint16_t>(HalfBaseLUT[index] + ((b & 0x7FFFFFu) >> HalfShiftLUT[index]));
    if (h == 0x7C00) return 0x7BFF;
    if (h == 0xFC00) return 0xFBFF;
    return h;
}

inline bool IsFiniteHalf(uint16_t h) { return (h & 0x7C00u) != 0x7C00u; }

// Looking up v in a FLUT.
inline float FLUTLookup(const float* flut, float v) { return flut[FloatToHalf(v)]; }

// The code visited at step i of the walk in value order: the finite codes from -65504 up to +65504
// (steps 0..63487), then 0x7C00..0x7FFF and 0xFC00..0xFFFF. 0 outside 0..65535.
inline uint16_t FLUTIteratorConversion(int32_t i) {
    if (i < 0 || i >= kFLUTEntries) return 0;
    if (i < 31744) return static_cast<uint16_t>(64511 - i);
    if (i < 64512) return static_cast<uint16_t>(i - 31744);
    return static_cast<uint16_t>(i);
}

constexpr int32_t FLUTSize() { return kFLUTEntries; }

// table[c] = HalfToFloat(c) for every code.
void FLUTInitialize(float* table);
// table[c] = c; returns 65536.
int32_t FLUTInitializeHalf(uint16_t* table);

// Calls f(code, value) for every finite code in ascending order of value.
template <typename F>
void ForEachFiniteCodeAscending(F&& f) {
    for (int32_t i = 0; i < kFLUTFiniteCodes; ++i) {
        const uint16_t code = FLUTIteratorConversion(i);
        f(code, HalfToFloat(code));
    }
}

}  // namespace DUROVAV
