// Demosaic kernels: Gaussian taps, 5x5 kernels, bias tables and the luma set-up (tables); luma, adaptive
// full-size reconstruction, chroma noise reduction and the half-size demosaic checked against sums taken
// directly on a full-resolution mosaic, on flat fields and at edges (cases); and the kernels against plain
// scalar versions kept as references (exact): every output sample identical on random and structured planes,
// odd sizes, every detail table, both precisions and any split into bands of rows and ranges of columns.

#include "decode/DemosaicKernels.h"
#include "BayerMosaic.h"
#include "DemosaicReference.h"
#include "color/NumericConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace DUROVAV {
namespace {

namespace tables {

struct GaussianCase {
    // Even counts are allowed; the centre then sits at n / 2, one place right of the middle.
    int32_t n;
    float sigma;
};

TEST(DemosaicGaussian1D, TapsFollowTheUnnormalisedGaussian) {
    const GaussianCase cases[] = {{9, 2.0f}, {7, 1.5f}, {7, 1.6f}, {5, 0.9f}, {5, 0.6f}, {1, 1.0f}, {4, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " sigma " << c.sigma);
        std::vector<float> out(size_t(c.n));
        TzD2AGaussian1DKernel(out.data(), c.n, c.sigma);
        for (int32_t i = 0; i < c.n; ++i) {
            // The centre is tap n / 2 by integer division. Nine taps cover offsets -4..4; four
            // cover -2..1, which is not symmetric, so the mirror check below is kept to odd
            // counts.
            const double x = i - c.n / 2;
            const double expected = std::exp(-x * x / (2.0 * c.sigma * c.sigma)) / (c.sigma * std::sqrt(2.0 * M_PI));
            // The taps are not normalised, so a single tap with sigma 1 is 0.3989 and not 1. The
            // tolerance is relative, because outer taps are much smaller than the centre.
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
    // 1 / (2 * sqrt(2 pi)) = 0.19947, the Gaussian's height at sigma 2.
    EXPECT_NEAR(nine[4], 0.19947114f, 1e-7f);
    for (int i = 0; i < 4; ++i) EXPECT_LT(nine[i], nine[i + 1]);

    // Offsets -3..3: the outer taps are the Gaussian at distance 3.
    float seven[7];
    TzD2AGaussian1DKernel(seven, 7, 1.5f);
    // Dividing by the centre tap cancels the scale factor: exp(-9 / 4.5) = exp(-2), about 0.135.
    EXPECT_NEAR(seven[0] / seven[3], std::exp(-9.0 / (2 * 2.25)), 1e-6);
    EXPECT_EQ(seven[0], seven[6]);
}

TEST(DemosaicGaussian1D, NonPositiveCountWritesNothing) {
    for (int32_t n : {0, -1, -9}) {
        // With no taps to write, the sentinels must survive, so a negative count may not be turned
        // into a large unsigned one.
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
                // Symmetry across the diagonal and between top and bottom together imply symmetry
                // between left and right, so two comparisons cover all mirrors. They are exact
                // because positions at the same distance must hold the same float.
                EXPECT_EQ(k[a][b], k[b][a]);
                EXPECT_EQ(k[a][b], k[4 - a][b]);
                EXPECT_GT(k[a][b], 0.0f);
            }
        }
        // This kernel sums to one, which the 1-D taps do not.
        EXPECT_NEAR(sum, 1.0, 1e-6);
        // Centre against its neighbour one step away: the scale cancels and exp(1 / (2 sigma²))
        // remains, about 1.85 for sigma 0.9.
        EXPECT_NEAR(k[2][2] / k[2][3], std::exp(1.0 / (2.0 * sigma * sigma)), 1e-4);
    }
}

struct BiasCase {
    // a sets how fast the bell falls with the luma difference; b sets a small linear term, 1 / b
    // at difference zero and gone at the far end of the table.
    float a;
    float b;
};

// The processors' tables: detail 1, 5 and 10 (a = detail², b = 10), noise strengths 1000 and 10 (b = 1000).
const BiasCase kBiasCases[] = {{1.0f, 10.0f}, {25.0f, 10.0f}, {100.0f, 10.0f}, {1e6f, 1000.0f}, {100.0f, 1000.0f}};

TEST(DemosaicBiasTable, SymmetricBellWithItsEndValues) {
    for (const auto& c : kBiasCases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
        // Filled with -1 so that an entry the function skipped fails the sign check.
        std::vector<float> t(kBiasTableSize, -1.0f);
        TzD2BiasBellFunctionAbsLUT(t.data(), c.a, c.b);
        const double inv = 1.0 / c.b;
        // Entry d + 4095 holds v(-d) for d <= 0 and v(d - 1) for d >= 1.
        for (int i = 0; i <= 4095; ++i) ASSERT_EQ(t[size_t(4095 - i)], t[size_t(4096 + i)]) << i;
        // With u = |difference| / 4095 the value is (2^(-2 a u²) + 1/b - u/b) * (1 - 1/b). At u =
        // 0 and b = 10 that is 1.1 * 0.9 = 0.99; at u = 1 the linear part cancels, leaving 0.25 *
        // 0.9 = 0.225 for a = 1.
        EXPECT_NEAR(t[4095], (1 + inv) * (1 - inv), 1e-6);
        EXPECT_NEAR(t[0], std::exp2(-2.0 * c.a) * (1 - inv), 1e-6);
        // The table may not rise away from the centre: a larger luma difference must not earn a
        // larger weight.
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
    // At difference 0 the exponent is 0 whatever a is, so the centre depends on b alone.
    EXPECT_EQ(detail5[4095], detail1[4095]);
    // Larger a falls faster: half-way down the table detail 5 is near its floor.
    const int d = 400;
    EXPECT_LT(detail5[size_t(4095 + d)], detail1[size_t(4095 + d)]);
    // Entry 4095 + d holds the value for d - 1, hence 399 here. u is about 0.0974, the exponent -2
    // * 25 * u² about -0.475, and the entry about 0.729.
    const float u = float(d - 1) * 0.00024420026f;
    EXPECT_NEAR(detail5[size_t(4095 + d)], (std::exp2(-50.0 * u * u) + 0.1 - u * 0.1) * 0.9, 1e-6);
}

// Sum of the luma kernel's taps with i + j even (even = true) or odd.
float ParitySum(bool even) {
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

    // The third round goes back to low precision, so totals left from the second would be caught.
    for (bool hp : {false, true, false}) {
        SCOPED_TRACE(testing::Message() << "high precision " << hp);
        TzD2DemosaicLumaInitAndEdges(S, R, unused.data(), unused.data(), L.data(), hp);
        EXPECT_TRUE(dm_Generated);
        EXPECT_EQ(dm_UsedHighPrecision, hp);
        // High precision feeds 16-bit greens; a sixteenth brings their luma back to the 12-bit
        // range the bias table is made for.
        const float scale = hp ? 1.0f / 16.0f : 1.0f;
        // Around a green site the greens are at the 13 offsets with an even sum, around a red or
        // blue site at the 12 with an odd sum. Each total turns its tap sum into the wanted scale,
        // so both kinds of site give the same luma for the same green.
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
            // The border is two quads, four luma samples, on each side. The 14 x 12 plane here
            // keeps an inner 6 x 4 area, which the init call must leave for the luma kernel.
            const bool border = X < 4 || X >= W - 4 || Y < 4 || Y >= H - 4;
            EXPECT_EQ(L[size_t(Y * W + X)], border ? 1023 : 0xBEEF) << X << "," << Y;
        }
    }
}

TEST(DemosaicLumaInit, TinyPlanesStayInside) {
    // Planes smaller than the border: every sample becomes border and nothing is written past the plane.
    for (int32_t S : {1, 2, 3}) {
        std::vector<uint16_t> L(size_t(4) * S * S, 0);
        // In the largest plane, 6 x 6, all samples lie within four of an edge, and the borders
        // from opposite sides overlap. The greens are passed as null, so the init call may not
        // read them.
        TzD2DemosaicLumaInitAndEdges(S, S, nullptr, nullptr, L.data(), false);
        for (uint16_t v : L) EXPECT_EQ(v, 1023);
    }
}

}  // namespace tables

namespace cases {

using namespace decode_test;

constexpr uint16_t kUntouched = 0xBEEF;

// Mirrors the kernels' lookup: the difference is held to -4095..4095 and shifted by 4095, so 0
// reads entry 4095, and entry 8191 is not reached.
int BiasIndexOf(int d) { return std::clamp(d, -4095, 4095) + 4095; }

// Luma of an image site, summed on the mosaic over the green sites of the 5x5 window.
uint16_t ReferenceLuma(const Mosaic& m, int64_t X, int64_t Y, int32_t maximum) {
    // Green sites use the total for 13 greens, red and blue sites the one for 12.
    const bool greenSite = ColourAt(X, Y) == SiteColour::Green;
    float sum = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            if (ColourAt(X + i, Y + j) == SiteColour::Green) sum += dm_kernel[i + 2][j + 2] * float(m.At(X + i, Y + j));
    // The sum is truncated, not rounded, and held to the maximum. The kernel may add the taps in
    // another order, so the tests using this reference allow one code of difference.
    return TruncTo((greenSite ? dm_k13total : dm_k12total) * sum, maximum);
}

struct Planes {
    // The mosaic pulled apart into one plane per quad position, S x R samples each, the form in
    // which the kernels take their input.
    std::vector<uint16_t> g1, rd, bd, g2;
    explicit Planes(const Mosaic& m) : g1(m.G1()), rd(m.Rd()), bd(m.Bd()), g2(m.G2()) {}
};

// Runs the luma kernel on the whole image after the init call.
std::vector<uint16_t> Luma(const Mosaic& m, bool hp, int32_t maximum) {
    Planes p(m);
    std::vector<uint16_t> L(m.sites.size(), kUntouched);
    // The init call must come first: it fills dm_kernel and the two totals for this precision, and
    // writes the 1023 border that the luma kernel leaves alone.
    TzD2DemosaicLumaInitAndEdges(m.S, m.R, p.g1.data(), p.g2.data(), L.data(), hp);
    TzD2DemosaicLuma(m.S, m.R, p.g1.data(), p.g2.data(), L.data(), 2, m.R - 2, maximum);
    return L;
}

bool IsImageSite(const Mosaic& m, int64_t X, int64_t Y) {
    // Sites less than four samples from an edge belong to the border quads.
    return X >= 4 && X < m.Width() - 4 && Y >= 4 && Y < m.Height() - 4;
}

struct FlatLumaCase {
    uint16_t green;
    bool hp;
    int32_t maximum;
    int expected;
};

TEST(DemosaicLuma, FlatGreenGivesFlatLuma) {
    // In high precision the luma is a sixteenth of the green: 40000 gives 2500, and 65535 gives
    // 4095.94, truncated to 4095. The rows with maxima 3000 and 4000 show the clamp at work.
    const FlatLumaCase cases[] = {
        {0, false, 4095, 0},        {1000, false, 4095, 1000},  {4095, false, 4095, 4095},  {4095, false, 3000, 3000},
        {16000, true, 65535, 1000}, {40000, true, 65535, 2500}, {65535, true, 65535, 4095}, {65535, true, 4000, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "green " << c.green << " hp " << c.hp << " max " << c.maximum);
        Mosaic m(7, 6);
        m.Fill(SiteColour::Green, c.green);
        const auto L = Luma(m, c.hp, c.maximum);
        for (int64_t Y = 0; Y < m.Height(); ++Y) {
            for (int64_t X = 0; X < m.Width(); ++X) {
                const int v = L[size_t(Y * m.Width() + X)];
                if (IsImageSite(m, X, Y)) {
                    // Taps and totals are floats, so a flat field can fall just below its exact
                    // value and truncation then costs one code. The maximum itself may not be
                    // passed, hence the separate check without slack.
                    EXPECT_LE(std::abs(v - c.expected), 1) << X << "," << Y;
                    EXPECT_LE(v, c.maximum);
                } else {
                    EXPECT_EQ(v, 1023);
                }
            }
        }
    }
}

// Random greens expose swapped planes and wrong offsets, apart from mirrored ones, which the
// symmetric kernel hides; the exact tests further down use an uneven kernel for those.
TEST(DemosaicLuma, MatchesTheMosaicSums) {
    std::mt19937 rng(11);
    for (bool hp : {false, true}) {
        Mosaic m(9, 8);
        m.Randomise(SiteColour::Green, 0, hp ? 65535 : 4095, rng);
        const auto L = Luma(m, hp, hp ? 65535 : 4095);
        for (int64_t Y = 4; Y < m.Height() - 4; ++Y)
            for (int64_t X = 4; X < m.Width() - 4; ++X)
                EXPECT_LE(std::abs(L[size_t(Y * m.Width() + X)] - ReferenceLuma(m, X, Y, hp ? 65535 : 4095)), 1)
                    << X << "," << Y << " hp " << hp;
    }
}

TEST(DemosaicLuma, BandWritesOnlyItsLumaRows) {
    std::mt19937 rng(12);
    Mosaic m(8, 10);
    m.Randomise(SiteColour::Green, 0, 4095, rng);
    Planes p(m);
    // The border goes into a throw-away plane: this call is here for the kernel and totals only,
    // so that L shows nothing but what the band itself writes.
    TzD2DemosaicLumaInitAndEdges(m.S, m.R, nullptr, nullptr, std::vector<uint16_t>(m.sites.size()).data(), false);
    std::vector<uint16_t> L(m.sites.size(), kUntouched);
    TzD2DemosaicLuma(m.S, m.R, p.g1.data(), p.g2.data(), L.data(), 4, 6, 4095);
    for (int64_t Y = 0; Y < m.Height(); ++Y) {
        for (int64_t X = 0; X < m.Width(); ++X) {
            // Quad rows 4 and 5 are luma rows 8..11; a band's end is exclusive.
            const bool written = Y >= 8 && Y < 12 && X >= 4 && X < m.Width() - 4;
            const uint16_t v = L[size_t(Y * m.Width() + X)];
            if (written) {
                EXPECT_LE(std::abs(v - ReferenceLuma(m, X, Y, 4095)), 1) << X << "," << Y;
            } else {
                EXPECT_EQ(v, kUntouched) << X << "," << Y;
            }
        }
    }
}

// Full-size outputs of one site, summed on the mosaic. Returns {red difference, green, blue difference}.
struct Rgb {
    uint16_t rd, g, bd;
};
// Each colour is a weighted mean over its own sites in the 5x5 window. The weight is the spatial
// tap times the bias for the luma difference between centre and site, so sites on the other side
// of a luma edge count for less.
Rgb ReferenceAdaptive(const Mosaic& m, const float k[5][5], const std::vector<float>& bias,
                      const std::vector<uint16_t>& L, int64_t X, int64_t Y, bool hp) {
    // Outputs are 16-bit in both modes: 12-bit samples are multiplied by 16, 16-bit samples by 1.
    const float scale = hp ? 1.0f : 16.0f;
    const int lq = L[size_t(Y * m.Width() + X)];
    auto mean = [&](SiteColour source) {
        float num = 0, den = 0;
        for (int j = -2; j <= 2; ++j) {
            for (int i = -2; i <= 2; ++i) {
                // Sites of other colours are left out of both sums, so the division by den makes
                // up for the different number of sites a colour has around (X, Y).
                if (ColourAt(X + i, Y + j) != source) continue;
                const int lv = L[size_t((Y + j) * m.Width() + X + i)];
                const float w = k[i + 2][j + 2] * bias[size_t(BiasIndexOf(lq - lv))];
                num += w * float(m.At(X + i, Y + j));
                den += w;
            }
        }
        return TruncTo(scale * num / den, 65535);
    };
    return {mean(SiteColour::Red), mean(SiteColour::Green), mean(SiteColour::Blue)};
}

struct FullSize {
    // The order of these members matters: rd is built first, and g and bd are then copied from it.
    std::vector<uint16_t> rd, g, bd;
    int64_t width;
    explicit FullSize(const Mosaic& m)
        : rd(size_t(4) * (m.S - 4) * (m.R - 4), kUntouched), g(rd), bd(rd), width(2 * int64_t(m.S - 4)) {}
    Rgb At(int64_t X, int64_t Y) const {
        // Takes coordinates of the bordered mosaic and removes the four border samples, so (4, 4)
        // is the first output.
        const size_t o = size_t((Y - 4) * width + (X - 4));
        return {rd[o], g[o], bd[o]};
    }
};

FullSize Adaptive(const Mosaic& m, const float k[5][5], const std::vector<float>& bias, const std::vector<uint16_t>& L,
                  bool hp, int32_t row0, int32_t row1) {
    Planes p(m);
    FullSize out(m);
    // The planes go in as red difference, first green, blue difference, second green. The
    // half-size kernel takes both greens between the differences, so an argument list cannot be
    // carried over from one to the other.
    TzD2RGBAdaptive(m.S, m.R, k, bias.data(), p.rd.data(), p.g1.data(), p.bd.data(), p.g2.data(), L.data(),
                    out.rd.data(), out.g.data(), out.bd.data(), row0, row1, hp);
    return out;
}

std::vector<float> BiasTable(float a, float b) {
    std::vector<float> t(kBiasTableSize);
    TzD2BiasBellFunctionAbsLUT(t.data(), a, b);
    return t;
}

struct Kernel5 {
    float k[5][5];
    explicit Kernel5(float sigma) { TzD25x5GaussianKernel(k, sigma); }
};

struct FlatCase {
    uint16_t g, rd, bd;
    bool hp;
    uint16_t outG, outRd, outBd;
};

TEST(DemosaicRGBAdaptive, FlatFieldsStayFlatWhateverTheLuma) {
    const FlatCase cases[] = {
        {1000, 2048, 2048, false, 16000, 32768, 32768},
        {4095, 0, 4095, false, 65520, 0, 65520},
        {40000, 20000, 50000, true, 40000, 20000, 50000},
        {65535, 65535, 0, true, 65535, 65535, 0},
    };
    const Kernel5 kernel(0.9f);
    const auto bias = BiasTable(100.0f, 10.0f);
    std::mt19937 rng(21);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "g " << c.g << " rd " << c.rd << " bd " << c.bd << " hp " << c.hp);
        Mosaic m(8, 7);
        m.Fill(SiteColour::Green, c.g);
        m.Fill(SiteColour::Red, c.rd);
        m.Fill(SiteColour::Blue, c.bd);
        // Random luma gives the sites of a window very different weights. They cancel on a flat
        // colour because numerator and denominator share them, so the result is the input times
        // the scale: 4095 * 16 = 65520.
        const auto L = RandomPlane(m.sites.size(), 0, 4095, rng);
        const auto out = Adaptive(m, kernel.k, bias, L, c.hp, 2, m.R - 2);
        for (size_t i = 0; i < out.g.size(); ++i) {
            ASSERT_LE(std::abs(out.g[i] - c.outG), 1) << i;
            ASSERT_LE(std::abs(out.rd[i] - c.outRd), 1) << i;
            ASSERT_LE(std::abs(out.bd[i] - c.outBd), 1) << i;
        }
    }
}

