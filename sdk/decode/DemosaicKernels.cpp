#include "decode/DemosaicKernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "color/NumericConvert.h"
#include "decode/DemosaicKernelsIsa.h"

namespace DUROVAV {

float dm_kernel[5][5] = {};
float dm_k13total = 0.0f;
float dm_k12total = 0.0f;
bool dm_UsedHighPrecision = false;
bool dm_Generated = false;

float NR_kernelSeperable[9] = {};
float NR_biasLUT[kBiasTableSize] = {};

namespace {

// e rounded to single precision; the Gaussian takes its power in double.
constexpr double kSingleE = 2.7182817459106445;
constexpr double kSqrtTwoPi = 2.5066283095076436;

// Plane of a full-resolution site by its parity: even/even first green, odd/even red difference,
// even/odd blue difference, odd/odd second green.
enum Plane : int { kG1 = 0, kRd = 1, kBd = 2, kG2 = 3 };

constexpr int SitePlane(int rx, int ry) { return (rx & 1) + 2 * (ry & 1); }

constexpr unsigned kGreenPlanes = (1u << kG1) | (1u << kG2);
constexpr unsigned kRedPlane = 1u << kRd;
constexpr unsigned kBluePlane = 1u << kBd;

// One sample of the 5x5 window centred on site (dx, dy) of a quad: its plane, its quad relative to the centre
// quad, its site relative to the quad's first site, and its offset (i, j) from the window centre.
struct WindowTap {
    int plane, qx, qy, rx, ry, i, j;
};

constexpr int WindowTapCount(unsigned planes, int dx, int dy) {
    int count = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) count += (planes >> SitePlane(dx + i, dy + j)) & 1u;
    return count;
}

// The window's samples from the given planes, in raster order of the window.
template <unsigned Planes, int Dx, int Dy>
constexpr auto WindowTaps() {
    std::array<WindowTap, WindowTapCount(Planes, Dx, Dy)> taps{};
    size_t n = 0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            const int rx = Dx + i;
            const int ry = Dy + j;
            const int p = SitePlane(rx, ry);
            if (((Planes >> p) & 1u) == 0) continue;
            taps[n++] = WindowTap{p, (rx - (rx & 1)) / 2, (ry - (ry & 1)) / 2, rx, ry, i, j};
        }
    }
    return taps;
}

// Bayer planes indexed by Plane, their stride and the luma stride.
struct QuadPlanes {
    const uint16_t* plane[4];
    std::ptrdiff_t stride;
    std::ptrdiff_t lumaStride;
    std::ptrdiff_t lumaRow0 = 0;  // luma row held by the first row of the luma plane
};

// Luma differences index the bias tables; they are held to the table's range.
inline std::ptrdiff_t BiasIndex(int32_t centre, int32_t other) {
    const int32_t d = std::clamp(centre - other, -kBiasCentre, kBiasCentre);
    return static_cast<std::ptrdiff_t>(d + kBiasCentre);
}

inline uint16_t ToCode(float v, int32_t maximum) {
    const int32_t hi = std::clamp<int32_t>(maximum, 0, 65535);
    return TruncClamp<uint16_t>(v, uint16_t(0), static_cast<uint16_t>(hi));
}

struct Band {
    std::ptrdiff_t first;
    std::ptrdiff_t last;
    std::ptrdiff_t x0 = 2;  // quad columns x0 .. x1 - 1
    std::ptrdiff_t x1 = 2;
};

// Quad rows whose windows (at most two quad rows above and one below) stay inside the planes, and the quad
// columns asked for within 2 .. S - 3 (column1 0: to S - 3).
inline Band ClipBand(int32_t row0, int32_t row1, int32_t R, int32_t S, int32_t column0, int32_t column1) {
    const std::ptrdiff_t right = std::ptrdiff_t(S) - 2;
    return {std::max<std::ptrdiff_t>(row0, 2), std::min<std::ptrdiff_t>(row1, std::ptrdiff_t(R) - 2),
            std::max<std::ptrdiff_t>(column0, 2), column1 == 0 ? right : std::min<std::ptrdiff_t>(column1, right)};
}

