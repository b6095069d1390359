#pragma once
// What the version-4 and version-5 frame conversions ask of the frame converter on their way.

#include <cstdint>

namespace DUROVAV {

class Buffer;
class DozFileVideoFrame;

class FrameOutput {
public:
    // The frame's output buffer when it holds at least `bound` bytes; without one, a new buffer of exactly
    // `bound` bytes; null otherwise.
    virtual Buffer* OutputFor(DozFileVideoFrame* frame, std::uint64_t bound) = 0;
    // Maps the frame's own metadata item, with the black level the frame header gives.
    virtual void MapFrameMetadata(DozFileVideoFrame* frame, std::uint16_t blackLevel) = 0;

protected:
    ~FrameOutput() = default;
};

}  // namespace DUROVAV
