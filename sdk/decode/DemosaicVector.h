#pragma once
// Body of the vector luma, adaptive reconstruction, noise reduction and half-size loops, written once over an
// instruction-set traits type V and included by each DemosaicKernels<Isa>.cpp inside its target region.
// Everything here has internal linkage, so each translation unit keeps its own copy built for its own
// instruction set; the headers below must already have been included before the target region begins.
//
// V provides, for N lanes of f32 (V::F) and i32 (V::I):
//   Zero, Set, SetI, Add, Mul, Div (f32, IEEE, one rounding each), Sub, AddI (i32),
//   ClampIndex(d, top)   d held to 0 .. top
//   Gather(table, i)     table[i] per lane
//   LoadU16(p)           p[0 .. N - 1] widened to i32
//   LoadPairs(p, e, o)   p[0 .. 2N - 1]: e = the even samples, o = the odd ones, widened to i32
//   ToFloat(i)           exact for 0 .. 65535
//   ToCode(v, hi)        NaN and v <= 0 give 0, v >= hi gives hi, others truncate toward zero
//   StorePairs(p, e, o)  p[2n] = e[n], p[2n + 1] = o[n] for codes 0 .. 65535
//   StoreU16(p, v)       p[n] = v[n] for codes 0 .. 65535
//   kSmall               0, or the half size of a table small enough to live in registers, with
//     SmallTable, LoadSmall(p)   p[0 .. 2 kSmall - 1] into registers
//     LookupSmall(t, i)          p[i] per lane, for i in 1 .. 2 kSmall - 1
//     MinI, MaxI, NoneAbove(v, limit)   lane-wise minimum and maximum; true when no lane exceeds limit
//
// Lanes are the quads x0 .. x0 + N - 1 of one quad row. The window of a quad reaches one quad either side and
// one row up and down in the Bayer planes, two luma samples either side and two luma rows up and three down.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "decode/DemosaicKernels.h"
#include "decode/DemosaicKernelsIsa.h"

