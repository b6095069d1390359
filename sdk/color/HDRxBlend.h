// Blends of the two decoded tracks of an HDRx frame into one output image.
#pragma once

#include <cstdint>

namespace DUROVAV {

// Output packing of a blended frame; rows follow each other directly.
enum BlendOutput : std::int32_t {
    BlendRGBHalfFloat = 0,  // three u16 half-float codes per pixel, R, G, B
    BlendRGB16 = 1,         // three u16 per pixel, R, G, B
    BlendBGR8 = 2,          // three bytes per pixel, B, G, R; pixels in pairs
    BlendBGRA8 = 3,         // four bytes per pixel, B, G, R, 255
    BlendDPX10 = 4,         // one 32-bit word R << 22 | G << 12 | B << 2, most significant byte first
    Blend12Bit = 5,         // 12-bit values, a pair of pixels in nine bytes
};

// Table blend of two linear half-float images (three codes per pixel) through the HDRx tables. out may be A.
// Nothing is written when out, A or X is null or the image has no pixels; packings 2 and 5 leave the last
// pixel of an odd pixel count unwritten.
void HDRxBlend(std::uint16_t* out, const std::uint16_t* A, const std::uint16_t* X, std::int32_t width,
               std::int32_t height, BlendOutput output, float bias, const float* blendCurve,
               const std::uint16_t* blendTable, const std::uint16_t* highlightTable, const std::uint16_t* halfTo16Table,
               const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue);

// Weighted average of two rendered images by the bias (1 gives A, -1 gives X): half-float codes for packing 0,
// 16-bit values otherwise. out may be A.
void HDRxSimpleBlend(std::uint16_t* out, const std::uint16_t* A, const std::uint16_t* X, std::int32_t width,
                     std::int32_t height, BlendOutput output, float bias);

}  // namespace DUROVAV
