/*
 * Walks the packets of a tile in progression order, decodes their headers and records which bytes
 * and coding passes belong to which code-block. The run method goes through the progression
 * volumes, a volume yields candidates in its order, and emit reads a candidate only when it is the
 * next layer of its precinct. For such a packet readPacket parses the header into pieces_ first,
 * then walks the body and links the wanted bytes into the workspace. A false result passes up
 * through these methods and ends the reading: either the data ran out or the last needed packet
 * was read. The recorded chunks point into the source data, so that data has to stay in place
 * until the code-blocks are decoded.
 */
#include "Tier2.h"

#include <algorithm>
#include <cstring>

#include "common/Markers.h"
#include "common/PacketCodes.h"
#include "Report.h"

namespace j2k::detail {
namespace {

// Packet header bits: MSB first; a byte after 0xFF carries only 7 bits.
class HeaderBits {
public:
    HeaderBits(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

    std::uint32_t bit() {
        // lastFF_ still describes the previous byte at this point. After a 0xFF, left_ starts at
        // 7, so the first shift is 6 and the stuffed top bit is passed over.
        if (left_ == 0) {
            if (p_ == end_) raise("a packet header is truncated");
            left_ = lastFF_ ? 7 : 8;
            cur_ = *p_++;
            lastFF_ = cur_ == 0xFF;
        }
        --left_;
        return (cur_ >> left_) & 1u;
    }

    // The first bit read ends up as the most significant. At most 32 bits fit the result, and n ==
    // 0 yields 0 without touching the input.
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | bit();
        return v;
    }

    // The end of the header: byte aligned, with the byte that follows a final 0xFF.
    const std::uint8_t* finish() {
        // Bits left over in the current byte are dropped simply because p_ is already past it. A
        // header that ends in 0xFF is followed by one stuffed byte, which must be skipped too or
        // the body would start one byte early.
        if (lastFF_ && p_ < end_) ++p_;
        return p_;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint32_t cur_ = 0;
    int left_ = 0;
    bool lastFF_ = false;
};

// Counts the nodes of a tag tree over w by h leaves, halving both sides with rounding up until one
// root is left. For 5 by 3 leaves this is 15 + 6 + 2 + 1 = 24. Both sides must be at least 1: a
// zero side stays zero and the loop would not end.
std::uint32_t treeNodes(std::uint32_t w, std::uint32_t h) {
    std::uint32_t total = 0;
    for (;;) {
        total += w * h;
        if (w == 1 && h == 1) return total;
        w = (w + 1) >> 1;
        h = (h + 1) >> 1;
    }
}

// Decodes leaf (x, y) of a tag tree against `threshold` (B.10.2): true when the leaf's value is
// known to be below it. Node lower bounds above `limit` are refused.
bool decodeTag(TagNode* tree, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
               std::uint32_t threshold, std::uint32_t limit, HeaderBits& br) {
    // Node indices from the leaf (entry 0) up to the root. A side of up to 2^31 needs 31 halvings
    // to reach 1, so 32 entries are enough for it.
    std::uint32_t path[40];
    int levels = 0;
    std::uint32_t offset = 0;
    for (;;) {
        path[levels++] = offset + y * w + x;
        offset += w * h;
        if (w == 1 && h == 1) break;
        w = (w + 1) >> 1;
        h = (h + 1) >> 1;
        x >>= 1;
        y >>= 1;
    }
    // From the root down, a node cannot be lower than its parent, so the parent's value or bound
    // raises the child's bound before any bit is read.
    std::uint32_t low = 0;
    for (int k = levels - 1; k >= 0; --k) {
        TagNode& n = tree[path[k]];
        if (n.low < low) n.low = low;
        // A 0 bit raises the lower bound by one, a 1 bit fixes the value at the bound. Both are
        // stored in the node, so a later call with a higher threshold goes on where this one
        // stopped: with threshold 1 a 0 bit leaves low at 1, and a call with threshold 2 reads the
        // next bit.
        while (n.value == kNone && n.low < threshold) {
            if (br.bit()) {
                n.value = n.low;
            } else if (++n.low > limit) {
                raise("a tag tree in a packet header holds an impossible value");
            }
        }
        low = n.value != kNone ? n.value : n.low;
    }
    const TagNode& leaf = tree[path[0]];
    return leaf.value != kNone && leaf.value < threshold;
}

// Variable-length code with escapes: 0 is 1 pass, 10 is 2, 11 plus two bits gives 3 to 5, five
// more bits give 6 to 36, and seven more give 37 to 164. The all-ones value of a field is the
// escape to the next one, so 11 01 means 4 passes.
std::uint32_t readPassCount(HeaderBits& br) {
    if (!br.bit()) return 1;
    if (!br.bit()) return 2;
    std::uint32_t v = br.bits(2);
    if (v < 3) return 3 + v;
    v = br.bits(5);
    if (v < 31) return 6 + v;
    return 37 + br.bits(7);
}

// What one packet adds to one codeword segment of a code-block. The bodies follow the complete
// header, so the lengths have to be collected before the first byte can be located.
struct Piece {
    std::uint32_t block;
    std::uint32_t passes;
    std::uint32_t length;
    bool newSegment;
};

// A precinct with its place on the reference grid, used as the sort key of the position-driven
// orders.
struct PositionEntry {
    std::uint64_t y, x;
    std::uint32_t c, r, p;
};

class PacketReader {
public:
    PacketReader(TileWorkspace& ws, const PacketSource& src) : ws_(ws), src_(src) {
        // The pointer, not the size, tells whether headers are separate; an empty but non-null
        // range still counts as separate.
        separate_ = src.headers.data != nullptr;
        for (const ComponentModel& comp : ws.components) {
            if (!comp.needed) continue;
            for (std::uint32_t r = 0; r <= comp.decodedRes; ++r) {
                // Number of packets whose contents are wanted, for example 4 precincts with 3 kept
                // layers make 12. Other packets are not counted, yet they still have to be parsed
                // when they come first, because their length is known only from their headers.
                needed_ += std::uint64_t{ws.resolutions[comp.resBase + r].precinctCount()} * src.keepLayers;
            }
        }
    }

