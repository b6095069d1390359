#pragma once
// The colour steps every processor and packer applies to one pixel once it has linear sensor values, and the
// byte layouts of the output pixel types. Shared by the packers and the reduced-size line processor, so that
// both write exactly the same bytes.
//
// Linear values r, g, b (from the input table) -> highlight reconstruction when its amount is above 0 ->
// colour matrix rows 0..2 -> output-table indexes (truncated, shifted right by the precision shift, clamped
// to 0..maximum) -> output-table values -> the pixel type's layout.

#include "color/HighlightReconstruction.h"
#include "color/NumericConvert.h"
#include "color/RenderPayloads.h"
#include "decode/PixelType.h"

#include <cstdint>
#include <cstring>

namespace DUROVAV {
namespace pixel {

// Precision of an input-table key: 16-bit codes (key true) or 12-bit codes (key false).
constexpr std::int32_t MaximumIndex(bool key) { return key ? 65535 : 4095; }
constexpr std::int32_t IndexShift(bool key) { return key ? 0 : 4; }

// Everything of a look a pixel needs after the input table.
struct Look {
    const float* matrix = nullptr;   // 4x4 row-major
    float drx[6] = {};               // clip levels, then their inverses
    float drxAmount = 0.0f;
    std::int32_t shift = 0;
    std::int32_t maximum = 65535;

    Look() = default;
    Look(const float* m, const float* drxParams, float amount, bool key)
        : matrix(m), drxAmount(amount), shift(IndexShift(key)), maximum(MaximumIndex(key))
    {
        if (drxParams != nullptr) {
            for (int k = 0; k < 6; ++k) {
                drx[k] = drxParams[k];
            }
        }
    }
};

// Output-table indexes of one pixel of linear values.
struct Indexes {
    std::int32_t r, g, b;
};

inline std::int32_t TableIndex(float v, const Look& look)
{
    const std::int32_t t = TruncToInt<std::int32_t>(v) >> look.shift;
    return t < 0 ? 0 : (t > look.maximum ? look.maximum : t);
}

inline Indexes ToIndexes(float r, float g, float b, const Look& look)
{
    if (look.drxAmount > 0.0f) {
        DRX(r, g, b, look.drx, look.drxAmount);
    }
    const float* m = look.matrix;
    const float v0 = m[0] * r + m[1] * g + m[2] * b + m[3];
    const float v1 = m[4] * r + m[5] * g + m[6] * b + m[7];
    const float v2 = m[8] * r + m[9] * g + m[10] * b + m[11];
    return Indexes{TableIndex(v0, look), TableIndex(v1, look), TableIndex(v2, look)};
}

// The three output tables of a payload, as f32 values or as u16 half-float codes (pixel type 15).
struct Tables {
    const float* r = nullptr;
    const float* g = nullptr;
    const float* b = nullptr;

