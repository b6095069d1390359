// What a software board does when a chain is issued: the compressed frame in board memory decoded (one
// codestream, or a stripe table with its codestreams), the colour differences resolved, debayered at full
// size or one pixel per quad below it, the input's square law, the colour matrix, the 1-D LUT, area scaling
// to the scaler's size, and the picture rendered into the output memory in the layout of the board mode.
#pragma once

#include <cstdint>

#include "sv/sv.h"

namespace j2k {
class Codestream;
}

namespace sv::soft {

struct RenderChain {
    const uint8_t* compressed = nullptr;  // the codestream data in board memory
    uint64_t compressedSize = 0;          // bytes of it to read (the decode record's size)
    sv_matrix_record matrix{};
    const uint32_t* lut = nullptr;  // four tables of 4096 entries; null: linear output
    uint32_t scaleWidth = 0;        // the scaler's size; 0: the decoded size
    uint32_t scaleHeight = 0;
    uint8_t* output = nullptr;  // output memory
    uint64_t outputSize = 0;
    uint32_t outputWidth = 0;  // pixels per row (the memory's aligned width)
    uint32_t outputHeight = 0;
    uint32_t mode = 0;     // board mode
    bool pattern = false;  // write the known picture instead
};

// True when the board renders the mode.
bool IsRenderMode(uint32_t mode);

// SV_OK, or SV_ERROR_RENDER when the frame cannot be decoded or does not fit.
int RenderFrame(j2k::Codestream& codestream, const RenderChain& chain);

}  // namespace sv::soft