// Kernel-weighted sum of the window's samples around site (Dx, Dy) of the quad at base.
template <unsigned Planes, int Dx, int Dy>
inline float WindowSum(const QuadPlanes& q, const float (*k)[5], std::ptrdiff_t base) {
    static constexpr auto taps = WindowTaps<Planes, Dx, Dy>();
    float sum = 0.0f;
#pragma GCC unroll 16
    for (const WindowTap& t : taps)
        sum += k[t.i + 2][t.j + 2] * static_cast<float>(q.plane[t.plane][base + t.qy * q.stride + t.qx]);
    return sum;
}

// Range-weighted mean of the window's samples around site (Dx, Dy): every weight is the kernel tap times the
// bias of the luma difference between the centre site and the sample's site; the mean is taken times scale.
template <unsigned Planes, int Dx, int Dy>
inline uint16_t AdaptiveMean(const QuadPlanes& q, const float (*k)[5], const float* bias, const uint16_t* L,
                             std::ptrdiff_t base, std::ptrdiff_t lumaBase, float scale) {
    static constexpr auto taps = WindowTaps<Planes, Dx, Dy>();
    const int32_t lq = L[lumaBase + Dy * q.lumaStride + Dx];
    float num = 0.0f;
    float den = 0.0f;
#pragma GCC unroll 16
    for (const WindowTap& t : taps) {
        const float w = k[t.i + 2][t.j + 2] * bias[BiasIndex(lq, L[lumaBase + t.ry * q.lumaStride + t.rx])];
        num += w * static_cast<float>(q.plane[t.plane][base + t.qy * q.stride + t.qx]);
        den += w;
    }
    return ToCode(scale * num / den, 65535);
}

// One output of the adaptive reconstruction over a band: each quad's four sites, written at their
// full-resolution output positions.
template <unsigned Planes>
void AdaptivePass(const QuadPlanes& q, const float (*k)[5], const float* bias, const uint16_t* L, uint16_t* out,
                  Band band, float scale, std::ptrdiff_t outRow0) {
    const std::ptrdiff_t outWidth = 2 * (q.stride - 4);
    for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
        uint16_t* even = out + (2 * (y - 2) - outRow0) * outWidth;
        uint16_t* odd = even + outWidth;
        for (std::ptrdiff_t x = band.x0; x < band.x1; ++x) {
            const std::ptrdiff_t base = y * q.stride + x;
            const std::ptrdiff_t lumaBase = (2 * y - q.lumaRow0) * q.lumaStride + 2 * x;
            const std::ptrdiff_t o = 2 * (x - 2);
            even[o] = AdaptiveMean<Planes, 0, 0>(q, k, bias, L, base, lumaBase, scale);
            even[o + 1] = AdaptiveMean<Planes, 1, 0>(q, k, bias, L, base, lumaBase, scale);
            odd[o] = AdaptiveMean<Planes, 0, 1>(q, k, bias, L, base, lumaBase, scale);
            odd[o + 1] = AdaptiveMean<Planes, 1, 1>(q, k, bias, L, base, lumaBase, scale);
        }
    }
}

// The luma-guided 9-tap passes over one difference plane whose samples sit at full-resolution site
// (2c + sx, 2r + sy): across rows r0..r1 - 1 (of 0 .. R - 1) from D into scratch, and down the columns of rows
// r0..r1 - 1 (of 4 .. R - 5) from scratch back into D.
struct DifferencePlane {
    std::ptrdiff_t S, R;
    uint16_t* D;
    uint16_t* scratch;
    const uint16_t* L;
    int32_t maximum;
    int sx, sy;
    std::ptrdiff_t c0 = 4, c1 = 0;  // columns c0 .. c1 - 1, within 4 .. S - 5 (c1 0: to S - 5)
    std::ptrdiff_t First() const { return std::max<std::ptrdiff_t>(c0, 4); }
    std::ptrdiff_t Last() const { return c1 == 0 ? S - 4 : std::min<std::ptrdiff_t>(c1, S - 4); }
};

