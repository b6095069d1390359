// Gaussian taps, 5x5 kernels, bias tables and the luma set-up.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decode/DemosaicKernels.h"

using namespace DUROVAV;

namespace {

struct GaussianCase {
    int32_t n;
    float sigma;
};

TEST(DemosaicGaussian1D, TapsFollowTheUnnormalisedGaussian) {
    // The even count 4 has offsets -2 .. 1, so it has no mirror image and is left out of the
    // symmetry check below.
    const GaussianCase cases[] = {{9, 2.0f}, {7, 1.5f}, {7, 1.6f}, {5, 0.9f}, {5, 0.6f}, {1, 1.0f}, {4, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " sigma " << c.sigma);
        std::vector<float> out(size_t(c.n));
        TzD2AGaussian1DKernel(out.data(), c.n, c.sigma);
        for (int32_t i = 0; i < c.n; ++i) {
            const double x = i - c.n / 2;
            const double expected =
                std::exp(-x * x / (2.0 * c.sigma * c.sigma)) / (c.sigma * std::sqrt(2.0 * M_PI));
            // The tolerance is relative, so the small outer taps are held as tightly as the peak.
            EXPECT_NEAR(out[size_t(i)], expected, expected * 2e-6) << "tap " << i;
        }
        if (c.n % 2 == 1) {
            for (int32_t i = 0; i < c.n; ++i) EXPECT_EQ(out[size_t(i)], out[size_t(c.n - 1 - i)]);
        }
    }
}

TEST(DemosaicGaussian1D, NinetapPeakAndSevenTapOffsets) {
    float nine[9];
    TzD2AGaussian1DKernel(nine, 9, 2.0f);
    // The peak is 1 / (2 * sqrt(2 pi)), which confirms that the taps are not rescaled to sum to
    // one.
    EXPECT_NEAR(nine[4], 0.19947114f, 1e-7f);
    for (int i = 0; i < 4; ++i) EXPECT_LT(nine[i], nine[i + 1]);

    // Offsets -3..3: the outer taps are the Gaussian at distance 3.
    float seven[7];
    TzD2AGaussian1DKernel(seven, 7, 1.5f);
    // The ratio cancels the common factor and leaves exp(-2), about 0.135.
    EXPECT_NEAR(seven[0] / seven[3], std::exp(-9.0 / (2 * 2.25)), 1e-6);
    EXPECT_EQ(seven[0], seven[6]);
}

TEST(DemosaicGaussian1D, NonPositiveCountWritesNothing) {
    for (int32_t n : {0, -1, -9}) {
        // The sentinels show a stray write at the start of the buffer, which a returned value
        // could not.
        float sentinel[3] = {7.0f, 7.0f, 7.0f};
        TzD2AGaussian1DKernel(sentinel, n, 2.0f);
        for (float v : sentinel) EXPECT_EQ(v, 7.0f) << "n " << n;
    }
}

TEST(DemosaicGaussian5x5, SumsToOneAndIsSymmetric) {
    for (float sigma : {0.6f, 0.9f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "sigma " << sigma);
        float k[5][5];
        TzD25x5GaussianKernel(k, sigma);
        double sum = 0;
        for (int a = 0; a < 5; ++a) {
            for (int b = 0; b < 5; ++b) {
                sum += k[a][b];
                // Together with the mirror check on the next line this makes the kernel symmetric
                // in both axes, so swapping its indexes does not change a result.
                EXPECT_EQ(k[a][b], k[b][a]);
                EXPECT_EQ(k[a][b], k[4 - a][b]);
                EXPECT_GT(k[a][b], 0.0f);
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
        // Normalising cancels in the ratio of centre to neighbour, leaving exp(1 / (2 sigma²)),
        // about 1.85 for sigma 0.9.
        EXPECT_NEAR(k[2][2] / k[2][3], std::exp(1.0 / (2.0 * sigma * sigma)), 1e-4);
    }
}

// a sets how fast the bell falls with the luma difference; 1 / b sets the height of the linear
// foot beneath it.
struct BiasCase {
    float a;
    float b;
};

// The processors' tables: detail 1, 5 and 10 (a = detail², b = 10), noise strengths 1000 and 10 (b = 1000).
const BiasCase kBiasCases[] = {{1.0f, 10.0f}, {25.0f, 10.0f}, {100.0f, 10.0f}, {1e6f, 1000.0f}, {100.0f, 1000.0f}};

TEST(DemosaicBiasTable, SymmetricBellWithItsEndValues) {
    for (const auto& c : kBiasCases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
        // Prefilled with -1 so that an entry left unwritten fails the checks below.
        std::vector<float> t(kBiasTableSize, -1.0f);
        TzD2BiasBellFunctionAbsLUT(t.data(), c.a, c.b);
        const double inv = 1.0 / c.b;
        // Entry d + 4095 holds v(-d) for d <= 0 and v(d - 1) for d >= 1.
        for (int i = 0; i <= 4095; ++i) ASSERT_EQ(t[size_t(4095 - i)], t[size_t(4096 + i)]) << i;
        // For b = 10 the peak is 1.1 * 0.9 = 0.99, whatever a is. Entry 4096 mirrors entry 4095,
        // so a difference of 1 weighs as much as 0.
        EXPECT_NEAR(t[4095], (1 + inv) * (1 - inv), 1e-6);
        // At full distance the linear foot has run out and only the bell is left: a = 1, b = 10
        // gives 0.25 * 0.9 = 0.225.
        EXPECT_NEAR(t[0], std::exp2(-2.0 * c.a) * (1 - inv), 1e-6);
        for (int i = 4096; i < 8191; ++i) ASSERT_LE(t[size_t(i + 1)], t[size_t(i)]) << i;
        for (int i = 0; i < 8191; ++i) ASSERT_GE(t[size_t(i)], 0.0f);
        EXPECT_EQ(t[8191], t[0]);  // the entry past d = 4095
    }
}

TEST(DemosaicBiasTable, DetailOneCentreAndFallOffByA) {
    std::vector<float> detail1(kBiasTableSize), detail5(kBiasTableSize);
    TzD2BiasBellFunctionAbsLUT(detail1.data(), 1.0f, 10.0f);
    TzD2BiasBellFunctionAbsLUT(detail5.data(), 25.0f, 10.0f);
    EXPECT_NEAR(detail1[4095], 0.99f, 1e-7f);
    EXPECT_EQ(detail5[4095], detail1[4095]);
    // Larger a falls faster: half-way down the table detail 5 is near its floor.
    const int d = 400;
    EXPECT_LT(detail5[size_t(4095 + d)], detail1[size_t(4095 + d)]);
    // The positive side is shifted by one entry, so d = 400 is read at distance 399, u about
    // 0.0974. The detail 5 weight there is about 0.729, against 0.969 for detail 1.
    const float u = float(d - 1) * 0.00024420026f;
    EXPECT_NEAR(detail5[size_t(4095 + d)], (std::exp2(-50.0 * u * u) + 0.1 - u * 0.1) * 0.9, 1e-6);
}

// Sum of the luma kernel's taps with i + j even (even = true) or odd.
float ParitySum(bool even) {
    // The even set has 13 taps and the odd set 12, the two green patterns of the luma window.
    float s = 0;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            if (((a + b) % 2 == 0) == even) s += dm_kernel[a][b];
    return s;
}

TEST(DemosaicLumaInit, BuildsTotalsPerPrecisionAndSetsTheBorder) {
    const int32_t S = 7, R = 6;
    std::vector<uint16_t> L(size_t(4) * S * R, 0xBEEF);
    const std::vector<uint16_t> unused(size_t(S) * R, 0);

    // The kernel and totals are globals kept between calls, so going back to false checks that a
    // change of precision rebuilds them in both directions.
    for (bool hp : {false, true, false}) {
        SCOPED_TRACE(testing::Message() << "high precision " << hp);
        TzD2DemosaicLumaInitAndEdges(S, R, unused.data(), unused.data(), L.data(), hp);
        EXPECT_TRUE(dm_Generated);
        EXPECT_EQ(dm_UsedHighPrecision, hp);
        // High precision takes 16-bit greens down to 12-bit luma: 65535 / 16 truncates to 4095.
        const float scale = hp ? 1.0f / 16.0f : 1.0f;
        EXPECT_NEAR(dm_k13total * ParitySum(true), scale, 1e-6f);
        EXPECT_NEAR(dm_k12total * ParitySum(false), scale, 1e-6f);
        float reference[5][5];
        TzD25x5GaussianKernel(reference, 0.9f);
        for (int a = 0; a < 5; ++a)
            for (int b = 0; b < 5; ++b) EXPECT_EQ(dm_kernel[a][b], reference[a][b]);
    }

    const int W = 2 * S, H = 2 * R;
    for (int Y = 0; Y < H; ++Y) {
        for (int X = 0; X < W; ++X) {
            // The 14 x 12 plane keeps its fill only at columns 4 .. 9 and rows 4 .. 7, the sites a
            // luma pass writes later.
            const bool border = X < 4 || X >= W - 4 || Y < 4 || Y >= H - 4;
            EXPECT_EQ(L[size_t(Y * W + X)], border ? 1023 : 0xBEEF) << X << "," << Y;
        }
    }
}

TEST(DemosaicLumaInit, TinyPlanesStayInside) {
    // Planes smaller than the border: every sample becomes border and nothing is written past the plane.
    for (int32_t S : {1, 2, 3}) {
        std::vector<uint16_t> L(size_t(4) * S * S, 0);
        // The green planes are null here, so the set-up must not read them. With at most 6 samples
        // a side, the 4-sample borders overlap and cover the whole plane.
        TzD2DemosaicLumaInitAndEdges(S, S, nullptr, nullptr, L.data(), false);
        for (uint16_t v : L) EXPECT_EQ(v, 1023);
    }
}

}  // namespace
