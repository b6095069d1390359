/*
 * Scales a frame by picking source pixels with whole-number arithmetic, without blending.
 */
#include "Pixels.h"

#include <cstring>

namespace TrevixServer {

void ResampleNearest(const PixelRows& source, const PixelRows& target, uint32_t bytesPerPixel) {
    if (source.width == 0 || source.height == 0) return;
    for (uint32_t y = 0; y < target.height; ++y) {
        // Rounds down, so sy stays below the source height: 4 rows to 3 take rows 0, 1 and 2. The
        // 64-bit product cannot overflow.
        const uint64_t sy = uint64_t(y) * source.height / target.height;
        const uint8_t* from = source.data + sy * source.rowBytes;
        uint8_t* to = target.data + uint64_t(y) * target.rowBytes;
        for (uint32_t x = 0; x < target.width; ++x) {
            const uint64_t sx = uint64_t(x) * source.width / target.width;
            std::memcpy(to + uint64_t(x) * bytesPerPixel, from + sx * bytesPerPixel, bytesPerPixel);
        }
    }
}

}  // namespace TrevixServer
