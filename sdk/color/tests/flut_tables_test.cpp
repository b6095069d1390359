/*
 * Checks the tables built from and around a FLUT, an array of 65536 floats indexed by the code of
 * a half float. One group samples a FLUT at evenly spaced inputs into integer or float output
 * tables, with gain, clamping and video range. Another builds half-float gain tables, feeds their
 * codes to the matching inverse table, and checks conversions from half codes to 16-bit values and
 * to indexed tables. The last group inverts a FLUT and checks which input wins and how gaps are
 * filled. Expected values are worked out by hand or recomputed in the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FlutTestSupport.h"
#include "color/FLUTTables.h"
#include "color/HalfFloat.h"

using namespace DUROVAV;
using colortest::Flut;
using colortest::FlutOf;
using colortest::IdentityFlut;

// Every finite code holds the same value, so the result depends only on the output stage and not
// on the input sampled. The value is clamped to 0..1 first and moved to video range afterwards,
// which is why 2 and 1 give the same 60395.
TEST(OutputSampling, VideoRangeAndClamping) {
    struct Case {
        const char* name;
        float flutValue;  // every finite code holds this
        bool video;
        uint32_t integer;
        float real;
    } cases[] = {
        {"0 full range", 0.0f, false, 0, 0.0f},
        {"1 full range", 1.0f, false, 65535, 1.0f},
        {"2 clamps to 1", 2.0f, false, 65535, 1.0f},
        {"negative clamps to 0", -0.5f, false, 0, 0.0f},
        {"NaN gives 0", NAN, false, 0, 0.0f},
        {"0 video range", 0.0f, true, 4112, 0.0627451f},
        {"1 video range", 1.0f, true, 60395, 0.8588236f + 0.0627451f},
        {"2 video range", 2.0f, true, 60395, 0.8588236f + 0.0627451f},
        {"0.5 full range", 0.5f, false, 32768, 0.5f},
    };
    // Integers are rounded by adding 0.5 and cutting off. These two lines confirm that the
    // literals in the table follow from the video scale and offset.
    EXPECT_EQ(static_cast<uint32_t>(0.0627451f * 65535 + 0.5f), 4112u);
    EXPECT_EQ(static_cast<uint32_t>((0.8588236f + 0.0627451f) * 65535 + 0.5f), 60395u);
    for (const auto& c : cases) {
        const Flut flut = FlutOf([&](float) { return c.flutValue; });
        // The fill of 7 matches no expected result, so an entry that was not written fails the
        // check.
        std::vector<uint32_t> integer(4096, 7);
        std::vector<float> real(4096, 7);
        // The element type of the output picks the form: uint32_t gets 0..65535, float gets 0..1.
        MakeViewLUTForIntegerPipe(integer.data(), 4096, flut.data(), 1.0f, 0.0f, 0.0f, c.video);
        MakeViewLUTForIntegerPipe(real.data(), 4096, flut.data(), 1.0f, 0.0f, 0.0f, c.video);
        for (int i : {0, 1, 2048, 4095}) {
            EXPECT_EQ(integer[i], c.integer) << c.name << " entry " << i;
            EXPECT_EQ(real[i], c.real) << c.name << " entry " << i;
        }
    }
}

TEST(OutputSampling, SamplesInputsThroughGainAboutThePivot) {
    const Flut identity = IdentityFlut();
    std::vector<float> out(65536);
    MakeViewLUTForIntegerPipe(out.data(), 65536, identity.data(), 1.0f, 0.0f, 0.0f, false);
    for (int i = 0; i < 65536; i += 37) {
        // Multiplies by the reciprocal instead of dividing by 65535: the two can differ in the
        // last bit, and near a rounding boundary that would select another half code in this exact
        // comparison.
        const float x = static_cast<float>(i) * (1.0f / 65535.0f);
        ASSERT_EQ(out[i], HalfToFloat(FloatToHalf(x))) << i;  // inputs land on half codes
    }
    // Five entries put the inputs at 0, 0.25, 0.5, 0.75 and 1. The last gives (1 - 0.25) * 2 +
    // 0.25 = 1.75 before the clamp.
    std::vector<float> small(5);
    MakeViewLUTForIntegerPipe(small.data(), 5, identity.data(), 2.0f, 0.25f, 0.25f, false);
    EXPECT_EQ(small[0], 0.0f);   // 0 - 0.25 + 0.25
    EXPECT_EQ(small[1], 0.25f);  // at the pivot
    EXPECT_EQ(small[2], 0.75f);  // (0.5 - 0.25) * 2 + 0.25
    EXPECT_EQ(small[4], 1.0f);   // 1.75 clamps
    // A look-up table whose only non-identity entry is a NaN code answers 0 for a single entry.
    std::vector<uint32_t> one(1, 7);
    // With one entry the spacing 1 / (n - 1) would divide by zero; the expected answer is a plain
    // 0.
    MakeViewLUTForIntegerPipe(one.data(), 1, identity.data(), 1.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(one[0], 0u);
    std::vector<uint32_t> none(1, 7);
    // A size of zero must not write at all, so the fill survives.
    MakeViewLUTForIntegerPipe(none.data(), 0, identity.data(), 1.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(none[0], 7u);
}

TEST(HalfFloatGainTables, GainInverseAndShort) {
    const float gain = 1.6457143f * 2.0f;
    const float pivot = 50.0f / 4095.0f;
    std::vector<uint16_t> narrow(65536);
    // The fill sets the upper 16 bits too. The comparisons below pass only if the whole 32-bit
    // entry is replaced by the code.
    std::vector<uint32_t> wide(4096, 0xDEADBEEF);
    FLUTGenerateHalfFloatGain(narrow.data(), 65536, gain, pivot);
    FLUTGenerateHalfFloatGain(wide.data(), 4096, gain, pivot);
    // Input 0 lies below the pivot, where the slope is 1, so the result is -pivot without the
    // gain. Input 1 lies above it and gives (1 - pivot) * gain, about 3.25.
    EXPECT_EQ(narrow[0], FloatToHalf(-pivot));
    EXPECT_EQ(narrow[65535], FloatToHalf((1.0f - pivot) * gain));
    EXPECT_EQ(wide[0], FloatToHalf(-pivot));
    EXPECT_EQ(wide[4095], FloatToHalf((1.0f - pivot) * gain));
    EXPECT_EQ(wide[1], FloatToHalf(1.0f / 4095.0f - pivot));  // below the pivot: slope 1

    // The inverse table finds, for each half code of the gain table, a 16-bit input within a
    // half-float step of the one that produced it.
    std::vector<uint16_t> inverse(65536);
    FLUTGenerateHalfFloatInverse(inverse.data(), gain, pivot);
    for (int i = 0; i < 65536; i += 11) {
        const int back = inverse[narrow[i]];
        const double x = i / 65535.0;
        // Half floats have a relative step of about 1/1024, and the gain cancels out when going
        // back, so the error in x grows with the distance from the pivot. At i = 65535 that allows
        // about 63 + 2 entries. The 6.1e-5 is roughly the smallest normal half, below which the
        // step stops shrinking.
        const double tolerance = 65535.0 * (std::max(std::fabs(x - pivot), 6.1e-5) / 1024.0) + 2;
        ASSERT_NEAR(back, i, tolerance) << i;
    }
    EXPECT_EQ(inverse[0x7C00], 65535);  // +infinity
    EXPECT_EQ(inverse[0xFC00], 0);      // -infinity
    EXPECT_EQ(inverse[0x7E00], 0);      // NaN
    EXPECT_EQ(inverse[0xBC00], 0);      // -1

    // This table cuts off instead of rounding: 0.5 (0x3800) gives 32767 from 32767.5, where the
    // integer pipe table above gives 32768.
    std::vector<uint16_t> s(65536);
    FLUTInitializeShort(s.data());
    struct Case {
        uint16_t code, expected;
    } cases[] = {{0x3C00, 65535}, {0x3800, 32767}, {0x0000, 0}, {0x8000, 0}, {0xBC00, 0},
                 {0x4000, 65535}, {0x7C00, 65535}, {0xFC00, 0}, {0x7E00, 0}, {0x3400, 16383}};
    for (const auto& c : cases) EXPECT_EQ(s[c.code], c.expected) << std::hex << c.code;

    std::vector<uint16_t> untouched(2, 9);
    FLUTGenerateHalfFloatGain(untouched.data(), 0, gain, pivot);
    EXPECT_EQ(untouched[0], 9);
}

TEST(HalfFloatGainTables, HalfToIndexedTable) {
    // Three different tables, so a channel read from the wrong one would show.
    std::vector<float> ramp(65536), doubled(65536), zero(65536, 0.0f);
    for (int j = 0; j < 65536; ++j) {
        ramp[j] = static_cast<float>(j) / 65535.0f;
        doubled[j] = 2.0f * ramp[j];
    }
    std::vector<uint16_t> r(65536), g(65536), b(65536);
    FLUTGenerateHalfFloatToMetadataLUT(r.data(), g.data(), b.data(), ramp.data(), doubled.data(), zero.data(), 2.0f,
                                       0.0f);
    const uint16_t one = 0x3C00;
    // 0.5 * 65535 = 32767.5 is cut to entry 32767; the index isn't rounded.
    const int j = static_cast<int>(0.5f * 65535.0f);  // 1.0 divided by the gain
    EXPECT_EQ(r[one], FloatToHalf(ramp[j]));
    EXPECT_EQ(g[one], FloatToHalf(doubled[j]));
    EXPECT_EQ(b[one], 0);
    EXPECT_EQ(r[0xBC00], FloatToHalf(ramp[0]));  // negative values index entry 0
    // 0x7BFF is the largest finite half, 65504, so its index is limited to the last entry.
    EXPECT_EQ(r[0x7BFF], FloatToHalf(ramp[65535]));
    for (uint16_t c : {0x7C00, 0x7E00, 0xFC00, 0xFFFF}) {
        // Codes that are not finite pass through unchanged, even in the blue channel, whose table
        // holds only zeros.
        EXPECT_EQ(r[c], c);
        EXPECT_EQ(b[c], c);
    }
}

TEST(InverseFLUT, StepFunctionFillsBetweenHits) {
    // Values up to 1 reach 0, up to 2 reach 10, the rest 20.
    const Flut steps = FlutOf([](float x) { return x <= 1.0f ? 0.0f : (x <= 2.0f ? 10.0f : 20.0f); });
    // No step value maps back to -7, so this fill marks the codes that the inversion leaves alone.
    Flut inv(65536, -7.0f);
    ASSERT_TRUE(inverseFLUT(steps.data(), inv.data()));
    // The codes are 0x4900 (18688) and 0x4D00 (19712), which are 1024 apart.
    const uint16_t k10 = FloatToHalf(10.0f), k20 = FloatToHalf(20.0f);
    // Each reached code holds the largest input that reached it (later inputs overwrite).
    EXPECT_EQ(inv[0], 1.0f);
    EXPECT_EQ(inv[k10], 2.0f);
    EXPECT_EQ(inv[k20], 65504.0f);
    // Codes between two hits are filled linearly.
    const int mid = k10 / 2;
    // The fill is linear in the code, not in the value the code stands for: halfway to 18688 gives
    // 1.5, between the inputs 1 and 2.
    EXPECT_NEAR(inv[mid], 1.0f + static_cast<float>(mid) / k10, 1e-6);
    // A quarter of the way from input 2 to input 65504 is 2 + 0.25 * 65502 = 16377.5.
    EXPECT_NEAR(inv[k10 + (k20 - k10) / 4], 2.0f + 0.25f * 65502.0f, 1.0f);
    // Codes never reached and not between hits keep the caller's values.
    EXPECT_EQ(inv[k20 + 1], -7.0f);
    EXPECT_EQ(inv[0x8001], -7.0f);
    EXPECT_EQ(inv[0xFBFF], -7.0f);
}

TEST(InverseFLUT, MonotoneCurveInvertsAndLargestInputWins) {
    // A squashing curve: many inputs reach the same code, the largest one is kept.
    const Flut squash = FlutOf([](float x) { return x >= 0 ? x / (1.0f + x) : x; });
    Flut inv = IdentityFlut();
    ASSERT_TRUE(inverseFLUT(squash.data(), inv.data()));
    for (float y : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        const float x = colortest::At(inv, y);
        // The inverse is checked by applying the curve again, so the tolerance applies to y. An
        // error in x matters less at large x, where the curve is flat.
        EXPECT_NEAR(x / (1.0f + x), y, 2e-3) << y;
    }
    const uint16_t half = FloatToHalf(0.5f);
    float largest = -INFINITY;
    // The reference scans all finite inputs in ascending order, so the last match is the largest.
    // Both 1 and 1 + 1/1024 reach the code of 0.5, for example, and the smaller one must not be
    // kept.
    ForEachFiniteCodeAscending([&](uint16_t c, float x) {
        if (FloatToHalf(squash[c]) == half) largest = x;
    });
    EXPECT_EQ(inv[half], largest);
}
