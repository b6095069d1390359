#include "decode/DemosaicKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "color/NumericConvert.h"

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

constexpr Plane SitePlane(int rx, int ry) { return static_cast<Plane>((rx & 1) + 2 * (ry & 1)); }

// One weighted sample of a window: where it sits relative to the centre quad (in its plane) and to the
// centre quad's first luma sample.
struct Tap {
    const uint16_t* plane;
    std::ptrdiff_t sample;
    std::ptrdiff_t luma;
    float weight;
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
};

// Quad rows whose windows (one quad row above, two below at most) stay inside the planes.
inline Band ClipBand(int32_t row0, int32_t row1, int32_t R) {
    return {std::max<std::ptrdiff_t>(row0, 2), std::min<std::ptrdiff_t>(row1, std::ptrdiff_t(R) - 2)};
}

// Taps of the 5x5 window centred on site (dx, dy) of a quad that read one of the wanted planes, in
// raster order of the window. Returns the tap count.
int WindowTaps(const float k[5][5], const uint16_t* const planes[4], const bool wanted[4], int dx, int dy,
               std::ptrdiff_t S, Tap* taps) {
    const std::ptrdiff_t lumaStride = 2 * S;
    int count = 0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            const int rx = dx + i;
            const int ry = dy + j;
            const Plane p = SitePlane(rx, ry);
            if (!wanted[p]) continue;
            const int qx = (rx - (rx & 1)) / 2;
            const int qy = (ry - (ry & 1)) / 2;
            taps[count++] = Tap{planes[p], qy * S + qx, ry * lumaStride + rx, k[i + 2][j + 2]};
        }
    }
    return count;
}

// Horizontal then vertical luma-guided 9-tap pass over one difference plane whose samples sit at
// full-resolution site (2c + sx, 2r + sy).
void SmoothDifferencePlane(std::ptrdiff_t S, std::ptrdiff_t R, uint16_t* D, const uint16_t* L,
                           uint16_t* scratch, int32_t maximum, int sx, int sy) {
    const float* K = NR_kernelSeperable;
    const float* B = NR_biasLUT;
    const std::ptrdiff_t lumaStride = 2 * S;
    for (std::ptrdiff_t r = 0; r < R; ++r) {
        for (std::ptrdiff_t c = 4; c <= S - 5; ++c) {
            const std::ptrdiff_t lc = (2 * r + sy) * lumaStride + 2 * c + sx;
            const int32_t lq = L[lc];
            float num = 0.0f;
            float den = 0.0f;
            for (int t = -4; t <= 4; ++t) {
                const float w = K[t + 4] * B[BiasIndex(lq, L[lc + 2 * t])];
                num += w * static_cast<float>(D[r * S + c + t]);
                den += w;
            }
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
            D[r * S + c] = ToCode(num / den, maximum);
        }
    }
}

// 7x7 outer product g (x) g, index 7(j + 3) + (i + 3).
void OuterProduct7(const float g[7], float out[49]) {
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) out[7 * j + i] = g[j] * g[i];
}

}  // namespace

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

void TzD2DemosaicLumaInitAndEdges(int32_t S, int32_t R, const uint16_t* /*G1*/, const uint16_t* /*G2*/,
                                  uint16_t* L, bool highPrecision) {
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
                      int32_t row1, int32_t maximum) {
    const std::ptrdiff_t stride = S;
    const std::ptrdiff_t lumaStride = 2 * stride;
    const uint16_t* const planes[4] = {G1, nullptr, nullptr, G2};
    const bool greens[4] = {true, false, false, true};

    Tap taps[4][13];
    int counts[4];
    float totals[4];
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const int s = 2 * dy + dx;
            counts[s] = WindowTaps(dm_kernel, planes, greens, dx, dy, stride, taps[s]);
            totals[s] = dx == dy ? dm_k13total : dm_k12total;
        }
    }

    const Band band = ClipBand(row0, row1, R);
    for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
        for (std::ptrdiff_t x = 2; x <= stride - 3; ++x) {
            const std::ptrdiff_t base = y * stride + x;
            const std::ptrdiff_t lumaBase = 2 * y * lumaStride + 2 * x;
            for (int s = 0; s < 4; ++s) {
                float sum = 0.0f;
                for (int t = 0; t < counts[s]; ++t)
                    sum += taps[s][t].weight * static_cast<float>(taps[s][t].plane[base + taps[s][t].sample]);
                L[lumaBase + (s >> 1) * lumaStride + (s & 1)] = ToCode(totals[s] * sum, maximum);
            }
        }
    }
}

