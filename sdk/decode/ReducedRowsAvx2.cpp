// AVX2 form of the reduced-size rows: eight pixels per vector, hardware gathers from the input and output
// tables. Each lane does the plain form's arithmetic in the plain form's order; samples whose float codes lie
// outside what the lanes hold exactly go through the plain per-pixel code.

#include "decode/ReducedRows.h"

#if defined(__x86_64__) || defined(__i386__)

#include "color/HighlightReconstruction.h"

#include <immintrin.h>

#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace DUROVAV::reduced {

namespace {

constexpr std::int32_t kLanes = 8;

using F = __m256;
using I = __m256i;

// trunc(x) held to 0..hi as TruncClamp's f32 path does it: NaN gives 0.
inline I TruncHeld(F x, F hi) {
    // A NaN compares unordered with itself, so its mask is zero and the lane becomes 0.
    const F a = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
    const F b = _mm256_max_ps(a, _mm256_setzero_ps());
    // The limit is applied before the conversion, because cvttps gives 0x80000000 for values
    // outside 32 bits. With hi 65535, 70000 gives 65535, -3 gives 0 and 12.9 gives 12.
    return _mm256_cvttps_epi32(_mm256_min_ps(b, hi));
}

inline I Held16(I v) { return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(65535)); }

// (f + 0.5) 65535 in f32.
inline F CodeScale(const float* p) {
    // Add first, then multiply, as FloatCode does; another order could round differently and move
    // a code by one.
    return _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(p), _mm256_set1_ps(0.5f)), _mm256_set1_ps(65535.0f));
}

// Input-table indexes of the eight samples from i on; false when a float code needs the plain code.
inline bool VectorIndexes(const RunSource& s, std::size_t i, I& red, I& green, I& blue) {
    // Loads eight 16-bit samples per line, so the caller must ask for full groups only. This form
    // has no values that need the plain code.
    if (s.form == SampleForm::Fixed) {
        const auto load = [&](int k) {
            return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.lines[k] + i)));
        };
        const I k4096 = _mm256_set1_epi32(4096);
        const I low16 = _mm256_set1_epi32(0xFFFF);
        const I even = _mm256_set1_epi32(~1);
        // The arithmetic shift keeps the sign: a green sample of -8192 gives -4096 >> 1 = -2048,
        // which the low16 mask turns into 63488, as the cast to uint16_t does in FixedIndexes.
        const I g12 = _mm256_srai_epi32(_mm256_add_epi32(load(0), k4096), 1);
        const auto with = [&](I d) {
            // Clears the lowest bit of the difference while it is offset by 4096: 5 becomes 4 and
            // -3 becomes -4.
            const I e = _mm256_sub_epi32(_mm256_and_si256(_mm256_add_epi32(d, k4096), even), k4096);
            return _mm256_and_si256(_mm256_add_epi32(g12, e), low16);
        };
        red = with(load(2));
        blue = with(load(1));
        green = _mm256_and_si256(g12, low16);
        return true;
    }
    const F x0 = CodeScale(FloatLine(s.lines, 0) + i);
    const F x1 = CodeScale(FloatLine(s.lines, 1) + i);
    const F x2 = CodeScale(FloatLine(s.lines, 2) + i);
    const I k65536 = _mm256_set1_epi32(65536);
    if (s.form == SampleForm::FloatHeld) {
        const F top = _mm256_set1_ps(65535.0f);
        const I G = TruncHeld(x0, top);
        const I d1 = TruncHeld(x1, top);
        const I d2 = TruncHeld(x2, top);
        // Three samples of 0.0 give codes of 32767 (32767.5 truncated), so red is 32767 + 65534 -
        // 65536 = 32765. With codes held to 0..65535 the sums lie between -65536 and 131069, well
        // inside 32 bits.
        red = Held16(_mm256_sub_epi32(_mm256_add_epi32(G, _mm256_add_epi32(d2, d2)), k65536));
        blue = Held16(_mm256_sub_epi32(_mm256_add_epi32(G, _mm256_add_epi32(d1, d1)), k65536));
        green = G;
        return true;
    }
    // Codes below 2^24 in size truncate exactly in the lanes and their sums stay inside 32 bits.
    const F limit = _mm256_set1_ps(16777216.0f);
    const F magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // The ordered comparison is false for NaN, so NaN samples are sent to the plain code together
    // with the large ones.
    const F inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(x0, magnitude), limit, _CMP_LT_OQ),
                                                 _mm256_cmp_ps(_mm256_and_ps(x1, magnitude), limit, _CMP_LT_OQ)),
                                   _mm256_cmp_ps(_mm256_and_ps(x2, magnitude), limit, _CMP_LT_OQ));
    // One lane outside the limit sends all eight to the plain code, which sums in 64 bits.
    if (_mm256_movemask_ps(inside) != 0xFF) {
        return false;
    }
    const I c0 = _mm256_cvttps_epi32(x0);
    const I c1 = _mm256_cvttps_epi32(x1);
    const I c2 = _mm256_cvttps_epi32(x2);
    red = Held16(_mm256_sub_epi32(_mm256_add_epi32(c0, _mm256_add_epi32(c2, c2)), k65536));
    blue = Held16(_mm256_sub_epi32(_mm256_add_epi32(c0, _mm256_add_epi32(c1, c1)), k65536));
    green = Held16(c0);
    return true;
}