namespace DUROVAV::demosaic {
namespace {

// Plane of the full-resolution site at offset (rx, ry) from a quad's first site: 0 first green, 1 red
// difference, 2 blue difference, 3 second green.
constexpr int SitePlane(int rx, int ry) { return (rx & 1) + 2 * (ry & 1); }
// Quad offset (-1, 0 or 1) of a site offset (-2 .. 3).
constexpr int QuadOffset(int r) { return (r - (r & 1)) / 2; }
// Output fed by a plane: 0 red difference, 1 green, 2 blue difference.
constexpr int OutputOf(int plane) { return plane == 1 ? 0 : (plane == 2 ? 2 : 1); }

// Window taps are numbered T = 5 (j + 2) + (i + 2) for offset (i, j), i horizontal: raster order.
constexpr int TapI(int t) { return t % 5 - 2; }
constexpr int TapJ(int t) { return t / 5 - 2; }
using Taps = std::make_integer_sequence<int, 25>;

template <class V>
struct KernelTaps {
    typename V::F w[25];  // k[i + 2][j + 2] of tap T, in every lane
    explicit KernelTaps(const float (*k)[5]) {
        for (int t = 0; t < 25; ++t) w[t] = V::Set(k[TapI(t) + 2][TapJ(t) + 2]);
    }
};

// Bayer samples of the lanes' windows: plane p at quad row y + r - 1, quad column x + c - 1, as f32.
template <class V>
struct PlaneWindow {
    typename V::F s[4][3][3];
};

template <class V>
inline void LoadPlane(typename V::F (&dst)[3][3], const std::uint16_t* plane, std::ptrdiff_t S, std::ptrdiff_t y,
                      std::ptrdiff_t x0) {
    for (int r = 0; r < 3; ++r) {
        const std::uint16_t* row = plane + (y + r - 1) * S + x0 - 1;
        for (int c = 0; c < 3; ++c) dst[r][c] = V::ToFloat(V::LoadU16(row + c));
    }
}

// Luma of the lanes' windows: row 2y + r - 2, column 2x + c - 2.
template <class V>
struct LumaWindow {
    typename V::I s[6][6];
};

template <class V>
inline void LoadLuma(LumaWindow<V>& dst, const std::uint16_t* L, std::ptrdiff_t lumaStride, std::ptrdiff_t y,
                     std::ptrdiff_t x0, std::ptrdiff_t lumaRow0) {
    for (int r = 0; r < 6; ++r) {
        const std::uint16_t* row = L + (2 * y + r - 2 - lumaRow0) * lumaStride + 2 * x0 - 2;
        for (int m = 0; m < 3; ++m) V::LoadPairs(row + 2 * m, dst.s[r][2 * m], dst.s[r][2 * m + 1]);
    }
}

// The vectors of a row start at x0, x0 + N, ...; the last one is moved back to end on the row's last quad,
// x1 - 1, recomputing a few quads.
template <class V>
constexpr std::ptrdiff_t LastVectorStart(std::ptrdiff_t x1) {
    return x1 - V::N;
}

// ---- Luma

template <class V, int Dx, int Dy, int T>
inline void LumaTap(typename V::F& sum, const PlaneWindow<V>& g, const KernelTaps<V>& k) {
    constexpr int rx = Dx + TapI(T), ry = Dy + TapJ(T);
    constexpr int p = SitePlane(rx, ry);
    if constexpr (p == 0 || p == 3) {
        sum = V::Add(sum, V::Mul(k.w[T], g.s[p][QuadOffset(ry) + 1][QuadOffset(rx) + 1]));
    }
}

template <class V, int Dx, int Dy, int... T>
inline typename V::I LumaSite(const PlaneWindow<V>& g, const KernelTaps<V>& k, typename V::F total, typename V::F hi,
                              std::integer_sequence<int, T...>) {
    typename V::F sum = V::Zero();
    (LumaTap<V, Dx, Dy, T>(sum, g, k), ...);
    return V::ToCode(V::Mul(total, sum), hi);
}

template <class V>
inline void LumaVector(const LumaBand& b, const KernelTaps<V>& k, typename V::F green, typename V::F other,
                       typename V::F hi, std::ptrdiff_t y, std::ptrdiff_t x0) {
    PlaneWindow<V> g;
    LoadPlane<V>(g.s[0], b.G1, b.S, y, x0);
    LoadPlane<V>(g.s[3], b.G2, b.S, y, x0);
    std::uint16_t* even = b.L + (2 * y - b.lumaRow0) * (2 * b.S) + 2 * x0;
    std::uint16_t* odd = even + 2 * b.S;
    V::StorePairs(even, LumaSite<V, 0, 0>(g, k, green, hi, Taps{}), LumaSite<V, 1, 0>(g, k, other, hi, Taps{}));
    V::StorePairs(odd, LumaSite<V, 0, 1>(g, k, other, hi, Taps{}), LumaSite<V, 1, 1>(g, k, green, hi, Taps{}));
}

template <class V>
void LumaRows(const LumaBand& b) {
    const KernelTaps<V> k(b.k);
    const typename V::F green = V::Set(b.greenTotal);
    const typename V::F other = V::Set(b.otherTotal);
    const typename V::F hi = V::Set(b.maximum);
    const std::ptrdiff_t lastStart = LastVectorStart<V>(b.x1);
    for (std::ptrdiff_t y = b.first; y < b.last; ++y) {
        for (std::ptrdiff_t x = b.x0;; x += V::N) {
            const std::ptrdiff_t x0 = x < lastStart ? x : lastStart;
            LumaVector<V>(b, k, green, other, hi, y, x0);
            if (x0 == lastStart) break;
        }
    }
}

// ---- Adaptive reconstruction

// Weighted sums of the three outputs at one site of the lanes' quads.
template <class V>
struct AdaptiveSums {
    typename V::F num[3];
    typename V::F den[3];
};

template <class V>
struct AdaptiveWindow {
    PlaneWindow<V> planes;
    LumaWindow<V> luma;
};

template <class V>
inline void LoadAdaptiveWindow(AdaptiveWindow<V>& w, const AdaptiveBand& b, std::ptrdiff_t y, std::ptrdiff_t x0) {
    LoadPlane<V>(w.planes.s[0], b.G1, b.S, y, x0);
    LoadPlane<V>(w.planes.s[1], b.Rd, b.S, y, x0);
    LoadPlane<V>(w.planes.s[2], b.Bd, b.S, y, x0);
    LoadPlane<V>(w.planes.s[3], b.G2, b.S, y, x0);
    LoadLuma<V>(w.luma, b.L, 2 * b.S, y, x0, b.lumaRow0);
}

// Bias lookups by the luma difference d = centre - site. The centre comes with the lookup's offset added,
// so that the tap's index is a single subtraction.
//
// Any difference: d + kBiasCentre held to the table, gathered.
template <class V>
struct GatherLookup {
    const float* bias;
    typename V::I top = V::SetI(2 * kBiasCentre);
    typename V::F centre = V::Set(bias[kBiasCentre]);  // the difference of a site with itself
    static constexpr std::int32_t kOffset = kBiasCentre;
    typename V::F operator()(typename V::I index) const { return V::Gather(bias, V::ClampIndex(index, top)); }
};

// Differences within -kBiasCentre .. kBiasCentre only: gathered without holding the index to the table.
template <class V>
struct WithinTableLookup {
    const float* bias;
    typename V::F centre = V::Set(bias[kBiasCentre]);
    static constexpr std::int32_t kOffset = kBiasCentre;
    typename V::F operator()(typename V::I index) const { return V::Gather(bias, index); }
};

// Differences within -V::kSmall .. V::kSmall - 1 only: the 2 kSmall entries around the table's centre held in
// registers.
template <class V>
struct SmallLookup {
    typename V::SmallTable table;
    static constexpr std::int32_t kOffset = V::kSmall;
    typename V::F centre;
    explicit SmallLookup(const float* bias)
        : table(V::LoadSmall(bias + kBiasCentre - V::kSmall)), centre(V::Set(bias[kBiasCentre])) {}
    typename V::F operator()(typename V::I index) const { return V::LookupSmall(table, index); }
};

// The span of codes of each lane's luma window: within kSmall no difference leaves the small table, within
// kBiasCentre none leaves the bias table. Only for instruction sets with a small table.
template <class V>
inline typename V::I LumaSpan(const LumaWindow<V>& l) {
    typename V::I lo = l.s[0][0];
    typename V::I hi = lo;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            lo = V::MinI(lo, l.s[r][c]);
            hi = V::MaxI(hi, l.s[r][c]);
        }
    }
    return V::Sub(hi, lo);
}