TEST(DemosaicRGBAdaptive, MatchesTheMosaicSums) {
    const Kernel5 kernel(0.9f);
    const auto bias = BiasTable(25.0f, 10.0f);
    std::mt19937 rng(22);
    for (bool hp : {false, true}) {
        const uint16_t top = hp ? 65535 : 4095;
        Mosaic m(9, 8);
        m.Randomise(SiteColour::Green, 0, top, rng);
        m.Randomise(SiteColour::Red, 0, top, rng);
        m.Randomise(SiteColour::Blue, 0, top, rng);
        // The luma is random and not made from the greens, so this test does not depend on the
        // luma kernel being right.
        const auto L = RandomPlane(m.sites.size(), 0, 4095, rng);
        const auto out = Adaptive(m, kernel.k, bias, L, hp, 2, m.R - 2);
        for (int64_t Y = 4; Y < m.Height() - 4; ++Y) {
            for (int64_t X = 4; X < m.Width() - 4; ++X) {
                const Rgb got = out.At(X, Y);
                const Rgb want = ReferenceAdaptive(m, kernel.k, bias, L, X, Y, hp);
                EXPECT_LE(std::abs(got.rd - want.rd), 1) << X << "," << Y << " hp " << hp;
                EXPECT_LE(std::abs(got.g - want.g), 1) << X << "," << Y << " hp " << hp;
                EXPECT_LE(std::abs(got.bd - want.bd), 1) << X << "," << Y << " hp " << hp;
            }
        }
    }
}

TEST(DemosaicRGBAdaptive, BandWritesOnlyItsOutputRows) {
    const Kernel5 kernel(0.9f);
    const auto bias = BiasTable(1.0f, 10.0f);
    std::mt19937 rng(23);
    Mosaic m(7, 9);
    m.Randomise(SiteColour::Green, 0, 4095, rng);
    m.Randomise(SiteColour::Red, 0, 4095, rng);
    m.Randomise(SiteColour::Blue, 0, 4095, rng);
    const auto L = RandomPlane(m.sites.size(), 0, 4095, rng);
    // The band of quad rows 3 and 4 covers mosaic rows 6..9. The rest of all three planes must
    // keep its marker, because those rows belong to other bands.
    const auto out = Adaptive(m, kernel.k, bias, L, false, 3, 5);
    for (int64_t Y = 4; Y < m.Height() - 4; ++Y) {
        for (int64_t X = 4; X < m.Width() - 4; ++X) {
            const Rgb got = out.At(X, Y);
            if (Y >= 6 && Y < 10) {
                EXPECT_NE(got.g, kUntouched);
            } else {
                EXPECT_EQ(got.rd, kUntouched) << X << "," << Y;
                EXPECT_EQ(got.g, kUntouched) << X << "," << Y;
                EXPECT_EQ(got.bd, kUntouched) << X << "," << Y;
            }
        }
    }
}

