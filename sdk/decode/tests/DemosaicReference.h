/*
 * Rebuilds full-resolution luma and colour from four half-resolution mosaic planes, smooths
 * colour-difference planes, or reduces each 2x2 quad to one RGB pixel. Luma comes first:
 * DemosaicLuma writes the guide whose differences weight the samples in RGBAdaptive and
 * NR2Chroma9x9. Windows are walked in full-resolution sites, and SitePlane with a plane mask picks
 * the samples that take part. The luma kernel, its totals and the noise-reduction tables are
 * globals that must hold their values before a call. Output rows are placed by absolute row, so
 * separate row bands can fill one buffer.
 */
#pragma once
// Plain scalar versions of the luma, adaptive reconstruction and chroma noise-reduction kernels, kept as the
// references the optimised kernels are compared with to the bit: every site's window walked in raster order,
// one output plane at a time, conversions compared in long double.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decode/DemosaicKernels.h"

namespace reference {

using namespace DUROVAV;

// The values serve as SitePlane results, as indexes into QuadPlanes::plane and as bit positions in
// the plane masks, so they must change together.
enum Plane : int { kG1 = 0, kRd = 1, kBd = 2, kG2 = 3 };

// Even rows hold G1, Rd and odd rows Bd, G2. The & also works on negative sites: -1 & 1 is 1, so
// site (-1, 0) is red like (1, 0).
constexpr int SitePlane(int rx, int ry) { return (rx & 1) + 2 * (ry & 1); }

constexpr unsigned kGreenPlanes = (1u << kG1) | (1u << kG2);
constexpr unsigned kRedPlane = 1u << kRd;
constexpr unsigned kBluePlane = 1u << kBd;

// Strides count samples, not bytes. A plane that no mask selects may be null, because it is never
// read.
struct QuadPlanes {
    const uint16_t* plane[4];
    std::ptrdiff_t stride;
    std::ptrdiff_t lumaStride;
};

inline std::ptrdiff_t BiasIndex(int32_t centre, int32_t other) {
    // Clamping keeps the index within 0 .. 2 * kBiasCentre for any pair of 16-bit luma values;
    // centre 100 and other 130 give kBiasCentre - 30.
    const int32_t d = std::clamp(centre - other, -kBiasCentre, kBiasCentre);
    return static_cast<std::ptrdiff_t>(d + kBiasCentre);
}

// The conversion helper as it was: comparisons in long double.
template <typename Int, typename Real>
inline Int TruncClampWide(Real v, Int lo, Int hi) {
    // NaN answers the value of the range nearest zero: 0 for 0 .. 65535, 5 for 5 .. 9.
    const Int zero = lo > Int(0) ? lo : (hi < Int(0) ? hi : Int(0));
    if (!(v == v)) return zero;
    // The limits are compared before the cast, since casting an out-of-range value to an integer
    // is undefined. In float the limit 2147483647 would round up to 2147483648.
    const long double d = static_cast<long double>(v);
    if (d <= static_cast<long double>(lo)) return lo;
    if (d >= static_cast<long double>(hi)) return hi;
    return static_cast<Int>(d);
}

// Truncates rather than rounds, so 99.9 becomes 99. A mean whose weights are all zero is 0/0, a
// NaN, and becomes 0.
inline uint16_t ToCode(float v, int32_t maximum) {
    const int32_t hi = std::clamp<int32_t>(maximum, 0, 65535);
    return TruncClampWide<uint16_t>(v, uint16_t(0), static_cast<uint16_t>(hi));
}

struct Band {
    std::ptrdiff_t first;
    std::ptrdiff_t last;
};

// Keeps two quad rows free at the top and bottom: R = 6 with rows 0 .. 6 gives first 2 and last 4,
// so rows 2 and 3. The last row is exclusive, and R of 4 or less leaves an empty band.
inline Band ClipBand(int32_t row0, int32_t row1, int32_t R) {
    return {std::max<std::ptrdiff_t>(row0, 2), std::min<std::ptrdiff_t>(row1, std::ptrdiff_t(R) - 2)};
}

// Kernel-weighted sum of the samples of the given planes in the 5x5 window around site (dx, dy) of a quad.
inline float WindowSum(const QuadPlanes& q, const float (*k)[5], unsigned planes, int dx, int dy, std::ptrdiff_t base) {
    // Single-precision sums depend on the order of additions, so swapping the two loops could
    // change the last bit of the result.
    float sum = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            const int rx = dx + i, ry = dy + j;
            const int p = SitePlane(rx, ry);
            if (((planes >> p) & 1u) == 0) continue;
            // Subtracting the parity first makes this a floor division: site -1 lies in quad -1,
            // whereas plain -1 / 2 would give 0.
            const int qx = (rx - (rx & 1)) / 2, qy = (ry - (ry & 1)) / 2;
            sum += k[i + 2][j + 2] * static_cast<float>(q.plane[p][base + qy * q.stride + qx]);
        }
    }
    return sum;
}