    void run() {
        if (needed_ == 0) return;
        std::vector<ProgressionChange> volumes;
        if (src_.changes) volumes = *src_.changes;
        ProgressionChange all;
        all.rs = 0;
        // The upper bounds are exclusive, and a component with kMaxLevels levels has one
        // resolution more than that.
        all.re = kMaxLevels + 1;
        all.cs = 0;
        all.ce = static_cast<std::uint32_t>(ws_.components.size());
        all.le = src_.layers;
        all.order = src_.defaultOrder;
        // This last volume spans the whole tile in the default order. It picks up whatever the
        // explicit changes left out, and emit passes over the packets they already covered.
        volumes.push_back(all);
        for (const ProgressionChange& v : volumes) {
            if (!volume(v)) return;
        }
    }

private:
    // Returns false once reading must stop.
    bool volume(ProgressionChange v) {
        const std::uint32_t comps = static_cast<std::uint32_t>(ws_.components.size());
        v.re = std::min<std::uint32_t>(v.re, kMaxLevels + 1);
        v.ce = std::min(v.ce, comps);
        v.le = std::min(v.le, src_.layers);
        // An empty volume is no reason to stop, so the next one is tried.
        if (v.rs >= v.re || v.cs >= v.ce || v.le == 0) return true;
        switch (v.order) {
        case marker::LRCP: return layerMajor(v, true);
        case marker::RLCP: return layerMajor(v, false);
        default: return positionMajor(v);
        }
    }

    // Components may have different numbers of levels, and a resolution without precincts has no
    // packets. Both must be skipped or the position in the data would be lost.
    bool exists(std::uint32_t c, std::uint32_t r) const {
        const ComponentModel& comp = ws_.components[c];
        return r <= comp.levels && ws_.resolutions[comp.resBase + r].precinctCount() > 0;
    }

    bool layerMajor(const ProgressionChange& v, bool layerOuter) {
        auto pass = [&](std::uint32_t l, std::uint32_t r) {
            for (std::uint32_t c = v.cs; c < v.ce; ++c) {
                if (!exists(c, r)) continue;
                const ComponentModel& comp = ws_.components[c];
                const std::uint32_t n = ws_.resolutions[comp.resBase + r].precinctCount();
                for (std::uint32_t p = 0; p < n; ++p) {
                    if (!emit(l, c, r, p)) return false;
                }
            }
            return true;
        };
        if (layerOuter) {
            for (std::uint32_t l = 0; l < v.le; ++l) {
                for (std::uint32_t r = v.rs; r < v.re; ++r) {
                    if (!pass(l, r)) return false;
                }
            }
        } else {
            for (std::uint32_t r = v.rs; r < v.re; ++r) {
                for (std::uint32_t l = 0; l < v.le; ++l) {
                    if (!pass(l, r)) return false;
                }
            }
        }
        return true;
    }

