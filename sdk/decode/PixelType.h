#pragma once
// The internal output pixel types of a decode job. The layouts of each code are those the packers write.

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

// The bytes of one output row of `width` pixels (of one plane for type 10): all that a row of that width
// writes, and so the least distance between two rows. Type 18 stores whole pixel pairs only: the last pixel of
// an odd width has no room and is not written. 0 for the codes without a layout.
constexpr std::uint64_t RowBytesOf(PixelType type, std::uint64_t width)
{
    switch (type) {
    case PixelTypeBGRDegasFlipped:
    case PixelTypeBGRAInterleaved:
    case PixelTypeDPXBInterleaved: return 4 * width;
    case PixelTypeBGRDegasFloatFlipped: return 16 * width;
    case PixelTypeRGBDegasPlanar: return 2 * width;
    case PixelTypeRGBInterleaved:
    case PixelTypeRGBHalfFloatInterleaved: return 6 * width;
    case PixelTypeBGRInterleaved: return 3 * width;
    case PixelType12BitInterleaved: return 9 * (width / 2);
    default: return 0;
    }
}

} // namespace DUROVAV