// Bilateral mean at one site: each sample counts by its kernel distance and by how close its luma
// is to the luma at the centre. Dividing by the summed weights means neither table has to be
// normalised.
inline float AdaptiveMean(const QuadPlanes& q, const float (*k)[5], const float* bias, const uint16_t* L,
                          unsigned planes, int dx, int dy, std::ptrdiff_t base, std::ptrdiff_t lumaBase, float scale) {
    const int32_t lq = L[lumaBase + dy * q.lumaStride + dx];
    float num = 0.0f;
    float den = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            const int rx = dx + i, ry = dy + j;
            const int p = SitePlane(rx, ry);
            if (((planes >> p) & 1u) == 0) continue;
            const int qx = (rx - (rx & 1)) / 2, qy = (ry - (ry & 1)) / 2;
            // Luma is addressed by site (rx, ry), the colour plane by quad (qx, qy); both bases
            // point at the same quad.
            const float w = k[i + 2][j + 2] * bias[BiasIndex(lq, L[lumaBase + ry * q.lumaStride + rx])];
            num += w * static_cast<float>(q.plane[p][base + qy * q.stride + qx]);
            den += w;
        }
    }
    return scale * num / den;
}

// At the first and last quads the window reaches two luma samples into the border that
// DemosaicLuma leaves unwritten, so the border must be set beforehand. A band also reads two luma
// rows above and below its own, which must be finished first.
inline void AdaptivePass(const QuadPlanes& q, const float (*k)[5], const float* bias, const uint16_t* L,
                         unsigned planes, uint16_t* out, Band band, float scale) {
    // Two quads are dropped on each side: a stride of 7 leaves quads 2 .. 4 and rows of 6 output
    // samples.
    const std::ptrdiff_t outWidth = 2 * (q.stride - 4);
    for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
        uint16_t* even = out + 2 * (y - 2) * outWidth;
        uint16_t* odd = even + outWidth;
        for (std::ptrdiff_t x = 2; x <= q.stride - 3; ++x) {
            const std::ptrdiff_t base = y * q.stride + x;
            const std::ptrdiff_t lumaBase = 2 * y * q.lumaStride + 2 * x;
            const std::ptrdiff_t o = 2 * (x - 2);
            even[o] = ToCode(AdaptiveMean(q, k, bias, L, planes, 0, 0, base, lumaBase, scale), 65535);
            even[o + 1] = ToCode(AdaptiveMean(q, k, bias, L, planes, 1, 0, base, lumaBase, scale), 65535);
            odd[o] = ToCode(AdaptiveMean(q, k, bias, L, planes, 0, 1, base, lumaBase, scale), 65535);
            odd[o + 1] = ToCode(AdaptiveMean(q, k, bias, L, planes, 1, 1, base, lumaBase, scale), 65535);
        }
    }
}

inline void DemosaicLuma(int32_t S, int32_t R, const uint16_t* G1, const uint16_t* G2, uint16_t* L, int32_t row0,
                         int32_t row1, int32_t maximum) {
    const QuadPlanes q{{G1, nullptr, nullptr, G2}, S, 2 * std::ptrdiff_t(S)};
    const float(*k)[5] = dm_kernel;
    const Band band = ClipBand(row0, row1, R);
    for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
        uint16_t* even = L + 2 * y * q.lumaStride;
        uint16_t* odd = even + q.lumaStride;
        for (std::ptrdiff_t x = 2; x <= q.stride - 3; ++x) {
            const std::ptrdiff_t base = y * q.stride + x;
            // On the diagonal sites (0,0) and (1,1) the greens fall on the 13 taps with i + j
            // even, on the other two sites on the 12 odd ones. Each set has its own total to bring
            // the sum to scale.
            even[2 * x] = ToCode(dm_k13total * WindowSum(q, k, kGreenPlanes, 0, 0, base), maximum);
            even[2 * x + 1] = ToCode(dm_k12total * WindowSum(q, k, kGreenPlanes, 1, 0, base), maximum);
            odd[2 * x] = ToCode(dm_k12total * WindowSum(q, k, kGreenPlanes, 0, 1, base), maximum);
            odd[2 * x + 1] = ToCode(dm_k13total * WindowSum(q, k, kGreenPlanes, 1, 1, base), maximum);
        }
    }
}

