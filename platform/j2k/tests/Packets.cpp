/*
 * Walks a codestream's packet headers bit by bit and writes each one out twice, in the standard
 * and in the legacy coding, while the packet bodies are copied untouched. Parsing keeps one state
 * per code-block across the layers, so packets have to be visited in stream order: a length field
 * can be read only when the Lblock and pass count left by earlier layers are right. Rebuilding
 * starts from the saved main header and joins the chosen headers and the bodies into a single new
 * tile-part.
 */
#include "Packets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "TestSupport.h"

namespace j2ktest {
namespace {

// Reads a packet header most significant bit first and undoes its bit stuffing: the byte after
// 0xFF carries only seven bits, its top bit being skipped. It holds a reference to the data, so
// the vector must outlive the reader.
class BitIn {
public:
    BitIn(const std::vector<std::uint8_t>& d, std::size_t pos) : d_(d), pos_(pos) {}
    std::uint32_t bit() {
        if (left_ == 0) {
            if (pos_ >= d_.size()) throw std::runtime_error("packet header runs past the data");
            // ff_ still describes the previous byte here and is updated only once the new one is
            // loaded; the other order would apply the seven-bit rule one byte too early.
            left_ = ff_ ? 7 : 8;
            cur_ = d_[pos_++];
            ff_ = cur_ == 0xFF;
        }
        --left_;
        return (cur_ >> left_) & 1;
    }
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | bit();
        return v;
    }
    // Drops the unread bits of the current byte and returns the position just after the header. A
    // header ending in 0xFF is followed by a stuffed byte, which is stepped over as well.
    std::size_t finish() {
        if (ff_) ++pos_;
        return pos_;
    }

private:
    const std::vector<std::uint8_t>& d_;
    std::size_t pos_;
    std::uint32_t cur_ = 0;
    int left_ = 0;
    bool ff_ = false;
};

using BitOut = BitWriter;

// Counts the shifts needed to reach 1, so 5 gives 2; both 0 and 1 give 0.
int floorLog2(std::uint32_t v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// What one code-block carries from layer to layer. inclusionLow is the number of layers already
// ruled out for its first inclusion, and passes is the total read so far. Each of the two Lblock
// values belongs to one of the header codings.
struct BlockState {
    bool included = false;
    std::uint32_t inclusionLow = 0;
    std::uint32_t lblock = 3;
    std::uint32_t legacyLblock = 4;
    std::uint32_t passes = 0;
};

// Returns the pass index at which the codeword segment holding pass t ends. With style value 4
// each pass is its own segment; with value 1 the first ten passes share one, then segments of two
// and one passes alternate: 10 gives 12, 12 gives 13, 13 gives 15. Otherwise there is no end, and
// the caller's min picks the passes that are left.
std::uint32_t segmentEnd(std::uint32_t t, std::uint8_t style) {
    if (style & 4) return t + 1;
    if (style & 1) return t < 10 ? 10 : ((t - 10) % 3 == 0 ? t + 2 : t + 1);
    return 0xFFFFFFFFu;
}

// Prefix code for the pass count, the inverse of readPasses: 5 becomes 1110, 6 becomes 1111 00000,
// and 37 becomes nine ones and seven zeros. The last form has room for counts up to 164; n must
// not be 0.
void writePasses(BitOut& o, std::uint32_t n) {
    if (n == 1) {
        o.bit(0);
    } else if (n == 2) {
        o.bits(2, 2);
    } else if (n <= 5) {
        o.bits(0xC | (n - 3), 4);
    } else if (n <= 36) {
        o.bits(0xF, 4);
        o.bits(n - 6, 5);
    } else {
        o.bits(0x1FF, 9);
        o.bits(n - 37, 7);
    }
}

std::uint32_t readPasses(BitIn& in) {
    if (!in.bit()) return 1;
    if (!in.bit()) return 2;
    std::uint32_t v = in.bits(2);
    // A field of all ones is the escape to the next longer form, so 3 in two bits and 31 in five
    // bits are not counts themselves.
    if (v < 3) return 3 + v;
    v = in.bits(5);
    if (v < 31) return 6 + v;
    return 37 + in.bits(7);
}

}  // namespace

ParsedTile parsePackets(const std::vector<std::uint8_t>& cs, const PacketLayout& layout) {
    ParsedTile tile;
    std::size_t pos = 2;
    // A segment's length field counts itself but not the marker, hence steps of 2 plus the length.
    while (pos + 4 <= cs.size() && !(cs[pos] == 0xFF && cs[pos + 1] == 0x90))
        pos += 2 + ((cs[pos + 2] << 8) | cs[pos + 3]);
    tile.mainHeader.assign(cs.begin(), cs.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += 12;  // SOT
    while (!(cs[pos] == 0xFF && cs[pos + 1] == 0x93)) pos += 2 + ((cs[pos + 2] << 8) | cs[pos + 3]);
    pos += 2;  // SOD

    std::vector<BlockState> blocks(layout.comps * (3 * layout.levels + 1));
    auto blockOf = [&](std::uint32_t c, std::uint32_t r, std::uint32_t b) -> BlockState& {
        // Resolution 0 has a single subband and the others three each, so r = 2 with b = 1 gives
        // the offset 1 + 3 + 1 = 5 within the component.
        return blocks[c * (3 * layout.levels + 1) + (r == 0 ? 0 : 1 + 3 * (r - 1) + b)];
    };
    for (std::uint32_t l = 0; l < layout.layers; ++l) {
        for (std::uint32_t r = 0; r <= layout.levels; ++r) {
            for (std::uint32_t c = 0; c < layout.comps; ++c) {
                // A packet header starts on a byte boundary, so the reader and both writers begin
                // afresh while the block states live on.
                BitIn in(cs, pos);
                BitOut std_, legacy;
                std::uint32_t bodyLength = 0;
                const std::uint32_t nonEmpty = in.bit();
                std_.bit(nonEmpty);
                legacy.bit(nonEmpty);
                if (nonEmpty) {
                    for (std::uint32_t b = 0; b < (r == 0 ? 1u : 3u); ++b) {
                        BlockState& s = blockOf(c, r, b);
                        bool included;
                        if (!s.included) {
                            // A one-node inclusion tree.
                            included = false;
                            // A 0 bit rules out one more layer and a 1 bit says the block starts
                            // here. As inclusionLow survives the packet, a block first used in
                            // layer 2 costs one bit in each of layers 0, 1 and 2; after an empty
                            // packet the loop catches up on the layer that was skipped.
                            while (s.inclusionLow < l + 1) {
                                const std::uint32_t bit = in.bit();
                                std_.bit(bit);
                                legacy.bit(bit);
                                if (bit) {
                                    included = true;
                                    break;
                                }
                                ++s.inclusionLow;
                            }
                        } else {
                            included = in.bit() != 0;
                            std_.bit(included);
                            legacy.bit(included);
                        }
                        if (!included) continue;
                        if (!s.included) {
                            for (;;) {  // zero bit-planes: a one-node tree
                                const std::uint32_t bit = in.bit();
                                std_.bit(bit);
                                legacy.bit(bit);
                                if (bit) break;
                            }
                            s.included = true;
                        }
                        const std::uint32_t passes = readPasses(in);
                        writePasses(std_, passes);
                        writePasses(legacy, passes);
                        std::uint32_t k = 0;
                        while (in.bit()) ++k;
                        s.lblock += k;
                        for (std::uint32_t i = 0; i < k; ++i) std_.bit(1);
                        std_.bit(0);
                        // The legacy value starts one higher and is raised only when the standard
                        // one overtakes it. It therefore never falls below lblock, and a length
                        // that fitted its standard field also fits the legacy one. If lblock goes
                        // from 3 to 5, the standard header gets two ones and the legacy header
                        // one.
                        const std::uint32_t newLegacy = std::max(s.legacyLblock, s.lblock);
                        for (std::uint32_t i = s.legacyLblock; i < newLegacy; ++i) legacy.bit(1);
                        legacy.bit(0);
                        s.legacyLblock = newLegacy;
                        std::uint32_t t = s.passes, left = passes;
                        while (left > 0) {
                            // Each codeword segment touched by this layer has its own length
                            // field. In the style with value 1, five passes after the first 8
                            // split into 2, 2 and 1, whose fields are Lblock plus 1, 1 and 0 bits
                            // wide.
                            const std::uint32_t n = std::min(left, segmentEnd(t, layout.blockStyle) - t);
                            const std::uint32_t length = in.bits(static_cast<int>(s.lblock) + floorLog2(n));
                            std_.bits(length, static_cast<int>(s.lblock) + floorLog2(n));
                            legacy.bits(length, static_cast<int>(s.legacyLblock) + floorLog2(n));
                            bodyLength += length;
                            t += n;
                            left -= n;
                        }
                        s.passes = t;
                    }
                }
                pos = in.finish();
                RecodedPacket p;
                p.header = std_.finish();
                p.legacyHeader = legacy.finish();
                // bodyLength sums the lengths of all blocks in the packet, whose data lie back to
                // back, so one copy takes them together.
                p.body.assign(cs.begin() + static_cast<std::ptrdiff_t>(pos),
                              cs.begin() + static_cast<std::ptrdiff_t>(pos + bodyLength));
                pos += bodyLength;
                tile.packets.push_back(std::move(p));
            }
        }
    }
    return tile;
}

std::vector<std::uint8_t> rebuild(const ParsedTile& tile, HeaderPlacement placement) {
    std::vector<std::uint8_t> header = tile.mainHeader;
    std::vector<std::uint8_t> headers, data;
    for (const RecodedPacket& p : tile.packets) {
        const auto& h = placement == HeaderPlacement::legacyInline ? p.legacyHeader : p.header;
        if (placement == HeaderPlacement::ppt || placement == HeaderPlacement::ppm) {
            headers.insert(headers.end(), h.begin(), h.end());
        } else {
            data.insert(data.end(), h.begin(), h.end());
        }
        data.insert(data.end(), p.body.begin(), p.body.end());
    }
    SplitCodestream main = split(header);
    // The segment body excludes the length field, so the code-block style is at index 8, after the
    // coding style, progression, layer count, component transform, levels and the two block size
    // bytes. The main header must contain a COD segment.
    if (placement == HeaderPlacement::legacyInline) find(main, 0xFF52)->body[8] |= 0x40;
    std::vector<std::uint8_t> tileHeader;
    if (placement == HeaderPlacement::ppm) {
        // Nppm and the headers, split over two PPM segments (the second continues the first).
        std::vector<std::uint8_t> all;
        // Nppm counts the header bytes after it, not its own four bytes.
        putU32(all, static_cast<std::uint32_t>(headers.size()));
        all.insert(all.end(), headers.begin(), headers.end());
        const std::size_t half = all.size() / 2;
        MarkerSegment first{0xFF60, {0}}, second{0xFF60, {1}};
        first.body.insert(first.body.end(), all.begin(), all.begin() + static_cast<std::ptrdiff_t>(half));
        second.body.insert(second.body.end(), all.begin() + static_cast<std::ptrdiff_t>(half), all.end());
        main.header.push_back(second);  // out of Zppm order on purpose
        main.header.push_back(first);
    } else if (placement == HeaderPlacement::ppt) {
        // Cuts the headers into segments of at most 40 bytes, numbered from 0: 100 bytes give 40,
        // 40 and 20. The segment length adds 3, two for the length field and one for the index.
        for (std::size_t at = 0, z = 0; at < headers.size(); at += 40, ++z) {
            const std::size_t n = std::min<std::size_t>(40, headers.size() - at);
            putU16(tileHeader, 0xFF61);
            putU16(tileHeader, static_cast<std::uint32_t>(n + 3));
            tileHeader.push_back(static_cast<std::uint8_t>(z));
            tileHeader.insert(tileHeader.end(), headers.begin() + static_cast<std::ptrdiff_t>(at),
                              headers.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
    }
    main.rest.clear();
    std::vector<std::uint8_t> out = join(main);
    // Psot runs from the SOT marker to the end of the data: 12 bytes of SOT segment, the tile-part
    // header, 2 bytes of SOD and the packet data. The closing EOC is not counted.
    const std::uint32_t psot = static_cast<std::uint32_t>(12 + tileHeader.size() + 2 + data.size());
    putU16(out, 0xFF90);
    putU16(out, 10);
    putU16(out, 0);
    putU32(out, psot);
    out.push_back(0);
    out.push_back(1);
    out.insert(out.end(), tileHeader.begin(), tileHeader.end());
    putU16(out, 0xFF93);
    out.insert(out.end(), data.begin(), data.end());
    putU16(out, 0xFFD9);
    return out;
}

}  // namespace j2ktest
