/*
 * Turns a tile's ordered packet list into packet headers and bodies, and records where each packet
 * lies in the output. WriteTilePackets feeds the packets one by one to a TileWriter, which carries
 * coding state from packet to packet: tag trees per precinct, and the inclusion flag and length
 * state per code-block. A decoder rebuilds the same state from the headers, so the packets of a
 * precinct must arrive in ascending layer order. Within a packet the header is completed first,
 * then the collected body ranges are appended.
 */
#include "PacketWriter.h"

#include <algorithm>
#include <bit>

#include "common/PacketCodes.h"

namespace j2k::enc::detail {
namespace {

// Stands for the zero bit-plane count of a block that no layer includes; real counts must stay
// below it.
constexpr uint32_t kNever = 0xFFFF;

unsigned BitCount(uint32_t v) { return static_cast<unsigned>(std::bit_width(v)); }

// Codeword for the number of new coding passes (B.10.6).
void PutPassCount(HeaderBits& bits, unsigned n) {
    // n must be at least 1; Packet returns before this call for blocks without new passes.
    if (n == 1) {
        bits.Put(0);
    } else if (n == 2) {
        bits.PutBits(0b10, 2);
    } else if (n <= 5) {
        bits.PutBits(0b1100u | (n - 3), 4);
    } else if (n <= 36) {
        bits.PutBits(0b1111u, 4);
        // n - 6 is at most 30, so five 1 bits never occur here and the nine 1 bits below remain a
        // distinct prefix. For 40 passes those are followed by 3 in seven bits, which limits n to
        // 164.
        bits.PutBits(n - 6, 5);
    } else {
        bits.PutBits(0x1FFu, 9);
        bits.PutBits(n - 37, 7);
    }
}

struct PrecinctState {
    bool prepared = false;
    TagTree inclusion[3];
    TagTree zeroPlanes[3];
};

struct BlockState {
    uint8_t lblock = 4;  // the legacy state; the standard one equals it after the first inclusion
    bool included = false;
};

class TileWriter {
public:
    TileWriter(const TileLayout& tile, const std::vector<std::vector<BlockView>>& blocks, unsigned layers,
               PacketHeaders form)
        : tile_(tile), blocks_(blocks), layers_(layers), legacy_(form == PacketHeaders::Legacy) {
        precincts_.resize(tile.components.size());
        states_.resize(tile.components.size());
        for (std::size_t c = 0; c < tile.components.size(); ++c) {
            const TileComponentLayout& tc = tile.components[c];
            precincts_[c].resize(tc.resolutions.size());
            for (std::size_t r = 0; r < tc.resolutions.size(); ++r) {
                precincts_[c][r].resize(tc.resolutions[r].precincts.size());
            }
            states_[c].resize(tc.blockCount);
        }
    }

    void Packet(const PacketId& id, TilePackets& out) {
        const ResolutionLayout& res = tile_.components[id.component].resolutions[id.resolution];
        const PrecinctBands& pb = res.precincts[id.precinct];
        PrecinctState& ps = precincts_[id.component][id.resolution][id.precinct];
        const std::vector<BlockView>& blocks = blocks_[id.component];
        std::vector<BlockState>& states = states_[id.component];
        const unsigned l = id.layer;
        if (!ps.prepared) Prepare(res, pb, blocks, ps);

        PacketInfo info;
        info.layer = id.layer;
        info.resolution = id.resolution;
        info.component = id.component;
        info.precinct = id.precinct;
        info.offset = out.data.size();

        auto newPasses = [&](const BlockView& b) -> unsigned {
            // The counts are cumulative: 0, 3, 3, 7 over four layers means 0, 3, 0 and 4 new
            // passes.
            const unsigned now = b.layerPasses[l];
            const unsigned before = l ? b.layerPasses[l - 1] : 0u;
            return now - before;
        };
        bool any = false;
        ForEachBlock(res, pb, [&](uint32_t block, uint32_t, uint32_t) { any = any || newPasses(blocks[block]) > 0; });

        HeaderBits bits(out.data);
        bodies_.clear();
        if (!any) {
            // An empty packet is a single 0 bit and leaves the tag trees and block states
            // untouched; a later packet codes the inclusion information with its own, higher
            // threshold.
            bits.Put(0);
        } else {
            bits.Put(1);
            ForEachBlock(res, pb, [&](uint32_t block, uint32_t band, uint32_t leaf) {
                const BlockView& b = blocks[block];
                BlockState& s = states[block];
                const unsigned n = newPasses(b);
                if (!s.included) {
                    // Codes whether the block's first layer is at most l. This must happen even
                    // when the block adds nothing here, since the decoder reads inclusion for each
                    // block of a non-empty packet; hence the return for n == 0 comes afterwards.
                    ps.inclusion[band].Encode(bits, leaf, l + 1);
                } else {
                    bits.Put(n > 0 ? 1 : 0);
                }
                if (n == 0) return;
                const bool first = !s.included;
                // The threshold lies above any leaf value, kNever included, so the count is coded
                // in full at the block's first inclusion.
                if (first) ps.zeroPlanes[band].Encode(bits, leaf, kNever + 1);
                PutPassCount(bits, n);
                const unsigned before = l ? b.layerPasses[l - 1] : 0u;
                const std::vector<CodedPass>& passes = b.coded->passes;
                // Pass lengths are cumulative from the start of the block's data, so a difference
                // of two ends is a byte count.
                auto end = [&](unsigned pass) -> uint32_t { return pass == 0 ? 0u : passes[pass - 1].length; };
                // Length indicator bits: one segment for all new passes, or one per pass when every pass is terminated.
                unsigned increment = 0;
                if (b.coded->terminatedPasses) {
                    // One increase has to serve all the new passes, so they are scanned before
                    // anything is written. From lblock 4, passes of 20, 300 and 90 bytes need 5, 9
                    // and 7 bits; increment ends at 5 and the three lengths take 9 bits each.
                    for (unsigned p = before; p < before + n; ++p) {
                        const unsigned need = BitCount(end(p + 1) - end(p));
                        if (need > s.lblock + increment) increment = need - s.lblock;
                    }
                } else {
                    const unsigned need = BitCount(end(before + n) - end(before));
                    const unsigned have = packet::LengthBits(s.lblock, n);
                    if (need > have) increment = need - have;
                }
                // increment is counted from 4, but a standard decoder starts at 3, so the first
                // inclusion carries one more 1 bit to bring it level. An increment of 5 is then
                // sent as six 1 bits and a 0, or five and a 0 in legacy form.
                bits.PutOnes(increment + (first && !legacy_ ? 1u : 0u));
                bits.Put(0);
                s.lblock = static_cast<uint8_t>(s.lblock + increment);
                if (b.coded->terminatedPasses) {
                    for (unsigned p = before; p < before + n; ++p) bits.PutBits(end(p + 1) - end(p), s.lblock);
                } else {
                    bits.PutBits(end(before + n) - end(before), packet::LengthBits(s.lblock, n));
                }
                s.included = true;
                bodies_.push_back({b.coded, end(before), end(before + n)});
            });
        }
        bits.Finish();
        info.headerBytes = static_cast<uint32_t>(out.data.size() - info.offset);
        // Bodies wait until the header is finished because both go into out.data; headerBytes had
        // to be measured before this loop.
        for (const Body& body : bodies_) {
            out.data.insert(out.data.end(), body.block->data.begin() + body.from, body.block->data.begin() + body.to);
        }
        info.bodyBytes = out.data.size() - info.offset - info.headerBytes;
        out.packets.push_back(info);
    }

private:
    struct Body {
        const CodedBlock* block;
        uint32_t from, to;
    };