KernelIsa IsaForRow(std::ptrdiff_t quads);
bool RunVector(KernelIsa isa, const demosaic::NoiseBand& band);

// The pass on the vector loops when a row holds a vector of columns 4 .. S - 5; false when it is left to the
// scalar loop.
bool NoiseVector(const DifferencePlane& p, int pass, std::ptrdiff_t first, std::ptrdiff_t last) {
    if (first >= last || p.First() >= p.Last()) return true;
    const demosaic::NoiseBand band{p.S,
                                   pass == 0 ? p.D : p.scratch,
                                   pass == 0 ? p.scratch : p.D,
                                   p.L,
                                   NR_kernelSeperable,
                                   NR_biasLUT,
                                   static_cast<float>(std::clamp<int32_t>(p.maximum, 0, 65535)),
                                   p.sx,
                                   p.sy,
                                   pass,
                                   first,
                                   last,
                                   p.First(),
                                   p.Last()};
    return RunVector(IsaForRow(p.Last() - p.First()), band);
}

void SmoothAcrossRows(const DifferencePlane& p, std::ptrdiff_t r0, std::ptrdiff_t r1) {
    const float* K = NR_kernelSeperable;
    const float* B = NR_biasLUT;
    const std::ptrdiff_t S = p.S;
    const std::ptrdiff_t lumaStride = 2 * S;
    if (NoiseVector(p, 0, std::max<std::ptrdiff_t>(r0, 0), std::min(r1, p.R))) return;
    for (std::ptrdiff_t r = std::max<std::ptrdiff_t>(r0, 0); r < std::min(r1, p.R); ++r) {
        for (std::ptrdiff_t c = p.First(); c < p.Last(); ++c) {
            const std::ptrdiff_t lc = (2 * r + p.sy) * lumaStride + 2 * c + p.sx;
            const int32_t lq = p.L[lc];
            float num = 0.0f;
            float den = 0.0f;
            for (int t = -4; t <= 4; ++t) {
                const float w = K[t + 4] * B[BiasIndex(lq, p.L[lc + 2 * t])];
                num += w * static_cast<float>(p.D[r * S + c + t]);
                den += w;
            }
            p.scratch[r * S + c] = ToCode(num / den, p.maximum);
        }
    }
}

void SmoothDownColumns(const DifferencePlane& p, std::ptrdiff_t r0, std::ptrdiff_t r1) {
    const float* K = NR_kernelSeperable;
    const float* B = NR_biasLUT;
    const std::ptrdiff_t S = p.S;
    const std::ptrdiff_t lumaStride = 2 * S;
    if (NoiseVector(p, 1, std::max<std::ptrdiff_t>(r0, 4), std::min(r1, p.R - 4))) return;
    for (std::ptrdiff_t r = std::max<std::ptrdiff_t>(r0, 4); r < std::min(r1, p.R - 4); ++r) {
        for (std::ptrdiff_t c = p.First(); c < p.Last(); ++c) {
            const std::ptrdiff_t lc = (2 * r + p.sy) * lumaStride + 2 * c + p.sx;
            const int32_t lq = p.L[lc];
            float num = 0.0f;
            float den = 0.0f;
            for (int t = -4; t <= 4; ++t) {
                const float w = K[t + 4] * B[BiasIndex(lq, p.L[lc + 2 * t * lumaStride])];
                num += w * static_cast<float>(p.scratch[(r + t) * S + c]);
                den += w;
            }
            p.D[r * S + c] = ToCode(num / den, p.maximum);
        }
    }
}

