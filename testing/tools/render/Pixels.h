#pragma once
// v3a-render: memory for a decode, the row bytes of each pixel type, and decoded pictures as RGB
// samples for PNG.

#include <cstdint>

#include "MediaFiles.h"

namespace v3arender {

// Memory aligned for the decoders (16 bytes asked for; a page is kinder to the packers).
struct AlignedMemory {
    explicit AlignedMemory(uint64_t bytes);  // throws Failure
    ~AlignedMemory();
    AlignedMemory(const AlignedMemory&) = delete;
    AlignedMemory& operator=(const AlignedMemory&) = delete;
    uint8_t* data = nullptr;
    uint64_t size = 0;
};

// The bytes of one row of `width` pixels of the type (of one plane for the planar type).
uint64_t RowBytesOf(uint32_t type, uint32_t width);

// A decoded picture as interleaved RGB samples, top row first: 16 bits for the 16-bit types (the
// linear half floats through the sRGB curve), 8 for the others. Throws Failure for a type it does not
// know.
mediafiles::RgbPicture ToRgb(uint32_t type, const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes);

}  // namespace v3arender