// Green and luma step from 1000 (left of column E) to 3000 (from column E on); differences are flat.
TEST(DemosaicRGBAdaptive, SharpLumaEdgeWeightsEachSideByItsBias) {
    const Kernel5 kernel(0.9f);
    // 12 is a quad boundary: column 11 is the last dark one, 12 the first bright one.
    const int64_t E = 12;
    Mosaic m(10, 8);
    std::vector<uint16_t> L(m.sites.size());
    for (int64_t Y = 0; Y < m.Height(); ++Y) {
        for (int64_t X = 0; X < m.Width(); ++X) {
            const uint16_t v = X < E ? 1000 : 3000;
            L[size_t(Y * m.Width() + X)] = v;
            m.At(X, Y) = ColourAt(X, Y) == SiteColour::Green ? v : 2048;
        }
    }
    for (float a : {1.0f, 25.0f, 100.0f}) {
        SCOPED_TRACE(testing::Message() << "a " << a);
        const auto bias = BiasTable(a, 10.0f);
        const auto out = Adaptive(m, kernel.k, bias, L, false, 2, m.R - 2);
        // Two bias values are enough here, one for a difference of 0 and one for 2000 codes. Left
        // of the step the difference is 1000 - 3000 = -2000, entry 2095; right of it +2000, entry
        // 6095.
        const float same = bias[4095];
        // Six columns around the step. The windows of the outer two stay on one side, so there
        // wAcross is 0 and the expected value is 16000 or 48000.
        for (int64_t X = E - 3; X <= E + 2; ++X) {
            const int64_t Y = 8;
            const bool left = X < E;
            const float across = bias[size_t(left ? 4095 - 2000 : 4095 + 2000)];
            double wSame = 0, wAcross = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                    if (ColourAt(X + i, Y + j) == SiteColour::Green)
                        ((X + i < E) == left ? wSame : wAcross) += kernel.k[i + 2][j + 2];
            wSame *= same;
            wAcross *= across;
            const double own = left ? 1000 : 3000, other = left ? 3000 : 1000;
            const double expected = 16.0 * (own * wSame + other * wAcross) / (wSame + wAcross);
            EXPECT_NEAR(out.At(X, Y).g, expected, 1.5) << "column " << X;
            // An edge in the luma may not leak into flat differences: 2048 * 16 = 32768 on both
            // sides.
            EXPECT_NEAR(out.At(X, Y).rd, 32768, 1) << "column " << X;
        }
        // Far from the edge both sides are exact.
        EXPECT_NEAR(out.At(5, 8).g, 16000, 1);
        EXPECT_NEAR(out.At(m.Width() - 6, 8).g, 48000, 1);
    }
    // A steep bias keeps the edge: next to it the green stays within a few codes of its own side.
    const auto steep = Adaptive(m, kernel.k, BiasTable(100.0f, 10.0f), L, false, 2, m.R - 2);
    const auto soft = Adaptive(m, kernel.k, BiasTable(1.0f, 10.0f), L, false, 2, m.R - 2);
    EXPECT_LT(std::abs(steep.At(E - 1, 8).g - 16000), std::abs(soft.At(E - 1, 8).g - 16000));
}

TEST(DemosaicRGBAdaptive, ResultsClampAt65535) {
    const Kernel5 kernel(0.9f);
    const auto bias = BiasTable(1.0f, 10.0f);
    Mosaic m(6, 6, 65535);  // 12-bit scale 16 would give 16 * 65535
    const std::vector<uint16_t> L(m.sites.size(), 2000);
    const auto out = Adaptive(m, kernel.k, bias, L, false, 2, m.R - 2);
    for (size_t i = 0; i < out.g.size(); ++i) {
        EXPECT_EQ(out.g[i], 65535);
        EXPECT_EQ(out.rd[i], 65535);
        EXPECT_EQ(out.bd[i], 65535);
    }
}

// Noise-reduction tables as the full-size processor builds them for a strength.
void BuildNoiseTables(float strength) {
    // Both tables are globals that the noise kernels read, so this must run before Denoise or
    // ReferenceNoise, and a test that relies on a strength has to set its own.
    TzD2AGaussian1DKernel(NR_kernelSeperable, 9, 2.0f);
    TzD2BiasBellFunctionAbsLUT(NR_biasLUT, strength * strength, 1000.0f);
}

// One 9-tap pass on the mosaic: the difference samples of one colour along a row (dx = 2) or a column
// (dy = 2) around (X, Y), weighted by the luma at their sites.
float NoiseTap(const std::vector<uint16_t>& L, int64_t lumaWidth, int64_t X, int64_t Y, int64_t dx, int64_t dy, int t,
               uint16_t value, float& den) {
    // The luma at the difference sample's own site guides the filter. A step of two sites reaches
    // the next sample of the same colour, and t runs over -4..4, so the centre must be at least
    // four quads from the edge in the filter's direction.
    const int lq = L[size_t(Y * lumaWidth + X)];
    const int lv = L[size_t((Y + t * dy) * lumaWidth + X + t * dx)];
    const float w = NR_kernelSeperable[t + 4] * NR_biasLUT[size_t(BiasIndexOf(lq - lv))];
    den += w;
    return w * float(value);
}

// Reference noise reduction of the colour's difference samples, on the mosaic, into a copy.
Mosaic ReferenceNoise(const Mosaic& m, const std::vector<uint16_t>& L, int32_t maximum) {
    Mosaic out = m;
    const int64_t W = m.Width();
    for (SiteColour colour : {SiteColour::Red, SiteColour::Blue}) {
        // In a quad, red sits at (1, 0) and blue at (0, 1); the greens take the other two corners.
        const int64_t ox = colour == SiteColour::Red ? 1 : 0;
        const int64_t oy = colour == SiteColour::Red ? 0 : 1;
        // The first pass writes into its own copy, so that it reads unfiltered samples only and
        // the second pass reads filtered ones. out starts as a copy too, which keeps the outer
        // samples as they came in.
        Mosaic across = m;
        // All rows go through the first pass, also the outer four, because the second pass reads
        // four rows above and below its centre.
        for (int64_t r = 0; r < m.R; ++r) {
            for (int64_t c = 4; c <= m.S - 5; ++c) {
                const int64_t X = 2 * c + ox, Y = 2 * r + oy;
                float num = 0, den = 0;
                for (int t = -4; t <= 4; ++t) num += NoiseTap(L, W, X, Y, 2, 0, t, m.At(X + 2 * t, Y), den);
                across.At(X, Y) = TruncTo(num / den, maximum);
            }
        }
        for (int64_t r = 4; r <= m.R - 5; ++r) {
            for (int64_t c = 4; c <= m.S - 5; ++c) {
                const int64_t X = 2 * c + ox, Y = 2 * r + oy;
                float num = 0, den = 0;
                // Reading across and not m makes this a row pass followed by a column pass, both
                // guided by the same luma.
                for (int t = -4; t <= 4; ++t) num += NoiseTap(L, W, X, Y, 0, 2, t, across.At(X, Y + 2 * t), den);
                out.At(X, Y) = TruncTo(num / den, maximum);
            }
        }
    }
    return out;
}

struct NoiseRun {
    std::vector<uint16_t> rd, bd;
};

NoiseRun Denoise(const Mosaic& m, const std::vector<uint16_t>& L, int32_t maximum) {
    // The kernel works in place, so it gets copies of the mosaic's planes and the input stays
    // available for comparison.
    NoiseRun run{m.Rd(), m.Bd()};
    std::vector<uint16_t> scratch(size_t(m.S) * m.R, kUntouched);
    TzNR2Chroma9x9(m.S, m.R, run.rd.data(), run.bd.data(), L.data(), scratch.data(), maximum);
    return run;
}

TEST(DemosaicChromaNoise, FlatPlanesStayFlatWhateverTheLuma) {
    std::mt19937 rng(31);
    struct Case {
        float strength;
        uint16_t rd, bd;
        int32_t maximum;
    };
    const Case cases[] = {{1000, 2048, 2048, 4095}, {10, 1000, 3000, 4095}, {250, 32768, 60000, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "strength " << c.strength);
        BuildNoiseTables(c.strength);
        Mosaic m(14, 13);
        m.Fill(SiteColour::Red, c.rd);
        m.Fill(SiteColour::Blue, c.bd);
        const auto L = RandomPlane(m.sites.size(), 0, 4095, rng);
        const auto run = Denoise(m, L, c.maximum);
        // Each of the two passes truncates its f32 mean, so each may lose one code; never more, never above.
        for (size_t i = 0; i < run.rd.size(); ++i) {
            // The operands are promoted to int, so the difference may be negative, and the second
            // check is able to catch a value above the input.
            ASSERT_LE(c.rd - run.rd[i], 2) << i;
            ASSERT_GE(c.rd - run.rd[i], 0) << i;
            ASSERT_LE(c.bd - run.bd[i], 2) << i;
            ASSERT_GE(c.bd - run.bd[i], 0) << i;
        }
    }
}

TEST(DemosaicChromaNoise, MatchesTheMosaicPassesAndKeepsTheOuterSamples) {
    std::mt19937 rng(32);
    for (float strength : {1000.0f, 50.0f}) {
        SCOPED_TRACE(testing::Message() << "strength " << strength);
        BuildNoiseTables(strength);
        // 15 x 14 quads leave columns 4..10 and rows 4..9 to be smoothed; the rest lacks a full
        // set of nine samples in one direction or both.
        Mosaic m(15, 14);
        m.Randomise(SiteColour::Red, 0, 4095, rng);
        m.Randomise(SiteColour::Blue, 0, 4095, rng);
        // Luma with structure so that the guide matters: a smooth ramp plus noise.
        std::vector<uint16_t> L(m.sites.size());
        for (int64_t Y = 0; Y < m.Height(); ++Y)
            for (int64_t X = 0; X < m.Width(); ++X)
                L[size_t(Y * m.Width() + X)] = uint16_t(100 * X + 7 * Y + rng() % 50);
        const auto run = Denoise(m, L, 4095);
        const Mosaic want = ReferenceNoise(m, L, 4095);
        const auto wantRd = want.Rd(), wantBd = want.Bd(), inRd = m.Rd(), inBd = m.Bd();
        int changed = 0;
        for (int64_t r = 0; r < m.R; ++r) {
            for (int64_t c = 0; c < m.S; ++c) {
                const size_t i = size_t(r * m.S + c);
                const bool inner = c >= 4 && c <= m.S - 5 && r >= 4 && r <= m.R - 5;
                if (!inner) {
                    EXPECT_EQ(run.rd[i], inRd[i]) << c << "," << r;
                    EXPECT_EQ(run.bd[i], inBd[i]) << c << "," << r;
                }
                EXPECT_LE(std::abs(run.rd[i] - wantRd[i]), 1) << c << "," << r;
                EXPECT_LE(std::abs(run.bd[i] - wantBd[i]), 1) << c << "," << r;
                // Counts changed samples, to make sure that the comparison was not between two
                // planes left as they were.
                changed += run.rd[i] != inRd[i];
            }
        }
        EXPECT_GT(changed, 0);
    }
}

