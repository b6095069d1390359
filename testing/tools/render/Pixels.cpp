/*
 * Converts decoded frames in the SDK's pixel types to RGB pictures, and provides the aligned
 * memory that decoders write into. ToRgb picks a converter by type: three types give 16-bit
 * pictures, the others 8-bit. The loops here step by the rowBytes passed in and do not check the
 * length of the data, so type, size and rowBytes must be those the frame was decoded with.
 */
#include "Pixels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BgrPictures.h"
#include "Codes.h"
#include "D3UZIRSDK.h"
#include "Options.h"

namespace v3arender {

using namespace D3UZIR;
using mediafiles::RgbPicture;
using mediafiles::UnitSample;

AlignedMemory::AlignedMemory(uint64_t bytes) : size(bytes) {
    if (bytes == 0 || bytes > (uint64_t(1) << 40)) throw Failure("picture too large");
    // aligned_alloc wants a size that is a multiple of the alignment, so 5000 bytes become 8192,
    // while size keeps the 5000 asked for. The limit above also keeps the rounding from
    // overflowing.
    data = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
    if (data == nullptr) throw Failure("out of memory for a picture of " + std::to_string(bytes) + " bytes");
}

AlignedMemory::~AlignedMemory() { std::free(data); }

// Bytes of a row without padding. For the planar type this is the row of a single plane. The
// 12-bit type counts whole pairs of pixels, so a width of 5 gives 9 * 2 = 18 bytes.
uint64_t RowBytesOf(uint32_t type, uint32_t width) {
    switch (type) {
    case PixelType_16Bit_RGB_Planar: return 2ull * width;
    case PixelType_16Bit_RGB_Interleaved:
    case PixelType_HalfFloat_RGB_Interleaved: return 6ull * width;
    case PixelType_32Bit_Float_BGRA: return 16ull * width;
    case PixelType_8Bit_BGR: return 3ull * width;
    case PixelType_12Bit_RGB_Packed: return 9ull * (width / 2);
    default: return 4ull * width;
    }
}

namespace {

uint16_t Native16(const uint8_t* p) {
    uint16_t v;
    // memcpy reads the sample in the machine's own byte order and does not need p to be aligned.
    std::memcpy(&v, p, 2);
    return v;
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float v;
    if (exponent == 0) {
        // Exponent 0 covers zero and the subnormals, which have no implied leading bit and count
        // in steps of 2^-24.
        v = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        v = mantissa ? NAN : INFINITY;
    } else {
        // Adding 1024 restores the implied leading bit. For 0x3C00 the exponent is 15 and the
        // mantissa 0, which gives 1024 * 2^-10 = 1.0.
        v = std::ldexp(float(mantissa + 1024), int(exponent) - 25);
    }
    return sign ? -v : v;
}

// Linear light to the sRGB curve, for viewing the linear half floats.
float ViewCurve(float linear) {
    // Written as a negation so that NaN, which fails any ordered comparison, gives 0 too. Infinity
    // ends as 1 on the next line.
    if (!(linear > 0.0f)) return 0.0f;
    if (linear >= 1.0f) return 1.0f;
    return linear <= 0.0031308f ? 12.92f * linear : float(1.055 * std::pow(double(linear), 1.0 / 2.4) - 0.055);
}

// The types whose samples are 16-bit: planar and interleaved integers, half floats. Their pictures
// are 16-bit.
RgbPicture SixteenBit(uint32_t type, const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes) {
    RgbPicture pic{width, height, 16, {}};
    pic.samples.reserve(uint64_t(width) * height * 3);
    // The planes follow each other without a gap: plane c starts c * rowBytes * height bytes in. A
    // height other than the decoded one would therefore misplace the second and third planes.
    const uint64_t plane = rowBytes * height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + uint64_t(y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                if (type == PixelType_16Bit_RGB_Planar) {
                    pic.samples.push_back(Native16(row + c * plane + 2ull * x));
                } else if (type == PixelType_16Bit_RGB_Interleaved) {
                    pic.samples.push_back(Native16(row + 6ull * x + 2 * c));
                } else {
                    pic.samples.push_back(UnitSample(ViewCurve(HalfToFloat(Native16(row + 6ull * x + 2 * c))), 65535));
                }
            }
        }
    }
    return pic;
}

