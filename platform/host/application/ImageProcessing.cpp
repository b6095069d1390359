// The image-processing suite's copy: width x height pixels between "BGrx" and "bgrx" rows, with
// signed row bytes (negative: the rows go up through memory).

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "HostState.h"

namespace velstra::detail {

namespace {

// Copies an image row by row, converting between float and byte channels where the two formats
// differ. CopyConvert checks formats, sizes and row bytes once, so that CopyRow can run without
// checks, and CopyRow uses ToByte for each float it narrows.
uint8_t ToByte(float value) {
    // Written as a negated test so that NaN also gives 0; converting NaN to an integer would be
    // undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    // Adding a half rounds to the nearest step: 0.5 becomes 127.5, then 128.
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

void CopyRow(SxPixelFormat from, const char* source, SxPixelFormat to, char* destination, int32_t width) {
    const int64_t values = int64_t{width} * 4;
    // Equal formats are copied bit for bit, so floats below 0 or above 1 survive; they are clamped
    // only on the way to bytes.
    if (from == to) {
        std::memcpy(destination, source, static_cast<size_t>(values * (from == kSxPixelFormat_BGRX_32f ? 4 : 1)));
    } else if (from == kSxPixelFormat_BGRX_32f) {
        for (int64_t i = 0; i < values; ++i) {
            float value;
            // Goes through memcpy because the row may not be aligned for float.
            std::memcpy(&value, source + 4 * i, sizeof value);
            destination[i] = static_cast<char>(ToByte(value));
        }
    } else {
        // Reached for bytes to float only while there are just two formats; a third would need its
        // own branch.
        for (int64_t i = 0; i < values; ++i) {
            const float value = static_cast<uint8_t>(source[i]) / 255.0f;
            std::memcpy(destination + 4 * i, &value, sizeof value);
        }
    }
}

int32_t Unsupported() { return suiteError_Unsupported; }

int32_t CopyConvert(SxPixelFormat sourceFormat, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceRowBytes,
                    int32_t, const void* source, SxPixelFormat destinationFormat, int32_t destinationWidth,
                    int32_t destinationHeight, int32_t destinationRowBytes, int32_t, void* destination, int32_t) {
    const int32_t sourcePixel = BytesPerPixel(sourceFormat);
    const int32_t destinationPixel = BytesPerPixel(destinationFormat);
    // The products are taken in 64 bits so that a large width cannot overflow. Row bytes are
    // compared by size alone, since their sign only gives the direction.
    if (sourcePixel == 0 || destinationPixel == 0 || !source || !destination || sourceWidth < 1 || sourceHeight < 1 ||
        sourceWidth != destinationWidth || sourceHeight != destinationHeight ||
        std::llabs(sourceRowBytes) < int64_t{sourcePixel} * sourceWidth ||
        std::llabs(destinationRowBytes) < int64_t{destinationPixel} * destinationWidth) {
        TheState().RecordMisuse("pixel copy refused");
        return suiteError_InvalidParameter;
    }
    const auto* from = static_cast<const char*>(source);
    auto* to = static_cast<char*>(destination);
    for (int32_t y = 0; y < sourceHeight; ++y) {
        // Both pointers name row 0, whatever the direction: with row bytes of -400, rows 0, 1 and
        // 2 start at offsets 0, -400 and -800.
        CopyRow(sourceFormat, from + int64_t{y} * sourceRowBytes, destinationFormat,
                to + int64_t{y} * destinationRowBytes, sourceWidth);
    }
    return suiteError_NoError;
}

}  // namespace

const VelsImageProcessingSuite2 kImageProcessingSuite = {Unsupported, Unsupported, Unsupported, Unsupported,
                                                         CopyConvert};

}  // namespace velstra::detail
