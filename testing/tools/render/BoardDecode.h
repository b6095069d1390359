#pragma once
// v3a-render: one frame decoded on an accelerator board.

#include <cstdint>
#include <memory>

#include "D3UZIRSDK.h"
#include "Options.h"
#include "Pixels.h"

namespace v3arender {

// Decodes one frame on the board into memory it allocates; answers the row bytes of the rows it
// delivered. Throws Failure.
uint64_t DecodeOnBoard(D3UZIR::DozRuvoza& board, D3UZIR::Clip& clip, const Options& o,
                       D3UZIR::ImageProcessingSettings& look, D3UZIR::HdrProcessingSettings& hdr, uint64_t frame,
                       uint32_t mode, uint32_t type, uint32_t width, uint32_t height,
                       std::unique_ptr<AlignedMemory>& memory);

}  // namespace v3arender
