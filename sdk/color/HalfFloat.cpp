/*
 * Computes, at compile time, the lookup tables for converting between half and single precision,
 * and fills FLUTs with the identity. Decoding tables are split by the half's top six bits and its
 * mantissa; encoding tables are indexed by the float's sign and exponent.
 */
#include "color/HalfFloat.h"

namespace DUROVAV {

namespace {

constexpr std::array<uint32_t, 2048> MakeMantissaLUT() {
    std::array<uint32_t, 2048> t{};
    t[0] = 0;
    for (uint32_t i = 1; i < 1024; ++i) {
        uint32_t m = i << 13;
        uint32_t e = 0;
        // Normalises a subnormal; i is at least 1, so the loop ends. For i = 1, ten shifts give
        // 0x33800000, which is 2^-24.
        while ((m & 0x00800000u) == 0) {
            e -= 0x00800000u;
            m <<= 1;
        }
        m &= ~0x00800000u;
        e += 0x38800000u;
        t[i] = m | e;
    }
    // Moves the exponent bias from 15 to 127.
    for (uint32_t i = 1024; i < 2048; ++i) t[i] = 0x38000000u + ((i - 1024) << 13);
    return t;
}

constexpr std::array<uint32_t, 64> MakeExponentLUT() {
    std::array<uint32_t, 64> t{};
    t[0] = 0;
    for (uint32_t i = 1; i <= 30; ++i) t[i] = i << 23;
    // Added to 0x38000000 this gives 0x7F800000, infinity.
    t[31] = 0x47800000u;
    t[32] = 0x80000000u;
    for (uint32_t i = 33; i <= 62; ++i) t[i] = 0x80000000u + ((i - 32) << 23);
    t[63] = 0xC7800000u;
    return t;
}

constexpr std::array<uint16_t, 64> MakeOffsetLUT() {
    std::array<uint16_t, 64> t{};
    for (auto& v : t) v = 1024;
    // Zeros and subnormals of either sign use the first half of MantissaLUT.
    t[0] = 0;
    t[32] = 0;
    return t;
}

struct HalfTables {
    std::array<uint16_t, 512> base{};
    std::array<uint8_t, 512> shift{};
};

constexpr HalfTables MakeHalfTables() {
    HalfTables t;
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t e = i - 127;
        uint16_t base = 0;
        uint8_t shift = 24;
        if (e < -24) {
            base = 0;
            shift = 24;
        } else if (e < -14) {
            // Subnormal halves: e = -15 gives base 0x0200 and shift 14.
            base = static_cast<uint16_t>(0x0400 >> (-e - 14));
            shift = static_cast<uint8_t>(-e - 1);
        } else if (e <= 15) {
            base = static_cast<uint16_t>((e + 15) << 10);
            shift = 13;
        } else if (e < 128) {
            base = 0x7C00;
            // A shift of 24 clears the whole mantissa, leaving exactly infinity.
            shift = 24;
        } else {
            base = 0x7C00;
            // Keeps the top mantissa bits, which tell NaN from infinity.
            shift = 13;
        }
        t.base[i] = base;
        t.base[i | 0x100] = static_cast<uint16_t>(base | 0x8000);
        t.shift[i] = shift;
        t.shift[i | 0x100] = shift;
    }
    return t;
}

constexpr HalfTables kHalfTables = MakeHalfTables();

}  // namespace

// Constant initialisation makes these tables usable by other static initialisers.
constinit const std::array<uint32_t, 2048> MantissaLUT = MakeMantissaLUT();
constinit const std::array<uint32_t, 64> ExponentLUT = MakeExponentLUT();
constinit const std::array<uint16_t, 64> OffsetLUT = MakeOffsetLUT();
constinit const std::array<uint16_t, 512> HalfBaseLUT = kHalfTables.base;
constinit const std::array<uint8_t, 512> HalfShiftLUT = kHalfTables.shift;

void FLUTInitialize(float* table) {
    for (int32_t c = 0; c < kFLUTEntries; ++c) table[c] = HalfToFloat(static_cast<uint16_t>(c));
}

int32_t FLUTInitializeHalf(uint16_t* table) {
    for (int32_t c = 0; c < kFLUTEntries; ++c) table[c] = static_cast<uint16_t>(c);
    return kFLUTEntries;
}

}  // namespace DUROVAV