// The plain code's indexes of `count` samples from i on, the other lanes 0.
inline void PlainIndexes(const RunSource& s, std::size_t i, std::int32_t count, I& red, I& green, I& blue) {
    // Spare lanes stay at index 0, so the gathers that follow read a valid entry for them instead
    // of a stray address. The aligned loads below need the 32-byte alignment.
    alignas(32) std::uint32_t idx[3][kLanes] = {};
    for (std::int32_t j = 0; j < count; ++j) {
        std::uint32_t v[3] = {};
        Indexes(s.form, s.lines, i + std::size_t(j), v);
        idx[0][j] = v[0];
        idx[1][j] = v[1];
        idx[2][j] = v[2];
    }
    red = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx[0]));
    green = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx[1]));
    blue = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx[2]));
}

// Eight u16 entries of a half-float table: the aligned word holding each entry, then its half.
inline void GatherCodes(std::uint16_t* out, const std::uint16_t* table, I idx) {
    // Index 5 reads 32-bit word 2 and shifts it right by 16 to get the upper half; index 4 reads
    // the same word unshifted. Gathering 4 bytes at the entry itself would run two bytes past the
    // table at the last entry.
    const I words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_srli_epi32(idx, 1), 4);
    const I shift = _mm256_slli_epi32(_mm256_and_si256(idx, _mm256_set1_epi32(1)), 4);
    const I codes = _mm256_and_si256(_mm256_srlv_epi32(words, shift), _mm256_set1_epi32(0xFFFF));
    // packus works within each 128-bit half, leaving the eight codes in quarters 0 and 2; the 0x08
    // permute brings these two together in the low half.
    const I packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(codes, codes), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

}  // namespace

void ScaleTablesAvx2(const float* table, std::int32_t fullScale, std::int32_t entries, void* out, bool bytes) {
    const F full = _mm256_set1_ps(static_cast<float>(fullScale));
    auto* o = static_cast<std::uint8_t*>(out);
    std::int32_t i = 0;
    for (; i + kLanes <= entries; i += kLanes) {
        // The same product, limit and truncation as ScaledTo, so the entries match the scalar tail
        // and the plain loop.
        const I v = TruncHeld(_mm256_mul_ps(_mm256_loadu_ps(table + i), full), full);
        const __m128i words = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
        if (bytes) {
            // The values are at most 255 here, so packing to bytes saturates nothing; the low 8
            // bytes hold the eight entries in order.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(words, words));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * std::size_t(i)), words);
        }
    }
    // ScaledTables asks for (65535 >> shift) + 1 entries, a multiple of eight up to shift 13; from
    // shift 14 on the whole table of four or fewer is done here.
    for (; i < entries; ++i) {
        const std::uint32_t v = ScaledTo(table[i], fullScale);
        if (bytes) {
            o[i] = static_cast<std::uint8_t>(v);
        } else {
            const auto v16 = static_cast<std::uint16_t>(v);
            std::memcpy(o + 2 * std::size_t(i), &v16, 2);
        }
    }
}