inline void RGBAdaptive(int32_t S, int32_t R, const float k[5][5], const float* bias, const uint16_t* Rd,
                        const uint16_t* G1, const uint16_t* Bd, const uint16_t* G2, const uint16_t* L, uint16_t* outRd,
                        uint16_t* outG, uint16_t* outBd, int32_t row0, int32_t row1, bool highPrecision) {
    // Without high precision the samples are raised by 16, so 4095 becomes 65520; high-precision
    // samples keep their scale.
    const float scale = highPrecision ? 1.0f : 16.0f;
    const QuadPlanes q{{G1, Rd, Bd, G2}, S, 2 * std::ptrdiff_t(S)};
    const Band band = ClipBand(row0, row1, R);
    AdaptivePass(q, k, bias, L, kRedPlane, outRd, band, scale);
    AdaptivePass(q, k, bias, L, kGreenPlanes, outG, band, scale);
    AdaptivePass(q, k, bias, L, kBluePlane, outBd, band, scale);
}

// Horizontal then vertical luma-guided 9-tap pass over one difference plane whose samples sit at
// full-resolution site (2c + sx, 2r + sy).
inline void SmoothDifferencePlane(std::ptrdiff_t S, std::ptrdiff_t R, uint16_t* D, const uint16_t* L, uint16_t* scratch,
                                  int32_t maximum, int sx, int sy) {
    const float* K = NR_kernelSeperable;
    const float* B = NR_biasLUT;
    const std::ptrdiff_t lumaStride = 2 * S;
    // Covers all rows, including the four at each end that are not output, because the vertical
    // pass reads scratch from r - 4 to r + 4.
    for (std::ptrdiff_t r = 0; r < R; ++r) {
        for (std::ptrdiff_t c = 4; c <= S - 5; ++c) {
            const std::ptrdiff_t lc = (2 * r + sy) * lumaStride + 2 * c + sx;
            const int32_t lq = L[lc];
            float num = 0.0f;
            float den = 0.0f;
            for (int t = -4; t <= 4; ++t) {
                // Neighbouring samples of the plane are two luma sites apart, hence 2 * t.
                const float w = K[t + 4] * B[BiasIndex(lq, L[lc + 2 * t])];
                num += w * static_cast<float>(D[r * S + c + t]);
                den += w;
            }
            // The first pass is truncated to whole codes before the second reads it; keeping
            // fractions would change the final codes.
            scratch[r * S + c] = ToCode(num / den, maximum);
        }
    }
    for (std::ptrdiff_t r = 4; r <= R - 5; ++r) {
        for (std::ptrdiff_t c = 4; c <= S - 5; ++c) {
            const std::ptrdiff_t lc = (2 * r + sy) * lumaStride + 2 * c + sx;
            const int32_t lq = L[lc];
            float num = 0.0f;
            float den = 0.0f;
            for (int t = -4; t <= 4; ++t) {
                const float w = K[t + 4] * B[BiasIndex(lq, L[lc + 2 * t * lumaStride])];
                num += w * static_cast<float>(scratch[(r + t) * S + c]);
                den += w;
            }
            // Writing in place is possible because this pass reads only scratch and luma. The
            // outer four rows and columns of D keep their input.
            D[r * S + c] = ToCode(num / den, maximum);
        }
    }
}

// Both planes share scratch, which needs S * R samples; red is finished before blue overwrites it.
// The offsets (1, 0) and (0, 1) are the red and blue sites of SitePlane.
inline void NR2Chroma9x9(int32_t S, int32_t R, uint16_t* Rd, uint16_t* Bd, const uint16_t* L, uint16_t* scratch,
                         int32_t maximum) {
    SmoothDifferencePlane(S, R, Rd, L, scratch, maximum, 1, 0);
    SmoothDifferencePlane(S, R, Bd, L, scratch, maximum, 0, 1);
}

