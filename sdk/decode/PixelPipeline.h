#pragma once
// The colour steps every processor and packer applies once it has input-table indexes, and the byte layouts of
// the output pixel types. Shared by the packers and the reduced-size line processor, so that both write exactly
// the same bytes.
//
// Input-table indexes -> linear values (input table, or its entries computed) -> highlight reconstruction when
// its amount is above 0 -> colour matrix rows 0..2 -> output-table indexes (truncated, shifted right by the
// precision shift, held to 0..maximum) -> output-table values -> the pixel type's layout.
//
// Pixels go through the steps in runs (Chunk), one simple loop per step, so that the compiler can vectorise
// the arithmetic between the table look-ups; the values are those of taking each pixel through on its own.

#include "color/HighlightReconstruction.h"
#include "color/InputToFloatLUT.h"
#include "color/NumericConvert.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/PixelType.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace DUROVAV {
namespace pixel {

// Precision of an input-table key: 16-bit codes (key true) or 12-bit codes (key false).
constexpr std::int32_t IndexShift(bool key) { return key ? 0 : 4; }

// The input table of a key, held for one call and given back to its cache on every return path; null when
// the cache cannot build it.
class HeldInputTable {
public:
    explicit HeldInputTable(bool key) : table_(InputTableCache::Instance().GetItemFor(InputToFloatLUT(key))) {}
    ~HeldInputTable() {
        if (table_ != nullptr) {
            InputTableCache::Instance().ReleaseItem(table_);
        }
    }
    HeldInputTable(const HeldInputTable&) = delete;
    HeldInputTable& operator=(const HeldInputTable&) = delete;

    const float* get() const { return table_; }

private:
    const float* table_;
};

// Everything of a look a pixel needs after the input table.
struct Look {
    const float* matrix = nullptr;  // 4x4 row-major
    float drx[6] = {};              // clip levels, then their inverses
    float drxAmount = 0.0f;
    std::int32_t shift = 0;

    Look() = default;
    Look(const float* m, const float* drxParams, float amount, bool key)
        : matrix(m), drxAmount(amount), shift(IndexShift(key)) {
        if (drxParams != nullptr) {
            for (int k = 0; k < 6; ++k) {
                drx[k] = drxParams[k];
            }
        }
    }
};

// The three output tables of a payload, as f32 values or as u16 half-float codes (pixel type 15).
struct Tables {
    const float* r = nullptr;
    const float* g = nullptr;
    const float* b = nullptr;

    const std::uint16_t* HalfR() const { return reinterpret_cast<const std::uint16_t*>(r); }
    const std::uint16_t* HalfG() const { return reinterpret_cast<const std::uint16_t*>(g); }
    const std::uint16_t* HalfB() const { return reinterpret_cast<const std::uint16_t*>(b); }
};

inline constexpr std::int32_t kChunk = 256;

// A run of up to kChunk pixels. Index 0, 1, 2 of each array: red, green, blue.
struct Chunk {
    std::int32_t n = 0;
    std::uint32_t in[3][kChunk];    // input-table indexes, filled by the caller
    float lin[3][kChunk];           // linear values
    std::int32_t out[3][kChunk];    // output-table indexes
    float value[3][kChunk];         // output-table values (f32 tables)
    std::uint16_t code[3][kChunk];  // output-table entries (half-float tables)
};

// Output-table index of a matrix result: trunc(v) shifted right by the precision shift and held to 0..maximum.
// Taken as TruncClamp to 0..65535, then the shift: the same index for every v, since 65535 >> shift is the
// maximum of both precisions.
inline std::int32_t TableIndex(float v, std::int32_t shift) { return TruncClamp<std::int32_t>(v, 0, 65535) >> shift; }

// The linear values of the input-table indexes, looked up in the table.
inline void LookUpLinear(Chunk& c, const float* IN) {
    const std::int32_t n = c.n;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t* in = c.in[k];
        float* lin = c.lin[k];
        for (std::int32_t i = 0; i < n; ++i) {
            lin[i] = IN[in[i]];
        }
    }
}