namespace {

// What a run keeps of each pixel.
enum class Keep { Codes, Values, ValuesScaled, Scaled8, Scaled16 };

// Holds a 3 by 4 colour matrix with each coefficient repeated over the eight lanes, so that Row
// can compute one output channel of eight pixels at once.
struct Matrix {
    F m[12];
    explicit Matrix(const float* p) {
        for (int k = 0; k < 12; ++k) m[k] = _mm256_set1_ps(p[k]);
    }
    // ((m[4k] r + m[4k + 1] g) + m[4k + 2] b) + m[4k + 3]
    F Row(int k, F r, F g, F b) const {
        // Multiplications and additions are kept separate and in this order, since float sums
        // depend on the order and a fused step would round once less.
        const F rg = _mm256_add_ps(_mm256_mul_ps(m[4 * k], r), _mm256_mul_ps(m[4 * k + 1], g));
        return _mm256_add_ps(_mm256_add_ps(rg, _mm256_mul_ps(m[4 * k + 2], b)), m[4 * k + 3]);
    }
};

// Renders a run in groups of eight: sample indexes, input-table gather, optional DRX, matrix, then
// the output-table gather that K selects at compile time. Stores write whole vectors, so the
// arrays written need room for n rounded up to a multiple of eight, and the lanes past n hold no
// meaningful pixels. Unlike the plain form it leaves c.in and c.out alone.
template <Keep K>
void Run(pixel::Chunk& c, ScaledRun& q, const RunSource& s, std::size_t first, std::int32_t n) {
    const pixel::Look& look = *s.look;
    const float* const IN = s.in;
    const Matrix matrix(look.matrix);
    const bool drx = look.drxAmount > 0.0f;
    const __m128i shift = _mm_cvtsi32_si128(look.shift);
    const F top = _mm256_set1_ps(65535.0f);
    const float* const tables[3] = {s.tables.r, s.tables.g, s.tables.b};
    const void* scaled[3] = {};
    // s.scaled may be null for the other kinds, so it is read for these two alone.
    if constexpr (K == Keep::Scaled8 || K == Keep::Scaled16) {
        for (int k = 0; k < 3; ++k) scaled[k] = s.scaled->Table(k);
    }
    const F full = _mm256_set1_ps(static_cast<float>(s.fullScale));
    c.n = n;
    for (std::int32_t i = 0; i < n; i += kLanes) {
        const std::int32_t count = std::min(kLanes, n - i);
        const std::size_t at = first + std::size_t(i);
        I ir, ig, ib;
        // A last group of fewer than eight goes the plain way, because a vector load would read
        // samples past the end of the run. For n = 20 the groups are 8, 8 and 4.
        if (count < kLanes || !VectorIndexes(s, at, ir, ig, ib)) {
            PlainIndexes(s, at, count, ir, ig, ib);
        }
        // Indexes reach 65535, so the input table must have 65536 entries.
        F r = _mm256_i32gather_ps(IN, ir, 4);
        F g = _mm256_i32gather_ps(IN, ig, 4);
        F b = _mm256_i32gather_ps(IN, ib, 4);
        if (drx) {
            // DRX works on one pixel at a time, so the lanes go through arrays and back. Spare
            // lanes are skipped and keep the value of entry 0.
            alignas(32) float lr[kLanes], lg[kLanes], lb[kLanes];
            _mm256_store_ps(lr, r);
            _mm256_store_ps(lg, g);
            _mm256_store_ps(lb, b);
            for (std::int32_t j = 0; j < count; ++j) {
                DRX(lr[j], lg[j], lb[j], look.drx, look.drxAmount);
            }
            r = _mm256_load_ps(lr);
            g = _mm256_load_ps(lg);
            b = _mm256_load_ps(lb);
        }
        for (int k = 0; k < 3; ++k) {
            // The shift comes after the limit, so the index never exceeds 65535 >> shift: with
            // shift 4 a row result of 70000 is held to 65535 and reads entry 4095.
            const I idx = _mm256_srl_epi32(TruncHeld(matrix.Row(k, r, g, b), top), shift);
            if constexpr (K == Keep::Codes) {
                GatherCodes(c.code[k] + i, reinterpret_cast<const std::uint16_t*>(tables[k]), idx);
            } else if constexpr (K == Keep::Scaled8) {
                // Reads 4 bytes starting at a one-byte entry and keeps the lowest. For the last
                // entry the other three come from the table's padding.
                const I v = _mm256_i32gather_epi32(static_cast<const int*>(scaled[k]), idx, 1);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.v[k] + i),
                                    _mm256_and_si256(v, _mm256_set1_epi32(0xFF)));
            } else if constexpr (K == Keep::Scaled16) {
                // Two-byte entries, so the index is scaled by 2 and the lower half of the 4 bytes
                // is kept.
                const I v = _mm256_i32gather_epi32(static_cast<const int*>(scaled[k]), idx, 2);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.v[k] + i),
                                    _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)));
            } else {
                const F value = _mm256_i32gather_ps(tables[k], idx, 4);
                _mm256_storeu_ps(c.value[k] + i, value);
                if constexpr (K == Keep::ValuesScaled) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.v[k] + i),
                                        TruncHeld(_mm256_mul_ps(value, full), full));
                }
            }
        }
    }
}

}  // namespace

