#pragma once
// The interface through which the wavelet decoder hands decoded rows to whatever turns them into pixels.
//
// Rows arrive on the decoding thread, in row order, unless the processor answers true to ConcurrentLines: then
// the rows of one tile may arrive on several threads at once, each thread taking a band of rows top to bottom.
// Each row is one line per decoded component (component 0 first):
//  - 16-bit fixed point (job colour version 2 or below): i16 samples, nominal 12-bit range on -4096..4095;
//    the 12-bit code of a sample s is (s + 4096) >> 1;
//  - 32-bit float (colour version above 2): f32 samples behind the same pointers, nominal range -0.5..+0.5;
//    the 16-bit code of a sample f is trunc((f + 0.5) * 65535).
// Components of a frame: 0 first green, 1 blue difference, 2 red difference, 3 second green.

#include <cstdint>

namespace DUROVAV {

// Packed overlap of a line with the neighbouring stripes: top << 24 | bottom << 16 | left << 8 | right.
constexpr std::uint32_t PackMargins(std::uint32_t top, std::uint32_t bottom, std::uint32_t left, std::uint32_t right) {
    return ((top & 255u) << 24) | ((bottom & 255u) << 16) | ((left & 255u) << 8) | (right & 255u);
}
constexpr std::uint32_t TopMargin(std::uint32_t margins) { return margins >> 24; }
constexpr std::uint32_t BottomMargin(std::uint32_t margins) { return (margins >> 16) & 255u; }
constexpr std::uint32_t LeftMargin(std::uint32_t margins) { return (margins >> 8) & 255u; }
constexpr std::uint32_t RightMargin(std::uint32_t margins) { return margins & 255u; }

class LineProcessor {
public:
    virtual ~LineProcessor() = 0;

    // Asked before each codestream is decoded, with its component count and the bit depth of component 0;
    // false makes the decoder refuse the frame.
    virtual bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) = 0;

    // One decoded row.
    //  lines:    one pointer per decoded component, never null; f32 samples when the job's colour version is
    //            above 2 (cast the pointers), i16 otherwise. Each holds `width` samples.
    //  width:    samples in each line, margins included.
    //  row:      the row's number in the codestream at the decoded resolution, top-margin rows first.
    //  margins:  PackMargins(top, bottom, left, right), the rows and columns to drop.
    //  position: plane column of the line's first sample (margin included); 0 for the leftmost stripe,
    //            whose left margin only drops samples.
    //  part, parts: 1-based piece of the line (tile columns of every stripe, from the left) and their count.
    // False stops the decode, and the decoder refuses the frame.
    virtual bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                             std::uint32_t margins, std::uint32_t position, std::uint32_t part,
                             std::uint32_t parts) = 0;

    // True when ProcessLine may be called concurrently for different rows of one tile (every call writes only
    // its own row's output and keeps no state between calls). The base answers false: rows then arrive one by
    // one in order.
    virtual bool ConcurrentLines() const { return false; }

    // Called on the decoding thread before a stripe other than the leftmost is decoded: the stripes to its left
    // are complete, so every row's plane columns 0 .. columns - 1 hold what the decode delivers, and no later
    // line writes them. A processor may start on them while the decode goes on. The base does nothing.
    virtual void ColumnsDelivered(std::uint32_t columns);

    // Second pass after a successful decode (full-size and half-size processors). The base does nothing.
    virtual bool Debayer();
};

}  // namespace DUROVAV