TEST(DemosaicChromaNoise, LumaEdgeKeepsADifferenceStep) {
    // Strength 1000 makes the bell so narrow that a luma difference of 3000 leaves only the linear
    // term, about 0.00027 against nearly 1 at the centre. Across a step of 2000 codes this moves
    // the mean by less than one code.
    BuildNoiseTables(1000);
    Mosaic m(16, 12);
    std::vector<uint16_t> flatLuma(m.sites.size(), 2000), edgeLuma(m.sites.size());
    for (int64_t Y = 0; Y < m.Height(); ++Y) {
        for (int64_t X = 0; X < m.Width(); ++X) {
            const bool left = X < 16;
            edgeLuma[size_t(Y * m.Width() + X)] = left ? 500 : 3500;
            if (ColourAt(X, Y) != SiteColour::Green) m.At(X, Y) = left ? 1000 : 3000;
        }
    }
    const auto guided = Denoise(m, edgeLuma, 4095);
    const auto blind = Denoise(m, flatLuma, 4095);
    // Sample 7 lies at mosaic column 15 and sample 8 at column 17, so the step at column 16 runs
    // between them. Row 6 is inside the smoothed rows 4..7.
    const int64_t r = 6;
    // Red difference sample c sits at column 2c + 1: columns 6 and 7 are either side of the step.
    EXPECT_LE(std::abs(guided.rd[size_t(r * m.S + 7)] - 1000), 1);
    EXPECT_LE(std::abs(guided.rd[size_t(r * m.S + 8)] - 3000), 1);
    // With flat luma the same step is blurred, which shows that the guide and not the input kept
    // it sharp above.
    EXPECT_GT(blind.rd[size_t(r * m.S + 7)], 1200);
    EXPECT_LT(blind.rd[size_t(r * m.S + 8)], 2800);
}

TEST(DemosaicChromaNoise, ResultsClampToTheMaximum) {
    BuildNoiseTables(1000);
    Mosaic m(10, 10);
    // 5000 lies above the maximum of 4095, so the smoothed sample must come out clamped, while
    // blue sits exactly on the limit.
    m.Fill(SiteColour::Red, 5000);
    m.Fill(SiteColour::Blue, 4095);
    const std::vector<uint16_t> L(m.sites.size(), 100);
    const auto run = Denoise(m, L, 4095);
    EXPECT_EQ(run.rd[size_t(5 * m.S + 5)], 4095);
    EXPECT_EQ(run.rd[size_t(2 * m.S + 2)], 5000);  // outer sample kept as it was
}

// Half-size outputs of quad (x, y), summed on the mosaic over every site of each colour in the 7x7 window
// around its first-green site.
Rgb ReferenceHalf(const Mosaic& m, int64_t x, int64_t y, float sigma, float step, float sharpen, float scale) {
    // Two Gaussians, the second slightly wider: k1 - k2 is positive near the centre and negative
    // further out, so adding a multiple of it sharpens. den sums the same weights, so a flat
    // colour keeps its level whatever the factor.
    float g1[7], g2[7];
    TzD2AGaussian1DKernel(g1, 7, sigma);
    TzD2AGaussian1DKernel(g2, 7, sigma + step);
    // The window is centred on the quad's first green for all three colours, so the outputs of one
    // quad share one position.
    const int64_t X = 2 * x, Y = 2 * y;
    auto mean = [&](SiteColour colour, bool sharpened) {
        double num = 0, den = 0;
        for (int j = -3; j <= 3; ++j) {
            for (int i = -3; i <= 3; ++i) {
                if (ColourAt(X + i, Y + j) != colour) continue;
                const double k1 = double(g1[j + 3]) * g1[i + 3];
                const double k2 = double(g2[j + 3]) * g2[i + 3];
                const double w = sharpened ? k1 + sharpen * (k1 - k2) : k1;
                num += w * m.At(X + i, Y + j);
                den += w;
            }
        }
        return TruncTo(scale * num / den, 65535);
    };
    // Only green is sharpened; the differences are plain Gaussian means.
    return {mean(SiteColour::Red, false), mean(SiteColour::Green, true), mean(SiteColour::Blue, false)};
}

struct HalfSize {
    // One output per quad, without the two border quads on each side; g and bd copy rd, so rd must
    // stay first.
    std::vector<uint16_t> rd, g, bd;
    int64_t width;
    explicit HalfSize(const Mosaic& m) : rd(size_t(m.S - 4) * (m.R - 4), kUntouched), g(rd), bd(rd), width(m.S - 4) {}
    Rgb At(int64_t x, int64_t y) const {
        const size_t o = size_t((y - 2) * width + (x - 2));
        return {rd[o], g[o], bd[o]};
    }
};

HalfSize Half(const Mosaic& m, float sharpen, float scale, int32_t row0, int32_t row1) {
    Planes p(m);
    HalfSize out(m);
    // The tests pass the same sigma 1.5 and step 0.1 to ReferenceHalf; the two places have to
    // change together.
    TzD2Demosaic4kto2K(m.S, m.R, 1.5f, 0.1f, sharpen, p.rd.data(), p.g1.data(), p.g2.data(), p.bd.data(), out.rd.data(),
                       out.g.data(), out.bd.data(), row0, row1, scale);
    return out;
}

TEST(DemosaicHalfSize, FlatBayerImageGivesFlatPlanes) {
    struct Case {
        uint16_t g, rd, bd;
        float scale;
        uint16_t outG, outRd, outBd;
    };
    const Case cases[] = {
        {1000, 2048, 2048, 16.0f, 16000, 32768, 32768},
        {4095, 100, 4000, 16.0f, 65520, 1600, 64000},
        {40000, 30000, 32768, 1.0f, 40000, 30000, 32768},
    };
    for (const auto& c : cases) {
        // Sharpening weights are divided by their own sum, so no strength may move a flat level.
        for (float sharpen : {0.0f, 6.0f, 18.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << "g " << c.g << " sharpen " << sharpen);
            Mosaic m(9, 8);
            m.Fill(SiteColour::Green, c.g);
            m.Fill(SiteColour::Red, c.rd);
            m.Fill(SiteColour::Blue, c.bd);
            const auto out = Half(m, sharpen, c.scale, 2, m.R - 2);
            for (size_t i = 0; i < out.g.size(); ++i) {
                ASSERT_LE(std::abs(out.g[i] - c.outG), 1) << i;
                ASSERT_LE(std::abs(out.rd[i] - c.outRd), 1) << i;
                ASSERT_LE(std::abs(out.bd[i] - c.outBd), 1) << i;
            }
        }
    }
}

TEST(DemosaicHalfSize, MatchesTheGaussianMeansOfTheWindow) {
    std::mt19937 rng(41);
    for (float sharpen : {0.0f, 6.0f, 30.0f}) {
        Mosaic m(10, 9);
        m.Randomise(SiteColour::Green, 0, 4095, rng);
        m.Randomise(SiteColour::Red, 0, 4095, rng);
        m.Randomise(SiteColour::Blue, 0, 4095, rng);
        const auto out = Half(m, sharpen, 16.0f, 2, m.R - 2);
        // x and y run over the image quads, 2..S - 3 and 2..R - 3; from there the three sites read
        // on each side stay inside the mosaic.
        for (int64_t y = 2; y <= m.R - 3; ++y) {
            for (int64_t x = 2; x <= m.S - 3; ++x) {
                const Rgb got = out.At(x, y);
                const Rgb want = ReferenceHalf(m, x, y, 1.5f, 0.1f, sharpen, 16.0f);
                EXPECT_LE(std::abs(got.rd - want.rd), 1) << x << "," << y << " sharpen " << sharpen;
                EXPECT_LE(std::abs(got.g - want.g), 1) << x << "," << y << " sharpen " << sharpen;
                EXPECT_LE(std::abs(got.bd - want.bd), 1) << x << "," << y << " sharpen " << sharpen;
            }
        }
    }
}

// Vertical green step between quad columns 5 and 6 (full-resolution column 12).
Mosaic GreenStep(uint16_t dark, uint16_t bright) {
    Mosaic m(12, 8);
    // Flat differences keep the step to green alone, so the tests can tell whether sharpening
    // touches the differences.
    m.Fill(SiteColour::Red, 2048);
    m.Fill(SiteColour::Blue, 2048);
    for (int64_t Y = 0; Y < m.Height(); ++Y)
        for (int64_t X = 0; X < m.Width(); ++X)
            if (ColourAt(X, Y) == SiteColour::Green) m.At(X, Y) = X < 12 ? dark : bright;
    return m;
}

TEST(DemosaicHalfSize, SharpeningOvershootsAStepAndClamps) {
    const int64_t y = 4;
    {
        const Mosaic m = GreenStep(1000, 3000);
        const auto plain = Half(m, 0.0f, 16.0f, 2, m.R - 2);
        const auto sharp = Half(m, 30.0f, 16.0f, 2, m.R - 2);
        uint16_t plainMin = 65535, plainMax = 0, sharpMin = 65535, sharpMax = 0;
        for (int64_t x = 2; x <= m.S - 3; ++x) {
            if (x > 2) {
                EXPECT_GE(plain.At(x, y).g, plain.At(x - 1, y).g) << x;  // plain blur is monotone
            }
            plainMin = std::min(plainMin, plain.At(x, y).g);
            plainMax = std::max(plainMax, plain.At(x, y).g);
            sharpMin = std::min(sharpMin, sharp.At(x, y).g);
            sharpMax = std::max(sharpMax, sharp.At(x, y).g);
            // The differences are never sharpened.
            EXPECT_EQ(sharp.At(x, y).rd, plain.At(x, y).rd);
            EXPECT_EQ(sharp.At(x, y).bd, plain.At(x, y).bd);
        }
        // 1000 and 3000 become 16000 and 48000; a mean with positive weights stays between them,
        // less one code for truncation. Sharpened weights turn negative away from the centre, so
        // those values pass both ends by more than 1000.
        EXPECT_GE(plainMin, 15999);
        EXPECT_LE(plainMax, 48000);
        EXPECT_LT(sharpMin, 15000);
        EXPECT_GT(sharpMax, 49000);
    }
    {
        const Mosaic m = GreenStep(0, 4095);
        const auto sharp = Half(m, 30.0f, 16.0f, 2, m.R - 2);
        bool clampedLow = false, clampedHigh = false;
        for (int64_t x = 2; x <= m.S - 3; ++x) {
            clampedLow |= x <= 5 && sharp.At(x, y).g == 0;
            // The bright level itself is 4095 * 16 = 65520, so a value of 65535 can only come from
            // an overshoot that was clamped.
            clampedHigh |= x >= 6 && sharp.At(x, y).g == 65535;
        }
        EXPECT_TRUE(clampedLow);
        EXPECT_TRUE(clampedHigh);
        // Quad 9 is centred on column 18 and reads columns 15..21, all on the bright side.
        EXPECT_NEAR(sharp.At(m.S - 3, y).g, 65520, 1);  // far side flat
    }
}

TEST(DemosaicHalfSize, BandWritesOnlyItsOutputRows) {
    std::mt19937 rng(42);
    Mosaic m(8, 10);
    m.Randomise(SiteColour::Green, 0, 4095, rng);
    m.Randomise(SiteColour::Red, 0, 4095, rng);
    m.Randomise(SiteColour::Blue, 0, 4095, rng);
    // Rows count quads of the bordered plane: band 4..6 fills output rows 2 and 3.
    const auto out = Half(m, 6.0f, 16.0f, 4, 6);
    for (int64_t y = 2; y <= m.R - 3; ++y) {
        for (int64_t x = 2; x <= m.S - 3; ++x) {
            const Rgb got = out.At(x, y);
            if (y >= 4 && y < 6) {
                const Rgb want = ReferenceHalf(m, x, y, 1.5f, 0.1f, 6.0f, 16.0f);
                EXPECT_LE(std::abs(got.g - want.g), 1);
            } else {
                EXPECT_EQ(got.g, kUntouched) << x << "," << y;
                EXPECT_EQ(got.rd, kUntouched) << x << "," << y;
                EXPECT_EQ(got.bd, kUntouched) << x << "," << y;
            }
        }
    }
}