// 10-bit DPX words: R, G, B in bits 31..22, 21..12, 11..2 of a big-endian word.
RgbPicture Dpx(const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes) {
    RgbPicture pic{width, height, 8, {}};
    pic.samples.reserve(uint64_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = data + uint64_t(y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            // Put together byte by byte, so the result does not depend on the machine's byte
            // order.
            const uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            // Each ten-bit field is scaled to 0..1, with 1023 becoming 1.0, before it is reduced
            // to 8 bits.
            for (const int shift : {22, 12, 2}) pic.samples.push_back(UnitSample(((w >> shift) & 1023) / 1023.0f, 255));
        }
    }
    return pic;
}

// Pairs of pixels in 9 bytes, 12-bit B, G, R of the first, then of the second; a last odd pixel is
// not packed and repeats its left neighbour.
RgbPicture Packed12(const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes) {
    RgbPicture pic{width, height, 8, {}};
    // Sized in full rather than reserved, because the loop writes by position and reads back the
    // pixel to the left.
    pic.samples.assign(uint64_t(width) * height * 3, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + uint64_t(y) * rowBytes;
        uint16_t* out = pic.samples.data() + uint64_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            const uint32_t pairX = x / 2;
            // True only for the last pixel of an odd width: with width 5, x = 4 gives 2 * 2 + 1 >=
            // 5 and pixel 3 is copied. A picture one pixel wide has no neighbour and comes out
            // black.
            if (uint64_t(pairX) * 2 + 1 >= width) {
                for (int c = 0; c < 3; ++c) out[c] = x > 0 ? out[c - 3] : 0;
                continue;
            }
            const uint8_t* p = row + 9ull * pairX;
            uint32_t v[6];
            for (int k = 0; k < 3; ++k) {
                // Three bytes hold two values: AB CD EF gives ABC and DEF. Three such groups fill
                // v with B, G, R of the left pixel, then of the right.
                v[2 * k] = (uint32_t(p[3 * k]) << 4) | (p[3 * k + 1] >> 4);
                v[2 * k + 1] = (uint32_t(p[3 * k + 1] & 15) << 8) | p[3 * k + 2];
            }
            const uint32_t* px = v + (x % 2) * 3;  // B, G, R
            for (int c = 0; c < 3; ++c) out[c] = UnitSample(px[2 - c] / 4095.0f, 255);
        }
    }
    return pic;
}

RgbPicture FromBgr(const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes, uint32_t pixelBytes,
                   bool floats, bool bottomUp) {
    mediafiles::BgrRows rows;
    rows.data = data;
    rows.rowBytes = rowBytes;
    rows.pixelBytes = pixelBytes;
    rows.floats = floats;
    rows.bottomUp = bottomUp;
    // A refusal by PictureFromBgr becomes Failure, the error of a run rather than of the command
    // line.
    try {
        return mediafiles::PictureFromBgr(rows, width, height, 8);
    } catch (const std::invalid_argument& e) {
        throw Failure(e.what());
    }
}

}  // namespace

RgbPicture ToRgb(uint32_t type, const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes) {
    switch (type) {
    case PixelType_16Bit_RGB_Planar:
    case PixelType_16Bit_RGB_Interleaved:
    case PixelType_HalfFloat_RGB_Interleaved: return SixteenBit(type, data, width, height, rowBytes);
    case PixelType_10Bit_DPX_RGB: return Dpx(data, width, height, rowBytes);
    case PixelType_12Bit_RGB_Packed: return Packed12(data, width, height, rowBytes);
    // The last two arguments are floats and bottomUp: the float type and the board's BGRA are read
    // as bottom row first, the other two BGR types as top row first.
    case PixelType_32Bit_Float_BGRA: return FromBgr(data, width, height, rowBytes, 16, true, true);
    case PixelType_8Bit_BGR: return FromBgr(data, width, height, rowBytes, 3, false, false);
    case PixelType_8Bit_BGRA: return FromBgr(data, width, height, rowBytes, 4, false, false);
    case PixelType_8Bit_BGRA_Board: return FromBgr(data, width, height, rowBytes, 4, false, true);
    default: throw Failure("pixel type " + CodeName(type) + " cannot be shown");
    }
}

}  // namespace v3arender