// The red difference sits at (2c + 1, 2r), the blue difference at (2c, 2r + 1).
DifferencePlane RedPlane(int32_t S, int32_t R, uint16_t* Rd, uint16_t* scratch, const uint16_t* L, int32_t maximum) {
    return {S, R, Rd, scratch, L, maximum, 1, 0};
}
DifferencePlane BluePlane(int32_t S, int32_t R, uint16_t* Bd, uint16_t* scratch, const uint16_t* L, int32_t maximum) {
    return {S, R, Bd, scratch, L, maximum, 0, 1};
}

KernelIsa DetectIsa() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return KernelIsa::Avx512;
    if (__builtin_cpu_supports("avx2")) return KernelIsa::Avx2;
    return KernelIsa::Sse2;
#else
    return KernelIsa::Scalar;
#endif
}

std::atomic<int32_t> forcedIsa{-1};

// The widest instruction set in use whose vectors fit in a row of `quads` quads.
KernelIsa IsaForRow(std::ptrdiff_t quads) {
    KernelIsa isa = ActiveKernelIsa();
#if defined(__x86_64__) || defined(__i386__)
    if (isa == KernelIsa::Avx512 && quads < demosaic::kAvx512Lanes) isa = KernelIsa::Avx2;
    if (isa == KernelIsa::Avx2 && quads < demosaic::kAvx2Lanes) isa = KernelIsa::Sse2;
    if (isa == KernelIsa::Sse2 && quads < demosaic::kSse2Lanes) isa = KernelIsa::Scalar;
#else
    (void)quads;
#endif
    return isa;
}

// The band on the vector loops of an instruction set; false for scalar.
bool RunVector(KernelIsa isa, const demosaic::LumaBand& band) {
    switch (isa) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelIsa::Avx512: demosaic::LumaAvx512(band); return true;
    case KernelIsa::Avx2: demosaic::LumaAvx2(band); return true;
    case KernelIsa::Sse2: demosaic::LumaSse2(band); return true;
#endif
    default: return false;
    }
}

bool RunVector(KernelIsa isa, const demosaic::AdaptiveBand& band) {
    switch (isa) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelIsa::Avx512: demosaic::AdaptiveAvx512(band); return true;
    case KernelIsa::Avx2: demosaic::AdaptiveAvx2(band); return true;
    case KernelIsa::Sse2: demosaic::AdaptiveSse2(band); return true;
#endif
    default: return false;
    }
}

bool RunVector(KernelIsa isa, const demosaic::HalfBand& band) {
    switch (isa) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelIsa::Avx512: demosaic::HalfAvx512(band); return true;
    case KernelIsa::Avx2: demosaic::HalfAvx2(band); return true;
    case KernelIsa::Sse2: demosaic::HalfSse2(band); return true;
#endif
    default: return false;
    }
}

bool RunVector(KernelIsa isa, const demosaic::NoiseBand& band) {
    switch (isa) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelIsa::Avx512: demosaic::NoiseAvx512(band); return true;
    case KernelIsa::Avx2: demosaic::NoiseAvx2(band); return true;
    case KernelIsa::Sse2: demosaic::NoiseSse2(band); return true;
#endif
    default: return false;
    }
}

// The samples of the half-size demosaic's 7x7 window around a quad's first-green site, in the order they are
// summed: plane by plane as collected, rows outer.
struct HalfTaps {
    demosaic::HalfTap tap[25];
    int count = 0;

    // Samples (x + a, y + b) of a plane whose sites sit at (2a + sx, 2b + sy) from the centre, a and b in the
    // given ranges; weights from the 7x7 kernel (index 7 (j + 3) + (i + 3)).
    void Collect(const uint16_t* plane, std::ptrdiff_t stride, int sx, int sy, int aFirst, int aLast, int bFirst,
                 int bLast, const float* kernel) {
        for (int b = bFirst; b <= bLast; ++b)
            for (int a = aFirst; a <= aLast; ++a)
                tap[count++] =
                    demosaic::HalfTap{plane, b * stride + a, kernel[7 * (2 * b + sy + 3) + (2 * a + sx + 3)]};
    }
    float WeightSum() const {
        float sum = 0.0f;
        for (int t = 0; t < count; ++t) sum += tap[t].weight;
        return sum;
    }
};