TEST(DemosaicKernels, BandsOutsideThePlanesAreClipped) {
    // A band reaching into the border rows would read outside the planes; it is held to 2 .. R - 2.
    std::mt19937 rng(51);
    Mosaic m(7, 7);
    m.Randomise(SiteColour::Green, 0, 4095, rng);
    m.Randomise(SiteColour::Red, 0, 4095, rng);
    m.Randomise(SiteColour::Blue, 0, 4095, rng);
    const auto whole = Half(m, 0.0f, 16.0f, 2, m.R - 2);
    // Clipping has to leave exactly the rows of the plain call, so the whole green planes are
    // compared, not a part of them.
    const auto wide = Half(m, 0.0f, 16.0f, -5, m.R + 5);
    EXPECT_EQ(whole.g, wide.g);
    const auto L = Luma(m, false, 4095);
    const Kernel5 kernel(0.9f);
    const auto bias = BiasTable(1.0f, 10.0f);
    EXPECT_EQ(Adaptive(m, kernel.k, bias, L, false, 2, m.R - 2).g, Adaptive(m, kernel.k, bias, L, false, 0, m.R).g);
}

}  // namespace cases

namespace exact {

constexpr uint16_t kUntouched = 0xBEEF;

using Samples = std::vector<uint16_t>;

// What the planes hold.
// Ripples and grain keep every luma window within a few tens of codes, where small differences have a fast
// path of their own; the rest reach far beyond it.
enum class Pattern {
    Random16,
    Random12,
    Flat,
    Extremes,
    VerticalEdge,
    HorizontalEdge,
    Diagonal,
    Noise,
    Stripes,
    Ripple,
    WideRipple,
    Grain,
    Spikes
};

const char* Name(Pattern p) {
    switch (p) {
    case Pattern::Random16: return "random 16-bit";
    case Pattern::Random12: return "random 12-bit";
    case Pattern::Flat: return "flat";
    case Pattern::Extremes: return "0/65535";
    case Pattern::VerticalEdge: return "vertical edge";
    case Pattern::HorizontalEdge: return "horizontal edge";
    case Pattern::Diagonal: return "diagonal edge";
    case Pattern::Noise: return "noise";
    case Pattern::Stripes: return "stripes";
    case Pattern::Ripple: return "ripple";
    case Pattern::WideRipple: return "wide ripple";
    case Pattern::Grain: return "grain";
    case Pattern::Spikes: return "sparse spikes";
    }
    return "?";
}

constexpr Pattern kPatterns[] = {Pattern::Random16,     Pattern::Random12,       Pattern::Flat,       Pattern::Extremes,
                                 Pattern::VerticalEdge, Pattern::HorizontalEdge, Pattern::Diagonal,   Pattern::Noise,
                                 Pattern::Stripes,      Pattern::Ripple,         Pattern::WideRipple, Pattern::Grain,
                                 Pattern::Spikes};

// A width x height plane of the pattern; `top` is the largest value (65535 for Bayer planes, 4095 for most
// luma planes). Edges put 0 on one side and top on the other.
Samples MakePlane(Pattern p, int64_t width, int64_t height, uint16_t top, std::mt19937& rng) {
    Samples s(size_t(width * height));
    std::uniform_int_distribution<int> any(0, top);
    std::uniform_int_distribution<int> twelve(0, std::min<int>(top, 4095));
    std::normal_distribution<float> noise(0.0f, top / 64.0f);
    // One level, one edge column and one edge row are drawn per plane, before the loop, so that
    // all samples of the plane share them.
    const int flat = any(rng);
    const int64_t edgeX = width > 1 ? std::uniform_int_distribution<int64_t>(0, width - 1)(rng) : 0;
    const int64_t edgeY = height > 1 ? std::uniform_int_distribution<int64_t>(0, height - 1)(rng) : 0;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            int v = 0;
            switch (p) {
            case Pattern::Random16: v = any(rng); break;
            case Pattern::Random12: v = twelve(rng); break;
            case Pattern::Flat: v = flat; break;
            case Pattern::Extremes: v = (rng() & 1) ? top : 0; break;
            case Pattern::VerticalEdge: v = x < edgeX ? 0 : top; break;
            case Pattern::HorizontalEdge: v = y < edgeY ? top : 0; break;
            case Pattern::Diagonal: v = x + y < edgeX + edgeY ? 0 : top; break;
            case Pattern::Noise: v = int(top / 2 + noise(rng)); break;
            // Cells of three columns by two rows alternate between top and top / 7, which is 4095
            // and 585 for a 12-bit plane.
            case Pattern::Stripes: v = ((x / 3 + y / 2) & 1) ? top : top / 7; break;
            // Starting at flat / 2 leaves room for the added 0..12, so the clamp below does not
            // cut the ripple.
            case Pattern::Ripple: v = flat / 2 + int((x + 2 * y) % 13); break;
            case Pattern::WideRipple: v = flat / 2 + int((3 * x + 5 * y) % 31); break;
            case Pattern::Grain: v = flat / 2 + int(rng() % 40); break;
            // Flat but for scattered samples far off it: a window holds none, one, a few or many of them.
            case Pattern::Spikes: v = rng() % 23 == 0 ? flat / 2 + top / 3 : flat / 2 + int(rng() % 8); break;
            }
            s[size_t(y * width + x)] = uint16_t(std::clamp(v, 0, int(top)));
        }
    }
    return s;
}

// Bayer planes (S x R) and a luma plane (2S x 2R).
struct Scene {
    int32_t S, R;
    Samples g1, rd, bd, g2, L;
};

Scene MakeScene(Pattern p, int32_t S, int32_t R, uint16_t lumaTop, std::mt19937& rng) {
    Scene s{S, R, {}, {}, {}, {}, {}};
    s.g1 = MakePlane(p, S, R, 65535, rng);
    s.rd = MakePlane(p, S, R, 65535, rng);
    s.bd = MakePlane(p, S, R, 65535, rng);
    s.g2 = MakePlane(p, S, R, 65535, rng);
    // Luma is drawn from the same pattern but not computed from the greens, so its edges and steps
    // can fall at other places than theirs.
    s.L = MakePlane(p, 2 * int64_t(S), 2 * int64_t(R), lumaTop, rng);
    return s;
}

// Quads per row and quad rows of the bordered planes (S - 4, R - 4): single quads, odd counts and counts either
// side of every vector width.
struct Size {
    // Image quads without the border; callers add 4 to each for the S and R they pass, and the
    // noise test adds 6.
    int32_t quads, rows;
};
constexpr Size kSizes[] = {{1, 1},  {2, 3},  {3, 2},  {5, 5},  {7, 4},  {8, 3},  {9, 6},  {15, 2}, {16, 3},
                           {17, 5}, {23, 3}, {31, 2}, {32, 4}, {33, 3}, {47, 2}, {64, 2}, {67, 3}};

// Bands a kernel is called with: the whole image, a band reaching past both ends, two bands split at a random
// row, the processor's split into 1 to 8 parts, and empty or reversed bands.
std::vector<std::pair<int32_t, int32_t>> BandCalls(int scheme, int32_t R, std::mt19937& rng) {
    // Image quad rows run from 2 to R - 2, end exclusive.
    const int32_t first = 2, last = R - 2;
    switch (scheme) {
    case 0: return {{first, last}};
    case 1: return {{-5, R + 7}};
    case 2: {
        const int32_t split = std::uniform_int_distribution<int32_t>(first, last)(rng);
        // The lower band goes first: a band may not depend on the rows above having been done.
        return {{split, last}, {first, split}};
    }
    case 3: {
        std::vector<std::pair<int32_t, int32_t>> calls;
        const int32_t parts = std::uniform_int_distribution<int32_t>(1, 8)(rng);
        const int32_t rows = R - 4;
        // Three rows in eight parts give a quotient of 0: seven bands are empty at row 2, and the
        // last, which takes all that is left, covers 2..5.
        const int32_t q = int32_t(float(rows) / float(parts));
        for (int32_t part = 0; part < parts; ++part) {
            const int32_t start = std::min(part * q + 2, last);
            const int32_t end = part == parts - 1 ? last : std::min(start + q, last);
            calls.push_back({start, end});
        }
        return calls;
    }
    // None of these covers an image row: the first is empty, the second runs backwards and the
    // third lies past the end. The tests expect an untouched output for this scheme.
    default: return {{first, first}, {last, first}, {R, R + 3}};
    }
}
constexpr int kBandSchemes = 5;

// Column ranges every band is called with: whole rows, or each row cut at one or two random quad columns
// (pieces narrower than a vector included, out of order), the outer pieces reaching past the ends.
std::vector<std::pair<int32_t, int32_t>> ColumnCalls(int scheme, int32_t S, std::mt19937& rng) {
    // An end of 0 stands for the last column, so {2, 0} is the whole row.
    if (scheme % 3 == 0) return {{2, 0}};
    std::uniform_int_distribution<int32_t> at(2, S - 2);
    int32_t a = at(rng), b = at(rng);
    if (a > b) std::swap(a, b);
    if (scheme % 3 == 1) return {{-3, a}, {a, S + 5}};
    // Right, left, then middle. When a equals b the middle range is empty and must write nothing;
    // when a is 2 the left one has no image column.
    return {{b, S}, {-1, a}, {a, b}};
}

// First differing sample of two planes of the given width, or success.
testing::AssertionResult SamePlane(const char* what, const Samples& want, const Samples& got, int64_t width) {
    // want and got must have the same size, since want's length drives the loop. The first
    // difference in row order is reported with its column and row, worked out from the width
    // given.
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != got[i]) {
            return testing::AssertionFailure()
                   << what << " differs at (" << int64_t(i) % width << ", " << int64_t(i) / width << "): reference "
                   << want[i] << ", got " << got[i];
        }
    }
    return testing::AssertionSuccess();
}

// The luma kernel's statics, restored after a test that replaces the kernel.
class LumaKernelScope {
public:
    // Saves the 25 taps of the global dm_kernel. The destructor puts them back also when an ASSERT
    // leaves the test early, so a random kernel does not reach the next test.
    LumaKernelScope() { std::copy(&dm_kernel[0][0], &dm_kernel[0][0] + 25, saved_.begin()); }
    ~LumaKernelScope() { std::copy(saved_.begin(), saved_.end(), &dm_kernel[0][0]); }
    LumaKernelScope(const LumaKernelScope&) = delete;
    LumaKernelScope& operator=(const LumaKernelScope&) = delete;

private:
    std::array<float, 25> saved_{};
};