    // Lists the precincts of the volume with their grid positions, sorts them by the key of the
    // order, and then reads the layers of one precinct after another, as the layer is the
    // innermost loop in these orders.
    bool positionMajor(const ProgressionChange& v) {
        std::vector<PositionEntry>& list = positions_;
        list.clear();
        std::uint64_t count = 0;
        for (std::uint32_t c = v.cs; c < v.ce; ++c) {
            for (std::uint32_t r = v.rs; r < v.re; ++r) {
                if (exists(c, r)) count += ws_.resolutions[ws_.components[c].resBase + r].precinctCount();
            }
        }
        // Counting first lets the list be charged to the workspace before its memory is reserved.
        ws_.charge(count * sizeof(PositionEntry));
        list.reserve(static_cast<std::size_t>(count));
        for (std::uint32_t c = v.cs; c < v.ce; ++c) {
            const ComponentModel& comp = ws_.components[c];
            const ComponentSiz& cs = (*src_.comps)[c];
            for (std::uint32_t r = v.rs; r < v.re; ++r) {
                if (!exists(c, r)) continue;
                const ResolutionModel& res = ws_.resolutions[comp.resBase + r];
                const unsigned down = comp.levels - r;
                for (std::uint32_t j = 0; j < res.npy; ++j) {
                    // Top edge of the precinct row, scaled from resolution samples to the
                    // reference grid. Row 3 with ppy 7, two levels below full size and dy 2 gives
                    // 3 * 128 * 4 * 2 = 3072. The clamp below moves a row that begins above the
                    // tile to the tile's own edge, where the progression meets it.
                    const std::int64_t py = ((res.py0 + j) << res.ppy) << down;
                    const std::uint64_t y = static_cast<std::uint64_t>(std::max<std::int64_t>(src_.ty0, py * cs.dy));
                    for (std::uint32_t i = 0; i < res.npx; ++i) {
                        const std::int64_t px = ((res.px0 + i) << res.ppx) << down;
                        const std::uint64_t x =
                            static_cast<std::uint64_t>(std::max<std::int64_t>(src_.tx0, px * cs.dx));
                        list.push_back({y, x, c, r, j * res.npx + i});
                    }
                }
            }
        }
        // Entries with equal keys keep the order they were pushed in, which is the raster order of
        // the precincts.
        auto byKey = [&](auto key) {
            std::stable_sort(list.begin(), list.end(),
                             [&](const PositionEntry& a, const PositionEntry& b) { return key(a) < key(b); });
        };
        struct K3 {
            std::uint64_t a, b, c, d;
            bool operator<(const K3& o) const {
                if (a != o.a) return a < o.a;
                if (b != o.b) return b < o.b;
                if (c != o.c) return c < o.c;
                return d < o.d;
            }
        };
        switch (v.order) {
        case marker::RPCL: byKey([](const PositionEntry& e) { return K3{e.r, e.y, e.x, e.c}; }); break;
        case marker::PCRL: byKey([](const PositionEntry& e) { return K3{e.y, e.x, e.c, e.r}; }); break;
        default: byKey([](const PositionEntry& e) { return K3{e.c, e.y, e.x, e.r}; }); break;
        }
        for (const PositionEntry& e : list) {
            const std::uint32_t slot = ws_.resolutions[ws_.components[e.c].resBase + e.r].precinctBase + e.p;
            // Layers read by an earlier volume are left out by starting at nextLayer.
            for (std::uint32_t l = ws_.slots[slot].nextLayer; l < v.le; ++l) {
                if (!emit(l, e.c, e.r, e.p)) return false;
            }
        }
        return true;
    }

    // Reads packet (l, c, r, p) when it is the precinct's next one. False once reading must stop.
    bool emit(std::uint32_t l, std::uint32_t c, std::uint32_t r, std::uint32_t p) {
        const std::uint32_t slot = ws_.resolutions[ws_.components[c].resBase + r].precinctBase + p;
        // A layer below nextLayer was read by an earlier volume. It has no second copy in the
        // data, so nothing is consumed for it.
        if (ws_.slots[slot].nextLayer != l) return true;
        if (!readPacket(l, c, r, p, slot)) return false;
        ws_.slots[slot].nextLayer = l + 1;
        const ComponentModel& comp = ws_.components[c];
        if (comp.needed && r <= comp.decodedRes && l < src_.keepLayers) {
            // A packet gets here once, as nextLayer has just moved past it. When the count reaches
            // 0 the rest of the tile can stay unread.
            if (--needed_ == 0) return false;
        }
        return true;
    }

