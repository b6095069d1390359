// AVX-512 form of the luma and adaptive reconstruction loops: sixteen quads per vector, hardware gathers from
// the bias table. Only called when the processor has AVX-512F.

#include "decode/DemosaicKernelsIsa.h"

#if defined(__x86_64__) || defined(__i386__)

#if !defined(__clang__)
// GCC's AVX-512 intrinsics pass a self-initialised "undefined" vector, which its uninitialised-use check
// reports in optimised builds.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "decode/DemosaicKernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

namespace DUROVAV::demosaic {
namespace {

// Supplies the sixteen-lane AVX-512 operations from which the same shared row templates are
// instantiated. Samples pass from u16 through 32-bit integer and float lanes and back, with
// comparisons yielding mask registers instead of vectors. Operations are chosen to need only the
// avx512f target, which is why some work is split into 256-bit halves. The entry points at the end
// hand their band unchanged to the matching template.
struct Avx512 {
    static constexpr std::ptrdiff_t N = kAvx512Lanes;
    using F = __m512;
    using I = __m512i;

    static F Zero() { return _mm512_setzero_ps(); }
    static F Set(float v) { return _mm512_set1_ps(v); }
    static I SetI(std::int32_t v) { return _mm512_set1_epi32(v); }
    static F Add(F a, F b) { return _mm512_add_ps(a, b); }
    static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm512_div_ps(a, b); }
    static I Sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I AddI(I a, I b) { return _mm512_add_epi32(a, b); }
    static I ClampIndex(I d, I top) { return _mm512_min_epi32(_mm512_max_epi32(d, _mm512_setzero_si512()), top); }
    // Gathers eight entries for each half of the index vector and joins them. The halves are
    // joined as doubles because the float form of a 256-bit insert needs AVX-512DQ; the casts only
    // reinterpret bits. Both halves read the table unchecked, so every index must already be in
    // range.
    static F Gather(const float* table, I index) {
        const __m256 lo = _mm256_i32gather_ps(table, _mm512_castsi512_si256(index), 4);
        const __m256 hi = _mm256_i32gather_ps(table, _mm512_extracti64x4_epi64(index, 1), 4);
        return _mm512_castpd_ps(
            _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(lo)), _mm256_castps_pd(hi), 1));
    }
    static I LoadU16(const std::uint16_t* p) {
        return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    // Reads 32 samples, two per 32-bit lane; the mask keeps the earlier of each pair and the shift
    // brings down the later.
    static void LoadPairs(const std::uint16_t* p, I& even, I& odd) {
        const I v = _mm512_loadu_si512(p);
        even = _mm512_and_si512(v, _mm512_set1_epi32(0xFFFF));
        odd = _mm512_srli_epi32(v, 16);
    }
    static F ToFloat(I v) { return _mm512_cvtepi32_ps(v); }
    // maxps answers its second operand when the first is NaN.
    static I ToCode(F v, F hi) { return _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(v, Zero()), hi)); }
    // Any bit of even above bit 15 would corrupt the odd sample beside it, so both inputs must be
    // codes already clamped to 0..65535.
    static void StorePairs(std::uint16_t* p, I even, I odd) {
        _mm512_storeu_si512(p, _mm512_or_si512(even, _mm512_slli_epi32(odd, 16)));
    }
    // Codes 0 .. 65535.
    static void StoreU16(std::uint16_t* p, I v) {
        // This narrowing keeps the low 16 bits and does not saturate: 65536 would be stored as 0,
        // where the AVX2 pack would store 65535.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(v));
    }

    // Sixty-four table entries in four registers: two two-source permutes, chosen by bit 5 of the index.
    static constexpr std::int32_t kSmall = 32;
    struct SmallTable {
        F t[4];
    };
    // Reads 64 consecutive floats from p, all of which must be readable.
    static SmallTable LoadSmall(const float* p) {
        return {{_mm512_loadu_ps(p), _mm512_loadu_ps(p + 16), _mm512_loadu_ps(p + 32), _mm512_loadu_ps(p + 48)}};
    }
    // Each permute uses index bits 0-3 for the element and bit 4 for the register. Index 45
    // (binary 101101) takes element 13 of t[2], and bit 5 selects hi, giving p[45]. Higher bits
    // are ignored, so 64 would read entry 0.
    static F LookupSmall(const SmallTable& t, I index) {
        const F lo = _mm512_permutex2var_ps(t.t[0], index, t.t[1]);
        const F hi = _mm512_permutex2var_ps(t.t[2], index, t.t[3]);
        return _mm512_mask_blend_ps(_mm512_test_epi32_mask(index, _mm512_set1_epi32(32)), lo, hi);
    }
    static I MinI(I a, I b) { return _mm512_min_epi32(a, b); }
    static I MaxI(I a, I b) { return _mm512_max_epi32(a, b); }
    // The signed comparison gives one mask bit per lane, so zero means no lane exceeds its limit.
    static bool NoneAbove(I v, I limit) { return _mm512_cmpgt_epi32_mask(v, limit) == 0; }
};

}  // namespace
}  // namespace DUROVAV::demosaic

#include "decode/DemosaicVector.h"

namespace DUROVAV::demosaic {

// The narrowest band allowed is sixteen quads, for example x0 = 2 and x1 = 18.
void LumaAvx512(const LumaBand& band) { LumaRows<Avx512>(band); }
void AdaptiveAvx512(const AdaptiveBand& band) { AdaptiveRows<Avx512>(band); }
void NoiseAvx512(const NoiseBand& band) { NoiseRows<Avx512>(band); }
void HalfAvx512(const HalfBand& band) { HalfRows<Avx512>(band); }

}  // namespace DUROVAV::demosaic

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