// 7x7 outer product g (x) g, index 7(j + 3) + (i + 3).
inline void OuterProduct7(const float g[7], float out[49]) {
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) out[7 * j + i] = g[j] * g[i];
}

inline void Demosaic4kto2K(int32_t S, int32_t R, float sigma, float sigmaStep, float sharpen, const uint16_t* Rd,
                           const uint16_t* G1, const uint16_t* G2, const uint16_t* Bd, uint16_t* outRd, uint16_t* outG,
                           uint16_t* outBd, int32_t row0, int32_t row1, float scale) {
    float g1[7];
    float g2[7];
    TzD2AGaussian1DKernel(g1, 7, sigma);
    TzD2AGaussian1DKernel(g2, 7, sigma + sigmaStep);
    float k1[49];
    float k2[49];
    float k3[49];
    OuterProduct7(g1, k1);
    OuterProduct7(g2, k2);
    // Sharpens green by adding the difference of the two Gaussians: with sigmas 1.5 and 1.6 and
    // sharpen 0.5 the centre weight goes from about 0.0707 to 0.0750. A sharpen of 0 leaves k1.
    for (int n = 0; n < 49; ++n) k3[n] = k1[n] + sharpen * (k1[n] - k2[n]);

    const std::ptrdiff_t stride = S;
    auto weight = [](const float* kernel, int i, int j) { return kernel[7 * (j + 3) + (i + 3)]; };
    struct HalfTap {
        const uint16_t* plane;
        std::ptrdiff_t sample;
        float weight;
    };
    // Every sample of a plane in the 7x7 window around the first-green site, rows outer.
    auto collect = [&](const uint16_t* plane, int sx, int sy, int aFirst, int aLast, int bFirst, int bLast,
                       const float* kernel, HalfTap* taps, int count) {
        for (int b = bFirst; b <= bLast; ++b)
            for (int a = aFirst; a <= aLast; ++a)
                taps[count++] = HalfTap{plane, b * stride + a, weight(kernel, 2 * a + sx, 2 * b + sy)};
        return count;
    };
    // Sized to the exact tap counts: red 4 x 3, blue 3 x 4, green 3 x 3 from G1 plus 4 x 4 from
    // G2. Widening a range below needs a larger array.
    HalfTap redTaps[12];
    HalfTap blueTaps[12];
    HalfTap greenTaps[25];
    // Red sits at odd columns, so a = -2 .. 1 gives offsets -3, -1, 1, 3, and b = -1 .. 1 gives
    // rows -2, 0, 2.
    const int redCount = collect(Rd, 1, 0, -2, 1, -1, 1, k1, redTaps, 0);
    const int blueCount = collect(Bd, 0, 1, -1, 1, -2, 1, k1, blueTaps, 0);
    int greenCount = collect(G1, 0, 0, -1, 1, -1, 1, k3, greenTaps, 0);
    greenCount = collect(G2, 1, 1, -2, 1, -2, 1, k3, greenTaps, greenCount);

    auto weightSum = [](const HalfTap* taps, int count) {
        float sum = 0.0f;
        for (int t = 0; t < count; ++t) sum += taps[t].weight;
        return sum;
    };
    // Dividing by these totals makes a flat plane come out as scale times its value, whatever the
    // sigmas.
    const float redTotal = weightSum(redTaps, redCount);
    const float blueTotal = weightSum(blueTaps, blueCount);
    const float greenTotal = weightSum(greenTaps, greenCount);

    auto mean = [scale](const HalfTap* taps, int count, float total, std::ptrdiff_t base) {
        float sum = 0.0f;
        for (int t = 0; t < count; ++t) {
            sum += taps[t].weight * static_cast<float>(taps[t].plane[base + taps[t].sample]);
        }
        return ToCode(scale * sum / total, 65535);
    };

    // One output pixel per quad, less two quads on each side: S = 7 gives rows of 3 pixels.
    const std::ptrdiff_t outWidth = stride - 4;
    const Band band = ClipBand(row0, row1, R);
    for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
        for (std::ptrdiff_t x = 2; x <= stride - 3; ++x) {
            const std::ptrdiff_t base = y * stride + x;
            const std::ptrdiff_t o = (y - 2) * outWidth + (x - 2);
            outRd[o] = mean(redTaps, redCount, redTotal, base);
            outG[o] = mean(greenTaps, greenCount, greenTotal, base);
            outBd[o] = mean(blueTaps, blueCount, blueTotal, base);
        }
    }
}

}  // namespace reference
