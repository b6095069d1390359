#pragma once
// Compressed data of version-4 frames and the codestreams the frame layouts stand for, written from the
// layout tables: the input side for converter tests (CompressedV4, AddComponentData) and the expected
// output side (ExpectedV5Codestream, ExpectedV4Codestream).

#include "ByteWriter.h"
#include "V3AItems.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace v3atest {

// ---- version 5 -------------------------------------------------------------------------------------

// Appends one component's stored data (the 14 bytes of SOT and SOD reserved at its start) to the frame's
// data and points the record at it: offset from the data start and word 0 = its length.
void AddComponentData(CompressedV5& frame, std::size_t tile, std::size_t component, const Bytes& data);

// The codestream of one tile of a version-5 frame: SIZ, POC, ATK, COD, QCD (129 + 7 levels bytes), then one
// tile-part per component of more than 2 bytes (its last two bytes dropped, except for the last component).
// `frameHeight` is the height the stripe table states. Half: the geometry and word 0 as the half-size form
// reads them (levels one fewer, word 0 less word 6).
Bytes ExpectedV5Codestream(const CompressedV5& frame, std::size_t tile, std::uint32_t frameHeight, bool half);

// ---- version 4 -------------------------------------------------------------------------------------

// One stored tile-part: `hdr` bytes of reserved room (filled with `roomFill`), then the packets.
struct TilePartV4 {
    std::uint8_t hdr = 14;
    Bytes packets;
    std::optional<std::uint32_t> sizeField;  // default hdr + packets.size()

    std::uint32_t Size() const { return sizeField.value_or(static_cast<std::uint32_t>(hdr + packets.size())); }
};

// Compressed data of a version-4 frame: the 189-byte compact header, scrambled, then the tile-parts.
struct CompressedV4 {
    std::array<std::uint8_t, 33> qcd{};                 // Sqcd and 16 SPqcd values
    std::array<std::array<std::uint8_t, 33>, 3> qcc{};  // components 1 to 3
    std::uint8_t levels = 5;
    std::uint8_t layers = 1;
    std::uint8_t flags = 0x52;
    std::uint8_t codeBlockSize = 0x35;  // low nibble width field, high nibble height field
    std::uint16_t blackLevel = 0;
    std::uint8_t unusedFill = 0x5A;  // bytes 34-37, 92-99, 137-144
    std::uint8_t roomFill = 0xEE;
    std::vector<TilePartV4> parts;  // 4 or 8

    // The compact header before scrambling.
    Bytes Compact() const;
    // The whole compressed data with the compact header scrambled by the key's start value.
    Bytes Serialise(std::uint8_t keyStart) const;
};

// Scrambles a 189-byte compact header: in[0] = out[0], in[i] = out[i] ^ in[i-1] ^ k, k rotated left after
// each byte.
Bytes ScrambleCompact(const Bytes& compact, std::uint8_t keyStart);

// The codestream a version-4 frame stands for: main header (SIZ, ATK when asked, COD, QCD, QCC x 3, POC when
// asked, TLM), each tile-part with SOT, a COM segment filling room above 18 bytes, SOD and its packets, then
// EOC. `packets` replaces the stored packets of each tile-part when given (the re-coded form); `board`
// selects code-block style 0 instead of 0x40.
Bytes ExpectedV4Codestream(const CompressedV4& frame, std::uint32_t width, std::uint32_t height, bool board,
                           const std::vector<Bytes>* packets = nullptr);

// Main header length: 245, plus 20 with 8 tile-parts, 32 with POC, 21 with ATK.
std::size_t V4MainHeaderLength(const CompressedV4& frame);

}  // namespace v3atest