// The mean of the quad at `base`: its sum taken tap by tap in the taps' order.
uint16_t HalfMeanOf(const demosaic::HalfMean& m, std::ptrdiff_t base, float scale) {
    float sum = 0.0f;
    for (int t = 0; t < m.count; ++t)
        sum += m.taps[t].weight * static_cast<float>(m.taps[t].plane[base + m.taps[t].sample]);
    return ToCode(scale * sum / m.total, 65535);
}

// 7x7 outer product g (x) g, index 7(j + 3) + (i + 3).
void OuterProduct7(const float g[7], float out[49]) {
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) out[7 * j + i] = g[j] * g[i];
}

}  // namespace

KernelIsa SupportedKernelIsa() {
    static const KernelIsa supported = DetectIsa();
    return supported;
}

KernelIsa ActiveKernelIsa() {
    const KernelIsa supported = SupportedKernelIsa();
    const int32_t forced = forcedIsa.load(std::memory_order_relaxed);
    return forced >= 0 && forced < static_cast<int32_t>(supported) ? static_cast<KernelIsa>(forced) : supported;
}

void ForceKernelIsa(KernelIsa isa) { forcedIsa.store(static_cast<int32_t>(isa), std::memory_order_relaxed); }

void TzD2AGaussian1DKernel(float* out, int32_t n, float sigma) {
    if (n < 1) return;
    const float c = 1.0f / (-2.0f * (sigma * sigma));
    const double denominator = static_cast<double>(sigma) * kSqrtTwoPi;
    const int32_t half = n / 2;
    for (int32_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(i - half);
        const float exponent = (x * x) * c;
        out[i] = static_cast<float>(std::pow(kSingleE, static_cast<double>(exponent)) / denominator);
    }
}

void TzD25x5GaussianKernel(float k[5][5], float sigma) {
    float g[5];
    TzD2AGaussian1DKernel(g, 5, sigma);
    float sum = 0.0f;
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
            k[a][b] = g[a] * g[b];
            sum += k[a][b];
        }
    }
    const float inverse = 1.0f / sum;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) k[a][b] *= inverse;
}

void TzD2BiasBellFunctionAbsLUT(float* table, float a, float b) {
    const float c = 1.0f / b;
    const double cd = static_cast<double>(c);
    const double floorScale = 1.0 - cd;
    for (int32_t i = 0; i <= kBiasCentre; ++i) {
        const float u = static_cast<float>(i) * 0.00024420026f;
        const float exponent = (-2.0f * a) * (u * u);
        const double v = (std::exp2(static_cast<double>(exponent)) + cd - static_cast<double>(u) * cd) * floorScale;
        table[kBiasCentre + 1 + i] = static_cast<float>(v);
        table[kBiasCentre - i] = static_cast<float>(v);
    }
}

void TzD2DemosaicLumaInitAndEdges(int32_t S, int32_t R, const uint16_t* /*G1*/, const uint16_t* /*G2*/, uint16_t* L,
                                  bool highPrecision) {
    if (!dm_Generated || dm_UsedHighPrecision != highPrecision) {
        TzD25x5GaussianKernel(dm_kernel, 0.9f);
        float even = 0.0f;
        float odd = 0.0f;
        for (int a = 0; a < 5; ++a) {
            for (int b = 0; b < 5; ++b) {
                if ((a + b) % 2 == 0)
                    even += dm_kernel[a][b];
                else
                    odd += dm_kernel[a][b];
            }
        }
        dm_k13total = 1.0f / even;
        dm_k12total = 1.0f / odd;
        if (highPrecision) {
            dm_k13total *= 0.0625f;
            dm_k12total *= 0.0625f;
        }
        dm_Generated = true;
        dm_UsedHighPrecision = highPrecision;
    }

    if (S <= 0 || R <= 0) return;
    const std::ptrdiff_t width = 2 * std::ptrdiff_t(S);
    const std::ptrdiff_t height = 2 * std::ptrdiff_t(R);
    const std::ptrdiff_t edge = std::min<std::ptrdiff_t>(4, width);
    for (std::ptrdiff_t y = 0; y < height; ++y) {
        uint16_t* row = L + y * width;
        if (y < 4 || y >= height - 4) {
            std::fill(row, row + width, kLumaBorder);
        } else {
            std::fill(row, row + edge, kLumaBorder);
            std::fill(row + std::max<std::ptrdiff_t>(width - 4, 0), row + width, kLumaBorder);
        }
    }
}