// One tap: weight k times the bias of the luma difference between the centre and the tap's site, added to the
// sums of the output the tap's plane feeds.
template <class V, class Lookup, int Dx, int Dy, int T>
inline void AdaptiveTap(AdaptiveSums<V>& a, const AdaptiveWindow<V>& w, const KernelTaps<V>& k, const Lookup& lookup,
                        typename V::I centre) {
    constexpr int rx = Dx + TapI(T), ry = Dy + TapJ(T);
    constexpr int p = SitePlane(rx, ry);
    constexpr int o = OutputOf(p);
    typename V::F bias;
    if constexpr (TapI(T) == 0 && TapJ(T) == 0) {
        bias = lookup.centre;  // no lookup for the centre site: its difference is 0
    } else {
        bias = lookup(V::Sub(centre, w.luma.s[ry + 2][rx + 2]));
    }
    const typename V::F weight = V::Mul(k.w[T], bias);
    a.num[o] = V::Add(a.num[o], V::Mul(weight, w.planes.s[p][QuadOffset(ry) + 1][QuadOffset(rx) + 1]));
    a.den[o] = V::Add(a.den[o], weight);
}

template <class V, class Lookup, int Dx, int Dy, int... T>
inline void AdaptiveSite(typename V::I (&codes)[3], const AdaptiveWindow<V>& w, const KernelTaps<V>& k,
                         const Lookup& lookup, typename V::F scale, std::integer_sequence<int, T...>) {
    const typename V::I centre = V::AddI(w.luma.s[Dy + 2][Dx + 2], V::SetI(Lookup::kOffset));
    AdaptiveSums<V> a;
    for (int o = 0; o < 3; ++o) a.num[o] = a.den[o] = V::Zero();
    (AdaptiveTap<V, Lookup, Dx, Dy, T>(a, w, k, lookup, centre), ...);
    const typename V::F hi = V::Set(65535.0f);
    for (int o = 0; o < 3; ++o) codes[o] = V::ToCode(V::Div(V::Mul(scale, a.num[o]), a.den[o]), hi);
}

template <class V, class Lookup>
inline void AdaptiveQuads(const AdaptiveBand& b, const AdaptiveWindow<V>& w, const KernelTaps<V>& k,
                          const Lookup& lookup, typename V::F scale, std::ptrdiff_t y, std::ptrdiff_t x0) {
    const std::ptrdiff_t outWidth = 2 * (b.S - 4);
    const std::ptrdiff_t even = (2 * (y - 2) - b.outRow0) * outWidth + 2 * (x0 - 2);
    const std::ptrdiff_t odd = even + outWidth;
    typename V::I left[3], right[3];
    AdaptiveSite<V, Lookup, 0, 0>(left, w, k, lookup, scale, Taps{});
    AdaptiveSite<V, Lookup, 1, 0>(right, w, k, lookup, scale, Taps{});
    V::StorePairs(b.outRd + even, left[0], right[0]);
    V::StorePairs(b.outG + even, left[1], right[1]);
    V::StorePairs(b.outBd + even, left[2], right[2]);
    AdaptiveSite<V, Lookup, 0, 1>(left, w, k, lookup, scale, Taps{});
    AdaptiveSite<V, Lookup, 1, 1>(right, w, k, lookup, scale, Taps{});
    V::StorePairs(b.outRd + odd, left[0], right[0]);
    V::StorePairs(b.outG + odd, left[1], right[1]);
    V::StorePairs(b.outBd + odd, left[2], right[2]);
}