    // Builds the code-blocks and tag trees of precinct p when its first packet arrives, so
    // precincts that get no packet cost no more than their slot.
    std::uint32_t createPrecinct(std::uint32_t c, std::uint32_t r, std::uint32_t p) {
        const ComponentModel& comp = ws_.components[c];
        const ResolutionModel& res = ws_.resolutions[comp.resBase + r];
        const std::int64_t px = res.px0 + p % res.npx;
        const std::int64_t py = res.py0 + p / res.npx;
        // Above resolution 0 the precinct size counts in resolution samples, while a subband has
        // half as many in each direction. With ppx 8 a precinct covers 128 subband columns.
        const unsigned pbx = r == 0 ? res.ppx : res.ppx - 1u;
        const unsigned pby = r == 0 ? res.ppy : res.ppy - 1u;
        const std::uint8_t lblock = (comp.blockStyle & marker::kStyleLblock4) ? 4 : 3;
        const std::uint32_t index = ws_.grow(ws_.precincts, 1);
        for (int b = 0; b < res.bandCount; ++b) {
            const BandModel& band = res.bands[b];
            PrecinctBand pb;
            const std::int64_t x0 = std::max(band.x0, px << pbx);
            const std::int64_t x1 = std::min(band.x1, (px + 1) << pbx);
            const std::int64_t y0 = std::max(band.y0, py << pby);
            const std::int64_t y1 = std::min(band.y1, (py + 1) << pby);
            // Where precinct and subband do not overlap there are no code-blocks, and readPacket
            // passes over a band whose ncbx is 0.
            if (x0 < x1 && y0 < y1) {
                // The code-block grid is anchored at 0, not at the band's edge. For columns 100 to
                // 200 and cbw 6 this gives blocks 1 to 3, which are clipped below to 100-128,
                // 128-192 and 192-200.
                const std::int64_t bx0 = x0 >> res.cbw, bx1 = ((x1 - 1) >> res.cbw) + 1;
                const std::int64_t by0 = y0 >> res.cbh, by1 = ((y1 - 1) >> res.cbh) + 1;
                pb.cbx0 = static_cast<std::uint32_t>(bx0);
                pb.cby0 = static_cast<std::uint32_t>(by0);
                pb.ncbx = static_cast<std::uint32_t>(bx1 - bx0);
                pb.ncby = static_cast<std::uint32_t>(by1 - by0);
                const std::uint64_t blocks = std::uint64_t{pb.ncbx} * pb.ncby;
                ws_.charge(blocks * 2 * sizeof(TagNode));  // tag trees, roughly
                pb.firstBlock = ws_.grow(ws_.blocks, blocks);
                for (std::uint32_t j = 0; j < pb.ncby; ++j) {
                    for (std::uint32_t i = 0; i < pb.ncbx; ++i) {
                        CodeBlockState& cb = ws_.blocks[pb.firstBlock + j * pb.ncbx + i];
                        cb.x0 = static_cast<std::uint32_t>(std::max(x0, (bx0 + i) << res.cbw));
                        cb.x1 = static_cast<std::uint32_t>(std::min(x1, (bx0 + i + 1) << res.cbw));
                        cb.y0 = static_cast<std::uint32_t>(std::max(y0, (by0 + j) << res.cbh));
                        cb.y1 = static_cast<std::uint32_t>(std::min(y1, (by0 + j + 1) << res.cbh));
                        cb.lblock = lblock;
                    }
                }
                const std::uint32_t nodes = treeNodes(pb.ncbx, pb.ncby);
                pb.inclusionTree = ws_.grow(ws_.nodes, nodes);
                pb.zeroPlaneTree = ws_.grow(ws_.nodes, nodes);
                // The two trees were appended one after the other, so filling from the first to
                // the end of the array sets both.
                std::fill(ws_.nodes.begin() + pb.inclusionTree, ws_.nodes.end(), TagNode{kNone, 0});
            }
            ws_.precincts[index].bands[b] = pb;
        }
        return index;
    }

    // First pass after the codeword segment that contains pass t. With bypass, passes 0 to 9 share
    // a segment, then segments of two passes and of one alternate: 10 and 11, 12, 13 and 14, 15.
    // Without either style the segment has no end.
    static std::uint32_t segmentEnd(std::uint32_t t, std::uint8_t style) {
        if (style & marker::kStyleTermAll) return t + 1;
        if (style & marker::kStyleBypass) {
            if (t < 10) return 10;
            return (t - 10) % 3 == 0 ? t + 2 : t + 1;
        }
        return 0xFFFFFFFFu;
    }

