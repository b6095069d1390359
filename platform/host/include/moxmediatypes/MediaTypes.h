#pragma once
// Media types of the host: pixel aspect ratios and the sizes of its pixel formats.

#include <cstdint>

#include "FrameworkExport.h"

namespace moxmediatypes {

struct PixelAspectRatio {
    uint32_t numerator = 1;
    uint32_t denominator = 1;
};

enum PixelFormat : int32_t {
    kPixelFormat_Invalid = 0,
    kPixelFormat_BGRX_4444_8u = 1,   // four 8-bit values per pixel
    kPixelFormat_BGRX_4444_32f = 2,  // four 32-bit floats per pixel
};

// Bytes per pixel of a format, 0 for an unknown one.
FRAMEWORK_API int32_t PixelFormatBytes(PixelFormat format);

// Bytes of a tightly packed width x height image of the format; 0 for an unknown format,
// a negative size or a size past 2^31 - 1.
FRAMEWORK_API int32_t PixelFormatSize(PixelFormat format, int32_t width, int32_t height);

}  // namespace moxmediatypes
