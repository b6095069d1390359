/*
 * Turns a version-5 frame into a stripe table followed by one JPEG 2000 codestream per tile, at
 * full size or one resolution level smaller. ReadLayout checks the records and applies repairs and
 * halving to its own copy of the values. ConvertV5Frame then gives each tile exactly the space
 * ExpectedLength computes, which Createv5 must fill to the byte. Component data is copied without
 * being decoded; only its first 14 bytes give way to a tile-part header.
 */
#include "core/V5FrameConversion.h"

#include "core/Buffer.h"
#include "core/ByteOrder.h"
#include "core/DozFileVideoFrame.h"
#include "core/SpanWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace DUROVAV {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 kHeaderBytes = 24;
constexpr u64 kTileRecordBytes = 168;
constexpr u64 kComponentRecordBytes = 40;
constexpr u64 kDataAlignment = 32;
constexpr u64 kStripeTableHeader = 6;
constexpr u64 kStripeEntryBytes = 10;
// Covers a 10-byte stripe entry plus the markers of a five-level tile: 10 + 129 + 7 * 5 = 174.
constexpr u64 kOutputPerTile = 174;
constexpr u64 kTilePartHeader = 14;
constexpr u8 kByte1 = 20;

// The frame as its header, tile records and quantisation table describe it.
struct V5Layout {
    std::vector<tile> tiles;
    u32 levels = 0;
    u32 layers = 0;
    bool sqcd = false;
    u16 blackLevel = 0;
    std::array<u8, kV5QuantisationBytes> quantisation{};  // big-endian values
    u64 dataStart = 0;
};

u32 LoadLE32(const u8* p) { return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24); }

// Records that some cameras wrote wrongly, as (frame size, tile count, record as read) -> record as meant.
void Repair(tile& t, u32 frameWidth, u32 frameHeight, std::size_t tileCount) {
    if (frameWidth == 3296 && frameHeight == 2700 && tileCount == 3 && t.position == 3186 && t.width == 168 &&
        t.right == 52) {
        t.right = 48;
    } else if (frameWidth == 3072 && frameHeight == 1620 && tileCount == 2) {
        // The two corrections in this pair cancel out in the sum of visible widths, so the width
        // check in ReadLayout would not notice if one of these frames went unrepaired.
        if (t.position == 0 && t.width == 1008 && t.right == 10) {
            t.right = 14;
        } else if (t.position == 990 && t.width == 2104 && t.right == 14) {
            t.position = 986;
            t.right = 10;
        }
    }
}

// Rounds down to an even number: 14 becomes 7, then 6.
u8 HalfMargin(u8 m) { return static_cast<u8>((m / 2) & ~1u); }

// Rounds up to an even number, unlike the margins: 986 becomes 493, then 494.
u16 HalfPosition(u16 p) {
    const u32 half = p / 2u;
    return static_cast<u16>(half + (half & 1u));
}

