// Luma, adaptive full-size reconstruction, chroma noise reduction and the half-size demosaic, checked
// against sums taken directly on a full-resolution mosaic, on flat fields and at edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "BayerMosaic.h"
#include "decode/DemosaicKernels.h"

using namespace DUROVAV;
using namespace decode_test;

namespace {

// Runs each demosaic kernel on small synthetic mosaics and compares the planes it writes with slow
// reference sums taken site by site. A Mosaic holds the full-resolution samples, Planes splits it
// into the colour planes the kernels take, and the Reference functions walk the same sites with
// the same weight tables, so a mismatch points at a kernel's plane indexing or arithmetic. Luma
// and noise weights sit in globals, so the init call or BuildNoiseTables has to run before kernel
// and reference. Outputs start as kUntouched, which lets the band tests see exactly which rows
// were written.
constexpr uint16_t kUntouched = 0xBEEF;

// Maps a luma difference to its slot in a bias table. Zero difference lands on 4095, and the clamp
// keeps the index within 0 to 8190. For lq 1000 and lv 3000 the difference is -2000 and the slot
// is 2095.
int BiasIndexOf(int d) { return std::clamp(d, -4095, 4095) + 4095; }

// Luma of an image site, summed on the mosaic over the green sites of the 5x5 window.
uint16_t ReferenceLuma(const Mosaic& m, int64_t X, int64_t Y, int32_t maximum) {
    // A green site has 13 green sites in its 5x5 window, itself included, while a red or blue site
    // has 12, so each case needs its own normalising factor.
    const bool greenSite = ColourAt(X, Y) == SiteColour::Green;
    float sum = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            if (ColourAt(X + i, Y + j) == SiteColour::Green) sum += dm_kernel[i + 2][j + 2] * float(m.At(X + i, Y + j));
    // No hp scale appears here: the weights and totals are globals, so this must run after the
    // init call made with the same hp as the kernel under test.
    return TruncTo((greenSite ? dm_k13total : dm_k12total) * sum, maximum);
}

// Owns copies of the four colour planes, so the raw pointers handed to a kernel stay valid for as
// long as this object lives.
struct Planes {
    std::vector<uint16_t> g1, rd, bd, g2;
    explicit Planes(const Mosaic& m) : g1(m.G1()), rd(m.Rd()), bd(m.Bd()), g2(m.G2()) {}
};

// Runs the luma kernel on the whole image after the init call.
std::vector<uint16_t> Luma(const Mosaic& m, bool hp, int32_t maximum) {
    Planes p(m);
    std::vector<uint16_t> L(m.sites.size(), kUntouched);
    // The init call has to come first. TzD2DemosaicLuma takes no hp argument, so the mode reaches
    // it only through state left here, and the border luma is filled here as well.
    TzD2DemosaicLumaInitAndEdges(m.S, m.R, p.g1.data(), p.g2.data(), L.data(), hp);
    // Rows are counted in quads, two mosaic rows each, so 2 to R - 2 covers the image rows 4 to
    // Height - 5.
    TzD2DemosaicLuma(m.S, m.R, p.g1.data(), p.g2.data(), L.data(), 2, m.R - 2, maximum);
    return L;
}

// True inside the border of four sites, or two quads, on every side. The full-size outputs cover
// exactly this area.
bool IsImageSite(const Mosaic& m, int64_t X, int64_t Y) {
    return X >= 4 && X < m.Width() - 4 && Y >= 4 && Y < m.Height() - 4;
}

// Expected is the green value, divided by 16 when hp is set, then limited to maximum: 40000 / 16 =
// 2500, and 65535 / 16 truncates to 4095.
struct FlatLumaCase {
    uint16_t green;
    bool hp;
    int32_t maximum;
    int expected;
};

TEST(DemosaicLuma, FlatGreenGivesFlatLuma) {
    const FlatLumaCase cases[] = {
        {0, false, 4095, 0},         {1000, false, 4095, 1000}, {4095, false, 4095, 4095},
        {4095, false, 3000, 3000},   {16000, true, 65535, 1000}, {40000, true, 65535, 2500},
        {65535, true, 65535, 4095},  {65535, true, 4000, 4000},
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
                    // One code of slack, because a float mean that falls just under a whole number
                    // truncates to the code below. The limit on the next line has no slack.
                    EXPECT_LE(std::abs(v - c.expected), 1) << X << "," << Y;
                    EXPECT_LE(v, c.maximum);
                } else {
                    // The border holds the constant 1023 whatever the green level, hp or maximum.
                    EXPECT_EQ(v, 1023);
                }
            }
        }
    }
}

