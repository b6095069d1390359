#pragma once
// The heavy half of the reduced-size processor's rows: from the three component lines to the gathered
// output-table values (or half-float entries) of a run of pixels, as the fill, pixel::Render and
// pixel::Gather* steps give them. A vector form (AVX2) is picked at load time when the processor has it; it
// gives the same values to the bit as the plain form.

#include "decode/PixelPipeline.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace DUROVAV::reduced {

// How the lines' samples become input-table indexes.
enum class SampleForm : std::uint8_t {
    Fixed,      // 16-bit fixed-point lines, legacy input table
    FloatHeld,  // float lines, codes held to 0..65535 before the sums (types 8, 13, 16)
    FloatSums,  // float lines, only the sums held (every other type)
};

// The output tables of a payload with each entry already scaled to a pixel type's integer full scale
// (ScaledTo), for the types that store integers: a quarter (8-bit types) or half of the f32 tables' size, so
// that they stay in cache next to the input table. Entries 0 .. 65535 >> shift are filled.
class ScaledTables {
public:
    ScaledTables(const pixel::Tables& tables, std::int32_t fullScale, std::int32_t shift);

    // True when built (memory was found) for these tables, full scale and precision.
    bool For(const pixel::Tables& tables, std::int32_t fullScale, std::int32_t shift) const {
        return data_ != nullptr && tables.r == source_.r && tables.g == source_.g && tables.b == source_.b &&
               fullScale == fullScale_ && shift == shift_;
    }
    // Channel k's entries, u8 for full scale 255 and u16 otherwise; each table has padding for 4-byte reads.
    const void* Table(int k) const { return data_.get() + std::size_t(k) * stride_; }
    bool Bytes() const { return fullScale_ == 255; }

private:
    pixel::Tables source_;
    std::int32_t fullScale_;
    std::int32_t shift_;
    std::size_t stride_;  // bytes per table
    std::unique_ptr<std::uint8_t[]> data_;
};

// What every run of a row shares.
struct RunSource {
    const std::int16_t* const* lines;  // green, blue difference, red difference
    SampleForm form;
    const float* in;  // the input table
    const pixel::Look* look;
    pixel::Tables tables;
    bool halfCodes;              // gather the u16 entries (type 15) instead of the f32 values
    std::int32_t fullScale;      // 255, 1023, 4095 or 65535: also give the scaled values; 0: not
    const ScaledTables* scaled;  // with a full scale: its tables, which then give the values; or null
};

// Output-table values scaled to the full scale, truncated and held to 0..full scale (pixel::Scaled).
struct ScaledRun {
    std::uint32_t v[3][pixel::kChunk];
};

// pixel::Scaled for a full scale known only at run time.
inline std::uint32_t ScaledTo(float t, std::int32_t fullScale) {
    return static_cast<std::uint32_t>(TruncClamp<std::int32_t>(t * static_cast<float>(fullScale), 0, fullScale));
}

// The 16-bit code of a float sample: trunc((f + 0.5) 65535), NaN giving 0.
inline std::int32_t FloatCode(float f) { return TruncToInt<std::int32_t>((f + 0.5f) * 65535.0f); }

