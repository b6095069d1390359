/*
 * One switch on the pixel type turns (x, y) into a byte offset and undoes that layout's channel
 * order, row direction and bit packing, giving R, G, B with y counted from the top; x must be
 * below W and y below H, as nothing checks them.
 */
#pragma once
// Reads one pixel of a packed output buffer of any pixel type (rows packed at the width) back as R, G, B:
// 8-bit, 10-bit, 12-bit and 16-bit values scaled to 0..1, floats and half floats as they are.

#include "color/HalfFloat.h"
#include "decode/PixelType.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pack_test {

inline std::array<double, 3> PixelAt(const std::uint8_t* b, DUROVAV::PixelType type, std::size_t W, std::size_t H,
                                     std::size_t x, std::size_t y) {
    using namespace DUROVAV;
    // Copying the bytes avoids any alignment demand on the buffer; the sample is read in the
    // machine's own byte order.
    const auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, b + at, 2);
        return v;
    };
    switch (type) {
    case PixelTypeBGRDegasFlipped:
    case PixelTypeBGRAInterleaved: {
        // The flipped layout stores the bottom row first: with H = 4, y = 0 reads stored row 3.
        const std::size_t row = type == PixelTypeBGRDegasFlipped ? H - 1 - y : y;
        const std::uint8_t* p = b + (row * W + x) * 4;
        return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
    }
    case PixelTypeBGRDegasFloatFlipped: {
        float v[4];
        std::memcpy(v, b + ((H - 1 - y) * W + x) * 16, 16);
        return {v[2], v[1], v[0]};
    }
    case PixelTypeRGBDegasPlanar: {
        const std::size_t at = (y * W + x) * 2;
        const std::size_t plane = W * H * 2;
        return {u16(at) / 65535.0, u16(plane + at) / 65535.0, u16(2 * plane + at) / 65535.0};
    }
    case PixelTypeRGBInterleaved:
    case PixelTypeRGBHalfFloatInterleaved: {
        // Rows are counted in 32-bit words: W = 4 gives 6 words, 24 bytes, exactly four 6-byte
        // pixels.
        const std::size_t at = y * (W * 3 / 2) * 4 + x * 6;
        if (type == PixelTypeRGBInterleaved) return {u16(at) / 65535.0, u16(at + 2) / 65535.0, u16(at + 4) / 65535.0};
        return {HalfToFloat(u16(at)), HalfToFloat(u16(at + 2)), HalfToFloat(u16(at + 4))};
    }
    case PixelTypeBGRInterleaved: {
        const std::uint8_t* p = b + (y * W + x) * 3;
        return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
    }
    case PixelTypeDPXBInterleaved: {
        const std::uint8_t* p = b + (y * W + x) * 4;
        // The word is big-endian with its two lowest bits unused: bytes FF C0 00 00 give R = 1023,
        // G = B = 0.
        const std::uint32_t w =
            (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        return {((w >> 22) & 1023) / 1023.0, ((w >> 12) & 1023) / 1023.0, ((w >> 2) & 1023) / 1023.0};
    }
    case PixelType12BitInterleaved: {
        // Two 36-bit pixels share 9 bytes and split byte 4: the even one takes its high nibble,
        // the odd one its low nibble.
        const std::uint8_t* p = b + y * (W / 2) * 9 + (x / 2) * 9;
        std::uint64_t px = 0;
        if ((x & 1) == 0) {
            for (int k = 0; k < 4; ++k) px = (px << 8) | p[k];
            px = (px << 4) | (p[4] >> 4);
        } else {
            px = p[4] & 15u;
            for (int k = 5; k < 9; ++k) px = (px << 8) | p[k];
        }
        // B, G, R from the most significant bits.
        return {((px >> 0) & 4095) / 4095.0, ((px >> 12) & 4095) / 4095.0, ((px >> 24) & 4095) / 4095.0};
    }
    default: return {0, 0, 0};
    }
}

}  // namespace pack_test
