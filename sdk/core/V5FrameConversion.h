#pragma once
// Version-5 frames: tile records, quantisation table and component data become a stripe table and one
// codestream per tile.

#include "core/FrameOutput.h"

#include <cstdint>
#include <span>

namespace DUROVAV {

class DozFileVideoFrame;

// One version-5 tile as read from its record. Positions, widths and margins are in sensor pixels.
struct tile {
    struct component {
        std::uint32_t offset = 0;     // from the data start
        std::uint32_t words[9] = {};  // word 0: data length; word 6: bytes the half-size form leaves out
    };
    std::uint16_t position = 0;
    std::uint16_t width = 0;
    std::uint8_t top = 0;
    std::uint8_t bottom = 0;
    std::uint8_t left = 0;
    std::uint8_t right = 0;
    component components[4];
};

inline constexpr std::uint32_t kV5Components = 4;
inline constexpr std::uint32_t kV5QuantisationBytes = 176;

// Writes the frame's stripe table and codestreams (of the half-size form when `half`) into the output that
// `output` hands out and sets the frame's output length; false on any refusal.
bool ConvertV5Frame(DozFileVideoFrame& frame, bool half, bool board, FrameOutput& output);

// One version-5 tile's codestream at destination: main header of 129 + 7 x levels bytes, then one tile-part
// per component. `source` starts at the data start. Answers the bytes written, or -1 when a component's data
// is not inside the source, a tile-part cannot hold its header, or the codestream does not fit.
// The frame width and the board-form flag have no effect.
int Createv5(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination, const tile* tiles,
             std::uint32_t tileIndex, std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t componentCount,
             const std::uint8_t* quantisation, std::uint32_t levels, std::uint32_t layers, bool sqcd, bool board);

}  // namespace DUROVAV
