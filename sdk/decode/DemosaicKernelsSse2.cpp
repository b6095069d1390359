// SSE2 form of the luma and adaptive reconstruction loops: four quads per vector. SSE2 is part of every x86-64
// processor; it has no gathers and no 32-bit minimum and maximum, so those are made of scalar loads and masks.

#include "decode/DemosaicKernelsIsa.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "decode/DemosaicKernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

namespace DUROVAV::demosaic {
namespace {

struct Sse2 {
    static constexpr std::ptrdiff_t N = kSse2Lanes;
    using F = __m128;
    using I = __m128i;

    static F Zero() { return _mm_setzero_ps(); }
    static F Set(float v) { return _mm_set1_ps(v); }
    static I SetI(std::int32_t v) { return _mm_set1_epi32(v); }
    static F Add(F a, F b) { return _mm_add_ps(a, b); }
    static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm_div_ps(a, b); }
    static I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
    static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
    static I ClampIndex(I d, I top) {
        const I positive = _mm_andnot_si128(_mm_srai_epi32(d, 31), d);
        const I over = _mm_cmpgt_epi32(positive, top);
        return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, positive));
    }
    static F Gather(const float* table, I index) {
        const int i0 = _mm_cvtsi128_si32(index);
        const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0x55));
        const int i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0xAA));
        const int i3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0xFF));
        return _mm_setr_ps(table[i0], table[i1], table[i2], table[i3]);
    }
    static I LoadU16(const std::uint16_t* p) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static void LoadPairs(const std::uint16_t* p, I& even, I& odd) {
        const I v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        even = _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
        odd = _mm_srli_epi32(v, 16);
    }
    static F ToFloat(I v) { return _mm_cvtepi32_ps(v); }
    // maxps answers its second operand when the first is NaN.
    static I ToCode(F v, F hi) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, Zero()), hi)); }
    static void StorePairs(std::uint16_t* p, I even, I odd) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(even, _mm_slli_epi32(odd, 16)));
    }
    // Codes 0 .. 65535: moved into the signed range for the saturating pack, then back.
    static void StoreU16(std::uint16_t* p, I v) {
        const I bias = _mm_set1_epi32(32768);
        const I packed = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(packed, _mm_set1_epi16(-32768)));
    }

    // No permutes: every lookup goes through the table.
    static constexpr std::int32_t kSmall = 0;
};

}  // namespace
}  // namespace DUROVAV::demosaic

#include "decode/DemosaicVector.h"

namespace DUROVAV::demosaic {

void LumaSse2(const LumaBand& band) { LumaRows<Sse2>(band); }
void AdaptiveSse2(const AdaptiveBand& band) { AdaptiveRows<Sse2>(band); }
void NoiseSse2(const NoiseBand& band) { NoiseRows<Sse2>(band); }
void HalfSse2(const HalfBand& band) { HalfRows<Sse2>(band); }

}  // namespace DUROVAV::demosaic

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