void TzD2RGBAdaptive(int32_t S, int32_t R, const float k[5][5], const float* bias, const uint16_t* Rd,
                     const uint16_t* G1, const uint16_t* Bd, const uint16_t* G2, const uint16_t* L,
                     uint16_t* outRd, uint16_t* outG, uint16_t* outBd, int32_t row0, int32_t row1,
                     bool highPrecision) {
    const float scale = highPrecision ? 1.0f : 16.0f;
    const std::ptrdiff_t stride = S;
    const std::ptrdiff_t lumaStride = 2 * stride;
    const std::ptrdiff_t outWidth = 2 * (stride - 4);
    const uint16_t* const planes[4] = {G1, Rd, Bd, G2};
    const Band band = ClipBand(row0, row1, R);

    struct Pass {
        uint16_t* out;
        bool sources[4];
    };
    const Pass passes[3] = {
        {outRd, {false, true, false, false}},
        {outG, {true, false, false, true}},
        {outBd, {false, false, true, false}},
    };

    for (const Pass& pass : passes) {
        Tap taps[4][13];
        int counts[4];
        for (int s = 0; s < 4; ++s) counts[s] = WindowTaps(k, planes, pass.sources, s & 1, s >> 1, stride, taps[s]);

        for (std::ptrdiff_t y = band.first; y < band.last; ++y) {
            for (std::ptrdiff_t x = 2; x <= stride - 3; ++x) {
                const std::ptrdiff_t base = y * stride + x;
                const std::ptrdiff_t lumaBase = 2 * y * lumaStride + 2 * x;
                for (int s = 0; s < 4; ++s) {
                    const int dx = s & 1;
                    const int dy = s >> 1;
                    const int32_t lq = L[lumaBase + dy * lumaStride + dx];
                    float num = 0.0f;
                    float den = 0.0f;
                    for (int t = 0; t < counts[s]; ++t) {
                        const Tap& tap = taps[s][t];
                        const float w = tap.weight * bias[BiasIndex(lq, L[lumaBase + tap.luma])];
                        num += w * static_cast<float>(tap.plane[base + tap.sample]);
                        den += w;
                    }
                    const std::ptrdiff_t o = (2 * (y - 2) + dy) * outWidth + 2 * (x - 2) + dx;
                    pass.out[o] = ToCode(scale * num / den, 65535);
                }
            }
        }
    }
}

void TzNR2Chroma9x9(int32_t S, int32_t R, uint16_t* Rd, uint16_t* Bd, const uint16_t* L, uint16_t* scratch,
                    int32_t maximum) {
    SmoothDifferencePlane(S, R, Rd, L, scratch, maximum, 1, 0);
    SmoothDifferencePlane(S, R, Bd, L, scratch, maximum, 0, 1);
}

void TzD2Demosaic4kto2K(int32_t S, int32_t R, float sigma, float sigmaStep, float sharpen, const uint16_t* Rd,
                        const uint16_t* G1, const uint16_t* G2, const uint16_t* Bd, uint16_t* outRd,
                        uint16_t* outG, uint16_t* outBd, int32_t row0, int32_t row1, float scale) {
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
    HalfTap redTaps[12];
    HalfTap blueTaps[12];
    HalfTap greenTaps[25];
    const int redCount = collect(Rd, 1, 0, -2, 1, -1, 1, k1, redTaps, 0);
    const int blueCount = collect(Bd, 0, 1, -1, 1, -2, 1, k1, blueTaps, 0);
    int greenCount = collect(G1, 0, 0, -1, 1, -1, 1, k3, greenTaps, 0);
    greenCount = collect(G2, 1, 1, -2, 1, -2, 1, k3, greenTaps, greenCount);

    auto weightSum = [](const HalfTap* taps, int count) {
        float sum = 0.0f;
        for (int t = 0; t < count; ++t) sum += taps[t].weight;
        return sum;
    };
    const float redTotal = weightSum(redTaps, redCount);
    const float blueTotal = weightSum(blueTaps, blueCount);
    const float greenTotal = weightSum(greenTaps, greenCount);

    auto mean = [scale](const HalfTap* taps, int count, float total, std::ptrdiff_t base) {
        float sum = 0.0f;
        for (int t = 0; t < count; ++t) sum += taps[t].weight * static_cast<float>(taps[t].plane[base + taps[t].sample]);
        return ToCode(scale * sum / total, 65535);
    };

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

}  // namespace DUROVAV
