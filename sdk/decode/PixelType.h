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

} // namespace DUROVAV