template <class V>
void AdaptiveRows(const AdaptiveBand& b) {
    const KernelTaps<V> k(b.k);
    const typename V::F scale = V::Set(b.scale);
    const GatherLookup<V> gather{b.bias};
    const std::ptrdiff_t lastStart = LastVectorStart<V>(b.x1);
    if constexpr (V::kSmall > 0) {
        const SmallLookup<V> small(b.bias);
        const WithinTableLookup<V> within{b.bias};
        for (std::ptrdiff_t y = b.first; y < b.last; ++y) {
            for (std::ptrdiff_t x = b.x0;; x += V::N) {
                const std::ptrdiff_t x0 = x < lastStart ? x : lastStart;
                AdaptiveWindow<V> w;
                LoadAdaptiveWindow<V>(w, b, y, x0);
                const typename V::I span = LumaSpan<V>(w.luma);
                if (V::NoneAbove(span, V::SetI(V::kSmall - 1))) {
                    AdaptiveQuads<V>(b, w, k, small, scale, y, x0);
                } else if (V::NoneAbove(span, V::SetI(kBiasCentre))) {
                    AdaptiveQuads<V>(b, w, k, within, scale, y, x0);
                } else {
                    AdaptiveQuads<V>(b, w, k, gather, scale, y, x0);
                }
                if (x0 == lastStart) break;
            }
        }
    } else {
        for (std::ptrdiff_t y = b.first; y < b.last; ++y) {
            for (std::ptrdiff_t x = b.x0;; x += V::N) {
                const std::ptrdiff_t x0 = x < lastStart ? x : lastStart;
                AdaptiveWindow<V> w;
                LoadAdaptiveWindow<V>(w, b, y, x0);
                AdaptiveQuads<V>(b, w, k, gather, scale, y, x0);
                if (x0 == lastStart) break;
            }
        }
    }
}

// ---- Chroma noise reduction

// The luma of site (2c + sx, 2r + sy) of the lanes' columns c = x0 .. x0 + N - 1, from the luma row of the
// site's row: every other sample, starting at the row's column 2 x0.
template <class V>
inline typename V::I SiteLuma(const std::uint16_t* lumaRow, std::ptrdiff_t x0, int sx) {
    typename V::I even, odd;
    V::LoadPairs(lumaRow + 2 * x0, even, odd);
    return sx == 0 ? even : odd;
}

// The sums of one vector of columns, the taps' luma in `other`: weight K times the bias of the luma difference
// between the sample's site and the tap's site, in the scalar order t = -4 .. 4.
template <class V, class Lookup>
inline typename V::I NoiseMean(const typename V::F (&k)[9], const Lookup& lookup, typename V::I centre,
                               const typename V::I (&other)[9], const std::uint16_t* const (&sample)[9],
                               typename V::F hi) {
    const typename V::I shifted = V::AddI(centre, V::SetI(Lookup::kOffset));
    typename V::F num = V::Zero();
    typename V::F den = V::Zero();
    for (int t = 0; t < 9; ++t) {
        const typename V::F w = V::Mul(k[t], lookup(V::Sub(shifted, other[t])));
        num = V::Add(num, V::Mul(w, V::ToFloat(V::LoadU16(sample[t]))));
        den = V::Add(den, w);
    }
    return V::ToCode(V::Div(num, den), hi);
}