// Every instruction set the kernels can run on here, narrowest first; each is forced in turn.
std::vector<KernelIsa> Isas() {
    std::vector<KernelIsa> isas;
    // Counts up through the enum values, which therefore have to start at scalar and go from
    // narrow to wide without gaps.
    for (int32_t i = 0; i <= static_cast<int32_t>(SupportedKernelIsa()); ++i) isas.push_back(static_cast<KernelIsa>(i));
    return isas;
}

const char* Name(KernelIsa isa) {
    switch (isa) {
    case KernelIsa::Scalar: return "scalar";
    case KernelIsa::Sse2: return "SSE2";
    case KernelIsa::Avx2: return "AVX2";
    case KernelIsa::Avx512: return "AVX-512";
    }
    return "?";
}

class ForcedIsa {
public:
    // The choice is global, so the object must outlive the kernel calls it is meant for. The
    // destructor returns to the set SupportedKernelIsa reports, not to whatever was forced before,
    // so these guards do not nest.
    explicit ForcedIsa(KernelIsa isa) { ForceKernelIsa(isa); }
    ~ForcedIsa() { ForceKernelIsa(SupportedKernelIsa()); }
    ForcedIsa(const ForcedIsa&) = delete;
    ForcedIsa& operator=(const ForcedIsa&) = delete;
};

void RandomKernel(float k[5][5], std::mt19937& rng) {
    // All taps are positive, so a weight is never zero because of the kernel.
    std::uniform_real_distribution<float> u(0.001f, 0.2f);
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) k[a][b] = u(rng);  // not symmetric: catches swapped offsets
}

TEST(DemosaicLumaExact, EverySampleMatchesTheReference) {
    LumaKernelScope scope;
    std::mt19937 rng(101);
    const int32_t maxima[] = {4095, 65535, 3000};
    for (KernelIsa isa : Isas()) {
        SCOPED_TRACE(Name(isa));
        const ForcedIsa forced(isa);
        for (bool hp : {false, true}) {
            for (int kernelKind = 0; kernelKind < 2; ++kernelKind) {
                std::vector<uint16_t> unused(64);
                // A 2 x 2 plane needs 16 luma samples, well within the 64 given. The call only
                // serves to build the kernel and totals for this precision.
                TzD2DemosaicLumaInitAndEdges(2, 2, nullptr, nullptr, unused.data(), hp);
                // This has to follow the init call, which writes the Gaussian into dm_kernel. The
                // totals stay those of the Gaussian; only the taps become random.
                if (kernelKind == 1) RandomKernel(dm_kernel, rng);
                for (Pattern p : kPatterns) {
                    for (const Size& size : kSizes) {
                        const int32_t S = size.quads + 4, R = size.rows + 4;
                        const Scene s = MakeScene(p, S, R, 4095, rng);
                        for (int scheme = 0; scheme < kBandSchemes; ++scheme) {
                            // Size and scheme rotate the three maxima, so that a low clamp and one
                            // beyond 12 bits both occur without a loop of their own.
                            const int32_t maximum = maxima[(size.quads + scheme) % 3];
                            SCOPED_TRACE(testing::Message() << Name(p) << ", " << size.quads << " x " << size.rows
                                                            << " quads, hp " << hp << ", kernel " << kernelKind
                                                            << ", band scheme " << scheme << ", maximum " << maximum);
                            // Neither side is given the 1023 border, so a write outside the image
                            // sites would show against the marker.
                            Samples want(s.L.size(), kUntouched), got(s.L.size(), kUntouched);
                            if (scheme != kBandSchemes - 1) {  // empty and reversed bands write nothing
                                reference::DemosaicLuma(S, R, s.g1.data(), s.g2.data(), want.data(), 2, R - 2, maximum);
                            }
                            const auto columns = ColumnCalls(scheme + size.quads, S, rng);
                            // The same image is put together from bands and column ranges, while
                            // the reference makes it in one call; any split must give identical
                            // samples.
                            for (const auto& [row0, row1] : BandCalls(scheme, R, rng)) {
                                for (const auto& [c0, c1] : columns) {
                                    TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), got.data(), row0, row1, maximum, 0,
                                                     c0, c1);
                                }
                            }
                            ASSERT_TRUE(SamePlane("luma", want, got, 2 * int64_t(S)));
                        }
                    }
                }
            }
        }
    }
}

struct BiasCase {
    const char* name;
    float a, b;
};

// The detail tables of detail codes 0, 1 and 2, and the noise tables at their extremes, whose far entries
// underflow to 0 so that some means are 0/0.
constexpr BiasCase kBiasCases[] = {
    {"detail 0", 1.0f, 10.0f},           {"detail 1", 25.0f, 10.0f},    {"detail 2", 100.0f, 10.0f},
    {"noise 1000", 1000000.0f, 1000.0f}, {"noise 10", 100.0f, 1000.0f},
};

struct AdaptiveOutputs {
    Samples rd, g, bd;
    // Sized for the image sites alone, 2 (S - 4) x 2 (R - 4) per plane; rd is built first and the
    // others copy its marker fill.
    explicit AdaptiveOutputs(const Scene& s) : rd(size_t(4) * (s.S - 4) * (s.R - 4), kUntouched), g(rd), bd(rd) {}
};

testing::AssertionResult SameOutputs(const AdaptiveOutputs& want, const AdaptiveOutputs& got, int64_t width) {
    for (const auto& [name, w, g] :
         {std::tuple{"red difference", &want.rd, &got.rd}, std::tuple{"green", &want.g, &got.g},
          std::tuple{"blue difference", &want.bd, &got.bd}}) {
        const auto r = SamePlane(name, *w, *g, width);
        if (!r) return r;
    }
    return testing::AssertionSuccess();
}

TEST(DemosaicRGBAdaptiveExact, EverySampleMatchesTheReference) {
    std::mt19937 rng(202);
    std::vector<std::vector<float>> tables;
    for (const BiasCase& c : kBiasCases) {
        // Tables depend on neither the scene nor the instruction set, so they are built once.
        tables.emplace_back(kBiasTableSize);
        TzD2BiasBellFunctionAbsLUT(tables.back().data(), c.a, c.b);
    }
    float gaussian[5][5], sharpenGaussian[5][5], uneven[5][5];
    TzD25x5GaussianKernel(gaussian, 0.9f);
    TzD25x5GaussianKernel(sharpenGaussian, 0.6f);
    RandomKernel(uneven, rng);
    // An entry points to the first row of a 5 x 5 array, the form in which the kernel takes it.
    // Only the uneven one tells swapped rows and columns apart.
    const float(*kernels[])[5] = {gaussian, sharpenGaussian, uneven};
    // Luma planes on the 12-bit scale, and beyond it (the bias index is held to the table); then two levels
    // 4095 apart (differences at both ends of the table) and 4096 apart (just past them).
    struct LumaKind {
        uint16_t top;
        int32_t step;  // 0: the pattern's luma; else every site base or base + step
    };
    // At 4095 apart the index reaches entries 0 and 8190. At 4096 the clamp has to give the same
    // two entries; without it a difference of -4096 would read entry -1.
    const LumaKind lumaKinds[] = {{4095, 0}, {65535, 0}, {65535, 4095}, {65535, 4096}};

    for (KernelIsa isa : Isas()) {
        SCOPED_TRACE(Name(isa));
        const ForcedIsa forced(isa);
        int round = 0;
        for (Pattern p : kPatterns) {
            for (const Size& size : kSizes) {
                const int32_t S = size.quads + 4, R = size.rows + 4;
                for (const LumaKind& kind : lumaKinds) {
                    const uint16_t lumaTop = kind.top;
                    Scene s = MakeScene(p, S, R, lumaTop, rng);
                    if (kind.step != 0) {
                        // The upper limit keeps base + step within 65535: for step 4096 the base
                        // goes up to 61439.
                        const int base = std::uniform_int_distribution<int>(0, 65535 - kind.step)(rng);
                        std::bernoulli_distribution high(0.5);
                        for (uint16_t& l : s.L) l = static_cast<uint16_t>(high(rng) ? base + kind.step : base);
                    }
                    for (size_t t = 0; t < tables.size(); ++t) {
                        for (bool hp : {false, true}) {
                            // The counter turns schemes, kernels and column cuts instead of
                            // nesting three more loops. In 15 successive rounds a band scheme
                            // meets each of the three kernels once and each of the three kinds of
                            // column cut once.
                            ++round;
                            const int scheme = round % kBandSchemes;
                            const float(*k)[5] = kernels[round % 3];
                            SCOPED_TRACE(testing::Message()
                                         << Name(p) << ", " << size.quads << " x " << size.rows << " quads, luma to "
                                         << lumaTop << " step " << kind.step << ", " << kBiasCases[t].name << ", hp "
                                         << hp << ", kernel " << round % 3 << ", band scheme " << scheme);
                            AdaptiveOutputs want(s), got(s);
                            const float* bias = tables[t].data();
                            if (scheme != kBandSchemes - 1) {
                                reference::RGBAdaptive(S, R, k, bias, s.rd.data(), s.g1.data(), s.bd.data(),
                                                       s.g2.data(), s.L.data(), want.rd.data(), want.g.data(),
                                                       want.bd.data(), 2, R - 2, hp);
                            }
                            const auto columns = ColumnCalls(round / kBandSchemes, S, rng);
                            for (const auto& [row0, row1] : BandCalls(scheme, R, rng)) {
                                for (const auto& [c0, c1] : columns) {
                                    // The two zeros are the output row and the luma row at which
                                    // the buffers start; 0 means whole planes, unlike the windows
                                    // of RowWindowsMatchTheWholePlanes.
                                    TzD2RGBAdaptive(S, R, k, bias, s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(),
                                                    s.L.data(), got.rd.data(), got.g.data(), got.bd.data(), row0, row1,
                                                    hp, 0, 0, c0, c1);
                                }
                            }
                            ASSERT_TRUE(SameOutputs(want, got, 2 * int64_t(S - 4)));
                        }
                    }
                }
            }
        }
    }
}

