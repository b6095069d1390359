// Packet surgery for tests: re-codes the packets of simple codestreams (one tile and tile-part,
// LRCP order, one precinct per resolution and one code-block per subband, no SOP/EPH), so that
// the same code-block data can be stored with legacy packet headers (Lblock starting at 4) or
// with the packet headers moved into PPT or PPM segments.
#pragma once

#include <cstdint>
#include <vector>

namespace j2ktest {

struct PacketLayout {
    std::uint32_t comps = 1;
    std::uint32_t levels = 0;
    std::uint32_t layers = 1;
    std::uint8_t blockStyle = 0;
};

struct RecodedPacket {
    std::vector<std::uint8_t> header;        // standard header, re-encoded
    std::vector<std::uint8_t> legacyHeader;  // the same with Lblock starting at 4
    std::vector<std::uint8_t> body;
};

struct ParsedTile {
    std::vector<std::uint8_t> mainHeader;  // SOC up to the first SOT
    std::vector<RecodedPacket> packets;
};

ParsedTile parsePackets(const std::vector<std::uint8_t>& codestream, const PacketLayout& layout);

enum class HeaderPlacement { inline_, legacyInline, ppt, ppm };

// Writes the codestream back with its packet headers placed as asked; legacyInline also sets
// code-block style bit 0x40 in COD.
std::vector<std::uint8_t> rebuild(const ParsedTile& tile, HeaderPlacement placement);

}  // namespace j2ktest
