#pragma once
// The internal output pixel types of a decode job and the one table of their layouts, which the packers, the
// line processors and the clip interface all read.

#include "D3UZIRTypes.h"

#include <array>
#include <cstdint>

namespace DUROVAV {

enum PixelType : std::uint32_t {
    PixelTypeBGRDegasFlipped = 8,           // 'BR8B': B, G, R, 255, bottom-up rows
    PixelTypeBGRDegasFloatFlipped = 9,      // 'BRFB': f32 B, G, R, 1.0, bottom-up rows
    PixelTypeRGBDegasPlanar = 10,           // 'RB6P': three u16 planes R, G, B
    PixelTypeBGRAInterleaved = 13,          // 'BRA8': B, G, R, 255
    PixelTypeRGBInterleaved = 14,           // 'RB6I': u16 R, G, B
    PixelTypeRGBHalfFloatInterleaved = 15,  // 'RBHF': half-float codes R, G, B
    PixelTypeBGRInterleaved = 16,           // 'BGR8': B, G, R
    PixelTypeDPXBInterleaved = 17,          // 'DP0B': big-endian 10-bit R, G, B word
    PixelType12BitInterleaved = 18,         // 'BR12': 9 bytes per pixel pair
    PixelTypeNone = 255,
};

// How one pixel type lies in the output buffer.
struct PixelLayout {
    std::uint32_t publicCode = 0;  // the D3UZIR::VideoPixelType it stands for; 0: a code without a layout
    std::uint32_t pairBytes = 0;   // bytes of two neighbouring pixels of a row (of one plane for type 10)
    bool wholePairs = false;       // only whole pairs are stored: the last pixel of an odd row has no room
    bool bottomUp = false;         // output row y lies in buffer row H - 1 - y
    std::uint32_t planes = 1;      // the buffer holds this many planes of H rows, one after the other
    std::uint32_t unitBytes = 4;   // a job's row stride counts units of this many bytes
    std::int32_t fullScale = 0;    // the scale of its integer channels; 0: the tables' entries are stored as they are
    bool halfCodes = false;        // the output tables hold u16 half-float codes, not f32 fractions

