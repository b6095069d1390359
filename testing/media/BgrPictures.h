#pragma once
// Frames whose rows hold B, G, R samples (8-bit codes, or 32-bit floats of 0 .. 1) as RGB pictures.

#include <cstdint>

#include "MediaFiles.h"

namespace mediafiles {

// A value of 0 .. 1 as a code of 0 .. maxCode, to the nearest; NaN and values below 0 give 0, 1 and
// above give maxCode.
uint16_t UnitSample(float value, uint16_t maxCode);

// Where the samples lie in the frame's rows.
struct BgrRows {
    const uint8_t* data = nullptr;  // the first row in memory
    uint64_t rowBytes = 0;
    uint32_t pixelBytes = 4;  // B, G, R (and X): 3 or more for 8-bit codes, 12 or more for floats
    bool floats = false;      // native 32-bit floats, quantised to the picture's bits
    bool bottomUp = false;    // the first row in memory is the picture's last
};

// The frame as a picture of `bits` (8 or 16; 8-bit codes only into 8 bits), top row first; throws
// std::invalid_argument for a layout it cannot read.
RgbPicture PictureFromBgr(const BgrRows& rows, uint32_t width, uint32_t height, int bits);

}  // namespace mediafiles