bool ReadLayout(const u8* data, u64 size, const DozFileVideoFrame& frame, bool half, V5Layout& out) {
    if (size < kHeaderBytes) {
        return false;
    }
    const u8 headerVersion = data[0];
    if ((headerVersion != 1 && headerVersion != 2) || data[1] != kByte1) {
        return false;
    }
    const u32 tileCount = data[2] & 0x0Fu;
    out.sqcd = headerVersion == 2 && (data[2] >> 4) == 1;
    out.levels = data[3] >> 4;
    out.layers = data[3] & 0x0Fu;
    out.blackLevel = LoadBE16(data + 6);
    if (half) {
        if (out.levels == 0) {
            return false;  // no level to drop
        }
        // Half size comes from leaving out the highest resolution level, not from scaling. Every
        // length that depends on levels shrinks with it.
        out.levels -= 1;
    }
    const u64 quantAt = kHeaderBytes + kTileRecordBytes * tileCount;
    if (quantAt + kV5QuantisationBytes > size) {
        return false;
    }

    const bool littleEndianWords = frame.subVersion == 0;
    std::int64_t visibleWidth = 0;
    out.tiles.resize(tileCount);
    for (u32 i = 0; i < tileCount; ++i) {
        const u8* r = data + kHeaderBytes + kTileRecordBytes * i;
        tile& t = out.tiles[i];
        t.position = LoadBE16(r);
        t.width = LoadBE16(r + 2);
        t.top = r[4];
        t.bottom = r[5];
        t.left = r[6];
        t.right = r[7];
        // Must run on the values as read: the match is against full-size numbers, and the width
        // sum below needs the corrected margin.
        Repair(t, frame.imageWidth, frame.imageHeight, tileCount);
        if (t.width < 2) {
            return false;
        }
        // Summed before halving, because the total is compared with the full frame width and the
        // rounding of halved margins would spoil it.
        visibleWidth += std::int64_t{t.width} - t.left - t.right;
        if (half) {
            t.width = static_cast<u16>(t.width / 2);
            t.top = HalfMargin(t.top);
            t.bottom = HalfMargin(t.bottom);
            t.left = HalfMargin(t.left);
            t.right = HalfMargin(t.right);
            t.position = HalfPosition(t.position);
        }
        for (u32 c = 0; c < kV5Components; ++c) {
            const u8* cr = r + 8 + kComponentRecordBytes * c;
            tile::component& comp = t.components[c];
            comp.offset = LoadBE32(cr);
            for (u32 w = 0; w < 9; ++w) {
                // Only these nine words change byte order with the sub-version; the offset before
                // them is big-endian in both cases.
                comp.words[w] = littleEndianWords ? LoadLE32(cr + 4 + 4 * w) : LoadBE32(cr + 4 + 4 * w);
            }
            if (!littleEndianWords && comp.words[0] < 3) {
                return false;
            }
            if (half) {
                if (comp.words[6] > comp.words[0]) {
                    return false;
                }
                // Word 0 is the component's byte count and word 6 the part of it that half size
                // leaves out. Only the front of the data is kept: 50000 with 30000 in word 6
                // leaves 20000.
                comp.words[0] -= comp.words[6];
                comp.words[6] = 0;
            }
        }
    }
    if (visibleWidth != std::int64_t{frame.imageWidth}) {
        return false;
    }
    // Comparing neighbours is enough to make the vertical margins equal across all tiles. Writing
    // i + 1 on the left keeps the unsigned comparison correct for zero tiles.
    for (u32 i = 0; i + 1 < tileCount; ++i) {
        if (out.tiles[i].top != out.tiles[i + 1].top || out.tiles[i].bottom != out.tiles[i + 1].bottom) {
            return false;
        }
    }
    for (u32 i = 0; i < tileCount; ++i) {
        for (u32 j = i + 1; j < tileCount; ++j) {
            if (out.tiles[i].position == out.tiles[j].position) {
                return false;
            }
        }
    }
    for (u32 v = 0; v < kV5QuantisationBytes / 2; ++v) {
        // Swaps each little-endian pair, since QCD takes big-endian values and Createv5 copies
        // this table straight into it.
        out.quantisation[2 * v] = data[quantAt + 2 * v + 1];
        out.quantisation[2 * v + 1] = data[quantAt + 2 * v];
    }
    const u64 quantEnd = quantAt + kV5QuantisationBytes;
    // Rounds up to the next multiple of 32, so a table ending at 450 puts the data at 480.
    // Component offsets count from here, not from the start of the buffer.
    out.dataStart = (quantEnd + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    return out.dataStart <= size;
}

// The codestream length Createv5 must produce for the tile.
std::int64_t ExpectedLength(const tile& t, u32 levels) {
    // With four components the fixed part is SOC 2, SIZ 52, POC 32, ATK 21, COD 15 and QCD 7,
    // together 129. Each level adds one precinct byte to COD and six bytes to QCD. This must stay
    // in step with what Createv5 writes.
    std::int64_t length = 129 + 7 * std::int64_t{levels};
    for (u32 c = 0; c < kV5Components; ++c) {
        const std::int64_t n = t.components[c].words[0];
        length += c + 1 < kV5Components ? n - 2 : n;
    }
    return length;
}

using Writer = SpanWriter;

}  // namespace

