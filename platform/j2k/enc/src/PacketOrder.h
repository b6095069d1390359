// The order of a tile's packets under the COD progression and the POC entries (ISO/IEC 15444-1 B.12).
#pragma once

#include <cstdint>
#include <vector>

#include "Layout.h"
#include "j2kenc/Params.h"

namespace j2k::enc::detail {

struct PacketId {
    uint16_t layer;
    uint8_t resolution;
    uint16_t component;
    uint32_t precinct;
};

// Every packet of the tile exactly once: first the POC entries in turn (each skipping packets already placed),
// then whatever they left out in the COD progression.
std::vector<PacketId> PacketOrder(const TileLayout& tile, const Params& params);

}  // namespace j2k::enc::detail
