#pragma once
// Version-4 frames: the scrambled compact header and the tile-parts become one complete codestream. For the
// boards, every packet header is re-coded into standard form on the way.

#include "core/FrameOutput.h"

namespace DUROVAV {

class DozFileVideoFrame;

// Writes the frame's codestream into the output that `output` hands out and sets the frame's output length;
// false on any refusal.
bool RebuildV4Frame(DozFileVideoFrame& frame, bool board, FrameOutput& output);

}  // namespace DUROVAV
