// Packet headers and bodies of one tile (ISO/IEC 15444-1 B.9, B.10), in standard or legacy form.
#pragma once

#include <cstdint>
#include <vector>

#include "BlockCoder.h"
#include "Layout.h"
#include "PacketOrder.h"
#include "TagTree.h"
#include "j2kenc/Encoder.h"

namespace j2k::enc::detail {

struct BlockView {
    const CodedBlock* coded = nullptr;
    uint32_t zeroPlanes = 0;                // missing most significant bit-planes
    const uint16_t* layerPasses = nullptr;  // passes included after each layer (cumulative, non-decreasing)
};

struct TilePackets {
    std::vector<uint8_t> data;
    std::vector<PacketInfo> packets;
};

// blocks[c][i]: code-block i of component c of the tile, in the layout's block order.
void WriteTilePackets(const TileLayout& tile, const std::vector<PacketId>& order,
                      const std::vector<std::vector<BlockView>>& blocks, unsigned layers, PacketHeaders form,
                      TilePackets& out);

}  // namespace j2k::enc::detail
