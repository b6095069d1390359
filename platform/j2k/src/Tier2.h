// Tier-2 decoding: the tile's packets in progression order, their headers, and the code-block
// data they carry.
#pragma once

#include <cstdint>
#include <vector>

#include "Params.h"
#include "TileModel.h"

namespace j2k::detail {

struct PacketSource {
    ByteRange data;                // the tile's packet data (tile-parts joined in order)
    ByteRange headers;             // packet headers from PPM/PPT; data == nullptr when they are in `data`
    std::uint32_t layers = 1;      // layers of the tile (COD)
    std::uint32_t keepLayers = 1;  // layers whose contributions are kept
    std::uint8_t defaultOrder = 0;
    const std::vector<ProgressionChange>* changes = nullptr;
    std::int64_t tx0 = 0, ty0 = 0;  // tile origin on the canvas
    const std::vector<ComponentSiz>* comps = nullptr;
};

// Reads the packets of the tile until every packet the restriction needs was read or the data
// ends, filling the precinct and code-block state of `ws`. Throws on malformed packets.
void readPackets(TileWorkspace& ws, const PacketSource& src);

}  // namespace j2k::detail