// The same values computed (a loop the compiler vectorises, and no table to keep in the cache).
inline void ComputeLinear(Chunk& c, bool key) {
    const std::int32_t n = c.n;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t* in = c.in[k];
        float* lin = c.lin[k];
        if (key) {
            for (std::int32_t i = 0; i < n; ++i) {
                lin[i] = InputToFloatLUT::Entry(in[i], true);
            }
        } else {
            for (std::int32_t i = 0; i < n; ++i) {
                lin[i] = InputToFloatLUT::Entry(in[i], false);
            }
        }
    }
}

// From the linear values to the output-table indexes.
inline void RenderLinear(Chunk& c, const Look& look) {
    const std::int32_t n = c.n;
    if (look.drxAmount > 0.0f) {
        for (std::int32_t i = 0; i < n; ++i) {
            DRX(c.lin[0][i], c.lin[1][i], c.lin[2][i], look.drx, look.drxAmount);
        }
    }
    const float* m = look.matrix;
    const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
    const float m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7];
    const float m8 = m[8], m9 = m[9], m10 = m[10], m11 = m[11];
    const std::int32_t shift = look.shift;
    const float* lr = c.lin[0];
    const float* lg = c.lin[1];
    const float* lb = c.lin[2];
    std::int32_t* o0 = c.out[0];
    std::int32_t* o1 = c.out[1];
    std::int32_t* o2 = c.out[2];
    for (std::int32_t i = 0; i < n; ++i) {
        const float r = lr[i], g = lg[i], b = lb[i];
        o0[i] = TableIndex(m0 * r + m1 * g + m2 * b + m3, shift);
        o1[i] = TableIndex(m4 * r + m5 * g + m6 * b + m7, shift);
        o2[i] = TableIndex(m8 * r + m9 * g + m10 * b + m11, shift);
    }
}

// From the input-table indexes to the output-table indexes.
inline void Render(Chunk& c, const float* IN, const Look& look) {
    LookUpLinear(c, IN);
    RenderLinear(c, look);
}

// The output-table values (f32 tables) or entries (half-float tables) of a rendered chunk.
inline void GatherValues(Chunk& c, const Tables& t) {
    const float* tables[3] = {t.r, t.g, t.b};
    for (int k = 0; k < 3; ++k) {
        const float* table = tables[k];
        const std::int32_t* out = c.out[k];
        float* v = c.value[k];
        for (std::int32_t i = 0; i < c.n; ++i) {
            v[i] = table[out[i]];
        }
    }
}
inline void GatherCodes(Chunk& c, const Tables& t) {
    const std::uint16_t* tables[3] = {t.HalfR(), t.HalfG(), t.HalfB()};
    for (int k = 0; k < 3; ++k) {
        const std::uint16_t* table = tables[k];
        const std::int32_t* out = c.out[k];
        std::uint16_t* v = c.code[k];
        for (std::int32_t i = 0; i < c.n; ++i) {
            v[i] = table[out[i]];
        }
    }
}

// A table value scaled to a full scale, truncated toward zero and held to 0..fullScale.
template <std::int32_t FullScale>
inline std::uint32_t Scaled(float t) {
    return static_cast<std::uint32_t>(TruncClamp<std::int32_t>(t * static_cast<float>(FullScale), 0, FullScale));
}

// Output tables already scaled to a pixel type's full scale (Scaled of every entry): the stored values
// themselves, looked up instead of scaled per pixel. Bytes for the 8-bit types, 16-bit words for the others.
struct ScaledTables {
    const std::uint8_t* bytes[3] = {};
    const std::uint16_t* words[3] = {};
};