inline std::uint32_t Held16(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

// Input-table indexes (0 red, 1 green, 2 blue) of sample i of the lines, one form each.

// 12-bit codes taken modulo 65536, which the legacy table clamps.
inline void FixedIndexes(const std::int16_t* const* lines, std::size_t i, std::uint32_t out[3]) {
    const std::int32_t g12 = (std::int32_t(lines[0][i]) + 4096) >> 1;
    out[0] = std::uint16_t(g12 + ((std::int32_t(lines[2][i]) + 4096) & ~1) - 4096);
    out[1] = std::uint16_t(g12);
    out[2] = std::uint16_t(g12 + ((std::int32_t(lines[1][i]) + 4096) & ~1) - 4096);
}

inline const float* FloatLine(const std::int16_t* const* lines, int k) {
    return reinterpret_cast<const float*>(lines[k]);
}

// The green and difference codes held to 0..65535 before the sums.
inline void FloatHeldIndexes(const std::int16_t* const* lines, std::size_t i, std::uint32_t out[3]) {
    const std::int32_t G = TruncClamp<std::int32_t>((FloatLine(lines, 0)[i] + 0.5f) * 65535.0f, 0, 65535);
    const std::int32_t d1 = TruncClamp<std::int32_t>((FloatLine(lines, 1)[i] + 0.5f) * 65535.0f, 0, 65535);
    const std::int32_t d2 = TruncClamp<std::int32_t>((FloatLine(lines, 2)[i] + 0.5f) * 65535.0f, 0, 65535);
    out[0] = Held16(G + 2 * d2 - 65536);
    out[1] = std::uint32_t(G);
    out[2] = Held16(G + 2 * d1 - 65536);
}

// The three codes summed as they are; only the sums held.
inline void FloatSumIndexes(const std::int16_t* const* lines, std::size_t i, std::uint32_t out[3]) {
    const std::int64_t c0 = FloatCode(FloatLine(lines, 0)[i]);
    const std::int64_t c1 = FloatCode(FloatLine(lines, 1)[i]);
    const std::int64_t c2 = FloatCode(FloatLine(lines, 2)[i]);
    out[0] = Held16(c0 + 2 * c2 - 65536);
    out[1] = Held16(c0);
    out[2] = Held16(c0 + 2 * c1 - 65536);
}

inline void Indexes(SampleForm form, const std::int16_t* const* lines, std::size_t i, std::uint32_t out[3]) {
    switch (form) {
    case SampleForm::Fixed: FixedIndexes(lines, i, out); break;
    case SampleForm::FloatHeld: FloatHeldIndexes(lines, i, out); break;
    case SampleForm::FloatSums: FloatSumIndexes(lines, i, out); break;
    }
}

// Only the first or only the second pixel of a pair of type 18, the bytes of pixel::StoreFirstOfPair12 and
// pixel::StoreSecondOfPair12. Byte 4 holds a nibble of each pixel; it is merged atomically, since the stripe
// next door may write the other pixel of the pair at the same time.
inline void MergeNibble(std::uint8_t* p, std::uint8_t kept, std::uint8_t bits) {
    std::atomic_ref<std::uint8_t> byte(*p);
    std::uint8_t old = byte.load(std::memory_order_relaxed);
    while (
        !byte.compare_exchange_weak(old, static_cast<std::uint8_t>((old & kept) | bits), std::memory_order_relaxed)) {
    }
}
inline void StoreFirstOfSharedPair12(std::uint8_t* p, const pixel::Rgb12& a) {
    p[0] = static_cast<std::uint8_t>(a.b >> 4);
    p[1] = static_cast<std::uint8_t>(((a.b & 15u) << 4) | (a.g >> 8));
    p[2] = static_cast<std::uint8_t>(a.g);
    p[3] = static_cast<std::uint8_t>(a.r >> 4);
    MergeNibble(p + 4, 0x0F, static_cast<std::uint8_t>((a.r & 15u) << 4));
}
inline void StoreSecondOfSharedPair12(std::uint8_t* p, const pixel::Rgb12& b) {
    MergeNibble(p + 4, 0xF0, static_cast<std::uint8_t>(b.b >> 8));
    p[5] = static_cast<std::uint8_t>(b.b);
    p[6] = static_cast<std::uint8_t>(b.g >> 4);
    p[7] = static_cast<std::uint8_t>(((b.g & 15u) << 4) | (b.r >> 8));
    p[8] = static_cast<std::uint8_t>(b.r);
}

// Samples first .. first + n - 1 (n 1..kChunk) into c: c.n = n, and c.value (or c.code) of pixels 0..n - 1;
// with a full scale, also q.v of pixels 0..n - 1 (and with scaled tables only q.v).
void RenderRun(pixel::Chunk& c, ScaledRun& q, const RunSource& s, std::size_t first, std::int32_t n);

// The plain form of RenderRun, whatever the processor has.
void RenderRunPlain(pixel::Chunk& c, ScaledRun& q, const RunSource& s, std::size_t first, std::int32_t n);

// f32 B, G, R, 1.0 of the chunk's pixels from p on (pixel type 9).
void StoreBGRFloat(std::uint8_t* p, const pixel::Chunk& c);

// u32 0xFF000000 + R<<16 + G<<8 + B of n scaled pixels from p on (bytes B, G, R, 255: types 8 and 13).
void StoreBGRA8(std::uint8_t* p, const ScaledRun& q, std::int32_t n);

// Tests: false keeps RenderRun on the plain form; answers the previous setting.
bool UseVectors(bool on);

#if defined(__x86_64__) || defined(__i386__)
void ScaleTablesAvx2(const float* table, std::int32_t fullScale, std::int32_t entries, void* out, bool bytes);
void StoreBGRFloatAvx2(std::uint8_t* p, const pixel::Chunk& c);
void StoreBGRA8Avx2(std::uint8_t* p, const ScaledRun& q, std::int32_t n);
void RenderRunAvx2(pixel::Chunk& c, ScaledRun& q, const RunSource& s, std::size_t first, std::int32_t n);
#endif

}  // namespace DUROVAV::reduced