// Each lane does the scalar pass's arithmetic: the nine taps' weighted mean, held to maximum. When no lane's
// luma differences leave the small table's range, the bias comes from registers.
template <class V>
void NoiseRows(const NoiseBand& b) {
    typename V::F k[9];
    for (int t = 0; t < 9; ++t) k[t] = V::Set(b.K[t]);
    const GatherLookup<V> gather{b.B};
    const typename V::F hi = V::Set(b.maximum);
    const std::ptrdiff_t lumaStride = 2 * b.S;
    // Columns x0 .. x1 - 1; the last vector is moved back to end on column x1 - 1.
    const std::ptrdiff_t lastStart = b.x1 - V::N;
    auto rows = [&](const auto& small) {
        for (std::ptrdiff_t r = b.first; r < b.last; ++r) {
            const std::uint16_t* centreRow = b.L + (2 * r + b.sy) * lumaStride;
            for (std::ptrdiff_t x = b.x0;; x += V::N) {
                const std::ptrdiff_t x0 = x < lastStart ? x : lastStart;
                const typename V::I centre = SiteLuma<V>(centreRow, x0, b.sx);
                typename V::I other[9];
                const std::uint16_t* sample[9];
                typename V::I lo = centre, top = centre;
                for (int t = -4; t <= 4; ++t) {
                    if (b.pass == 0) {
                        other[t + 4] = SiteLuma<V>(centreRow, x0 + t, b.sx);
                        sample[t + 4] = b.in + r * b.S + x0 + t;
                    } else {
                        other[t + 4] = SiteLuma<V>(centreRow + 2 * t * lumaStride, x0, b.sx);
                        sample[t + 4] = b.in + (r + t) * b.S + x0;
                    }
                    if constexpr (V::kSmall > 0) {
                        lo = V::MinI(lo, other[t + 4]);
                        top = V::MaxI(top, other[t + 4]);
                    }
                }
                typename V::I code;
                if constexpr (V::kSmall > 0) {
                    if (V::NoneAbove(V::Sub(top, lo), V::SetI(V::kSmall - 1))) {
                        code = NoiseMean<V>(k, small, centre, other, sample, hi);
                    } else {
                        code = NoiseMean<V>(k, gather, centre, other, sample, hi);
                    }
                } else {
                    code = NoiseMean<V>(k, gather, centre, other, sample, hi);
                }
                V::StoreU16(b.out + r * b.S + x0, code);
                if (x0 == lastStart) break;
            }
        }
    };
    if constexpr (V::kSmall > 0) {
        rows(SmallLookup<V>(b.B));
    } else {
        rows(gather);
    }
}

// ---- Half-size means

// Vectors of quads summed at once: independent chains of sums, so that one tap's additions need not wait for
// the previous tap's.
inline constexpr int kHalfChains = 4;

// The mean of `Chains` vectors of quads from quad column x on, every lane's sum taken tap by tap in the taps'
// order as the scalar loop does.
template <class V, int Chains>
inline void HalfMeanVectors(const HalfMean& m, typename V::F scale, typename V::F hi, std::ptrdiff_t base,
                            std::uint16_t* out) {
    typename V::F sum[Chains];
    for (int c = 0; c < Chains; ++c) sum[c] = V::Zero();
    for (int t = 0; t < m.count; ++t) {
        const std::uint16_t* at = m.taps[t].plane + base + m.taps[t].sample;
        const typename V::F w = V::Set(m.taps[t].weight);
        for (int c = 0; c < Chains; ++c) sum[c] = V::Add(sum[c], V::Mul(w, V::ToFloat(V::LoadU16(at + c * V::N))));
    }
    const typename V::F total = V::Set(m.total);
    for (int c = 0; c < Chains; ++c) V::StoreU16(out + c * V::N, V::ToCode(V::Div(V::Mul(scale, sum[c]), total), hi));
}

// Runs of `Chains` vectors along each row; the last run is moved back to end on the row's last quad,
// recomputing a few.
template <class V, int Chains>
inline void HalfRowsOf(const HalfBand& b) {
    const std::ptrdiff_t run = Chains * V::N;
    const std::ptrdiff_t lastStart = b.x1 - run;
    const std::ptrdiff_t outWidth = b.S - 4;
    const typename V::F scale = V::Set(b.scale);
    const typename V::F hi = V::Set(65535.0f);
    for (std::ptrdiff_t y = b.first; y < b.last; ++y) {
        const std::ptrdiff_t row = (y - 2 - b.outRow0) * outWidth - 2;
        for (std::ptrdiff_t x = b.x0;; x += run) {
            const std::ptrdiff_t x0 = x < lastStart ? x : lastStart;
            for (const HalfMean& m : b.mean) HalfMeanVectors<V, Chains>(m, scale, hi, y * b.S + x0, m.out + (row + x0));
            if (x0 == lastStart) break;
        }
    }
}

template <class V>
void HalfRows(const HalfBand& b) {
    if (b.x1 - b.x0 >= kHalfChains * V::N) {
        HalfRowsOf<V, kHalfChains>(b);
    } else {
        HalfRowsOf<V, 1>(b);
    }
}

}  // namespace
}  // namespace DUROVAV::demosaic