void TzD2DemosaicLuma(int32_t S, int32_t R, const uint16_t* G1, const uint16_t* G2, uint16_t* L, int32_t row0,
                      int32_t row1, int32_t maximum, int32_t lumaRow0, int32_t column0, int32_t column1) {
    const QuadPlanes q{{G1, nullptr, nullptr, G2}, S, 2 * std::ptrdiff_t(S), lumaRow0};
    const float(*k)[5] = dm_kernel;
    const float greenTotal = dm_k13total;
    const float otherTotal = dm_k12total;
    const Band band = ClipBand(row0, row1, R, S, column0, column1);
    if (band.first >= band.last || band.x0 >= band.x1) return;
    const demosaic::LumaBand vector{
        q.stride,  G1,      G2,         L,          band.first,
        band.last, k,       greenTotal, otherTotal, static_cast<float>(std::clamp<int32_t>(maximum, 0, 65535)),
        lumaRow0,  band.x0, band.x1};
    if (RunVector(IsaForRow(band.x1 - band.x0), vector)) return;
    for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
        uint16_t* even = L + (2 * y - q.lumaRow0) * q.lumaStride;
        uint16_t* odd = even + q.lumaStride;
        for (std::ptrdiff_t x = band.x0; x < band.x1; ++x) {
            const std::ptrdiff_t base = y * q.stride + x;
            even[2 * x] = ToCode(greenTotal * WindowSum<kGreenPlanes, 0, 0>(q, k, base), maximum);
            even[2 * x + 1] = ToCode(otherTotal * WindowSum<kGreenPlanes, 1, 0>(q, k, base), maximum);
            odd[2 * x] = ToCode(otherTotal * WindowSum<kGreenPlanes, 0, 1>(q, k, base), maximum);
            odd[2 * x + 1] = ToCode(greenTotal * WindowSum<kGreenPlanes, 1, 1>(q, k, base), maximum);
        }
    }
}

void TzD2RGBAdaptive(int32_t S, int32_t R, const float k[5][5], const float* bias, const uint16_t* Rd,
                     const uint16_t* G1, const uint16_t* Bd, const uint16_t* G2, const uint16_t* L, uint16_t* outRd,
                     uint16_t* outG, uint16_t* outBd, int32_t row0, int32_t row1, bool highPrecision, int32_t outRow0,
                     int32_t lumaRow0, int32_t column0, int32_t column1) {
    const float scale = highPrecision ? 1.0f : 16.0f;
    const QuadPlanes q{{G1, Rd, Bd, G2}, S, 2 * std::ptrdiff_t(S), lumaRow0};
    const Band band = ClipBand(row0, row1, R, S, column0, column1);
    if (band.first >= band.last || band.x0 >= band.x1) return;
    const demosaic::AdaptiveBand vector{q.stride,  k,     bias,    Rd,       G1,      Bd,
                                        G2,        L,     outRd,   outG,     outBd,   band.first,
                                        band.last, scale, outRow0, lumaRow0, band.x0, band.x1};
    if (RunVector(IsaForRow(band.x1 - band.x0), vector)) return;
    AdaptivePass<kRedPlane>(q, k, bias, L, outRd, band, scale, outRow0);
    AdaptivePass<kGreenPlanes>(q, k, bias, L, outG, band, scale, outRow0);
    AdaptivePass<kBluePlane>(q, k, bias, L, outBd, band, scale, outRow0);
}

