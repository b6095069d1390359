/*
 * Builds inputs and expected outputs for tests of frame conversion, with JPEG 2000 marker segments
 * written as literal fields. The version-4 input is a compact header, scrambled, with the
 * tile-parts after it; the version-5 input grows as component data is appended and its place
 * recorded. The two Expected functions write the codestream from the same structures, sharing the
 * segment helpers. Segment lengths are spelled out by hand, so adding a field means changing its
 * length too.
 */
#include "FrameCodestreams.h"

#include <bit>
#include <stdexcept>

namespace v3atest {

namespace {

void Siz(ByteWriter& w, std::uint16_t rsiz, std::uint32_t xsiz, std::uint32_t ysiz, std::uint32_t xtsiz,
         std::uint32_t ytsiz) {
    // Also writes the start-of-codestream marker, so it must come first. Length 50 counts itself,
    // 36 bytes of fixed fields and 3 bytes for each of 4 components.
    w.U16(0xFF4F).U16(0xFF51).U16(50).U16(rsiz).U32(xsiz).U32(ysiz).U32(0).U32(0).U32(xtsiz).U32(ytsiz);
    w.U32(0).U32(0).U16(4);
    for (int c = 0; c < 4; ++c) {
        w.U8(0x0B).U8(1).U8(1);
    }
}

void Atk(ByteWriter& w) { w.U16(0xFF79).U16(19).U16(0x4A02).F32(1.0f).U8(2).U8(1).F32(0.25f).U8(1).F32(-0.5f); }

void Poc(ByteWriter& w, unsigned layers, unsigned levels, std::uint8_t order) {
    w.U16(0xFF5F).U16(30);
    for (std::uint8_t c = 0; c < 4; ++c) {
        w.U8(0).U8(c).U16(static_cast<std::uint16_t>(layers + 1)).U8(static_cast<std::uint8_t>(levels + 1));
        w.U8(static_cast<std::uint8_t>(c + 1)).U8(order);
    }
}

bool Large(std::uint32_t width, std::uint32_t height) { return width >= 3840 || height >= 1876; }

// Compact-header offsets of hdr[t] and of the three bytes of size[t].
constexpr std::size_t kHdrAt[8] = {136, 82, 188, 100, 135, 48, 91, 38};

}  // namespace

void AddComponentData(CompressedV5& frame, std::size_t tile, std::size_t component, const Bytes& data) {
    TileComponentV5& c = frame.tiles.at(tile).components.at(component);
    c.offset = static_cast<std::uint32_t>(frame.data.size());
    c.words[0] = static_cast<std::uint32_t>(data.size());
    frame.data.insert(frame.data.end(), data.begin(), data.end());
}

Bytes ExpectedV5Codestream(const CompressedV5& frame, std::size_t tileIndex, std::uint32_t frameHeight, bool half) {
    TileV5 t = frame.tiles.at(tileIndex);
    unsigned levels = frame.levels;
    if (half) {
        levels -= 1;
        t.width = static_cast<std::uint16_t>(t.width / 2);
        // Margins are halved, then rounded down to even: 14 gives 7, then 6.
        for (std::uint8_t* m : {&t.top, &t.bottom, &t.left, &t.right}) {
            *m = static_cast<std::uint8_t>((*m / 2) / 2 * 2);
        }
        for (TileComponentV5& c : t.components) {
            c.words[0] -= c.words[6];
        }
    }
    const std::uint32_t xsiz = t.width / 2u;
    const std::uint32_t ysiz = frameHeight / 2u + t.top / 2u + t.bottom / 2u;
    ByteWriter w;
    Siz(w, 0x8040, xsiz, ysiz, xsiz, ysiz);
    Poc(w, frame.layers, levels, 2);
    Atk(w);
    // Scod 1 announces precinct sizes, one byte per resolution: 0x88 and then `levels` times 0x99,
    // which is why the length grows with the levels.
    w.U16(0xFF52).U16(static_cast<std::uint16_t>(13 + levels)).U8(1).U8(2).U16(frame.layers).U8(0);
    w.U8(static_cast<std::uint8_t>(levels)).U8(4).U8(2).U8(0x0E).U8(2).U8(0x88);
    for (unsigned r = 0; r < levels; ++r) {
        w.U8(0x99);
    }
    w.U16(0xFF5C)
        .U16(static_cast<std::uint16_t>(5 + 6 * levels))
        .U8(frame.sqcdNibble == 1 && frame.headerVersion == 2 ? 0x42 : 0x22);
    for (unsigned i = 0; i < 3 * levels + 1; ++i) {
        w.U16(frame.quantisation[i]);
    }
    for (std::size_t c = 0; c < 4; ++c) {
        const std::uint32_t n = t.components[c].words[0];
        if (n <= 2) {
            continue;
        }
        // The stated length includes the 14 bytes of SOT and SOD, which replace the room reserved
        // at the start of the data. For component 0 with 100 stored bytes, 98 is stated and 84 are
        // copied from offset + 14. Stored data must therefore hold at least 16 bytes, or 14 for
        // the last component.
        const std::uint32_t copied = c == 3 ? n : n - 2;
        ByteWriter part;
        part.U16(0xFF90).U16(10).U16(0).U32(copied).U8(static_cast<std::uint8_t>(c)).U8(4).U16(0xFF93);
        const std::size_t from = t.components[c].offset + 14;
        part.Raw(frame.data.data() + from, copied - 14);
        w.Raw(part.View());
    }
    return w.Take();
}

Bytes CompressedV4::Compact() const {
    if (parts.size() != 4 && parts.size() != 8) {
        throw std::invalid_argument("byte builder: a version-4 frame has 4 or 8 tile-parts");
    }
    Bytes c(189, unusedFill);
    std::copy(qcd.begin(), qcd.end(), c.begin());
    c[33] = static_cast<std::uint8_t>((levels << 4) | (layers & 0x0F));
    c[39] = flags;
    std::copy(qcc[0].begin(), qcc[0].end(), c.begin() + 49);
    std::copy(qcc[1].begin(), qcc[1].end(), c.begin() + 101);
    std::copy(qcc[2].begin(), qcc[2].end(), c.begin() + 145);
    c[134] = codeBlockSize;
    c[186] = static_cast<std::uint8_t>(blackLevel >> 8);
    c[187] = static_cast<std::uint8_t>(blackLevel);
    // Sizes are split over three byte tables: 0x012345 puts 01 at 40 + t, 23 at 83 + t and 45 at
    // 178 + t. With 4 parts the other 4 slots are zero, not unusedFill.
    for (std::size_t t = 0; t < 8; ++t) {
        const std::uint32_t size = t < parts.size() ? parts[t].Size() : 0;
        c[40 + t] = static_cast<std::uint8_t>(size >> 16);
        c[83 + t] = static_cast<std::uint8_t>(size >> 8);
        c[178 + t] = static_cast<std::uint8_t>(size);
        c[kHdrAt[t]] = t < parts.size() ? parts[t].hdr : 0;
    }
    return c;
}

Bytes ScrambleCompact(const Bytes& compact, std::uint8_t keyStart) {
    Bytes in(compact.size());
    std::uint8_t key = keyStart;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        if (i == 0) {
            in[0] = compact[0];
            continue;
        }
        // Chains on the previous scrambled byte, so the order matters. With a start key of 0x81,
        // the bytes 10 20 30 become 10 B1 82, the key having turned to 03 for the last.
        in[i] = static_cast<std::uint8_t>(compact[i] ^ in[i - 1] ^ key);
        key = std::rotl(key, 1);
    }
    return in;
}

