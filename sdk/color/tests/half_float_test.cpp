/*
 * Checks the half-float conversions and their tables against references worked out here from the
 * binary16 definition in double arithmetic. DecodeBinary16 gives the value of a code,
 * PositiveHalfValues lists those values so that index equals code, and TruncatingOracle searches
 * that list for the expected result of a narrowing. The first test compares HalfToFloat with the
 * decoder for all 65536 codes; later tests use HalfToFloat as their own reference, so a failure in
 * the first one is the one to look at first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "color/HalfFloat.h"

using namespace DUROVAV;

namespace {

// binary16 decoded from its definition: sign, 5-bit exponent with bias 15, 10-bit fraction.
double DecodeBinary16(uint16_t h) {
    const int sign = (h >> 15) & 1;
    const int exponent = (h >> 10) & 0x1F;
    const int fraction = h & 0x3FF;
    double magnitude;
    if (exponent == 0) {
        // Zero and subnormals have no implied leading 1: 0x0001 is 1 * 2^-24, about 5.96e-8.
        magnitude = std::ldexp(static_cast<double>(fraction), -24);
    } else if (exponent == 31) {
        magnitude = fraction == 0 ? INFINITY : NAN;
    } else {
        // 0x3E00 has exponent 15 and fraction 512, so it decodes to (1 + 0.5) * 2^0 = 1.5.
        magnitude = std::ldexp(1.0 + fraction / 1024.0, exponent - 15);
    }
    // Negation keeps the sign of zero, so 0x8000 decodes to -0.0, which the signbit comparison
    // below relies on.
    return sign ? -magnitude : magnitude;
}

// Non-negative half values in code order (0x0000..0x7BFF), ascending.
std::vector<double> PositiveHalfValues() {
    std::vector<double> v;
    for (uint32_t c = 0; c <= 0x7BFF; ++c) v.push_back(DecodeBinary16(static_cast<uint16_t>(c)));
    return v;
}

// Truncating conversion: the half of largest magnitude not above |f|, with f's sign; 65504 at most.
uint16_t TruncatingOracle(float f, const std::vector<double>& positives) {
    const double mag = std::fabs(static_cast<double>(f));
    // The entry before the first one above mag is the truncated value. The list starts at 0, so
    // such an entry exists for every magnitude; above 65504 the search returns end() and the code
    // is 31744 - 1 = 0x7BFF. NaN has no place in this order, so callers must keep it out.
    const auto it = std::upper_bound(positives.begin(), positives.end(), mag);
    const uint16_t code = static_cast<uint16_t>((it - positives.begin()) - 1);
    // signbit, unlike f < 0, also sees -0.0, which has to map to 0x8000.
    return std::signbit(f) ? static_cast<uint16_t>(code | 0x8000) : code;
}

}  // namespace

TEST(HalfFloat, HalfToFloatMatchesBinary16ForEveryCode) {
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint16_t h = static_cast<uint16_t>(c);
        const float got = HalfToFloat(h);
        const double expected = DecodeBinary16(h);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << std::hex << c;
            // Sign and payload are carried over.
            const uint32_t bits = std::bit_cast<uint32_t>(got);
            // 0xFC01 must become 0xFF802000: the sign moves from bit 15 to bit 31 and the ten
            // fraction bits to the top of the 23.
            ASSERT_EQ(bits, (static_cast<uint32_t>(c & 0x8000) << 16) | 0x7F800000u | ((c & 0x3FFu) << 13))
                << std::hex << c;
        } else {
            ASSERT_EQ(static_cast<double>(got), expected) << std::hex << c;
            // -0 == +0 holds, so the comparison above cannot tell 0x8000 from 0x0000; the sign
            // needs its own check.
            ASSERT_EQ(std::signbit(got), std::signbit(expected)) << std::hex << c;
        }
    }
}

TEST(HalfFloat, FloatToHalfRoundTripsEveryFiniteCode) {
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint16_t h = static_cast<uint16_t>(c);
        // Infinity cannot come back, since FloatToHalf clamps it to 0x7BFF instead of returning
        // 0x7C00.
        if (!IsFiniteHalf(h)) continue;
        ASSERT_EQ(FloatToHalf(HalfToFloat(h)), h) << std::hex << c;
    }
}

TEST(HalfFloat, FloatToHalfCases) {
    struct Case {
        float in;
        uint16_t expected;
    } cases[] = {
        {70000.0f, 0x7BFF},      {-70000.0f, 0xFBFF},     {INFINITY, 0x7BFF},      {-INFINITY, 0xFBFF},
        {65519.0f, 0x7BFF},      {65535.0f, 0x7BFF},      {1.0009765f, 0x3C00},  // just under the next half value: truncated, not rounded
        {-1.0009765f, 0xBC00},   {1.0f, 0x3C00},          {0.5f, 0x3800},          {0.0f, 0x0000},
        {-0.0f, 0x8000},         {5.9604645e-8f, 0x0001},                           // smallest subnormal
        {5.9604640e-8f, 0x0000},                                                    // just below it
        {1e-30f, 0x0000},        {-1e-30f, 0x8000},       {6.1035156e-5f, 0x0400},  // smallest normal
        {6.1035152e-5f, 0x03FF},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToHalf(c.in), c.expected) << c.in;
    // For NaN only the class is pinned, exponent bits all set and a nonzero fraction; sign and
    // payload stay open.
    EXPECT_EQ(FloatToHalf(NAN) & 0x7C00, 0x7C00);
    EXPECT_NE(FloatToHalf(NAN) & 0x3FF, 0);
}

TEST(HalfFloat, FloatToHalfTruncatesLikeTheOracle) {
    const std::vector<double> positives = PositiveHalfValues();
    auto check = [&](float f) {
        ASSERT_EQ(FloatToHalf(f), TruncatingOracle(f, positives))
            << f << " bits " << std::hex << std::bit_cast<uint32_t>(f);
    };
    // Every half value and its float neighbours.
    for (uint32_t c = 0; c <= 0x7BFF; ++c) {
        const float v = HalfToFloat(static_cast<uint16_t>(c));
        for (float f : {v, std::nextafter(v, 0.0f), std::nextafter(v, INFINITY), -v}) check(f);
    }
    // Random finite floats over the whole exponent range.
    std::mt19937 rng(1234);
    for (int i = 0; i < 300000; ++i) {
        const float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
        if (!std::isfinite(f)) continue;
        check(f);
    }
}

TEST(HalfFloat, ValueOrderWalk) {
    // The walk has three parts: 31744 negative finite codes from -65504 up to -0, 31744 positive
    // ones from +0 up to 65504, then the 2048 infinities and NaNs, positive before negative. An
    // index outside 0..65535 gives 0.
    EXPECT_EQ(FLUTIteratorConversion(0), 0xFBFF);
    EXPECT_EQ(FLUTIteratorConversion(31743), 0x8000);
    EXPECT_EQ(FLUTIteratorConversion(31744), 0x0000);
    EXPECT_EQ(FLUTIteratorConversion(63487), 0x7BFF);
    EXPECT_EQ(FLUTIteratorConversion(63488), 0x7C00);
    EXPECT_EQ(FLUTIteratorConversion(64511), 0x7FFF);
    EXPECT_EQ(FLUTIteratorConversion(64512), 0xFC00);
    EXPECT_EQ(FLUTIteratorConversion(65535), 0xFFFF);
    EXPECT_EQ(FLUTIteratorConversion(-1), 0);
    EXPECT_EQ(FLUTIteratorConversion(65536), 0);

    // 65536 indices without a repeated code prove that the walk is a permutation of all codes.
    std::vector<bool> seen(65536, false);
    for (int32_t i = 0; i < 65536; ++i) {
        const uint16_t c = FLUTIteratorConversion(i);
        ASSERT_FALSE(seen[c]) << i;
        seen[c] = true;
        ASSERT_EQ(IsFiniteHalf(c), i < kFLUTFiniteCodes) << i;
    }
    float previous = -INFINITY;
    int visited = 0;
    ForEachFiniteCodeAscending([&](uint16_t code, float x) {
        EXPECT_EQ(x, HalfToFloat(code));
        // Ascending; -0 and +0 are the one pair of equal values.
        if (code == 0x0000) {
            // Holds only if 0x8000 is visited directly before 0x0000.
            EXPECT_EQ(x, previous);
        } else {
            EXPECT_GT(x, previous) << std::hex << code;
        }
        previous = x;
        ++visited;
    });
    EXPECT_EQ(visited, kFLUTFiniteCodes);
}

TEST(HalfFloat, IdentityTables) {
    std::vector<float> flut(65536);
    FLUTInitialize(flut.data());
    // The fill value 7 makes an entry that was not written fail the comparison, except at index 7
    // itself.
    std::vector<uint16_t> codes(65536, 7);
    EXPECT_EQ(FLUTInitializeHalf(codes.data()), 65536);
    EXPECT_EQ(FLUTSize(), 65536);
    for (uint32_t c = 0; c < 65536; ++c) {
        const float v = HalfToFloat(static_cast<uint16_t>(c));
        if (std::isnan(v)) {
            ASSERT_TRUE(std::isnan(flut[c]));
        } else {
            ASSERT_EQ(flut[c], v);
        }
        ASSERT_EQ(codes[c], c);
    }
}
