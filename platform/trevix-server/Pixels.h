#pragma once
// Frames the server hands over: rows top first, resampled to another size by nearest neighbour.

#include <cstdint>

namespace TrevixServer {

struct PixelRows {
    uint8_t* data;
    uint64_t rowBytes;
    uint32_t width;
    uint32_t height;
};

// Each output pixel takes the source pixel at (x * source width / width, y * source height / height).
void ResampleNearest(const PixelRows& source, const PixelRows& target, uint32_t bytesPerPixel);

}  // namespace TrevixServer
