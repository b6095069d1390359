// The luma and adaptive reconstruction kernels against plain scalar versions kept here as references: every
// output sample must be identical (not within a code) on random and structured planes, odd sizes, every
// detail table, both precisions and any split into bands of rows and ranges of columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "color/NumericConvert.h"
#include <cmath>
#include <iterator>
#include <limits>
#include "DemosaicReference.h"
#include "decode/DemosaicKernels.h"

using namespace DUROVAV;


namespace {

constexpr uint16_t kUntouched = 0xBEEF;

using Samples = std::vector<uint16_t>;

// What the planes hold.
// Ripples and grain keep every luma window within a few tens of codes, where small differences have a fast
// path of their own; the rest reach far beyond it.
enum class Pattern {
    Random16, Random12, Flat, Extremes, VerticalEdge, HorizontalEdge, Diagonal, Noise, Stripes, Ripple, WideRipple,
    Grain, Spikes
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

constexpr Pattern kPatterns[] = {Pattern::Random16, Pattern::Random12,     Pattern::Flat,
                                 Pattern::Extremes, Pattern::VerticalEdge, Pattern::HorizontalEdge,
                                 Pattern::Diagonal, Pattern::Noise,        Pattern::Stripes,
                                 Pattern::Ripple,   Pattern::WideRipple,   Pattern::Grain,
                                 Pattern::Spikes};

// A width x height plane of the pattern; `top` is the largest value (65535 for Bayer planes, 4095 for most
// luma planes). Edges put 0 on one side and top on the other.
Samples MakePlane(Pattern p, int64_t width, int64_t height, uint16_t top, std::mt19937& rng) {
    Samples s(size_t(width * height));
    std::uniform_int_distribution<int> any(0, top);
    std::uniform_int_distribution<int> twelve(0, std::min<int>(top, 4095));
    std::normal_distribution<float> noise(0.0f, top / 64.0f);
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
            case Pattern::Stripes: v = ((x / 3 + y / 2) & 1) ? top : top / 7; break;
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
    s.L = MakePlane(p, 2 * int64_t(S), 2 * int64_t(R), lumaTop, rng);
    return s;
}

// Quads per row and quad rows of the bordered planes (S - 4, R - 4): single quads, odd counts and counts either
// side of every vector width.
struct Size {
    int32_t quads, rows;
};
constexpr Size kSizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 5}, {7, 4}, {8, 3}, {9, 6}, {15, 2}, {16, 3},
                           {17, 5}, {23, 3}, {31, 2}, {32, 4}, {33, 3}, {47, 2}, {64, 2}, {67, 3}};

// Bands a kernel is called with: the whole image, a band reaching past both ends, two bands split at a random
// row, the processor's split into 1 to 8 parts, and empty or reversed bands.
std::vector<std::pair<int32_t, int32_t>> BandCalls(int scheme, int32_t R, std::mt19937& rng) {
    const int32_t first = 2, last = R - 2;
    switch (scheme) {
    case 0: return {{first, last}};
    case 1: return {{-5, R + 7}};
    case 2: {
        const int32_t split = std::uniform_int_distribution<int32_t>(first, last)(rng);
        return {{split, last}, {first, split}};
    }
    case 3: {
        std::vector<std::pair<int32_t, int32_t>> calls;
        const int32_t parts = std::uniform_int_distribution<int32_t>(1, 8)(rng);
        const int32_t rows = R - 4;
        const int32_t q = int32_t(float(rows) / float(parts));
        for (int32_t part = 0; part < parts; ++part) {
            const int32_t start = std::min(part * q + 2, last);
            const int32_t end = part == parts - 1 ? last : std::min(start + q, last);
            calls.push_back({start, end});
        }
        return calls;
    }
    default: return {{first, first}, {last, first}, {R, R + 3}};
    }
}
constexpr int kBandSchemes = 5;

// Column ranges every band is called with: whole rows, or each row cut at one or two random quad columns
// (pieces narrower than a vector included, out of order), the outer pieces reaching past the ends.
std::vector<std::pair<int32_t, int32_t>> ColumnCalls(int scheme, int32_t S, std::mt19937& rng) {
    if (scheme % 3 == 0) return {{2, 0}};
    std::uniform_int_distribution<int32_t> at(2, S - 2);
    int32_t a = at(rng), b = at(rng);
    if (a > b) std::swap(a, b);
    if (scheme % 3 == 1) return {{-3, a}, {a, S + 5}};
    return {{b, S}, {-1, a}, {a, b}};
}