    // Must agree with segmentEnd. With bypass, pass 11 does not open a segment, so when a packet
    // ends after pass 10 the next piece continues the segment that pass 10 began.
    static bool startsSegment(std::uint32_t t, std::uint8_t style) {
        if (t == 0 || (style & marker::kStyleTermAll)) return true;
        if (style & marker::kStyleBypass) return t >= 10 && (t - 10) % 3 != 1;
        return false;
    }

    // Appends a piece to two separate lists of the block: segments hold lengths and pass counts,
    // chunks hold byte ranges. A segment may span several chunks and a chunk may serve several
    // segments.
    void keepPiece(const Piece& piece, const std::uint8_t* bytes) {
        CodeBlockState* cb = &ws_.blocks[piece.block];
        if (piece.newSegment || cb->lastSegment == kNone) {
            const std::uint32_t s = ws_.grow(ws_.segments, 1);
            cb = &ws_.blocks[piece.block];
            ws_.segments[s] = {piece.length, piece.passes, kNone};
            if (cb->lastSegment == kNone) {
                cb->firstSegment = s;
            } else {
                ws_.segments[cb->lastSegment].next = s;
            }
            cb->lastSegment = s;
        } else {
            SegmentRecord& seg = ws_.segments[cb->lastSegment];
            seg.length += piece.length;
            seg.passes += piece.passes;
        }
        cb->passes += piece.passes;
        cb->bytes += piece.length;
        // A piece without bytes still counts its passes above, but needs no chunk.
        if (piece.length == 0) return;
        if (cb->lastChunk != kNone) {
            Chunk& last = ws_.chunks[cb->lastChunk];
            // Bytes that directly follow the last chunk extend it, as happens when one packet
            // brings several segments of the same block.
            if (last.data + last.length == bytes) {
                last.length += piece.length;
                return;
            }
        }
        const std::uint32_t k = ws_.grow(ws_.chunks, 1);
        cb = &ws_.blocks[piece.block];
        ws_.chunks[k] = {bytes, piece.length, kNone};
        if (cb->lastChunk == kNone) {
            cb->firstChunk = k;
        } else {
            ws_.chunks[cb->lastChunk].next = k;
        }
        cb->lastChunk = k;
    }

