/*
 * Gives the bytes per pixel of a format and the byte size of an image, with 0 for formats it does
 * not list.
 */
#include "moxmediatypes/MediaTypes.h"

#include <limits>

namespace moxmediatypes {

int32_t PixelFormatBytes(PixelFormat format) {
    switch (format) {
    case kPixelFormat_BGRX_4444_8u: return 4;
    case kPixelFormat_BGRX_4444_32f: return 16;
    default: return 0;
    }
}

int32_t PixelFormatSize(PixelFormat format, int32_t width, int32_t height) {
    if (width < 0 || height < 0) return 0;
    const int64_t size = int64_t{PixelFormatBytes(format)} * width * height;
    // 1920 by 1080 at 4 bytes gives 8294400; 16384 by 16384 at 16 bytes exceeds int32_t and gives
    // 0.
    return size > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(size);
}

}  // namespace moxmediatypes