int Createv5(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination, const tile* tiles,
             std::uint32_t tileIndex, std::uint32_t /*frameWidth*/, std::uint32_t frameHeight,
             std::uint32_t componentCount, const std::uint8_t* quantisation, std::uint32_t levels, std::uint32_t layers,
             bool sqcd, bool /*board*/) {
    // The layer limit keeps layers + 1 within the 16-bit POC field, and the destination limit lets
    // the written length fit the int result, where -1 means failure.
    if (tiles == nullptr || quantisation == nullptr || componentCount != kV5Components || levels > 15 ||
        layers > 0xFFFE || destination.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return -1;
    }
    const tile& t = tiles[tileIndex];
    const u32 xsiz = t.width / 2u;
    // The coded height includes the hidden top and bottom margins. frameHeight must already be the
    // halved one when half size is wanted, as the margins are.
    const u32 ysiz = frameHeight / 2u + t.top / 2u + t.bottom / 2u;
    Writer w(destination);
    // SIZ
    w.U16(0xFF4F);
    w.U16(0xFF51);
    w.U16(38 + 3 * kV5Components);
    w.U16(0x8040);
    w.U32(xsiz);
    w.U32(ysiz);
    w.U32(0);
    w.U32(0);
    w.U32(xsiz);
    w.U32(ysiz);
    w.U32(0);
    w.U32(0);
    w.U16(static_cast<u16>(kV5Components));
    for (u32 c = 0; c < kV5Components; ++c) {
        w.U8(0x0B);
        w.U8(1);
        w.U8(1);
    }
    // POC: each component in turn, resolution-position order within it
    w.U16(0xFF5F);
    w.U16(2 + 7 * kV5Components);
    for (u32 c = 0; c < kV5Components; ++c) {
        w.U8(0);
        w.U8(static_cast<u8>(c));
        w.U16(static_cast<u16>(layers + 1));
        w.U8(static_cast<u8>(levels + 1));
        w.U8(static_cast<u8>(c + 1));
        w.U8(2);
    }
    // ATK: the 5/3 lifting kernel in floating point
    w.U16(0xFF79);
    w.U16(19);
    w.U16(0x4A02);
    w.F32(1.0f);
    w.U8(2);
    w.U8(1);
    w.F32(0.25f);
    w.U8(1);
    w.F32(-0.5f);
    // COD
    w.U16(0xFF52);
    w.U16(static_cast<u16>(13 + levels));
    w.U8(1);
    w.U8(2);
    w.U16(static_cast<u16>(layers));
    w.U8(0);
    w.U8(static_cast<u8>(levels));
    w.U8(4);
    w.U8(2);
    w.U8(0x0E);
    w.U8(2);
    w.U8(0x88);
    // One precinct byte per resolution: 0x88 (256 x 256) for the lowest, then 0x99 (512 x 512) for
    // each level above it.
    for (u32 r = 0; r < levels; ++r) {
        w.U8(0x99);
    }
    // QCD
    w.U16(0xFF5C);
    w.U16(static_cast<u16>(5 + 6 * levels));
    w.U8(sqcd ? 0x42 : 0x22);
    // Two bytes for each of the 3 * levels + 1 subbands, lowest first: 32 bytes for five levels,
    // 26 for four. Dropping the top level therefore just shortens the copy.
    w.Put(quantisation, 6 * levels + 2);

    for (u32 c = 0; c < kV5Components; ++c) {
        const tile::component& comp = t.components[c];
        const u64 n = comp.words[0];
        if (n <= 2) {
            continue;
        }
        // All components but the last lose their final two bytes. No EOC is written here, so the
        // stream ends with whatever the last component's data ends with.
        const u64 copied = c + 1 < kV5Components ? n - 2 : n;
        if (copied < kTilePartHeader || u64{comp.offset} + n > source.size()) {
            return -1;
        }
        // Remembers where the component starts, because the header is written over its first 14
        // bytes after the copy. The failure check has to come before any write through this
        // pointer.
        u8* part = w.Here();
        w.Put(source.data() + comp.offset, copied);
        if (w.Failed()) {
            return -1;
        }
        StoreBE16(part, 0xFF90);
        StoreBE16(part + 2, 10);
        StoreBE16(part + 4, 0);
        StoreBE32(part + 6, static_cast<u32>(copied));
        part[10] = static_cast<u8>(c);
        part[11] = static_cast<u8>(kV5Components);
        StoreBE16(part + 12, 0xFF93);
    }
    if (w.Failed()) {
        return -1;
    }
    return static_cast<int>(w.At());
}