    const std::uint16_t* HalfR() const { return reinterpret_cast<const std::uint16_t*>(r); }
    const std::uint16_t* HalfG() const { return reinterpret_cast<const std::uint16_t*>(g); }
    const std::uint16_t* HalfB() const { return reinterpret_cast<const std::uint16_t*>(b); }
};

// A table value scaled to a full scale, truncated toward zero and held to 0..fullScale.
template <std::int32_t FullScale>
inline std::uint32_t Scaled(float t)
{
    return static_cast<std::uint32_t>(TruncClamp<std::int32_t>(t * static_cast<float>(FullScale), 0, FullScale));
}

inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// Bytes B, G, R, 255 (the native word 0xFF000000 + R<<16 + G<<8 + B): types 8 and 13.
inline void StoreBGRA8(std::uint8_t* p, const Indexes& i, const Tables& t)
{
    const std::uint32_t R = Scaled<255>(t.r[i.r]);
    const std::uint32_t G = Scaled<255>(t.g[i.g]);
    const std::uint32_t B = Scaled<255>(t.b[i.b]);
    Store32(p, 0xFF000000u + (R << 16) + (G << 8) + B);
}

// f32 B, G, R, 1.0: type 9.
inline void StoreBGRFloat(std::uint8_t* p, const Indexes& i, const Tables& t)
{
    const float v[4] = {t.b[i.b], t.g[i.g], t.r[i.r], 1.0f};
    std::memcpy(p, v, sizeof v);
}

// u16 R, G, B values 0..65535: types 10 and 14.
struct Rgb16 {
    std::uint16_t r, g, b;
};
inline Rgb16 Values16(const Indexes& i, const Tables& t)
{
    return Rgb16{static_cast<std::uint16_t>(Scaled<65535>(t.r[i.r])), static_cast<std::uint16_t>(Scaled<65535>(t.g[i.g])),
                 static_cast<std::uint16_t>(Scaled<65535>(t.b[i.b]))};
}
// Half-float codes straight from the tables: type 15.
inline Rgb16 HalfCodes(const Indexes& i, const Tables& t)
{
    return Rgb16{t.HalfR()[i.r], t.HalfG()[i.g], t.HalfB()[i.b]};
}

// Bytes B, G, R: type 16.
inline void StoreBGR8(std::uint8_t* p, const Indexes& i, const Tables& t)
{
    p[0] = static_cast<std::uint8_t>(Scaled<255>(t.b[i.b]));
    p[1] = static_cast<std::uint8_t>(Scaled<255>(t.g[i.g]));
    p[2] = static_cast<std::uint8_t>(Scaled<255>(t.r[i.r]));
}

// One big-endian word R<<22 | G<<12 | B<<2 of 10-bit values: type 17.
inline void StoreDPX(std::uint8_t* p, const Indexes& i, const Tables& t)
{
    const std::uint32_t R = Scaled<1023>(t.r[i.r]);
    const std::uint32_t G = Scaled<1023>(t.g[i.g]);
    const std::uint32_t B = Scaled<1023>(t.b[i.b]);
    const std::uint32_t w = (R << 22) | (G << 12) | (B << 2);
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

// 12-bit values of type 18.
struct Rgb12 {
    std::uint32_t r, g, b;
};
inline Rgb12 Values12(const Indexes& i, const Tables& t)
{
    return Rgb12{Scaled<4095>(t.r[i.r]), Scaled<4095>(t.g[i.g]), Scaled<4095>(t.b[i.b])};
}

// Pixel pair of type 14 or 15: words G0<<16 | R0, R1<<16 | B0, B1<<16 | G1, i.e. R0, G0, B0, R1, G1, B1.
inline void StorePair16(std::uint8_t* p, const Rgb16& a, const Rgb16& b)
{
    const std::uint32_t w[3] = {(std::uint32_t(a.g) << 16) | a.r, (std::uint32_t(b.r) << 16) | a.b,
                                (std::uint32_t(b.b) << 16) | b.g};
    std::memcpy(p, w, sizeof w);
}
// One pixel of type 14 or 15 on its own (the reduced-size processor writes pixels one by one).
inline void StorePixel16(std::uint8_t* p, const Rgb16& a)
{
    Store16(p, a.r);
    Store16(p + 2, a.g);
    Store16(p + 4, a.b);
}

// Pixel pair of type 18: the six 12-bit values B0, G0, R0, B1, G1, R1 as one bit stream of 9 bytes, most
// significant bits first. The first pixel owns bytes 0..3 and the high nibble of byte 4, the second the low
// nibble of byte 4 and bytes 5..8.
inline void StorePair12(std::uint8_t* p, const Rgb12& a, const Rgb12& b)
{
    p[0] = static_cast<std::uint8_t>(a.b >> 4);
    p[1] = static_cast<std::uint8_t>(((a.b & 15u) << 4) | (a.g >> 8));
    p[2] = static_cast<std::uint8_t>(a.g);
    p[3] = static_cast<std::uint8_t>(a.r >> 4);
    p[4] = static_cast<std::uint8_t>(((a.r & 15u) << 4) | (b.b >> 8));
    p[5] = static_cast<std::uint8_t>(b.b);
    p[6] = static_cast<std::uint8_t>(b.g >> 4);
    p[7] = static_cast<std::uint8_t>(((b.g & 15u) << 4) | (b.r >> 8));
    p[8] = static_cast<std::uint8_t>(b.r);
}
// Only the first or only the second pixel of a pair of type 18; the other pixel's bits are kept.
inline void StoreFirstOfPair12(std::uint8_t* p, const Rgb12& a)
{
    p[0] = static_cast<std::uint8_t>(a.b >> 4);
    p[1] = static_cast<std::uint8_t>(((a.b & 15u) << 4) | (a.g >> 8));
    p[2] = static_cast<std::uint8_t>(a.g);
    p[3] = static_cast<std::uint8_t>(a.r >> 4);
    p[4] = static_cast<std::uint8_t>(((a.r & 15u) << 4) | (p[4] & 15u));
}
inline void StoreSecondOfPair12(std::uint8_t* p, const Rgb12& b)
{
    p[4] = static_cast<std::uint8_t>((p[4] & 0xF0u) | (b.b >> 8));
    p[5] = static_cast<std::uint8_t>(b.b);
    p[6] = static_cast<std::uint8_t>(b.g >> 4);
    p[7] = static_cast<std::uint8_t>(((b.g & 15u) << 4) | (b.r >> 8));
    p[8] = static_cast<std::uint8_t>(b.r);
}

// True for the codes that have a packer and a layout.
constexpr bool HasLayout(PixelType type)
{
    switch (type) {
    case PixelTypeBGRDegasFlipped:
    case PixelTypeBGRDegasFloatFlipped:
    case PixelTypeRGBDegasPlanar:
    case PixelTypeBGRAInterleaved:
    case PixelTypeRGBInterleaved:
    case PixelTypeRGBHalfFloatInterleaved:
    case PixelTypeBGRInterleaved:
    case PixelTypeDPXBInterleaved:
    case PixelType12BitInterleaved:
        return true;
    default:
        return false;
    }
}

}  // namespace pixel
}  // namespace DUROVAV