TEST(DemosaicLuma, MatchesTheMosaicSums) {
    std::mt19937 rng(11);
    for (bool hp : {false, true}) {
        Mosaic m(9, 8);
        // Only green is randomised, since luma is built from green sites alone.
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
    // Called only for the shared state it sets up. Its border fill goes to a temporary vector,
    // which lives until the end of this statement, so L below keeps the sentinel wherever the band
    // kernel does not write.
    TzD2DemosaicLumaInitAndEdges(m.S, m.R, nullptr, nullptr, std::vector<uint16_t>(m.sites.size()).data(), false);
    std::vector<uint16_t> L(m.sites.size(), kUntouched);
    TzD2DemosaicLuma(m.S, m.R, p.g1.data(), p.g2.data(), L.data(), 4, 6, 4095);
    for (int64_t Y = 0; Y < m.Height(); ++Y) {
        for (int64_t X = 0; X < m.Width(); ++X) {
            // Band 4 to 6 in quad rows is mosaic rows 8 to 11. The border columns of those rows
            // must stay untouched too, because the band kernel does not fill them.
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
// Each colour is a weighted mean over its own sites in the 5x5 window. A weight is the spatial
// kernel times the bias for the luma difference between the output site and the sample, so samples
// across a luma edge count for less.
Rgb ReferenceAdaptive(const Mosaic& m, const float k[5][5], const std::vector<float>& bias,
                      const std::vector<uint16_t>& L, int64_t X, int64_t Y, bool hp) {
    // Without hp the 12-bit samples are stretched to 16 bits, 4095 becoming 65520. With hp they
    // already use the full range.
    const float scale = hp ? 1.0f : 16.0f;
    const int lq = L[size_t(Y * m.Width() + X)];
    auto mean = [&](SiteColour source) {
        float num = 0, den = 0;
        for (int j = -2; j <= 2; ++j) {
            for (int i = -2; i <= 2; ++i) {
                if (ColourAt(X + i, Y + j) != source) continue;
                // At X = 4 the window reaches luma columns 2 and 3, which lie in the border, so
                // the luma plane needs defined values there as well.
                const int lv = L[size_t((Y + j) * m.Width() + X + i)];
                const float w = k[i + 2][j + 2] * bias[size_t(BiasIndexOf(lq - lv))];
                num += w * float(m.At(X + i, Y + j));
                den += w;
            }
        }
        // Dividing by the weights actually used means neither the number of sites of a colour nor
        // the scale of the bias table affects the level.
        return TruncTo(scale * num / den, 65535);
    };
    return {mean(SiteColour::Red), mean(SiteColour::Green), mean(SiteColour::Blue)};
}

struct FullSize {
    std::vector<uint16_t> rd, g, bd;
    int64_t width;
    // The buffers hold only the image area, four sites for each of the (S - 4) * (R - 4) inner
    // quads. Members are initialised in declaration order, so rd is already filled when g and bd
    // copy it.
    explicit FullSize(const Mosaic& m)
        : rd(size_t(4) * (m.S - 4) * (m.R - 4), kUntouched), g(rd), bd(rd), width(2 * int64_t(m.S - 4)) {}
    // Takes mosaic coordinates and shifts them by the border of four. With S = 8 the width is 8,
    // so site (5, 6) is element 2 * 8 + 1 = 17. Coordinates in the border are not valid here.
    Rgb At(int64_t X, int64_t Y) const {
        const size_t o = size_t((Y - 4) * width + (X - 4));
        return {rd[o], g[o], bd[o]};
    }
};

FullSize Adaptive(const Mosaic& m, const float k[5][5], const std::vector<float>& bias,
                  const std::vector<uint16_t>& L, bool hp, int32_t row0, int32_t row1) {
    Planes p(m);
    FullSize out(m);
    // The inputs go in as rd, g1, bd, g2, a different order from TzD2Demosaic4kto2K. All are
    // pointers to the same type, so a swap would compile.
    TzD2RGBAdaptive(m.S, m.R, k, bias.data(), p.rd.data(), p.g1.data(), p.bd.data(), p.g2.data(), L.data(),
                    out.rd.data(), out.g.data(), out.bd.data(), row0, row1, hp);
    return out;
}

std::vector<float> BiasTable(float a, float b) {
    // The table has to reach index 8190, the largest value BiasIndexOf returns.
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

// With one value per colour the weights cancel in num / den, so random luma must not show in the
// output. Expected values are the inputs times 16 without hp, such as 2048 to 32768, and the
// inputs themselves with it.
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
        // Luma stays within 0 to 4095 even in the hp cases, because the bias table is indexed by
        // differences of that range.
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
    const auto out = Adaptive(m, kernel.k, bias, L, false, 3, 5);
    for (int64_t Y = 4; Y < m.Height() - 4; ++Y) {
        for (int64_t X = 4; X < m.Width() - 4; ++X) {
            const Rgb got = out.At(X, Y);
            // Band 3 to 5 in quad rows is mosaic rows 6 to 9.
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
        const float same = bias[4095];
        // Columns 9 to 14 cover every window that straddles the edge, plus one on each side that
        // does not: at column 9 the window ends at 11, so wAcross is 0 and the expected green is
        // exactly its own side's value.
        for (int64_t X = E - 3; X <= E + 2; ++X) {
            const int64_t Y = 8;
            const bool left = X < E;
            // The difference is taken as output site minus sample: from the left 1000 - 3000 =
            // -2000, from the right +2000.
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
            // The red differences are 2048 on both sides, so they must come out as 2048 * 16
            // whatever the luma edge does to the weights.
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
    // These two tables are globals that both TzNR2Chroma9x9 and NoiseTap depend on. They keep the
    // last strength built, so each noise test builds its own before running anything.
    TzD2AGaussian1DKernel(NR_kernelSeperable, 9, 2.0f);
    TzD2BiasBellFunctionAbsLUT(NR_biasLUT, strength * strength, 1000.0f);
}

// One 9-tap pass on the mosaic: the difference samples of one colour along a row (dx = 2) or a column
// (dy = 2) around (X, Y), weighted by the luma at their sites.
float NoiseTap(const std::vector<uint16_t>& L, int64_t lumaWidth, int64_t X, int64_t Y, int64_t dx, int64_t dy,
               int t, uint16_t value, float& den) {
    // The sample value is passed in separately from its luma: the column pass averages the output
    // of the row pass, while its weights still come from the unchanged luma. The caller sums the
    // returned products and divides by den.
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
        const int64_t ox = colour == SiteColour::Red ? 1 : 0;
        const int64_t oy = colour == SiteColour::Red ? 0 : 1;
        // Each pass reads one image and writes another, so no mean picks up samples already
        // filtered in the same pass.
        Mosaic across = m;
        // The row pass covers every quad row, because the column pass at r = 4 reads up to row 0
        // and at r = R - 5 down to row R - 1.
        for (int64_t r = 0; r < m.R; ++r) {
            for (int64_t c = 4; c <= m.S - 5; ++c) {
                const int64_t X = 2 * c + ox, Y = 2 * r + oy;
                float num = 0, den = 0;
                for (int t = -4; t <= 4; ++t) num += NoiseTap(L, W, X, Y, 2, 0, t, m.At(X + 2 * t, Y), den);
                // The intermediate result is truncated to whole codes before the second pass, so
                // the loss of both passes is part of the reference.
                across.At(X, Y) = TruncTo(num / den, maximum);
            }
        }
        // Nine taps reach four samples each way, so only samples at least four from the edge are
        // filtered. The rest keep the input copied into out.
        for (int64_t r = 4; r <= m.R - 5; ++r) {
            for (int64_t c = 4; c <= m.S - 5; ++c) {
                const int64_t X = 2 * c + ox, Y = 2 * r + oy;
                float num = 0, den = 0;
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
    // The kernel filters these two planes in place, so the copies leave m intact for comparison.
    NoiseRun run{m.Rd(), m.Bd()};
    // Scratch begins with the sentinel rather than zeros, so a result that used scratch cells
    // before they were filled would be pulled away from the expected value.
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
                // Outer samples must equal the input exactly, which is stricter than the one-code
                // tolerance applied to all samples below.
                if (!inner) {
                    EXPECT_EQ(run.rd[i], inRd[i]) << c << "," << r;
                    EXPECT_EQ(run.bd[i], inBd[i]) << c << "," << r;
                }
                EXPECT_LE(std::abs(run.rd[i] - wantRd[i]), 1) << c << "," << r;
                EXPECT_LE(std::abs(run.bd[i] - wantBd[i]), 1) << c << "," << r;
                // Counts red samples that differ from the input, so agreement cannot come from
                // both sides leaving the plane alone.
                changed += run.rd[i] != inRd[i];
            }
        }
        EXPECT_GT(changed, 0);
    }
}

TEST(DemosaicChromaNoise, LumaEdgeKeepsADifferenceStep) {
    BuildNoiseTables(1000);
    Mosaic m(16, 12);
    std::vector<uint16_t> flatLuma(m.sites.size(), 2000), edgeLuma(m.sites.size());
    for (int64_t Y = 0; Y < m.Height(); ++Y) {
        for (int64_t X = 0; X < m.Width(); ++X) {
            // The step lies at mosaic column 16, between red sample 7 at column 15 and red sample
            // 8 at column 17.
            const bool left = X < 16;
            edgeLuma[size_t(Y * m.Width() + X)] = left ? 500 : 3500;
            if (ColourAt(X, Y) != SiteColour::Green) m.At(X, Y) = left ? 1000 : 3000;
        }
    }
    const auto guided = Denoise(m, edgeLuma, 4095);
    // With flat luma all taps get the same bias, leaving a plain Gaussian that mixes both sides of
    // the step. This shows that it is the luma edge that protects the step in the guided run.
    const auto blind = Denoise(m, flatLuma, 4095);
    const int64_t r = 6;
    // Red difference sample c sits at column 2c + 1: columns 6 and 7 are either side of the step.
    EXPECT_LE(std::abs(guided.rd[size_t(r * m.S + 7)] - 1000), 1);
    EXPECT_LE(std::abs(guided.rd[size_t(r * m.S + 8)] - 3000), 1);
    EXPECT_GT(blind.rd[size_t(r * m.S + 7)], 1200);
    EXPECT_LT(blind.rd[size_t(r * m.S + 8)], 2800);
}

TEST(DemosaicChromaNoise, ResultsClampToTheMaximum) {
    BuildNoiseTables(1000);
    Mosaic m(10, 10);
    m.Fill(SiteColour::Red, 5000);
    m.Fill(SiteColour::Blue, 4095);
    const std::vector<uint16_t> L(m.sites.size(), 100);
    const auto run = Denoise(m, L, 4095);
    // Quad (5, 5) is filtered, so its mean of 5000 is cut to 4095. Quad (2, 2) lies in the outer
    // four and is not even clamped.
    EXPECT_EQ(run.rd[size_t(5 * m.S + 5)], 4095);
    EXPECT_EQ(run.rd[size_t(2 * m.S + 2)], 5000);  // outer sample kept as it was
}

// Half-size outputs of quad (x, y), summed on the mosaic over every site of each colour in the 7x7 window
// around its first-green site.
Rgb ReferenceHalf(const Mosaic& m, int64_t x, int64_t y, float sigma, float step, float sharpen, float scale) {
    float g1[7], g2[7];
    TzD2AGaussian1DKernel(g1, 7, sigma);
    TzD2AGaussian1DKernel(g2, 7, sigma + step);
    const int64_t X = 2 * x, Y = 2 * y;
    auto mean = [&](SiteColour colour, bool sharpened) {
        double num = 0, den = 0;
        for (int j = -3; j <= 3; ++j) {
            for (int i = -3; i <= 3; ++i) {
                if (ColourAt(X + i, Y + j) != colour) continue;
                const double k1 = double(g1[j + 3]) * g1[i + 3];
                const double k2 = double(g2[j + 3]) * g2[i + 3];
                // k2 comes from the wider Gaussian, so adding sharpen * (k1 - k2) shifts weight
                // towards the centre. Dividing by the sum of the same weights keeps a flat field
                // flat for any sharpen value used here.
                const double w = sharpened ? k1 + sharpen * (k1 - k2) : k1;
                num += w * m.At(X + i, Y + j);
                den += w;
            }
        }
        return TruncTo(scale * num / den, 65535);
    };
    // Only green is sharpened. The two differences use the plain Gaussian.
    return {mean(SiteColour::Red, false), mean(SiteColour::Green, true), mean(SiteColour::Blue, false)};
}

struct HalfSize {
    std::vector<uint16_t> rd, g, bd;
    int64_t width;
    explicit HalfSize(const Mosaic& m)
        : rd(size_t(m.S - 4) * (m.R - 4), kUntouched), g(rd), bd(rd), width(m.S - 4) {}
    // Takes quad coordinates and shifts them by the border of two quads. With S = 9 the width is
    // 5, so quad (3, 4) is element 2 * 5 + 1 = 11.
    Rgb At(int64_t x, int64_t y) const {
        const size_t o = size_t((y - 2) * width + (x - 2));
        return {rd[o], g[o], bd[o]};
    }
};

HalfSize Half(const Mosaic& m, float sharpen, float scale, int32_t row0, int32_t row1) {
    Planes p(m);
    HalfSize out(m);
    // Here the second green comes before blue, unlike in TzD2RGBAdaptive, and scale follows the
    // row band as the last argument.
    TzD2Demosaic4kto2K(m.S, m.R, 1.5f, 0.1f, sharpen, p.rd.data(), p.g1.data(), p.g2.data(), p.bd.data(),
                       out.rd.data(), out.g.data(), out.bd.data(), row0, row1, scale);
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
        // Quads 2 to R - 3 are those with an output. At quad 2 the window centre is site 4, so its
        // reach of three sites stays inside the mosaic.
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
        // The flat sides are 1000 * 16 = 16000 and 3000 * 16 = 48000. A plain mean cannot leave
        // that range except by truncation, whereas the sharpened one must pass both ends by at
        // least 1000 codes.
        EXPECT_GE(plainMin, 15999);
        EXPECT_LE(plainMax, 48000);
        EXPECT_LT(sharpMin, 15000);
        EXPECT_GT(sharpMax, 49000);
    }
    {
        // The bright side is 4095 * 16 = 65520, only 15 codes below the 16-bit limit, so the
        // overshoot has to clamp at 65535 rather than wrap.
        const Mosaic m = GreenStep(0, 4095);
        const auto sharp = Half(m, 30.0f, 16.0f, 2, m.R - 2);
        bool clampedLow = false, clampedHigh = false;
        for (int64_t x = 2; x <= m.S - 3; ++x) {
            clampedLow |= x <= 5 && sharp.At(x, y).g == 0;
            clampedHigh |= x >= 6 && sharp.At(x, y).g == 65535;
        }
        EXPECT_TRUE(clampedLow);
        EXPECT_TRUE(clampedHigh);
        EXPECT_NEAR(sharp.At(m.S - 3, y).g, 65520, 1);  // far side flat
    }
}

TEST(DemosaicHalfSize, BandWritesOnlyItsOutputRows) {
    std::mt19937 rng(42);
    Mosaic m(8, 10);
    m.Randomise(SiteColour::Green, 0, 4095, rng);
    m.Randomise(SiteColour::Red, 0, 4095, rng);
    m.Randomise(SiteColour::Blue, 0, 4095, rng);
    // Half-size output has one row per quad row, so band 4 to 6 fills output rows y = 4 and 5
    // only.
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
    // With R = 7 the band -5 to 12 is held to 2 to 5. The whole green planes are compared, so
    // every output row is checked.
    const auto wide = Half(m, 0.0f, 16.0f, -5, m.R + 5);
    EXPECT_EQ(whole.g, wide.g);
    const auto L = Luma(m, false, 4095);
    const Kernel5 kernel(0.9f);
    const auto bias = BiasTable(1.0f, 10.0f);
    EXPECT_EQ(Adaptive(m, kernel.k, bias, L, false, 2, m.R - 2).g, Adaptive(m, kernel.k, bias, L, false, 0, m.R).g);
}

}  // namespace
