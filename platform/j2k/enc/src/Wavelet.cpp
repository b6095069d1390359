/*
 * Performs lifting wavelet analysis in place on a tile-component and measures how strongly a
 * subband coefficient shows in the reconstructed image. Both forward entry points hand a 1D lift
 * to Forward2D, which at each level gathers columns and then rows into a scratch buffer, lifts
 * them, writes low samples ahead of high ones and halves the region. SynthesisEnergy works the
 * other way: it runs inverse lifting on a unit impulse and caches the resulting sum of squares
 * under a lock.
 */
#include "Wavelet.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "common/WaveletKernels.h"

namespace j2k::enc::detail {
namespace {

constexpr std::size_t kLanes = 16;  // columns lifted together in the vertical pass

// Neighbours of sample k of a signal of n >= 2 samples under whole-sample symmetric extension.
inline std::size_t Left(std::size_t k) { return k == 0 ? 1 : k - 1; }
// The end sample is not repeated: with n = 4 the right neighbour of sample 3 is sample 2.
inline std::size_t Right(std::size_t k, std::size_t n) { return k + 1 == n ? n - 2 : k + 1; }

// Lifts `lanes` interleaved signals of n samples: sample k of lane j is x[k * lanes + j]; the first sample has
// absolute index parity `odd0`.
void LiftReversible53(int32_t* x, std::size_t n, std::size_t lanes, unsigned odd0) {
    // A lone sample has no neighbour to lift with. It stays as it is at an even position and is
    // doubled at an odd one, where it counts as high.
    if (n == 1) {
        if (odd0) {
            for (std::size_t j = 0; j < lanes; ++j) x[j] *= 2;
        }
        return;
    }
    // High samples lie at odd absolute positions, so index 0 is high when odd0 is set. They go
    // first because the low step below reads their new values.
    for (std::size_t k = odd0 ? 0 : 1; k < n; k += 2) {
        int32_t* c = x + k * lanes;
        const int32_t* l = x + Left(k) * lanes;
        const int32_t* r = x + Right(k, n) * lanes;
        for (std::size_t j = 0; j < lanes; ++j) c[j] -= (l[j] + r[j]) >> 1;
    }
    for (std::size_t k = odd0 ? 1 : 0; k < n; k += 2) {
        int32_t* c = x + k * lanes;
        const int32_t* l = x + Left(k) * lanes;
        const int32_t* r = x + Right(k, n) * lanes;
        // Samples 10, 13, 20 from an even start: the high one becomes 13 - (30 >> 1) = -2, then
        // the lows become 10 + (-2 >> 2) = 9 and 20 - 1 = 19. The shift rounds down for negative
        // sums, and an inverse has to round alike to be lossless.
        for (std::size_t j = 0; j < lanes; ++j) c[j] += (l[j] + r[j] + 2) >> 2;
    }
}

void LiftFloat(float* x, std::size_t n, std::size_t lanes, unsigned odd0, const LiftingKernel& kernel) {
    if (n == 1) {
        if (odd0) {
            for (std::size_t j = 0; j < lanes; ++j) x[j] *= 2.0f;
        }
        return;
    }
    // A step changes one parity and reads the other, which is what allows lifting in place; the
    // steps must run in the listed order, with scaling last.
    for (const LiftingStep& step : kernel.steps) {
        // Parity is absolute, not local: with odd0 = 1, a step on even samples starts at index 1.
        const std::size_t first = (step.updatesEven == (odd0 == 0)) ? 0 : 1;
        const float a = step.coefficient;
        for (std::size_t k = first; k < n; k += 2) {
            float* c = x + k * lanes;
            const float* l = x + Left(k) * lanes;
            const float* r = x + Right(k, n) * lanes;
            for (std::size_t j = 0; j < lanes; ++j) c[j] += a * (l[j] + r[j]);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        const float s = (((k + odd0) & 1u) == 0) ? kernel.lowScale : kernel.highScale;
        float* c = x + k * lanes;
        for (std::size_t j = 0; j < lanes; ++j) c[j] *= s;
    }
}

// Each level works on the low-pass rectangle that the previous one left in the top left corner,
// with an unchanged stride. The stride must be at least the region's width.
template <typename T, typename Lift>
void Forward2D(T* data, std::size_t stride, const Region& region, unsigned levels, Lift lift) {
    int64_t u0 = region.x0, u1 = region.x1, v0 = region.y0, v1 = region.y1;
    std::vector<T> scratch;
    for (unsigned level = 0; level < levels; ++level) {
        const std::size_t w = static_cast<std::size_t>(u1 - u0);
        const std::size_t h = static_cast<std::size_t>(v1 - v0);
        if (w == 0 || h == 0) return;
        const unsigned oddX = static_cast<unsigned>(u0 & 1), oddY = static_cast<unsigned>(v0 & 1);
        // Vertical pass, kLanes columns at a time; low rows go to the top.
        scratch.resize(std::max(h * kLanes, w));
        // Counts the even absolute positions: 5 rows hold 3 low rows from an even origin but 2
        // from an odd one.
        const std::size_t lowRows = (h + (oddY ? 0 : 1)) / 2;
        for (std::size_t x = 0; x < w; x += kLanes) {
            const std::size_t lanes = std::min(kLanes, w - x);
            for (std::size_t k = 0; k < h; ++k) {
                const T* src = data + k * stride + x;
                std::copy(src, src + lanes, scratch.data() + k * lanes);
            }
            lift(scratch.data(), h, lanes, oddY);
            for (std::size_t k = 0; k < h; ++k) {
                const bool low = ((k + oddY) & 1u) == 0;
                // For either parity k / 2 is the number of earlier rows of the same kind. With 5
                // rows and an odd origin, rows 1 and 3 go to 0 and 1, and rows 0, 2 and 4 go to 2,
                // 3 and 4.
                T* dst = data + (low ? k / 2 : lowRows + k / 2) * stride + x;
                std::copy(scratch.data() + k * lanes, scratch.data() + (k + 1) * lanes, dst);
            }
        }
        // Horizontal pass, row by row; low columns go to the left.
        const std::size_t lowCols = (w + (oddX ? 0 : 1)) / 2;
        for (std::size_t y = 0; y < h; ++y) {
            T* row = data + y * stride;
            std::copy(row, row + w, scratch.data());
            lift(scratch.data(), w, 1, oddX);
            for (std::size_t k = 0; k < w; ++k) {
                const bool low = ((k + oddX) & 1u) == 0;
                row[low ? k / 2 : lowCols + k / 2] = scratch[k];
            }
        }
        // Low samples sit at even positions, so both bounds become half rounded up: 3..8 turns
        // into 2..4, the two samples at 4 and 6. The new origin sets the parity of the next level.
        u0 = (u0 + 1) >> 1;
        u1 = (u1 + 1) >> 1;
        v0 = (v0 + 1) >> 1;
        v1 = (v1 + 1) >> 1;
    }
}

}  // namespace

const LiftingKernel& Kernel97() {
    using namespace j2k::wavelet;
    // A function-local static is built once, even with several threads calling, and the reference
    // stays valid afterwards.
    static const LiftingKernel kernel{{{static_cast<float>(kAlpha), false},
                                       {static_cast<float>(kBeta), true},
                                       {static_cast<float>(kGamma), false},
                                       {static_cast<float>(kDelta), true}},
                                      static_cast<float>(1.0 / kK),
                                      static_cast<float>(kK)};
    return kernel;
}

const LiftingKernel& Kernel53() {
    // The ATK segment lists the synthesis steps: 0.25 on the even samples, then -0.5 on the odd ones, K = 1.
    static const LiftingKernel kernel{
        {{static_cast<float>(j2k::wavelet::kPredict53), false}, {static_cast<float>(j2k::wavelet::kUpdate53), true}},
        1.0f,
        1.0f};
    return kernel;
}

void ForwardReversible53(int32_t* data, std::size_t stride, const Region& region, unsigned levels) {
    Forward2D(data, stride, region, levels,
              [](int32_t* x, std::size_t n, std::size_t lanes, unsigned odd0) { LiftReversible53(x, n, lanes, odd0); });
}

void ForwardIrreversible(float* data, std::size_t stride, const Region& region, unsigned levels,
                         const LiftingKernel& kernel) {
    Forward2D(data, stride, region, levels, [&kernel](float* x, std::size_t n, std::size_t lanes, unsigned odd0) {
        LiftFloat(x, n, lanes, odd0, kernel);
    });
}

namespace {

// One level of 1D synthesis of x[0, n): low samples in the first half, high samples after them; parity 0.
void Synthesize1D(std::vector<double>& x, std::size_t n, const LiftingKernel& kernel) {
    // Inverts LiftFloat for an even start: interleaves and unscales the two halves, then subtracts
    // the steps in reverse order.
    std::vector<double> y(n);
    const std::size_t lows = (n + 1) / 2;
    for (std::size_t k = 0; k < n; ++k) {
        y[k] = (k & 1u) ? x[lows + k / 2] / kernel.highScale : x[k / 2] / kernel.lowScale;
    }
    for (auto it = kernel.steps.rbegin(); it != kernel.steps.rend(); ++it) {
        for (std::size_t k = it->updatesEven ? 0 : 1; k < n; k += 2) {
            y[k] -= it->coefficient * (y[Left(k)] + y[Right(k, n)]);
        }
    }
    std::copy(y.begin(), y.end(), x.begin());
}

double Energy1D(const LiftingKernel& kernel, unsigned level, bool high) {
    if (level == 0) return 1.0;
    // Leaves 32 samples per band at the coarsest level, so the impulse in the middle of the band
    // is away from the borders. At level 3, n is 256 and the high impulse sits at 32 + 16 = 48.
    const std::size_t n = std::size_t{32} << level;
    std::vector<double> x(n, 0.0);
    const std::size_t band = n >> level;
    x[(high ? band : 0) + band / 2] = 1.0;
    // Starts at the coarsest level; the synthesised prefix doubles each time, for level 3 from 64
    // to 128 to 256 samples.
    for (unsigned l = level; l >= 1; --l) Synthesize1D(x, n >> (l - 1), kernel);
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return sum;
}

}  // namespace

double SynthesisEnergy(Transform transform, unsigned orientation, unsigned level) {
    static std::mutex mutex;
    static std::map<std::array<unsigned, 3>, double> cache;
    // Any transform other than the 9/7 is measured with the floating-point 5/3 kernel.
    const unsigned kernelId = transform == Transform::Irreversible97 ? 1u : 0u;
    const std::array<unsigned, 3> key{kernelId, orientation, level};
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const LiftingKernel& kernel = kernelId ? Kernel97() : Kernel53();
    const bool highX = orientation == 1 || orientation == 3;
    const bool highY = orientation == 2 || orientation == 3;
    // The 2D basis function is a product of a row and a column function, so its energy is the
    // product of the two 1D energies.
    const double e = Energy1D(kernel, level, highX) * Energy1D(kernel, level, highY);
    cache.emplace(key, e);
    return e;
}

}  // namespace j2k::enc::detail