bool ConvertV5Frame(DozFileVideoFrame& frame, bool half, bool board, FrameOutput& output) {
    Buffer& in = *frame.payload;
    const u8* data = in.GetDataPointer();
    const u64 size = in.GetBufferSize();
    V5Layout layout;
    if (data == nullptr || !ReadLayout(data, size, frame, half, layout)) {
        return false;
    }
    output.MapFrameMetadata(&frame, layout.blackLevel);

    const u64 tileCount = layout.tiles.size();
    Buffer* out = output.OutputFor(&frame, size + kStripeTableHeader + kOutputPerTile * tileCount);
    if (out == nullptr) {
        return false;
    }
    const u64 tableBytes = kStripeTableHeader + kStripeEntryBytes * tileCount;
    const std::span<u8> target(out->GetDataPointer(), out->GetBufferSize());
    if (target.size() < tableBytes) {
        return false;
    }
    if (half) {
        // Comes after ReadLayout, which needs the full width, and before Createv5, which needs the
        // reduced height. The stripe table also carries the reduced size.
        frame.imageWidth /= 2;
        frame.imageHeight /= 2;
    }
    if (frame.imageWidth > 0xFFFF || frame.imageHeight > 0xFFFF) {
        return false;
    }
    target[0] = static_cast<u8>(tileCount);
    target[1] = 0;
    StoreBE16(target.data() + 2, static_cast<u16>(frame.imageWidth));
    StoreBE16(target.data() + 4, static_cast<u16>(frame.imageHeight));

    const std::span<const u8> source(data + layout.dataStart, size - layout.dataStart);
    u64 at = tableBytes;
    for (u32 i = 0; i < tileCount; ++i) {
        const tile& t = layout.tiles[i];
        for (const tile::component& comp : t.components) {
            if (u64{comp.offset} + comp.words[0] > source.size()) {
                return false;
            }
        }
        const std::int64_t expected = ExpectedLength(t, layout.levels);
        if (expected < 0 || static_cast<u64>(expected) > target.size() - at) {
            return false;
        }
        // The span is cut to the expected length, so a longer stream fails inside the writer and a
        // shorter one fails the comparison below.
        const int written = Createv5(source, target.subspan(at, static_cast<std::size_t>(expected)),
                                     layout.tiles.data(), i, frame.imageWidth, frame.imageHeight, kV5Components,
                                     layout.quantisation.data(), layout.levels, layout.layers, layout.sqcd, board);
        if (written < 0 || written != expected) {
            return false;
        }
        u8* entry = target.data() + kStripeTableHeader + kStripeEntryBytes * i;
        StoreBE16(entry, t.position);
        StoreBE32(entry + 2, static_cast<u32>(written));
        entry[6] = t.top;
        entry[7] = t.bottom;
        entry[8] = t.left;
        entry[9] = t.right;
        at += static_cast<u64>(written);
    }
    // Counts the stripe table as well as the codestreams.
    frame.outputLength = static_cast<u32>(at);
    return true;
}

}  // namespace DUROVAV
