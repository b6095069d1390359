// AVX2 form of the luma and adaptive reconstruction loops: eight quads per vector, hardware gathers from the
// bias table. Only called when the processor has AVX2.

#include "decode/DemosaicKernelsIsa.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "decode/DemosaicKernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace DUROVAV::demosaic {
namespace {

// Supplies the eight-lane AVX2 operations from which the shared row templates are instantiated for
// the luma, adaptive, noise and half-size loops. Samples are widened from u16 to 32-bit lanes,
// computed on as floats, then clamped, truncated and narrowed again. The struct has no state, and
// the entry points at the end only pass their band to the template. The templates are included
// inside the avx2 target region, so they are compiled for that instruction set too.
struct Avx2 {
    static constexpr std::ptrdiff_t N = kAvx2Lanes;
    using F = __m256;
    using I = __m256i;

    static F Zero() { return _mm256_setzero_ps(); }
    static F Set(float v) { return _mm256_set1_ps(v); }
    static I SetI(std::int32_t v) { return _mm256_set1_epi32(v); }
    // Add and Mul round separately; a fused multiply-add rounds once and could differ from the
    // scalar loop in the last bit.
    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm256_div_ps(a, b); }
    static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
    // Gather checks no bounds, so an index has to be limited first: with top 8191, -3 becomes 0
    // and 9000 becomes 8191.
    static I ClampIndex(I d, I top) { return _mm256_min_epi32(_mm256_max_epi32(d, _mm256_setzero_si256()), top); }
    static F Gather(const float* table, I index) { return _mm256_i32gather_ps(table, index, 4); }
    static I LoadU16(const std::uint16_t* p) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // Reads 16 samples. Each 32-bit lane holds two neighbours, the earlier one in its low half, so
    // lane 0 gives p[0] to even and p[1] to odd.
    static void LoadPairs(const std::uint16_t* p, I& even, I& odd) {
        const I v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        even = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
        odd = _mm256_srli_epi32(v, 16);
    }
    static F ToFloat(I v) { return _mm256_cvtepi32_ps(v); }
    // maxps answers its second operand when the first is NaN.
    static I ToCode(F v, F hi) { return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, Zero()), hi)); }
    // Inverse of LoadPairs. even must lie in 0..65535, as higher bits would be ORed into its odd
    // neighbour.
    static void StorePairs(std::uint16_t* p, I even, I odd) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(even, _mm256_slli_epi32(odd, 16)));
    }
    // Codes 0 .. 65535; the pack works within each half, the permute puts the halves together.
    static void StoreU16(std::uint16_t* p, I v) {
        // Packing v with itself leaves lanes 0-3 in quadword 0 and lanes 4-7 in quadword 2; 0x08
        // moves those two into the low 128 bits.
        const I packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }

    // Thirty-two table entries in four registers: all four permuted, then chosen by bits 3 and 4 of the index.
    static constexpr std::int32_t kSmall = 16;
    struct SmallTable {
        F t[4];
    };
    static SmallTable LoadSmall(const float* p) {
        return {{_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _mm256_loadu_ps(p + 16), _mm256_loadu_ps(p + 24)}};
    }
    // The permutes use only the low three index bits, and the blends only each lane's sign bit,
    // hence the shifts by 28 and 27. Index 21 (binary 10101) takes element 5 of t[2], which is
    // p[21]. Bits above 4 are ignored, so 32 would read entry 0.
    static F LookupSmall(const SmallTable& t, I index) {
        const F bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
        const F bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 27));
        const F lo =
            _mm256_blendv_ps(_mm256_permutevar8x32_ps(t.t[0], index), _mm256_permutevar8x32_ps(t.t[1], index), bit3);
        const F hi =
            _mm256_blendv_ps(_mm256_permutevar8x32_ps(t.t[2], index), _mm256_permutevar8x32_ps(t.t[3], index), bit3);
        return _mm256_blendv_ps(lo, hi, bit4);
    }
    static I MinI(I a, I b) { return _mm256_min_epi32(a, b); }
    static I MaxI(I a, I b) { return _mm256_max_epi32(a, b); }
    // The comparison is signed and strict: a lane equal to limit still gives true.
    static bool NoneAbove(I v, I limit) {
        const I above = _mm256_cmpgt_epi32(v, limit);
        return _mm256_testz_si256(above, above) != 0;
    }
};

}  // namespace
}  // namespace DUROVAV::demosaic

#include "decode/DemosaicVector.h"

namespace DUROVAV::demosaic {

// The narrowest band allowed is eight quads, for example x0 = 2 and x1 = 10.
void LumaAvx2(const LumaBand& band) { LumaRows<Avx2>(band); }
void AdaptiveAvx2(const AdaptiveBand& band) { AdaptiveRows<Avx2>(band); }
void NoiseAvx2(const NoiseBand& band) { NoiseRows<Avx2>(band); }
void HalfAvx2(const HalfBand& band) { HalfRows<Avx2>(band); }

}  // namespace DUROVAV::demosaic

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