// The half-size demosaic on every instruction set: every sharpen factor the processors pass (0, 6, 18, 30)
// and one beyond, both scales, widths around the vector runs, any split into bands.
TEST(DemosaicHalfSizeExact, EverySampleMatchesTheReference) {
    std::mt19937 rng(909);
    const float sharpens[] = {0.0f, 6.0f, 18.0f, 30.0f, 45.0f};
    // The wide rows are added for this test only; 255, 256 and 513 lie at or next to powers of
    // two, so long vector runs end with and without a remainder.
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.push_back({255, 2});
    sizes.push_back({256, 3});
    sizes.push_back({513, 2});
    int round = 0;
    for (KernelIsa isa : Isas()) {
        const ForcedIsa forced(isa);
        for (Pattern p : kPatterns) {
            for (const Size& size : sizes) {
                const int32_t S = size.quads + 4, R = size.rows + 4;
                const Scene s = MakeScene(p, S, R, 4095, rng);
                for (float scale : {16.0f, 1.0f}) {
                    ++round;
                    const float sharpen = sharpens[size_t(round) % std::size(sharpens)];
                    const int scheme = round % kBandSchemes;
                    SCOPED_TRACE(testing::Message()
                                 << Name(isa) << ", " << Name(p) << ", " << size.quads << " x " << size.rows
                                 << " quads, sharpen " << sharpen << ", scale " << scale << ", band scheme " << scheme);
                    const size_t n = size_t(S - 4) * size_t(R - 4);
                    // Both sides start with the marker, so an output left out by a split shows as
                    // 0xBEEF.
                    Samples wantRd(n, kUntouched), wantG(n, kUntouched), wantBd(n, kUntouched);
                    Samples gotRd = wantRd, gotG = wantG, gotBd = wantBd;
                    if (scheme != kBandSchemes - 1) {
                        reference::Demosaic4kto2K(S, R, 1.5f, 0.1f, sharpen, s.rd.data(), s.g1.data(), s.g2.data(),
                                                  s.bd.data(), wantRd.data(), wantG.data(), wantBd.data(), 2, R - 2,
                                                  scale);
                    }
                    const auto columns = ColumnCalls(round / kBandSchemes, S, rng);
                    for (const auto& [row0, row1] : BandCalls(scheme, R, rng)) {
                        // A quad's output must not depend on where its row is cut, although its
                        // 7x7 window reads past the cut: the inputs are complete and only the
                        // writes are limited.
                        for (const auto& [c0, c1] : columns) {
                            TzD2Demosaic4kto2K(S, R, 1.5f, 0.1f, sharpen, s.rd.data(), s.g1.data(), s.g2.data(),
                                               s.bd.data(), gotRd.data(), gotG.data(), gotBd.data(), row0, row1, scale,
                                               0, c0, c1);
                        }
                    }
                    ASSERT_TRUE(SamePlane("red difference", wantRd, gotRd, S - 4));
                    ASSERT_TRUE(SamePlane("green", wantG, gotG, S - 4));
                    ASSERT_TRUE(SamePlane("blue difference", wantBd, gotBd, S - 4));
                }
            }
        }
    }
}

// Noise tables of every denoise strength, and the two ways of running the noise reduction: whole planes with
// one scratch plane, and in bands with one scratch plane per difference plane; on every instruction set.
TEST(DemosaicChromaNoiseExact, WholeAndBandedMatchTheReference) {
    std::mt19937 rng(707);
    const float strengths[] = {1000.0f, 500.0f, 250.0f, 100.0f, 50.0f, 10.0f};
    for (KernelIsa isa : Isas()) {
        SCOPED_TRACE(Name(isa));
        const ForcedIsa forced(isa);
        int round = 0;
        for (Pattern p : kPatterns) {
            for (const Size& size : kSizes) {
                const int32_t S = size.quads + 6, R = size.rows + 6;  // at least one smoothed sample
                const float s = strengths[size_t(round++) % 6];
                // Tables are rebuilt in each round because the strength changes and the noise
                // kernels read the globals; s * s is the bell's a, 1000000 for strength 1000.
                TzD2AGaussian1DKernel(NR_kernelSeperable, 9, 2.0f);
                TzD2BiasBellFunctionAbsLUT(NR_biasLUT, s * s, 1000.0f);
                const Scene scene = MakeScene(p, S, R, round % 2 ? 4095 : 65535, rng);
                const int32_t maximum = round % 3 ? 4095 : 65535;
                SCOPED_TRACE(testing::Message()
                             << Name(p) << ", " << S << " x " << R << ", strength " << s << ", maximum " << maximum);
                // The expected planes start as the input because the smoothing works in place and
                // the outer samples keep their values. What the scratch plane holds beforehand
                // must not matter: the same one serves the next call as it was left.
                Samples wantRd = scene.rd, wantBd = scene.bd, scratch(size_t(S) * R, kUntouched);
                reference::NR2Chroma9x9(S, R, wantRd.data(), wantBd.data(), scene.L.data(), scratch.data(), maximum);

                Samples gotRd = scene.rd, gotBd = scene.bd;
                TzNR2Chroma9x9(S, R, gotRd.data(), gotBd.data(), scene.L.data(), scratch.data(), maximum);
                ASSERT_TRUE(SamePlane("red difference", wantRd, gotRd, S));
                ASSERT_TRUE(SamePlane("blue difference", wantBd, gotBd, S));

                Samples bandRd = scene.rd, bandBd = scene.bd;
                // In bands both difference planes are between their passes at the same time, so
                // each needs its own scratch plane; a whole-plane call can finish one plane before
                // it starts the other.
                Samples scratchRd(size_t(S) * R, kUntouched), scratchBd(size_t(S) * R, kUntouched);
                // All bands of pass 0 come before those of pass 1: the second pass reads four rows
                // above and below its own from the scratch planes, and these may belong to another
                // band.
                for (int32_t pass = 0; pass < 2; ++pass) {
                    // Bands of random heights, bottom up, the first reaching past the top.
                    int32_t end = R + 2;
                    while (end > -2) {
                        const int32_t start = end - std::uniform_int_distribution<int32_t>(1, 5)(rng);
                        TzNR2Chroma9x9Band(S, R, bandRd.data(), bandBd.data(), scene.L.data(), scratchRd.data(),
                                           scratchBd.data(), maximum, pass, start, end);
                        // Ending the next band where this one starts leaves no gap and no overlap,
                        // whatever the heights.
                        end = start;
                    }
                }
                ASSERT_TRUE(SamePlane("banded red difference", wantRd, bandRd, S));
                ASSERT_TRUE(SamePlane("banded blue difference", wantBd, bandBd, S));

                // Columns in two ranges, right one first: each pass only reads what it may (the first pass four
                // columns either side, the second its own columns of the scratch planes).
                Samples splitRd = scene.rd, splitBd = scene.bd;
                const int32_t cut = std::uniform_int_distribution<int32_t>(4, std::max(S - 4, 4))(rng);
                for (int32_t pass = 0; pass < 2; ++pass) {
                    // The end of 0 means up to the last column, and -3 is clipped. With the cut at
                    // 4 or at S - 4 one of the two ranges has no smoothed column left.
                    for (const auto& [c0, c1] : {std::pair{cut, 0}, std::pair{-3, cut}}) {
                        TzNR2Chroma9x9Band(S, R, splitRd.data(), splitBd.data(), scene.L.data(), scratchRd.data(),
                                           scratchBd.data(), maximum, pass, -1, R + 1, c0, c1);
                    }
                }
                ASSERT_TRUE(SamePlane("red difference by columns", wantRd, splitRd, S));
                ASSERT_TRUE(SamePlane("blue difference by columns", wantBd, splitBd, S));
            }
        }
    }
}

// The shared conversion takes f32 selects for f32 values and bounds within 2^24; every answer must be the
// long-double one, including NaN, infinities, signed zeros, halves and the values next to each bound.
template <typename Int>
testing::AssertionResult SameConversions(const std::vector<float>& values, Int lo, Int hi) {
    for (float v : values) {
        // Long double holds f32 values and 32-bit bounds exactly, so this answer is the definition
        // the shared conversion is held to.
        const Int want = reference::TruncClampWide<Int>(v, lo, hi);
        const Int got = TruncClamp<Int>(v, lo, hi);
        if (want != got) {
            return testing::AssertionFailure() << "v " << v << " bounds " << int64_t(lo) << ".." << int64_t(hi) << ": "
                                               << int64_t(want) << " wanted, " << int64_t(got) << " got";
        }
    }
    return testing::AssertionSuccess();
}

TEST(TruncClampExact, FloatSelectsMatchTheWideComparisons) {
    std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 0.0f,
                                 -0.0f,
                                 0.5f,
                                 -0.5f,
                                 1e-30f,
                                 -1e-30f,
                                 1e30f,
                                 -1e30f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::max()};
    // 16777216 is 2^24, the point up to which f32 holds all integers; beyond it a bound itself may
    // be rounded.
    const int64_t bounds[] = {-16777216, -65536, -32768, -4096, -1, 0, 1, 255, 1023, 4095, 65535, 16777216};
    for (int64_t b : bounds) {
        const float f = float(b);
        // The bound, the nearest float on either side, and half a code off, where truncation and
        // clamping are easiest to get wrong. At 2^24 the half is lost in rounding and repeats the
        // bound.
        for (float v : {f, std::nextafter(f, -INFINITY), std::nextafter(f, INFINITY), f + 0.5f, f - 0.5f})
            values.push_back(v);
    }
    std::mt19937 rng(404);
    std::uniform_real_distribution<float> wide(-70000.0f, 70000.0f);
    for (int i = 0; i < 20000; ++i) values.push_back(wide(rng));

    EXPECT_TRUE(SameConversions<uint16_t>(values, 0, 65535));
    EXPECT_TRUE(SameConversions<uint16_t>(values, 0, 4095));
    // A lower bound above 0 shows that small values rise to lo and are not just cut at zero.
    EXPECT_TRUE(SameConversions<uint16_t>(values, 100, 200));
    EXPECT_TRUE(SameConversions<uint8_t>(values, 0, 255));
    EXPECT_TRUE(SameConversions<int16_t>(values, -32768, 32767));
    EXPECT_TRUE(SameConversions<int32_t>(values, 0, 65535));
    EXPECT_TRUE(SameConversions<int32_t>(values, 0, 255));
    EXPECT_TRUE(SameConversions<int32_t>(values, -4096, -1));  // NaN gives the upper bound
    EXPECT_TRUE(SameConversions<int32_t>(values, 5, 3));       // reversed bounds keep their old answers
    EXPECT_TRUE(SameConversions<int32_t>(values, -16777216, 16777216));
    // INT32_MAX turned into f32 becomes 2147483648, which an int32_t cannot hold, so bounds this
    // wide cannot be compared as floats.
    EXPECT_TRUE(SameConversions<int32_t>(values, INT32_MIN, INT32_MAX));
    EXPECT_TRUE(SameConversions<uint32_t>(values, 0, 16777216));
    EXPECT_TRUE(SameConversions<uint32_t>(values, 0, UINT32_MAX));
}