void StoreBGRFloatAvx2(std::uint8_t* p, const pixel::Chunk& c) {
    const __m128 one = _mm_set1_ps(1.0f);
    // Streaming stores fault on an address that is not 16-byte aligned. One test is enough, as p
    // moves by 64 bytes per step.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
    std::int32_t i = 0;
    for (; i + 4 <= c.n; i += 4, p += 64) {
        __m128 b = _mm_loadu_ps(c.value[2] + i);
        __m128 g = _mm_loadu_ps(c.value[1] + i);
        __m128 r = _mm_loadu_ps(c.value[0] + i);
        __m128 w = one;
        _MM_TRANSPOSE4_PS(b, g, r, w);  // now one pixel's B, G, R, 1.0 each
        if (aligned) {
            // Streamed past the caches: a frame of this type is far larger than they are.
            _mm_stream_ps(reinterpret_cast<float*>(p), b);
            _mm_stream_ps(reinterpret_cast<float*>(p + 16), g);
            _mm_stream_ps(reinterpret_cast<float*>(p + 32), r);
            _mm_stream_ps(reinterpret_cast<float*>(p + 48), w);
        } else {
            _mm_storeu_ps(reinterpret_cast<float*>(p), b);
            _mm_storeu_ps(reinterpret_cast<float*>(p + 16), g);
            _mm_storeu_ps(reinterpret_cast<float*>(p + 32), r);
            _mm_storeu_ps(reinterpret_cast<float*>(p + 48), w);
        }
    }
    if (aligned) {
        _mm_sfence();  // the streamed stores are seen before the row is reported done
    }
    // Up to three pixels are left; p has already moved past the ones stored above.
    for (; i < c.n; ++i, p += 16) {
        pixel::StoreBGRFloat(p, c, i);
    }
}

void StoreBGRA8Avx2(std::uint8_t* p, const ScaledRun& q, std::int32_t n) {
    const auto word = [&](std::int32_t i) { return 0xFF000000u + (q.v[0][i] << 16) + (q.v[1][i] << 8) + q.v[2][i]; };
    std::int32_t i = 0;
    // Single pixels are written until the address is a multiple of 32: starting 8 bytes past one
    // takes six pixels. A p that is not a multiple of 4 never gets there, so this loop then writes
    // the whole run.
    for (; i < n && (reinterpret_cast<std::uintptr_t>(p + 4 * std::size_t(i)) & 31) != 0; ++i) {
        pixel::Store32(p + 4 * std::size_t(i), word(i));
    }
    // Also requires a full group of eight, so the fence at the end is not paid when nothing was
    // streamed.
    const bool streamed = (reinterpret_cast<std::uintptr_t>(p + 4 * std::size_t(i)) & 31) == 0 && i + kLanes <= n;
    const I alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + kLanes <= n; i += kLanes) {
        const auto load = [&](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.v[k] + i)); };
        // Matches word() lane by lane, and like it relies on each value being at most 255 so that
        // no sum carries into the next byte.
        const I w = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_add_epi32(alpha, _mm256_slli_epi32(load(0), 16)), _mm256_slli_epi32(load(1), 8)),
            load(2));
        auto* to = reinterpret_cast<__m256i*>(p + 4 * std::size_t(i));
        if (streamed) {
            _mm256_stream_si256(to, w);  // streamed past the caches, as the frame is far larger than they are
        } else {
            _mm256_storeu_si256(to, w);
        }
    }
    for (; i < n; ++i) {
        pixel::Store32(p + 4 * std::size_t(i), word(i));
    }
    if (streamed) {
        // Streamed stores are weakly ordered; the fence puts them before any later store that
        // tells another thread the row is done.
        _mm_sfence();
    }
}

// Picks the kind of output once per run, testing in the same order as RenderRunPlain. The null
// test must stay ahead of Bytes. With scaled tables c.value is not written here, though the plain
// form fills it.
void RenderRunAvx2(pixel::Chunk& c, ScaledRun& q, const RunSource& s, std::size_t first, std::int32_t n) {
    if (s.halfCodes) {
        Run<Keep::Codes>(c, q, s, first, n);
    } else if (s.fullScale <= 0) {
        Run<Keep::Values>(c, q, s, first, n);
    } else if (s.scaled == nullptr) {
        Run<Keep::ValuesScaled>(c, q, s, first, n);
    } else if (s.scaled->Bytes()) {
        Run<Keep::Scaled8>(c, q, s, first, n);
    } else {
        Run<Keep::Scaled16>(c, q, s, first, n);
    }
}

}  // namespace DUROVAV::reduced

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