Bytes CompressedV4::Serialise(std::uint8_t keyStart) const {
    ByteWriter w(ScrambleCompact(Compact(), keyStart));
    for (const TilePartV4& p : parts) {
        w.Fill(p.hdr, roomFill).Raw(p.packets);
    }
    return w.Take();
}

std::size_t V4MainHeaderLength(const CompressedV4& frame) {
    const unsigned packets = (frame.flags >> 5) & 3u;
    const unsigned transform = (frame.flags >> 1) & 3u;
    // 245 is 54 for SOC and SIZ, 14 for COD, 37 for QCD, 114 for three QCC and 26 for a TLM of 4
    // entries; 4 more entries of 5 bytes add 20.
    return 245 + (frame.parts.size() == 8 ? 20 : 0) + (packets == 1 ? 32 : 0) + (transform == 2 ? 21 : 0);
}

Bytes ExpectedV4Codestream(const CompressedV4& frame, std::uint32_t width, std::uint32_t height, bool board,
                           const std::vector<Bytes>* packets) {
    const bool poc = ((frame.flags >> 5) & 3u) == 1;
    const bool sideBySide = ((frame.flags >> 3) & 3u) == 3;
    const bool atk = ((frame.flags >> 1) & 3u) == 2;
    const bool large = Large(width, height);
    const Bytes compact = frame.Compact();

    // Worked out ahead because TLM states the sizes before the tile-parts appear. Replacement
    // packets also override any sizeField.
    std::vector<std::uint32_t> sizes;
    for (std::size_t t = 0; t < frame.parts.size(); ++t) {
        sizes.push_back(packets != nullptr ? static_cast<std::uint32_t>(frame.parts[t].hdr + packets->at(t).size())
                                           : frame.parts[t].Size());
    }
    ByteWriter w;
    // Large pictures are cut into two tiles: 4096 x 2160 gives a 2048 x 1080 image with tiles of
    // 1024 x 1080 side by side, or 2048 x 540 stacked. Parts 4 to 7 belong to the second tile.
    Siz(w, atk ? 0x8040 : 0, width / 2, height / 2, large && sideBySide ? width / 4 : width / 2,
        large && !sideBySide ? height / 4 : height / 2);
    if (atk) {
        Atk(w);
    }
    w.U16(0xFF52).U16(12).U8(0).U8(4).U16(frame.layers).U8(0).U8(frame.levels);
    w.U8(frame.codeBlockSize & 0x0F).U8(frame.codeBlockSize >> 4).U8(board ? 0 : 0x40).U8(atk ? 2 : 0);
    w.U16(0xFF5C).U16(35).Raw(compact.data(), 33);
    const std::size_t qccAt[3] = {49, 101, 145};
    for (std::uint8_t c = 1; c <= 3; ++c) {
        w.U16(0xFF5D).U16(36).U8(c).Raw(compact.data() + qccAt[c - 1], 33);
    }
    if (poc) {
        Poc(w, frame.layers, frame.levels, 0);
    }
    w.U16(0xFF55).U16(static_cast<std::uint16_t>(4 + 5 * frame.parts.size())).U8(0).U8(0x50);
    for (std::size_t t = 0; t < frame.parts.size(); ++t) {
        w.U8(t < 4 ? 0 : 1).U32(sizes[t]);
    }
    for (std::size_t t = 0; t < frame.parts.size(); ++t) {
        const TilePartV4& p = frame.parts[t];
        w.U16(0xFF90).U16(10).U16(t < 4 ? 0 : 1).U32(sizes[t]).U8(static_cast<std::uint8_t>(t % 4)).U8(4);
        // SOT and SOD take 14 bytes and an empty COM 4, so just the room above 18 is filled with
        // zeros: hdr 30 gives a COM length of 14 with 12 zeros.
        if (p.hdr > 18) {
            w.U16(0xFF64).U16(static_cast<std::uint16_t>(p.hdr - 16)).Zeros(p.hdr - 18u);
        }
        w.U16(0xFF93);
        w.Raw(packets != nullptr ? packets->at(t) : p.packets);
    }
    w.U16(0xFFD9);
    return w.Take();
}

}  // namespace v3atest
