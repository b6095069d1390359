/*
 * Converts frames of B, G, R rows into an RgbPicture. PictureFromBgr rejects unreadable layouts
 * before touching any pixel, then walks the output rows from the top and appends samples in R, G,
 * B order. Byte samples are copied as they are, while float samples pass through UnitSample.
 */
#include "BgrPictures.h"

#include <cstring>
#include <stdexcept>

namespace mediafiles {

uint16_t UnitSample(float value, uint16_t maxCode) {
    const float scale = float(maxCode);
    // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
    // reaches the integer cast.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return maxCode;
    // Adding a half before truncation rounds to nearest: 0.5 at maxCode 255 gives 127.5 + 0.5 =
    // 128.
    return uint16_t(value * scale + 0.5f);
}

RgbPicture PictureFromBgr(const BgrRows& rows, uint32_t width, uint32_t height, int bits) {
    const uint32_t sampleBytes = rows.floats ? 4 : 1;
    if ((bits != 8 && bits != 16) || (!rows.floats && bits != 8) || rows.pixelBytes < 3 * sampleBytes ||
        rows.data == nullptr || uint64_t(rows.pixelBytes) * width > rows.rowBytes) {
        throw std::invalid_argument("not a layout of B, G, R rows");
    }
    RgbPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bits = bits;
    picture.samples.reserve(uint64_t(width) * height * 3);
    const uint16_t maxCode = bits == 16 ? 65535 : 255;
    for (uint32_t y = 0; y < height; ++y) {
        // With bottomUp and height 4, output row 0 reads memory row 3.
        const uint8_t* row = rows.data + uint64_t(rows.bottomUp ? height - 1 - y : y) * rows.rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = row + uint64_t(rows.pixelBytes) * x;
            for (const int channel : {2, 1, 0}) {  // B, G, R to R, G, B
                if (rows.floats) {
                    float value;
                    // Copied bytewise because nothing guarantees that the pixel is aligned for a
                    // float.
                    std::memcpy(&value, pixel + 4 * channel, sizeof value);
                    picture.samples.push_back(UnitSample(value, maxCode));
                } else {
                    picture.samples.push_back(pixel[channel]);
                }
            }
        }
    }
    return picture;
}

}  // namespace mediafiles