// Bands made in windows of rows, as the full-size processor's parts make them: the luma of the band's quad rows
// and one either side into a window that starts at that luma row, and the band's outputs into windows that
// start at its first output row, must equal the rows of the whole-plane calls.
TEST(DemosaicKernelsExact, RowWindowsMatchTheWholePlanes) {
    std::mt19937 rng(404);
    float k[5][5];
    TzD25x5GaussianKernel(k, 0.9f);
    std::vector<float> bias(kBiasTableSize);
    TzD2BiasBellFunctionAbsLUT(bias.data(), 100.0f, 10.0f);
    for (KernelIsa isa : Isas()) {
        const ForcedIsa forced(isa);
        for (const Size size : {Size{5, 5}, Size{17, 5}, Size{33, 3}, Size{67, 3}}) {
            const int32_t S = size.quads + 4, R = size.rows + 4;
            const int64_t lumaStride = 2 * int64_t(S), W = 2 * int64_t(S - 4);
            Scene s = MakeScene(Pattern::Noise, S, R, 4095, rng);
            Samples L(s.L.size(), kUntouched);
            // The border of 1023 has to be in place before the adaptive kernel runs, since its
            // window reaches two luma samples into it at the image edge.
            TzD2DemosaicLumaInitAndEdges(S, R, nullptr, nullptr, L.data(), false);
            TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), L.data(), 2, R - 2, 65535);
            AdaptiveOutputs whole(s);
            TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(), L.data(),
                            whole.rd.data(), whole.g.data(), whole.bd.data(), 2, R - 2, false);
            for (int32_t rows : {1, 2}) {
                for (int32_t y0 = 2; y0 < R - 2; y0 += rows) {
                    const int32_t y1 = std::min(y0 + rows, R - 2);
                    SCOPED_TRACE(testing::Message() << Name(isa) << ", " << size.quads << " x " << size.rows
                                                    << ", rows " << y0 << " .. " << y1);
                    // Luma rows 2(y0 - 1) .. 2(y1 + 1) - 1; the border rows and columns as the whole plane has them.
                    const int64_t lumaRow0 = 2 * int64_t(y0 - 1);
                    // The 5x5 window reads two luma rows above and below a site, which is one quad
                    // row on either side of the band. For y0 = 2 and y1 = 3 the window is luma
                    // rows 2..7, six rows for two rows of output.
                    const auto first = L.begin() + std::ptrdiff_t(lumaRow0 * lumaStride);
                    const Samples want(first, first + std::ptrdiff_t(2 * int64_t(y1 - y0 + 2) * lumaStride));
                    Samples window(want.size(), kUntouched);
                    for (size_t r = 0; r < want.size(); r += size_t(lumaStride)) {
                        // The luma kernel writes image sites only, so border samples are copied
                        // in. The rest keeps its marker, and a row written at the wrong place in
                        // the window would show.
                        const bool borderRow = lumaRow0 + int64_t(r) / lumaStride < 4 ||
                                               lumaRow0 + int64_t(r) / lumaStride >= 2 * int64_t(R) - 4;
                        for (int64_t c = 0; c < lumaStride; ++c)
                            if (borderRow || c < 4 || c >= lumaStride - 4) window[r + size_t(c)] = want[r + size_t(c)];
                    }
                    // The band may start at quad row 1 or end at R - 1, which takes in border
                    // rows; the kernel clips them and the copied border stands there. The last
                    // argument is the luma row at which the buffer starts.
                    TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), window.data(), y0 - 1, y1 + 1, 65535,
                                     int32_t(lumaRow0));
                    ASSERT_TRUE(SamePlane("luma window", want, window, lumaStride));
                    const size_t outSamples = size_t(2 * (y1 - y0) * W);
                    Samples rd(outSamples), g(outSamples), bd(outSamples);
                    // Output row 2 (y0 - 2) is the band's first, because outputs leave out the
                    // border, while the luma offset counts rows of the bordered plane. The buffers
                    // hold exactly the band, so a wrong output offset would write outside them.
                    TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(),
                                    window.data(), rd.data(), g.data(), bd.data(), y0, y1, false, 2 * (y0 - 2),
                                    int32_t(lumaRow0));
                    const std::ptrdiff_t at = std::ptrdiff_t(2 * (y0 - 2) * W);
                    for (const auto& [name, w, got] :
                         {std::tuple{"red difference", &whole.rd, &rd}, std::tuple{"green", &whole.g, &g},
                          std::tuple{"blue difference", &whole.bd, &bd}}) {
                        const Samples rowsOfWhole(w->begin() + at, w->begin() + at + std::ptrdiff_t(outSamples));
                        ASSERT_TRUE(SamePlane(name, rowsOfWhole, *got, W));
                    }
                }
            }
        }
    }
}

// A range of columns writes its own quads' outputs and nothing else: the processors fill the columns of a
// frame's left stripes while lines still arrive for the others.
TEST(DemosaicKernelsExact, ColumnRangesWriteOnlyTheirColumns) {
    LumaKernelScope scope;
    std::mt19937 rng(606);
    std::vector<uint16_t> unused(64);
    TzD2DemosaicLumaInitAndEdges(2, 2, nullptr, nullptr, unused.data(), true);
    float k[5][5];
    TzD25x5GaussianKernel(k, 0.9f);
    std::vector<float> bias(kBiasTableSize);
    TzD2BiasBellFunctionAbsLUT(bias.data(), 100.0f, 10.0f);
    for (KernelIsa isa : Isas()) {
        const ForcedIsa forced(isa);
        const int32_t S = 67 + 4, R = 3 + 4;
        const Scene s = MakeScene(Pattern::Noise, S, R, 4095, rng);
        // S is 71, so the image quads are columns 2..68. The ranges start at the first one, lie
        // inside, end at the last one and hold a single quad, which is narrower than a vector.
        for (const auto& [c0, c1] : {std::pair{2, 5}, std::pair{7, 30}, std::pair{30, 69}, std::pair{11, 12}}) {
            SCOPED_TRACE(testing::Message() << Name(isa) << ", quad columns " << c0 << " .. " << c1);
            // Luma sites 2 c0 .. 2 c1 - 1 of every luma row of the band.
            Samples wholeL(s.L.size(), kUntouched), rangeL(s.L.size(), kUntouched);
            TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), wholeL.data(), 2, R - 2, 65535);
            TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), rangeL.data(), 2, R - 2, 65535, 0, c0, c1);
            for (size_t i = 0; i < s.L.size(); ++i) {
                // Dividing by 2 turns luma coordinates into quad coordinates: luma column 14
                // belongs to quad column 7.
                const int64_t x = int64_t(i) % (2 * S) / 2, y = int64_t(i) / (2 * S) / 2;
                const bool inside = x >= c0 && x < c1 && y >= 2 && y < R - 2;
                ASSERT_EQ(rangeL[i], inside ? wholeL[i] : kUntouched) << "luma sample " << i;
            }
            // Adaptive outputs 2 (c0 - 2) .. 2 (c1 - 2) - 1 of every output row, from a complete luma plane.
            AdaptiveOutputs whole(s), range(s);
            TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(), s.L.data(),
                            whole.rd.data(), whole.g.data(), whole.bd.data(), 2, R - 2, true);
            // The range reads luma up to two columns past its own ends, so it needs a luma plane
            // that is complete there; only its writes stop at c0 and c1.
            TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(), s.L.data(),
                            range.rd.data(), range.g.data(), range.bd.data(), 2, R - 2, true, 0, 0, c0, c1);
            const int64_t W = 2 * int64_t(S - 4);
            for (const auto& [w, r] :
                 {std::pair{&whole.rd, &range.rd}, std::pair{&whole.g, &range.g}, std::pair{&whole.bd, &range.bd}}) {
                for (size_t i = 0; i < w->size(); ++i) {
                    // Two outputs a quad, and + 2 puts the left border quads back, so output
                    // column 0 belongs to quad column 2.
                    const int64_t x = int64_t(i) % W / 2 + 2;
                    ASSERT_EQ((*r)[i], x >= c0 && x < c1 ? (*w)[i] : kUntouched) << "adaptive output " << i;
                }
            }
            // Half-size outputs c0 - 2 .. c1 - 3 of every row.
            const size_t n = size_t(S - 4) * size_t(R - 4);
            Samples wholeRd(n, kUntouched), wholeG(n, kUntouched), wholeBd(n, kUntouched);
            Samples rangeRd = wholeRd, rangeG = wholeG, rangeBd = wholeBd;
            TzD2Demosaic4kto2K(S, R, 1.5f, 0.1f, 6.0f, s.rd.data(), s.g1.data(), s.g2.data(), s.bd.data(),
                               wholeRd.data(), wholeG.data(), wholeBd.data(), 2, R - 2, 1.0f);
            TzD2Demosaic4kto2K(S, R, 1.5f, 0.1f, 6.0f, s.rd.data(), s.g1.data(), s.g2.data(), s.bd.data(),
                               rangeRd.data(), rangeG.data(), rangeBd.data(), 2, R - 2, 1.0f, 0, c0, c1);
            for (const auto& [w, r] :
                 {std::pair{&wholeRd, &rangeRd}, std::pair{&wholeG, &rangeG}, std::pair{&wholeBd, &rangeBd}}) {
                for (size_t i = 0; i < n; ++i) {
                    // One output a quad here, so there is no halving.
                    const int64_t x = int64_t(i) % (S - 4) + 2;
                    ASSERT_EQ((*r)[i], x >= c0 && x < c1 ? (*w)[i] : kUntouched) << "half-size output " << i;
                }
            }
        }
    }
}

// A frame-sized row through both kernels: the widths the processors really use, the luma made by the luma
// kernel itself, and the processor's eight bands.
TEST(DemosaicKernelsExact, FrameWidthRowsMatchTheReference) {
    std::mt19937 rng(303);
    // 2048 image quads a row with two border quads on each side, and six image rows for eight
    // parts.
    const int32_t S = 2048 + 4, R = 6 + 4;
    for (KernelIsa isa : Isas()) {
        const ForcedIsa forced(isa);
        for (bool hp : {false, true}) {
            SCOPED_TRACE(testing::Message() << Name(isa) << ", hp " << hp);
            Scene s = MakeScene(Pattern::Noise, S, R, 4095, rng);
            const int32_t maximum = hp ? 65535 : 4095;
            // MakeScene fills the planes to 16 bits; low precision expects 12, so four bits are
            // dropped and 65535 becomes 4095.
            if (!hp) {
                for (Samples* plane : {&s.g1, &s.rd, &s.bd, &s.g2})
                    for (uint16_t& v : *plane) v >>= 4;
            }
            Samples wantL(s.L.size(), kUntouched), gotL(s.L.size(), kUntouched);
            TzD2DemosaicLumaInitAndEdges(S, R, nullptr, nullptr, wantL.data(), hp);
            // Both planes get the border, so that equal luma here means equal input for the
            // adaptive kernel below, border included.
            TzD2DemosaicLumaInitAndEdges(S, R, nullptr, nullptr, gotL.data(), hp);
            reference::DemosaicLuma(S, R, s.g1.data(), s.g2.data(), wantL.data(), 2, R - 2, maximum);
            for (int32_t part = 0; part < 8; ++part) {
                // With six rows parts 0 and 4 come out empty, as 2..2 and 5..5, and the other six
                // do one row each.
                const int32_t start = std::min(part * (R - 4) / 8 + 2, R - 2);
                const int32_t end = part == 7 ? R - 2 : std::min((part + 1) * (R - 4) / 8 + 2, R - 2);
                TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), gotL.data(), start, end, maximum);
            }
            ASSERT_TRUE(SamePlane("luma", wantL, gotL, 2 * int64_t(S)));

            std::vector<float> bias(kBiasTableSize);
            TzD2BiasBellFunctionAbsLUT(bias.data(), 100.0f, 10.0f);
            float k[5][5];
            TzD25x5GaussianKernel(k, 0.9f);
            AdaptiveOutputs want(s), got(s);
            // The reference reads wantL and the kernel gotL; the assertion above has shown them to
            // be equal, so a difference found here belongs to the adaptive kernel.
            reference::RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(),
                                   wantL.data(), want.rd.data(), want.g.data(), want.bd.data(), 2, R - 2, hp);
            // One-row bands: no row may rely on something kept from the row before it.
            for (int32_t y = 2; y < R - 2; ++y) {
                TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(), gotL.data(),
                                got.rd.data(), got.g.data(), got.bd.data(), y, y + 1, hp);
            }
            ASSERT_TRUE(SameOutputs(want, got, 2 * int64_t(S - 4)));
        }
    }
}

}  // namespace exact

}  // namespace
}  // namespace DUROVAV