    bool readPacket(std::uint32_t l, std::uint32_t c, std::uint32_t r, std::uint32_t p, std::uint32_t slot) {
        const std::uint8_t* data = src_.data.data;
        const std::size_t dataSize = src_.data.size;
        if (separate_) {
            // With separate headers the header stream decides where reading ends, since packets
            // without a body can still follow after the data is used up.
            if (headerPos_ >= src_.headers.size) return false;
        } else if (dataPos_ >= dataSize) {
            return false;
        }
        // The optional SOP marker sits in the packet data even when the headers are stored
        // elsewhere. dataPos_ does not exceed dataSize, so the subtraction cannot wrap.
        if (dataSize - dataPos_ >= 2 && data[dataPos_] == 0xFF && data[dataPos_ + 1] == 0x91) {
            if (dataSize - dataPos_ < 6) raise("an SOP marker is truncated");
            dataPos_ += 6;
            if (!separate_ && dataPos_ >= dataSize) raise("a packet is missing after its SOP marker");
        }
        if (ws_.slots[slot].state == kNone) {
            const std::uint32_t s = createPrecinct(c, r, p);
            ws_.slots[slot].state = s;
        }
        const ComponentModel& comp = ws_.components[c];
        const ResolutionModel& res = ws_.resolutions[comp.resBase + r];
        // Taken after createPrecinct, which appends to this same array.
        const PrecinctState& ps = ws_.precincts[ws_.slots[slot].state];
        const std::uint8_t style = comp.blockStyle;

        const std::uint8_t* hbase = separate_ ? src_.headers.data : data;
        // A reference to the cursor in use: with headers in the data, advancing it past the header
        // also puts dataPos_ at the start of the body.
        std::size_t& hpos = separate_ ? headerPos_ : dataPos_;
        const std::size_t hsize = separate_ ? src_.headers.size : dataSize;
        HeaderBits br(hbase + hpos, hbase + hsize);
        pieces_.clear();
        // A 0 bit marks an empty packet. It adds no pieces but still counts as this layer of the
        // precinct.
        if (br.bit()) {
            for (int b = 0; b < res.bandCount; ++b) {
                const PrecinctBand& pb = ps.bands[b];
                if (pb.ncbx == 0) continue;
                const int mb = res.bands[b].magnitudeBits;
                for (std::uint32_t j = 0; j < pb.ncby; ++j) {
                    for (std::uint32_t i = 0; i < pb.ncbx; ++i) {
                        const std::uint32_t blockIndex = pb.firstBlock + j * pb.ncbx + i;
                        CodeBlockState& cb = ws_.blocks[blockIndex];
                        bool included;
                        if (!cb.included) {
                            // Until its first inclusion a block is signalled through the tag tree,
                            // which answers whether its first layer is l or earlier. Afterwards a
                            // single bit per packet is enough.
                            included =
                                decodeTag(&ws_.nodes[pb.inclusionTree], pb.ncbx, pb.ncby, i, j, l + 1, 1u << 17, br);
                        } else {
                            included = br.bit() != 0;
                        }
                        if (!included) continue;
                        if (!cb.included) {
                            // With kNone as threshold the value is read in full rather than just
                            // compared, and the limit ends an endless run of 0 bits.
                            decodeTag(&ws_.nodes[pb.zeroPlaneTree], pb.ncbx, pb.ncby, i, j, kNone, 74, br);
                            const std::uint32_t zeroPlanes = ws_.nodes[pb.zeroPlaneTree + j * pb.ncbx + i].value;
                            if (static_cast<int>(zeroPlanes) > mb) {
                                raise(format("a code-block has %u missing bit-planes of %d", zeroPlanes, mb));
                            }
                            cb.zeroPlanes = static_cast<std::uint8_t>(zeroPlanes);
                            cb.included = true;
                        }
                        const std::uint32_t passes = readPassCount(br);
                        // Each 1 bit widens the length fields of this block. The new lblock stays
                        // in force for its later packets.
                        while (br.bit()) {
                            if (++cb.lblock > 32) raise("a code-block length indicator is too long");
                        }
                        const int planes = mb - cb.zeroPlanes;
                        // The first coded bit-plane has one pass and the following ones three: 8
                        // magnitude bits less 3 missing planes leave 5 planes, hence at most 13
                        // passes.
                        const std::uint32_t allowed = planes > 0 ? 3u * static_cast<std::uint32_t>(planes) - 2u : 0u;
                        if (cb.totalPasses + passes > allowed) {
                            raise(format("a code-block has more coding passes (%u) than its bit-planes allow (%u)",
                                         cb.totalPasses + passes, allowed));
                        }
                        std::uint32_t t = cb.totalPasses;
                        std::uint32_t left = passes;
                        while (left > 0) {
                            // Each codeword segment has its own length field. With bypass, 5
                            // passes added after 8 split into 2, 2 and 1, so three lengths are
                            // read.
                            const std::uint32_t n = std::min(left, segmentEnd(t, style) - t);
                            const int nbits = static_cast<int>(packet::LengthBits(cb.lblock, n));
                            if (nbits > 32) raise("a code-block length field is too long");
                            const std::uint32_t length = br.bits(nbits);
                            pieces_.push_back({blockIndex, n, length, startsSegment(t, style)});
                            t += n;
                            left -= n;
                        }
                        cb.totalPasses = t;
                    }
                }
            }
        }
        hpos = static_cast<std::size_t>(br.finish() - hbase);
        // An optional EPH marker ends the header and lies in the same stream as the header.
        if (hsize - hpos >= 2 && hbase[hpos] == 0xFF && hbase[hpos + 1] == 0x92) hpos += 2;

        const bool keep = l < src_.keepLayers && comp.needed && r <= comp.decodedRes;
        for (const Piece& piece : pieces_) {
            // The bodies lie in the order of their pieces. Bytes that are not kept must still be
            // stepped over, or the next packet would be read from the wrong place.
            if (piece.length > dataSize - dataPos_) raise("packet data extends past the end of the tile");
            if (keep) keepPiece(piece, data + dataPos_);
            dataPos_ += piece.length;
        }
        return true;
    }

    TileWorkspace& ws_;
    const PacketSource& src_;
    bool separate_ = false;
    std::size_t dataPos_ = 0;
    std::size_t headerPos_ = 0;
    std::uint64_t needed_ = 0;
    std::vector<Piece> pieces_;
    std::vector<PositionEntry> positions_;
};

}  // namespace

void readPackets(TileWorkspace& ws, const PacketSource& src) {
    PacketReader reader(ws, src);
    reader.run();
}

}  // namespace j2k::detail