// First differing sample of two planes of the given width, or success.
testing::AssertionResult SamePlane(const char* what, const Samples& want, const Samples& got, int64_t width) {
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != got[i]) {
            return testing::AssertionFailure() << what << " differs at (" << int64_t(i) % width << ", "
                                               << int64_t(i) / width << "): reference " << want[i] << ", got "
                                               << got[i];
        }
    }
    return testing::AssertionSuccess();
}

// The luma kernel's statics, restored after a test that replaces the kernel.
class LumaKernelScope {
public:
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
    explicit ForcedIsa(KernelIsa isa) { ForceKernelIsa(isa); }
    ~ForcedIsa() { ForceKernelIsa(SupportedKernelIsa()); }
    ForcedIsa(const ForcedIsa&) = delete;
    ForcedIsa& operator=(const ForcedIsa&) = delete;
};

void RandomKernel(float k[5][5], std::mt19937& rng) {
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
            TzD2DemosaicLumaInitAndEdges(2, 2, nullptr, nullptr, unused.data(), hp);
            if (kernelKind == 1) RandomKernel(dm_kernel, rng);
            for (Pattern p : kPatterns) {
                for (const Size& size : kSizes) {
                    const int32_t S = size.quads + 4, R = size.rows + 4;
                    const Scene s = MakeScene(p, S, R, 4095, rng);
                    for (int scheme = 0; scheme < kBandSchemes; ++scheme) {
                        const int32_t maximum = maxima[(size.quads + scheme) % 3];
                        SCOPED_TRACE(testing::Message() << Name(p) << ", " << size.quads << " x " << size.rows
                                                        << " quads, hp " << hp << ", kernel " << kernelKind
                                                        << ", band scheme " << scheme << ", maximum " << maximum);
                        Samples want(s.L.size(), kUntouched), got(s.L.size(), kUntouched);
                        if (scheme != kBandSchemes - 1) {  // empty and reversed bands write nothing
                            reference::DemosaicLuma(S, R, s.g1.data(), s.g2.data(), want.data(), 2, R - 2, maximum);
                        }
                        const auto columns = ColumnCalls(scheme + size.quads, S, rng);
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
    {"detail 0", 1.0f, 10.0f},           {"detail 1", 25.0f, 10.0f},       {"detail 2", 100.0f, 10.0f},
    {"noise 1000", 1000000.0f, 1000.0f}, {"noise 10", 100.0f, 1000.0f},
};

struct AdaptiveOutputs {
    Samples rd, g, bd;
    explicit AdaptiveOutputs(const Scene& s)
        : rd(size_t(4) * (s.S - 4) * (s.R - 4), kUntouched), g(rd), bd(rd) {}
};

testing::AssertionResult SameOutputs(const AdaptiveOutputs& want, const AdaptiveOutputs& got, int64_t width) {
    for (const auto& [name, w, g] : {std::tuple{"red difference", &want.rd, &got.rd},
                                     std::tuple{"green", &want.g, &got.g},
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
        tables.emplace_back(kBiasTableSize);
        TzD2BiasBellFunctionAbsLUT(tables.back().data(), c.a, c.b);
    }
    float gaussian[5][5], sharpenGaussian[5][5], uneven[5][5];
    TzD25x5GaussianKernel(gaussian, 0.9f);
    TzD25x5GaussianKernel(sharpenGaussian, 0.6f);
    RandomKernel(uneven, rng);
    const float (*kernels[])[5] = {gaussian, sharpenGaussian, uneven};
    // Luma planes on the 12-bit scale, and beyond it (the bias index is held to the table).
    const uint16_t lumaTops[] = {4095, 65535};

    for (KernelIsa isa : Isas()) {
    SCOPED_TRACE(Name(isa));
    const ForcedIsa forced(isa);
    int round = 0;
    for (Pattern p : kPatterns) {
        for (const Size& size : kSizes) {
            const int32_t S = size.quads + 4, R = size.rows + 4;
            for (uint16_t lumaTop : lumaTops) {
                const Scene s = MakeScene(p, S, R, lumaTop, rng);
                for (size_t t = 0; t < tables.size(); ++t) {
                    for (bool hp : {false, true}) {
                        ++round;
                        const int scheme = round % kBandSchemes;
                        const float (*k)[5] = kernels[round % 3];
                        SCOPED_TRACE(testing::Message()
                                     << Name(p) << ", " << size.quads << " x " << size.rows << " quads, luma to "
                                     << lumaTop << ", " << kBiasCases[t].name << ", hp " << hp << ", kernel "
                                     << round % 3 << ", band scheme " << scheme);
                        AdaptiveOutputs want(s), got(s);
                        const float* bias = tables[t].data();
                        if (scheme != kBandSchemes - 1) {
                            reference::RGBAdaptive(S, R, k, bias, s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(),
                                                   s.L.data(), want.rd.data(), want.g.data(), want.bd.data(), 2,
                                                   R - 2, hp);
                        }
                        const auto columns = ColumnCalls(round / kBandSchemes, S, rng);
                        for (const auto& [row0, row1] : BandCalls(scheme, R, rng)) {
                            for (const auto& [c0, c1] : columns) {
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

// The half-size demosaic: every sharpen factor the processors pass (0, 6, 18, 30) and one beyond, both
// scales, widths across the row blocks, any split into bands.
TEST(DemosaicHalfSizeExact, EverySampleMatchesTheReference) {
    std::mt19937 rng(909);
    const float sharpens[] = {0.0f, 6.0f, 18.0f, 30.0f, 45.0f};
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.push_back({255, 2});
    sizes.push_back({256, 3});
    sizes.push_back({513, 2});
    int round = 0;
    for (Pattern p : kPatterns) {
        for (const Size& size : sizes) {
            const int32_t S = size.quads + 4, R = size.rows + 4;
            const Scene s = MakeScene(p, S, R, 4095, rng);
            for (float scale : {16.0f, 1.0f}) {
                ++round;
                const float sharpen = sharpens[size_t(round) % std::size(sharpens)];
                const int scheme = round % kBandSchemes;
                SCOPED_TRACE(testing::Message() << Name(p) << ", " << size.quads << " x " << size.rows
                                                << " quads, sharpen " << sharpen << ", scale " << scale
                                                << ", band scheme " << scheme);
                const size_t n = size_t(S - 4) * size_t(R - 4);
                Samples wantRd(n, kUntouched), wantG(n, kUntouched), wantBd(n, kUntouched);
                Samples gotRd = wantRd, gotG = wantG, gotBd = wantBd;
                if (scheme != kBandSchemes - 1) {
                    reference::Demosaic4kto2K(S, R, 1.5f, 0.1f, sharpen, s.rd.data(), s.g1.data(), s.g2.data(),
                                              s.bd.data(), wantRd.data(), wantG.data(), wantBd.data(), 2, R - 2,
                                              scale);
                }
                const auto columns = ColumnCalls(round / kBandSchemes, S, rng);
                for (const auto& [row0, row1] : BandCalls(scheme, R, rng)) {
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
            TzD2AGaussian1DKernel(NR_kernelSeperable, 9, 2.0f);
            TzD2BiasBellFunctionAbsLUT(NR_biasLUT, s * s, 1000.0f);
            const Scene scene = MakeScene(p, S, R, round % 2 ? 4095 : 65535, rng);
            const int32_t maximum = round % 3 ? 4095 : 65535;
            SCOPED_TRACE(testing::Message() << Name(p) << ", " << S << " x " << R << ", strength " << s
                                            << ", maximum " << maximum);
            Samples wantRd = scene.rd, wantBd = scene.bd, scratch(size_t(S) * R, kUntouched);
            reference::NR2Chroma9x9(S, R, wantRd.data(), wantBd.data(), scene.L.data(), scratch.data(), maximum);

            Samples gotRd = scene.rd, gotBd = scene.bd;
            TzNR2Chroma9x9(S, R, gotRd.data(), gotBd.data(), scene.L.data(), scratch.data(), maximum);
            ASSERT_TRUE(SamePlane("red difference", wantRd, gotRd, S));
            ASSERT_TRUE(SamePlane("blue difference", wantBd, gotBd, S));

            Samples bandRd = scene.rd, bandBd = scene.bd;
            Samples scratchRd(size_t(S) * R, kUntouched), scratchBd(size_t(S) * R, kUntouched);
            for (int32_t pass = 0; pass < 2; ++pass) {
                // Bands of random heights, bottom up, the first reaching past the top.
                int32_t end = R + 2;
                while (end > -2) {
                    const int32_t start = end - std::uniform_int_distribution<int32_t>(1, 5)(rng);
                    TzNR2Chroma9x9Band(S, R, bandRd.data(), bandBd.data(), scene.L.data(), scratchRd.data(),
                                       scratchBd.data(), maximum, pass, start, end);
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
        const Int want = reference::TruncClampWide<Int>(v, lo, hi);
        const Int got = TruncClamp<Int>(v, lo, hi);
        if (want != got) {
            return testing::AssertionFailure() << "v " << v << " bounds " << int64_t(lo) << ".." << int64_t(hi)
                                               << ": " << int64_t(want) << " wanted, " << int64_t(got) << " got";
        }
    }
    return testing::AssertionSuccess();
}

TEST(TruncClampExact, FloatSelectsMatchTheWideComparisons) {
    std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 0.0f, -0.0f, 0.5f, -0.5f, 1e-30f, -1e-30f, 1e30f, -1e30f,
                                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()};
    const int64_t bounds[] = {-16777216, -65536, -32768, -4096, -1, 0, 1, 255, 1023, 4095, 65535, 16777216};
    for (int64_t b : bounds) {
        const float f = float(b);
        for (float v : {f, std::nextafter(f, -INFINITY), std::nextafter(f, INFINITY), f + 0.5f, f - 0.5f})
            values.push_back(v);
    }
    std::mt19937 rng(404);
    std::uniform_real_distribution<float> wide(-70000.0f, 70000.0f);
    for (int i = 0; i < 20000; ++i) values.push_back(wide(rng));

    EXPECT_TRUE(SameConversions<uint16_t>(values, 0, 65535));
    EXPECT_TRUE(SameConversions<uint16_t>(values, 0, 4095));
    EXPECT_TRUE(SameConversions<uint16_t>(values, 100, 200));
    EXPECT_TRUE(SameConversions<uint8_t>(values, 0, 255));
    EXPECT_TRUE(SameConversions<int16_t>(values, -32768, 32767));
    EXPECT_TRUE(SameConversions<int32_t>(values, 0, 65535));
    EXPECT_TRUE(SameConversions<int32_t>(values, 0, 255));
    EXPECT_TRUE(SameConversions<int32_t>(values, -4096, -1));  // NaN gives the upper bound
    EXPECT_TRUE(SameConversions<int32_t>(values, 5, 3));       // reversed bounds keep their old answers
    EXPECT_TRUE(SameConversions<int32_t>(values, -16777216, 16777216));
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
                    const auto first = L.begin() + std::ptrdiff_t(lumaRow0 * lumaStride);
                    const Samples want(first, first + std::ptrdiff_t(2 * int64_t(y1 - y0 + 2) * lumaStride));
                    Samples window(want.size(), kUntouched);
                    for (size_t r = 0; r < want.size(); r += size_t(lumaStride)) {
                        const bool borderRow = lumaRow0 + int64_t(r) / lumaStride < 4 ||
                                               lumaRow0 + int64_t(r) / lumaStride >= 2 * int64_t(R) - 4;
                        for (int64_t c = 0; c < lumaStride; ++c)
                            if (borderRow || c < 4 || c >= lumaStride - 4) window[r + size_t(c)] = want[r + size_t(c)];
                    }
                    TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), window.data(), y0 - 1, y1 + 1, 65535,
                                     int32_t(lumaRow0));
                    ASSERT_TRUE(SamePlane("luma window", want, window, lumaStride));
                    const size_t outSamples = size_t(2 * (y1 - y0) * W);
                    Samples rd(outSamples), g(outSamples), bd(outSamples);
                    TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(),
                                    window.data(), rd.data(), g.data(), bd.data(), y0, y1, false, 2 * (y0 - 2),
                                    int32_t(lumaRow0));
                    const std::ptrdiff_t at = std::ptrdiff_t(2 * (y0 - 2) * W);
                    for (const auto& [name, w, got] : {std::tuple{"red difference", &whole.rd, &rd},
                                                      std::tuple{"green", &whole.g, &g},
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
        for (const auto& [c0, c1] : {std::pair{2, 5}, std::pair{7, 30}, std::pair{30, 69}, std::pair{11, 12}}) {
            SCOPED_TRACE(testing::Message() << Name(isa) << ", quad columns " << c0 << " .. " << c1);
            // Luma sites 2 c0 .. 2 c1 - 1 of every luma row of the band.
            Samples wholeL(s.L.size(), kUntouched), rangeL(s.L.size(), kUntouched);
            TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), wholeL.data(), 2, R - 2, 65535);
            TzD2DemosaicLuma(S, R, s.g1.data(), s.g2.data(), rangeL.data(), 2, R - 2, 65535, 0, c0, c1);
            for (size_t i = 0; i < s.L.size(); ++i) {
                const int64_t x = int64_t(i) % (2 * S) / 2, y = int64_t(i) / (2 * S) / 2;
                const bool inside = x >= c0 && x < c1 && y >= 2 && y < R - 2;
                ASSERT_EQ(rangeL[i], inside ? wholeL[i] : kUntouched) << "luma sample " << i;
            }
            // Adaptive outputs 2 (c0 - 2) .. 2 (c1 - 2) - 1 of every output row, from a complete luma plane.
            AdaptiveOutputs whole(s), range(s);
            TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(), s.L.data(),
                            whole.rd.data(), whole.g.data(), whole.bd.data(), 2, R - 2, true);
            TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(), s.L.data(),
                            range.rd.data(), range.g.data(), range.bd.data(), 2, R - 2, true, 0, 0, c0, c1);
            const int64_t W = 2 * int64_t(S - 4);
            for (const auto& [w, r] : {std::pair{&whole.rd, &range.rd}, std::pair{&whole.g, &range.g},
                                       std::pair{&whole.bd, &range.bd}}) {
                for (size_t i = 0; i < w->size(); ++i) {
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
            for (const auto& [w, r] : {std::pair{&wholeRd, &rangeRd}, std::pair{&wholeG, &rangeG},
                                       std::pair{&wholeBd, &rangeBd}}) {
                for (size_t i = 0; i < n; ++i) {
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
    const int32_t S = 2048 + 4, R = 6 + 4;
    for (KernelIsa isa : Isas()) {
    const ForcedIsa forced(isa);
    for (bool hp : {false, true}) {
        SCOPED_TRACE(testing::Message() << Name(isa) << ", hp " << hp);
        Scene s = MakeScene(Pattern::Noise, S, R, 4095, rng);
        const int32_t maximum = hp ? 65535 : 4095;
        if (!hp) {
            for (Samples* plane : {&s.g1, &s.rd, &s.bd, &s.g2})
                for (uint16_t& v : *plane) v >>= 4;
        }
        Samples wantL(s.L.size(), kUntouched), gotL(s.L.size(), kUntouched);
        TzD2DemosaicLumaInitAndEdges(S, R, nullptr, nullptr, wantL.data(), hp);
        TzD2DemosaicLumaInitAndEdges(S, R, nullptr, nullptr, gotL.data(), hp);
        reference::DemosaicLuma(S, R, s.g1.data(), s.g2.data(), wantL.data(), 2, R - 2, maximum);
        for (int32_t part = 0; part < 8; ++part) {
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
        reference::RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(),
                               wantL.data(), want.rd.data(), want.g.data(), want.bd.data(), 2, R - 2, hp);
        for (int32_t y = 2; y < R - 2; ++y) {
            TzD2RGBAdaptive(S, R, k, bias.data(), s.rd.data(), s.g1.data(), s.bd.data(), s.g2.data(), gotL.data(),
                            got.rd.data(), got.g.data(), got.bd.data(), y, y + 1, hp);
        }
        ASSERT_TRUE(SameOutputs(want, got, 2 * int64_t(S - 4)));
    }
    }
}

}  // namespace