    // Calls f(block index, band, leaf index) for every code-block of the precinct, bands in order, raster order.
    template <typename F>
    void ForEachBlock(const ResolutionLayout& res, const PrecinctBands& pb, F&& f) const {
        for (uint32_t b = 0; b < res.bands.size(); ++b) {
            const BandLayout& band = res.bands[b];
            const PrecinctBands::Range& range = pb.bands[b];
            for (uint32_t row = range.row0; row < range.row1; ++row) {
                for (uint32_t col = range.col0; col < range.col1; ++col) {
                    // The block index counts over the whole band, the leaf index within the
                    // precinct. With firstBlock 100, 10 band columns and a precinct of columns [4,
                    // 8) and rows [2, 4), row 3 and column 5 give block 135 and leaf 5.
                    f(band.firstBlock + row * band.blockCols + col, b,
                      (row - range.row0) * range.Cols() + (col - range.col0));
                }
            }
        }
    }

    void Prepare(const ResolutionLayout& res, const PrecinctBands& pb, const std::vector<BlockView>& blocks,
                 PrecinctState& ps) {
        for (uint32_t b = 0; b < res.bands.size(); ++b) {
            ps.inclusion[b].Build(pb.bands[b].Cols(), pb.bands[b].Rows());
            ps.zeroPlanes[b].Build(pb.bands[b].Cols(), pb.bands[b].Rows());
        }
        ForEachBlock(res, pb, [&](uint32_t block, uint32_t band, uint32_t leaf) {
            const BlockView& v = blocks[block];
            // layers_ marks a block that is never included: thresholds go up to layers_ at most,
            // so its inclusion is never signalled.
            uint32_t firstLayer = layers_;
            for (unsigned l = 0; l < layers_; ++l) {
                if (v.layerPasses[l] > 0) {
                    firstLayer = l;
                    break;
                }
            }
            ps.inclusion[band].SetLeaf(leaf, firstLayer);
            // The high value keeps a never-included block from lowering the minimum that its
            // parent nodes hold for real blocks.
            ps.zeroPlanes[band].SetLeaf(leaf, firstLayer < layers_ ? v.zeroPlanes : kNever);
        });
        // The trees are prepared after their leaves are set, because the inner nodes depend on
        // them.
        for (uint32_t b = 0; b < res.bands.size(); ++b) {
            ps.inclusion[b].Prepare();
            ps.zeroPlanes[b].Prepare();
        }
        ps.prepared = true;
    }

    const TileLayout& tile_;
    const std::vector<std::vector<BlockView>>& blocks_;
    unsigned layers_;
    bool legacy_;
    std::vector<std::vector<std::vector<PrecinctState>>> precincts_;
    std::vector<std::vector<BlockState>> states_;
    std::vector<Body> bodies_;
};

}  // namespace

void WriteTilePackets(const TileLayout& tile, const std::vector<PacketId>& order,
                      const std::vector<std::vector<BlockView>>& blocks, unsigned layers, PacketHeaders form,
                      TilePackets& out) {
    // Clearing first makes the recorded packet offsets count from the start of this tile's data.
    out.data.clear();
    out.packets.clear();
    TileWriter writer(tile, blocks, layers, form);
    for (const PacketId& id : order) writer.Packet(id, out);
}

}  // namespace j2k::enc::detail