// The stored values of a rendered chunk from scaled tables, into c.code.
inline void GatherScaled(Chunk& c, const ScaledTables& t) {
    for (int k = 0; k < 3; ++k) {
        const std::int32_t* out = c.out[k];
        std::uint16_t* v = c.code[k];
        if (const std::uint8_t* table = t.bytes[k]) {
            for (std::int32_t i = 0; i < c.n; ++i) {
                v[i] = table[out[i]];
            }
        } else {
            const std::uint16_t* words = t.words[k];
            for (std::int32_t i = 0; i < c.n; ++i) {
                v[i] = words[out[i]];
            }
        }
    }
}

inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// The layouts, for pixel i of a gathered chunk.

// Bytes B, G, R, 255 (the native word 0xFF000000 + R<<16 + G<<8 + B): types 8 and 13.
inline std::uint32_t BGRA8Word(const Chunk& c, std::int32_t i) {
    const std::uint32_t R = Scaled<255>(c.value[0][i]);
    const std::uint32_t G = Scaled<255>(c.value[1][i]);
    const std::uint32_t B = Scaled<255>(c.value[2][i]);
    return 0xFF000000u + (R << 16) + (G << 8) + B;
}

// The three 8-bit scaled tables of a ScaledTables.
struct ScaledBytes {
    const std::uint8_t* r;
    const std::uint8_t* g;
    const std::uint8_t* b;
    explicit ScaledBytes(const ScaledTables& t) : r(t.bytes[0]), g(t.bytes[1]), b(t.bytes[2]) {}
};

// The same word from the stored values of the 8-bit scaled tables, looked up by the output-table indexes.
inline std::uint32_t BGRA8WordOfIndexes(const Chunk& c, const ScaledBytes& t, std::int32_t i) {
    return 0xFF000000u + (std::uint32_t(t.r[c.out[0][i]]) << 16) + (std::uint32_t(t.g[c.out[1][i]]) << 8) +
           t.b[c.out[2][i]];
}

// f32 B, G, R, 1.0: type 9.
inline void StoreBGRFloat(std::uint8_t* p, const Chunk& c, std::int32_t i) {
    const float v[4] = {c.value[2][i], c.value[1][i], c.value[0][i], 1.0f};
    std::memcpy(p, v, sizeof v);
}

// u16 R, G, B: types 10 and 14 (values 0..65535) and 15 (the half-float entries).
struct Rgb16 {
    std::uint16_t r, g, b;
};
inline Rgb16 Values16(const Chunk& c, std::int32_t i) {
    return Rgb16{static_cast<std::uint16_t>(Scaled<65535>(c.value[0][i])),
                 static_cast<std::uint16_t>(Scaled<65535>(c.value[1][i])),
                 static_cast<std::uint16_t>(Scaled<65535>(c.value[2][i]))};
}
inline Rgb16 HalfCodes(const Chunk& c, std::int32_t i) { return Rgb16{c.code[0][i], c.code[1][i], c.code[2][i]}; }

// Bytes B, G, R: type 16.
inline void StoreBGR8(std::uint8_t* p, const Chunk& c, std::int32_t i) {
    p[0] = static_cast<std::uint8_t>(Scaled<255>(c.value[2][i]));
    p[1] = static_cast<std::uint8_t>(Scaled<255>(c.value[1][i]));
    p[2] = static_cast<std::uint8_t>(Scaled<255>(c.value[0][i]));
}

// Bytes B, G, R from stored values gathered from scaled tables.
inline void StoreBGR8OfCodes(std::uint8_t* p, const Chunk& c, std::int32_t i) {
    p[0] = static_cast<std::uint8_t>(c.code[2][i]);
    p[1] = static_cast<std::uint8_t>(c.code[1][i]);
    p[2] = static_cast<std::uint8_t>(c.code[0][i]);
}