void TzNR2Chroma9x9(int32_t S, int32_t R, uint16_t* Rd, uint16_t* Bd, const uint16_t* L, uint16_t* scratch,
                    int32_t maximum) {
    for (const DifferencePlane& p :
         {RedPlane(S, R, Rd, scratch, L, maximum), BluePlane(S, R, Bd, scratch, L, maximum)}) {
        SmoothAcrossRows(p, 0, R);
        SmoothDownColumns(p, 0, R);
    }
}

void TzNR2Chroma9x9Band(int32_t S, int32_t R, uint16_t* Rd, uint16_t* Bd, const uint16_t* L, uint16_t* scratchRd,
                        uint16_t* scratchBd, int32_t maximum, int32_t pass, int32_t row0, int32_t row1, int32_t column0,
                        int32_t column1) {
    for (DifferencePlane p : {RedPlane(S, R, Rd, scratchRd, L, maximum), BluePlane(S, R, Bd, scratchBd, L, maximum)}) {
        p.c0 = column0;
        p.c1 = column1;
        if (pass == 0) {
            SmoothAcrossRows(p, row0, row1);
        } else {
            SmoothDownColumns(p, row0, row1);
        }
    }
}

void TzD2Demosaic4kto2K(int32_t S, int32_t R, float sigma, float sigmaStep, float sharpen, const uint16_t* Rd,
                        const uint16_t* G1, const uint16_t* G2, const uint16_t* Bd, uint16_t* outRd, uint16_t* outG,
                        uint16_t* outBd, int32_t row0, int32_t row1, float scale, int32_t outRow0, int32_t column0,
                        int32_t column1) {
    float g1[7];
    float g2[7];
    TzD2AGaussian1DKernel(g1, 7, sigma);
    TzD2AGaussian1DKernel(g2, 7, sigma + sigmaStep);
    float k1[49];
    float k2[49];
    float k3[49];
    OuterProduct7(g1, k1);
    OuterProduct7(g2, k2);
    for (int n = 0; n < 49; ++n) k3[n] = k1[n] + sharpen * (k1[n] - k2[n]);

    const std::ptrdiff_t stride = S;
    HalfTaps red, blue, green;
    red.Collect(Rd, stride, 1, 0, -2, 1, -1, 1, k1);
    blue.Collect(Bd, stride, 0, 1, -1, 1, -2, 1, k1);
    green.Collect(G1, stride, 0, 0, -1, 1, -1, 1, k3);
    green.Collect(G2, stride, 1, 1, -2, 1, -2, 1, k3);
    const float redTotal = red.WeightSum();
    const float blueTotal = blue.WeightSum();
    const float greenTotal = green.WeightSum();

    const Band band = ClipBand(row0, row1, R, S, column0, column1);
    if (band.first >= band.last || band.x0 >= band.x1) return;
    const demosaic::HalfBand vector{stride,
                                    {{red.tap, red.count, redTotal, outRd},
                                     {green.tap, green.count, greenTotal, outG},
                                     {blue.tap, blue.count, blueTotal, outBd}},
                                    scale,
                                    outRow0,
                                    band.first,
                                    band.last,
                                    band.x0,
                                    band.x1};
    if (RunVector(IsaForRow(band.x1 - band.x0), vector)) return;
    const std::ptrdiff_t outWidth = stride - 4;
    for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
        const std::ptrdiff_t o = (y - 2 - outRow0) * outWidth - 2;
        for (std::ptrdiff_t x = band.x0; x < band.x1; ++x) {
            for (const demosaic::HalfMean& m : vector.mean) m.out[o + x] = HalfMeanOf(m, y * stride + x, scale);
        }
    }
}

}  // namespace DUROVAV