    constexpr bool Present() const { return pairBytes != 0; }
    constexpr bool Planar() const { return planes > 1; }
    // Bytes of one pixel; 0 for a type that stores only pixel pairs.
    constexpr std::uint32_t PixelBytes() const { return wholePairs ? 0 : pairBytes / 2; }
};

// One past the largest code with a layout.
inline constexpr std::uint32_t kPixelTypeCodes = 19;

// A table indexed by pixel-type code of one entry for each code with a layout, in the order of the codes; the
// codes without a layout hold T{}.
template <typename T>
constexpr std::array<T, kPixelTypeCodes> ByPixelType(T bgraFlipped, T floatFlipped, T planar, T bgra, T rgb16, T half,
                                                     T bgr, T dpx, T packed12) {
    std::array<T, kPixelTypeCodes> t{};
    t[PixelTypeBGRDegasFlipped] = bgraFlipped;
    t[PixelTypeBGRDegasFloatFlipped] = floatFlipped;
    t[PixelTypeRGBDegasPlanar] = planar;
    t[PixelTypeBGRAInterleaved] = bgra;
    t[PixelTypeRGBInterleaved] = rgb16;
    t[PixelTypeRGBHalfFloatInterleaved] = half;
    t[PixelTypeBGRInterleaved] = bgr;
    t[PixelTypeDPXBInterleaved] = dpx;
    t[PixelType12BitInterleaved] = packed12;
    return t;
}

// The layouts, indexed by code (codes without a layout hold an empty entry).
inline constexpr std::array<PixelLayout, kPixelTypeCodes> kPixelLayouts = ByPixelType<PixelLayout>(
    {.publicCode = D3UZIR::FourCharCode("BR8B"), .pairBytes = 8, .bottomUp = true, .fullScale = 255},
    {.publicCode = D3UZIR::FourCharCode("BRFB"), .pairBytes = 32, .bottomUp = true},
    {.publicCode = D3UZIR::FourCharCode("RB6P"), .pairBytes = 4, .planes = 3, .unitBytes = 2, .fullScale = 65535},
    {.publicCode = D3UZIR::FourCharCode("BRA8"), .pairBytes = 8, .fullScale = 255},
    {.publicCode = D3UZIR::FourCharCode("RB6I"), .pairBytes = 12, .fullScale = 65535},
    {.publicCode = D3UZIR::FourCharCode("RBHF"), .pairBytes = 12, .halfCodes = true},
    {.publicCode = D3UZIR::FourCharCode("BGR8"), .pairBytes = 6, .fullScale = 255},
    {.publicCode = D3UZIR::FourCharCode("DP0B"), .pairBytes = 8, .fullScale = 1023},
    {.publicCode = D3UZIR::FourCharCode("BR12"), .pairBytes = 9, .wholePairs = true, .fullScale = 4095});

// What the codes without a layout (and those past the table) answer.
inline constexpr PixelLayout kNoLayout{};

// The layout of a code; kNoLayout for a code without.
constexpr const PixelLayout& LayoutOf(PixelType type) {
    return type < kPixelTypeCodes ? kPixelLayouts[type] : kNoLayout;
}

// True for the codes that have a layout (and a packer): 8, 9, 10 and 13 to 18.
constexpr bool HasLayout(PixelType type) { return LayoutOf(type).Present(); }

// The internal type of a public pixel type; PixelTypeNone for a code outside the table.
constexpr PixelType InternalPixelType(std::uint32_t publicCode) {
    for (std::uint32_t code = 0; code < kPixelTypeCodes; ++code) {
        if (kPixelLayouts[code].Present() && kPixelLayouts[code].publicCode == publicCode) {
            return static_cast<PixelType>(code);
        }
    }
    return PixelTypeNone;
}

// The bytes of one output row of `width` pixels (of one plane for type 10): all that a row of that width
// writes, and so the least distance between two rows. 0 for the codes without a layout.
constexpr std::uint64_t RowBytesOf(PixelType type, std::uint64_t width) {
    const PixelLayout& l = LayoutOf(type);
    return l.wholePairs ? std::uint64_t(l.pairBytes) * (width / 2) : std::uint64_t(l.PixelBytes()) * width;
}

// Bytes from the buffer's start to plane k (0 R, 1 G, 2 B of type 10) of an output of `height` rows `rowBytes`
// apart: the planes follow each other.
constexpr std::uint64_t PlaneOffsetOf(std::uint64_t rowBytes, std::uint64_t height, std::uint32_t k) {
    return std::uint64_t(k) * rowBytes * height;
}

// Bytes of a whole output of `height` rows `rowBytes` apart, every plane of it; saturating.
constexpr std::uint64_t OutputBytesOf(PixelType type, std::uint64_t rowBytes, std::uint64_t height) {
    std::uint64_t plane = 0;
    std::uint64_t all = 0;
    if (__builtin_mul_overflow(rowBytes, height, &plane) ||
        __builtin_mul_overflow(plane, std::uint64_t(LayoutOf(type).planes), &all)) {
        return UINT64_MAX;
    }
    return all;
}

static_assert(RowBytesOf(PixelTypeRGBDegasPlanar, 3) == 6 && RowBytesOf(PixelTypeBGRDegasFloatFlipped, 3) == 48);
static_assert(RowBytesOf(PixelType12BitInterleaved, 5) == 18 && RowBytesOf(PixelTypeBGRInterleaved, 5) == 15);
static_assert(InternalPixelType(D3UZIR::PixelType_16Bit_RGB_Planar) == PixelTypeRGBDegasPlanar);
static_assert(!HasLayout(PixelType(11)) && !HasLayout(PixelTypeNone));
static_assert(OutputBytesOf(PixelTypeRGBDegasPlanar, 8, 2) == 48 && OutputBytesOf(PixelTypeBGRInterleaved, 8, 2) == 16);

}  // namespace DUROVAV
