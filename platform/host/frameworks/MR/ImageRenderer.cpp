/*
 * Blends two images into a third and flips an image top to bottom, for BGRX pixels with 8-bit or
 * float channels. Arguments are checked in full before any pixel is touched. Rows are reached by
 * stepping rowBytes, which may be negative for bottom-up images or larger than the pixels need;
 * padding is left alone.
 */
#include "MR/ImageRenderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int64_t BytesPerPixel(MRPixelFormat format) {
    switch (format) {
    case kMRPixelFormat_BGRX_8u: return 4;
    case kMRPixelFormat_BGRX_32f: return 16;
    default: return 0;
    }
}

// Widened before taking the absolute value, because the lowest int32_t has no positive counterpart
// in 32 bits.
bool RowsHold(int32_t rowBytes, int64_t rowLength) { return std::llabs(static_cast<long long>(rowBytes)) >= rowLength; }

float Mix(float a, float b, float amount) { return a * (1.0f - amount) + b * amount; }

uint8_t Mix8(uint8_t a, uint8_t b, float amount) {
    // Adding 0.5 makes the later cut to an integer round to nearest: 10 and 21 at 0.5 give 15.5,
    // then 16.
    const float value = Mix(static_cast<float>(a), static_cast<float>(b), amount) + 0.5f;
    // The negated test also sends NaN to 0, where converting it to an integer would be undefined.
    if (!(value > 0.0f)) return 0;
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

}  // namespace

int32_t MR_CrossDissolve(const void* a, int32_t aRowBytes, MRPixelFormat aFormat, const void* b, int32_t bRowBytes,
                         MRPixelFormat bFormat, void* out, int32_t outRowBytes, MRPixelFormat outFormat, uint16_t width,
                         uint16_t height, float amount, int32_t channels) {
    const int64_t pixelBytes = BytesPerPixel(aFormat);
    const int64_t rowLength = pixelBytes * width;
    // The amount test is negated so that NaN is refused as well. All three formats must agree, as
    // nothing is converted here.
    if (pixelBytes == 0 || aFormat != bFormat || aFormat != outFormat || channels != 4 || !a || !b || !out ||
        width == 0 || height == 0 || !(amount >= 0.0f && amount <= 1.0f) || !RowsHold(aRowBytes, rowLength) ||
        !RowsHold(bRowBytes, rowLength) || !RowsHold(outRowBytes, rowLength)) {
        return kMRBadParameter;
    }
    const auto* aRow = static_cast<const char*>(a);
    const auto* bRow = static_cast<const char*>(b);
    auto* outRow = static_cast<char*>(out);
    for (uint16_t y = 0; y < height; ++y) {
        if (aFormat == kMRPixelFormat_BGRX_8u) {
            for (int64_t i = 0; i < rowLength; ++i) {
                outRow[i] =
                    static_cast<char>(Mix8(static_cast<uint8_t>(aRow[i]), static_cast<uint8_t>(bRow[i]), amount));
            }
        } else {
            for (int64_t i = 0; i < rowLength; i += sizeof(float)) {
                float va, vb;
                // Copied through memcpy because row starts and strides need not be aligned for
                // float. Results are not clamped.
                std::memcpy(&va, aRow + i, sizeof va);
                std::memcpy(&vb, bRow + i, sizeof vb);
                const float mixed = Mix(va, vb, amount);
                std::memcpy(outRow + i, &mixed, sizeof mixed);
            }
        }
        aRow += aRowBytes;
        bRow += bRowBytes;
        outRow += outRowBytes;
    }
    return kMRNoError;
}

int32_t MR_FlipInPlace(void* firstRow, int32_t rowBytes, int32_t width, int32_t height, MRPixelFormat format) {
    const int64_t rowLength = BytesPerPixel(format) * width;
    // An unknown format gives a row length of 0 and a negative width a negative one, so this one
    // test refuses both.
    if (rowLength <= 0 || !firstRow || height <= 0 || !RowsHold(rowBytes, rowLength)) {
        return kMRBadParameter;
    }
    std::vector<char> spare(static_cast<size_t>(rowLength));
    auto* rows = static_cast<char*>(firstRow);
    // With an odd height the middle row stays put: for 5 rows, 0 swaps with 4 and 1 with 3.
    for (int64_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        // `top` is 64 bits wide, so the offset does not overflow on large images.
        char* upper = rows + top * rowBytes;
        char* lower = rows + bottom * rowBytes;
        std::memcpy(spare.data(), upper, spare.size());
        std::memcpy(upper, lower, spare.size());
        std::memcpy(lower, spare.data(), spare.size());
    }
    return kMRNoError;
}