// One big-endian word R<<22 | G<<12 | B<<2 of 10-bit values: type 17.
inline void StoreDPXWord(std::uint8_t* p, std::uint32_t R, std::uint32_t G, std::uint32_t B) {
    const std::uint32_t w = (R << 22) | (G << 12) | (B << 2);
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}
inline void StoreDPX(std::uint8_t* p, const Chunk& c, std::int32_t i) {
    StoreDPXWord(p, Scaled<1023>(c.value[0][i]), Scaled<1023>(c.value[1][i]), Scaled<1023>(c.value[2][i]));
}
inline void StoreDPXOfCodes(std::uint8_t* p, const Chunk& c, std::int32_t i) {
    StoreDPXWord(p, c.code[0][i], c.code[1][i], c.code[2][i]);
}

// 12-bit values of type 18.
struct Rgb12 {
    std::uint32_t r, g, b;
};
inline Rgb12 Values12(const Chunk& c, std::int32_t i) {
    return Rgb12{Scaled<4095>(c.value[0][i]), Scaled<4095>(c.value[1][i]), Scaled<4095>(c.value[2][i])};
}
inline Rgb12 Codes12(const Chunk& c, std::int32_t i) { return Rgb12{c.code[0][i], c.code[1][i], c.code[2][i]}; }

// Pixel pair of type 14 or 15: words G0<<16 | R0, R1<<16 | B0, B1<<16 | G1, i.e. R0, G0, B0, R1, G1, B1.
inline void PairWords16(std::uint32_t* w, const Rgb16& a, const Rgb16& b) {
    w[0] = (std::uint32_t(a.g) << 16) | a.r;
    w[1] = (std::uint32_t(b.r) << 16) | a.b;
    w[2] = (std::uint32_t(b.b) << 16) | b.g;
}
// One pixel of type 14 or 15 on its own (the reduced-size processor writes pixels one by one).
inline void StorePixel16(std::uint8_t* p, const Rgb16& a) {
    Store16(p, a.r);
    Store16(p + 2, a.g);
    Store16(p + 4, a.b);
}

// Pixel pair of type 18: the six 12-bit values B0, G0, R0, B1, G1, R1 as one bit stream of 9 bytes, most
// significant bits first, written as one 64-bit word of the first 64 bits and the last byte. The first pixel
// owns bytes 0..3 and the high nibble of byte 4, the second the low nibble of byte 4 and bytes 5..8.
inline void StorePair12Wide(std::uint8_t* p, const Rgb12& a, const Rgb12& b) {
    std::uint64_t bits = (std::uint64_t(a.b) << 52) | (std::uint64_t(a.g) << 40) | (std::uint64_t(a.r) << 28) |
                         (std::uint64_t(b.b) << 16) | (std::uint64_t(b.g) << 4) | (b.r >> 8);
    if constexpr (std::endian::native == std::endian::little) {
        bits = __builtin_bswap64(bits);  // most significant byte first
    }
    std::memcpy(p, &bits, sizeof bits);
    p[8] = static_cast<std::uint8_t>(b.r);
}
// Only the first or only the second pixel of a pair of type 18; the other pixel's bits are kept.
inline void StoreFirstOfPair12(std::uint8_t* p, const Rgb12& a) {
    p[0] = static_cast<std::uint8_t>(a.b >> 4);
    p[1] = static_cast<std::uint8_t>(((a.b & 15u) << 4) | (a.g >> 8));
    p[2] = static_cast<std::uint8_t>(a.g);
    p[3] = static_cast<std::uint8_t>(a.r >> 4);
    p[4] = static_cast<std::uint8_t>(((a.r & 15u) << 4) | (p[4] & 15u));
}
inline void StoreSecondOfPair12(std::uint8_t* p, const Rgb12& b) {
    p[4] = static_cast<std::uint8_t>((p[4] & 0xF0u) | (b.b >> 8));
    p[5] = static_cast<std::uint8_t>(b.b);
    p[6] = static_cast<std::uint8_t>(b.g >> 4);
    p[7] = static_cast<std::uint8_t>(((b.g & 15u) << 4) | (b.r >> 8));
    p[8] = static_cast<std::uint8_t>(b.r);
}

}  // namespace pixel
}  // namespace DUROVAV
