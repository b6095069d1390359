/*
 * Compares the in-place float highlight reconstruction with a double-precision model of the same
 * formula, and checks the conversion from an ISO ratio to stops. The reference cases sit on both
 * sides of the clip decision, while exact comparisons pin the inputs that must come back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "D3UZIRImageProcessing.h"
#include "color/HighlightReconstruction.h"

using DUROVAV::DRX;
using DUROVAV::TzISOtoExposure;

namespace {

struct Pixel {
    double r, g, b;
};

// Highlight reconstruction written out in double precision.
Pixel ReferenceDRX(Pixel in, const float* p, double a) {
    // The arithmetic runs on values above an offset of 800, which is added back at the end.
    // p[3..5] scale the channels on the way in, p[0..2] on the way out.
    const double r0 = in.r - 800, g0 = in.g - 800, b0 = in.b - 800;
    const double R = std::min(1.14 * r0 * p[3], 65535.0);
    const double B = std::min(1.14 * b0 * p[5], 65535.0);
    const double G = std::min(1.14 * g0 * p[4], 65535.0);
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const double m = std::max({p[3] * r0, p[4] * g0, p[5] * b0});
    // A channel at or above 65300 takes the largest scaled channel instead: with p[3] = 0.5, r0 =
    // 65300 and g0 = 40000, r1 becomes 40000 rather than 32650.
    const double r1 = r0 >= 65300 ? m : p[3] * r0;
    const double g1 = g0 >= 65300 ? m : p[4] * g0;
    const double b1 = b0 >= 65300 ? m : p[5] * b0;
    const double Y2 = 0.2126 * r1 + 0.7152 * g1 + 0.0722 * b1;
    const double Rn = R - Y + Y2, Bn = B - Y + Y2;
    // Solves the luma equation for green, so that the three new channels weigh up to Y2 again.
    const double Gn = (Y2 - 0.2126 * Rn - 0.0722 * Bn) / 0.7152;
    return {a * p[0] * Rn + (1 - a) * r0 + 800, a * p[1] * Gn + (1 - a) * g0 + 800, a * p[2] * Bn + (1 - a) * b0 + 800};
}

}  // namespace

// The comparison is exact: 0.1f - 800 + 800 does not give 0.1f back in float, so amount zero has
// to return the input itself.
TEST(HighlightReconstruction, AmountZeroLeavesThePixel) {
    const float params[6] = {2, 1, 1, 0.5f, 1, 1};
    for (float v : {0.1f, 800.0f, 12345.678f, 70000.0f}) {
        float r = v, g = v + 1, b = v + 2;
        DRX(r, g, b, params, 0.0f);
        EXPECT_EQ(r, v);
        EXPECT_EQ(g, v + 1);
        EXPECT_EQ(b, v + 2);
    }
}

// Each channel is 10000 above the offset and scales to 11400; shifting the luma from 11400 to
// 10000 takes the 1.14 out again.
TEST(HighlightReconstruction, NeutralPixelComesBack) {
    const float unit[6] = {1, 1, 1, 1, 1, 1};
    float r = 10800, g = 10800, b = 10800;
    DRX(r, g, b, unit, 1.0f);
    EXPECT_NEAR(r, 10800, 0.02);
    EXPECT_NEAR(g, 10800, 0.02);
    EXPECT_NEAR(b, 10800, 0.02);
}

TEST(HighlightReconstruction, AgainstReference) {
    const float levels[6] = {2, 1, 1, 0.5f, 1, 1};
    struct Case {
        const char* name;
        Pixel in;
        float amount;
    } cases[] = {
        {"red exactly at the clip point", {65300 + 800, 40800, 800}, 1.0f},
        {"red one code below", {65299 + 800, 40800, 800}, 1.0f},
        {"green clipped, half amount", {20800, 70000, 10800}, 0.5f},
        {"red and blue above 65535 after scaling", {70000, 30800, 69000}, 1.0f},
        {"dark pixel", {900, 850, 820}, 0.3f},
    };
    for (const auto& c : cases) {
        float r = static_cast<float>(c.in.r), g = static_cast<float>(c.in.g), b = static_cast<float>(c.in.b);
        DRX(r, g, b, levels, c.amount);
        const Pixel e = ReferenceDRX(c.in, levels, c.amount);
        const double tol = 0.05;
        EXPECT_NEAR(r, e.r, tol) << c.name;
        EXPECT_NEAR(g, e.g, tol) << c.name;
        EXPECT_NEAR(b, e.b, tol) << c.name;
    }
    // The clip decision changes the reconstructed luma: the two red cases differ by far more than
    // one code.
    float ra = 66100, ga = 40800, ba = 800, rb = 66099, gb = 40800, bb = 800;
    DRX(ra, ga, ba, levels, 1.0f);
    DRX(rb, gb, bb, levels, 1.0f);
    // Clipping lifts red's share of the luma from about 32650 to 40000, which moves green by
    // 0.2126 * 7350, or about 1563.
    EXPECT_GT(std::fabs(ga - gb), 100.0f);
}

// Stops are log2(iso / base), so 800 over 320 gives log2(2.5) = 1.32. A zero or negative operand
// gives 0, even -640 over -320, whose ratio is positive.
TEST(ISOExposure, Stops) {
    struct Case {
        int32_t base, iso;
        float stops;
    } cases[] = {{320, 640, 1.0f},
                 {320, 160, -1.0f},
                 {320, 320, 0.0f},
                 {320, 800, 1.3219281f},
                 {320, 12800, static_cast<float>(std::log2(40.0))},
                 {320, 0, 0.0f},
                 {320, -800, 0.0f},
                 {0, 800, 0.0f},
                 {-320, -640, 0.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(TzISOtoExposure(c.base, c.iso), c.stops) << c.base << "/" << c.iso;
    EXPECT_EQ(TzISOtoExposure(320, 640), 1.0f);
    for (int32_t iso : D3UZIR::ImageProcessingLimits::ISOList) {
        EXPECT_NEAR(320.0 * std::exp2(TzISOtoExposure(320, iso)), iso, iso * 1e-6);
    }
}
