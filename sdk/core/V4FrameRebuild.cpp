/*
 * Expands a fixed 189-byte header into the JPEG 2000 main and tile-part headers and places the
 * frame's tile data behind them. ReadLayout unpacks that header into a V4Layout, which the later
 * steps share. The tile data then moves across as one block or, for boards, passes through
 * RecodeTileParts, which replaces the sizes held in the layout. The headers are written last
 * because their TLM and SOT fields carry those final sizes. An EOC marker closes the stream and
 * fixes the output length.
 */
#include "core/V4FrameRebuild.h"

#include "core/Buffer.h"
#include "core/ByteOrder.h"
#include "core/DozFileVideoFrame.h"
#include "core/PacketHeader.h"
#include "core/SpanWriter.h"
#include "core/V4ScrambleKey.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>

namespace DUROVAV {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 kCompactBytes = 189;
// Space asked for beyond the input size. A plain copy grows by at most 318 - 189 = 129 bytes for
// the longest main header, plus 2 for EOC; packet headers that come out longer when re-coded draw
// on the rest.
constexpr u64 kOutputSlack = 1024;
// Bytes WriteMainHeader emits for four tile-parts without POC or ATK: SOC 2, SIZ 52, COD 14, QCD
// 37, three QCC 114, TLM 26. Any change to those segments must be matched here, since
// RebuildV4Frame refuses a header of another length.
constexpr u32 kMainHeaderBase = 245;
constexpr u32 kLargeTlmExtra = 20;
constexpr u32 kPocBytes = 32;
constexpr u32 kAtkBytes = 21;
constexpr u32 kMaxTileParts = 8;
constexpr u32 kSotSodBytes = 14;
constexpr u32 kComMinimumRoom = 18;       // SOT, SOD and the smallest COM segment
constexpr u8 kBoardCodeBlockSize = 0x35;  // width field 5 (128), height field 3 (32)

// Offsets within the compact header.
constexpr std::size_t kQcdBody = 0;
constexpr std::size_t kLevelsLayers = 33;
constexpr std::size_t kFlags = 39;
constexpr std::size_t kSizeHigh = 40;
constexpr std::size_t kSizeMiddle = 83;
constexpr std::size_t kSizeLow = 178;
constexpr std::size_t kQccBody[3] = {49, 101, 145};
constexpr std::size_t kCodeBlockSize = 134;
constexpr std::size_t kBlackLevel = 186;
constexpr std::size_t kHdrAt[kMaxTileParts] = {136, 82, 188, 100, 135, 48, 91, 38};
constexpr std::size_t kQuantBodyBytes = 33;

using Compact = std::array<u8, kCompactBytes>;

// The first byte is stored plainly. Each later one is the XOR of two neighbouring input bytes and
// a key that rotates one bit per step: 0xA7 for byte 1, 0x4F for byte 2, repeating after eight.
// Both neighbours are raw input, so decoding in place would feed decoded bytes into the next step.
// The caller must have checked that 189 bytes exist.
Compact Descramble(const u8* in) {
    Compact out{};
    out[0] = in[0];
    u8 key = kV4ScrambleKeyStart;
    for (std::size_t i = 1; i < kCompactBytes; ++i) {
        out[i] = static_cast<u8>(in[i - 1] ^ in[i] ^ key);
        key = std::rotl(key, 1);
    }
    return out;
}

// What the compact header and the frame size say about the codestream.
struct V4Layout {
    Compact compact{};
    bool large = false;
    bool poc = false;
    bool sideBySide = false;
    bool atk = false;
    u32 tileParts = 4;
    u32 levels = 0;
    u32 layers = 0;
    u32 mainHeader = 0;
    // Tile-part sizes as stored, until RecodeTileParts replaces them with the re-coded ones. Each
    // includes the header room held in hdr.
    u32 size[kMaxTileParts] = {};
    u32 hdr[kMaxTileParts] = {};
};

bool ReadLayout(const u8* data, u64 length, const DozFileVideoFrame& frame, V4Layout& out) {
    if (length < kCompactBytes) {
        return false;
    }
    out.compact = Descramble(data);
    const Compact& c = out.compact;
    // Reaching either limit is enough. Such a frame has two tiles of four tile-parts each; a
    // smaller one has a single tile of four.
    out.large = frame.imageWidth >= 3840 || frame.imageHeight >= 1876;
    out.tileParts = out.large ? 8 : 4;

    const u8 flags = c[kFlags];
    const unsigned packets = (flags >> 5) & 3u;
    const unsigned tiling = (flags >> 3) & 3u;
    const unsigned transform = (flags >> 1) & 3u;
    // Bit 0 must be set, except in 0x52, which decodes to packets 2, tiling 2, transform 1. As an
    // example, 0x3D gives packets 1, tiling 3, transform 2: POC present, tiles side by side, ATK
    // present.
    if (!((flags & 1u) != 0 || flags == 0x52) || (flags & 0x80u) != 0 || (packets != 1 && packets != 2) ||
        (tiling != 2 && tiling != 3) || (transform != 1 && transform != 2)) {
        return false;
    }
    out.poc = packets == 1;
    out.sideBySide = tiling == 3;
    out.atk = transform == 2;
    out.levels = c[kLevelsLayers] >> 4;
    out.layers = c[kLevelsLayers] & 0x0Fu;
    out.mainHeader =
        kMainHeaderBase + (out.large ? kLargeTlmExtra : 0) + (out.poc ? kPocBytes : 0) + (out.atk ? kAtkBytes : 0);
    for (u32 t = 0; t < out.tileParts; ++t) {
        // The three bytes of a size lie in separate runs of eight, one slot per tile-part. Bytes
        // 0x01, 0x86 and 0xA0 in the same slot give 100000.
        out.size[t] = (u32{c[kSizeHigh + t]} << 16) | (u32{c[kSizeMiddle + t]} << 8) | c[kSizeLow + t];
        out.hdr[t] = c[kHdrAt[t]];
    }
    return true;
}

using Writer = SpanWriter;

void WriteMainHeader(Writer& w, const V4Layout& l, const DozFileVideoFrame& frame, bool board) {
    const Compact& c = l.compact;
    const u32 width = frame.imageWidth / 2;
    const u32 height = frame.imageHeight / 2;
    // Tiles are measured on the halved grid, so splitting it in two means a quarter of the image
    // size. A 7680 x 4320 frame has a 3840 x 2160 grid, cut into tiles of 1920 x 2160 side by side
    // or 3840 x 1080 stacked.
    const u32 tileWidth = l.large && l.sideBySide ? frame.imageWidth / 4 : width;
    const u32 tileHeight = l.large && !l.sideBySide ? frame.imageHeight / 4 : height;
    w.U16(0xFF4F);
    w.U16(0xFF51);
    w.U16(50);
    w.U16(l.atk ? 0x8040 : 0);
    w.U32(width);
    w.U32(height);
    w.U32(0);
    w.U32(0);
    w.U32(tileWidth);
    w.U32(tileHeight);
    w.U32(0);
    w.U32(0);
    w.U16(4);
    for (int i = 0; i < 4; ++i) {
        w.U8(0x0B);
        w.U8(1);
        w.U8(1);
    }
    if (l.atk) {
        w.U16(0xFF79);
        w.U16(19);
        w.U16(0x4A02);
        w.F32(1.0f);
        w.U8(2);
        w.U8(1);
        w.F32(0.25f);
        w.U8(1);
        w.F32(-0.5f);
    }
    w.U16(0xFF52);
    w.U16(12);
    w.U8(0);
    w.U8(4);
    w.U16(static_cast<u16>(l.layers));
    w.U8(0);
    w.U8(static_cast<u8>(l.levels));
    w.U8(c[kCodeBlockSize] & 0x0Fu);
    w.U8(c[kCodeBlockSize] >> 4);
    w.U8(board ? 0x00 : 0x40);
    w.U8(l.atk ? 2 : 0);
    w.U16(0xFF5C);
    w.U16(35);
    w.Put(c.data() + kQcdBody, kQuantBodyBytes);
    for (u8 comp = 1; comp <= 3; ++comp) {
        w.U16(0xFF5D);
        w.U16(36);
        w.U8(comp);
        w.Put(c.data() + kQccBody[comp - 1], kQuantBodyBytes);
    }
    if (l.poc) {
        w.U16(0xFF5F);
        w.U16(30);
        // One entry per component. The layer, resolution and component ends are exclusive, hence
        // the + 1 on the zero-based levels and component.
        for (u8 comp = 0; comp < 4; ++comp) {
            w.U8(0);
            w.U8(comp);
            w.U16(static_cast<u16>(l.layers + 1));
            w.U8(static_cast<u8>(l.levels + 1));
            w.U8(static_cast<u8>(comp + 1));
            w.U8(0);
        }
    }
    w.U16(0xFF55);
    w.U16(static_cast<u16>(4 + 5 * l.tileParts));
    w.U8(0);
    // 0x50 announces a one-byte tile index and a four-byte length per entry, the five bytes
    // counted in the segment length: 4 + 5 * 8 = 44 for eight tile-parts.
    w.U8(0x50);
    for (u32 t = 0; t < l.tileParts; ++t) {
        w.U8(t < 4 ? 0 : 1);
        w.U32(l.size[t]);
    }
}

// SOT, a COM segment filling the reserved room when it is large enough, and SOD.
void WriteTilePartHeader(Writer& w, u32 t, u32 size, u32 hdr) {
    w.U16(0xFF90);
    w.U16(10);
    w.U16(t < 4 ? 0 : 1);
    w.U32(size);
    w.U8(static_cast<u8>(t % 4));
    w.U8(4);
    if (hdr > kComMinimumRoom) {
        w.U16(0xFF64);
        // The segment pads the header to exactly hdr bytes. For hdr = 40 the length is 24 with 22
        // zeros after it, so SOT 12, COM 26 and SOD 2 add up to 40 and the packet data follows
        // directly.
        w.U16(static_cast<u16>(hdr - 16));
        w.Zeros(hdr - 18);
    }
    w.U16(0xFF93);
}

// Re-codes every packet header of the tile-parts into standard form; the new tile-part sizes replace the
// stored ones. False when a header is malformed or anything would leave the source or the output.
bool RecodeTileParts(std::span<const u8> source, std::span<u8> output, const DozFileVideoFrame& frame, V4Layout& l) {
    D3UZIR::PacketHeaderEnv env;
    D3UZIR::J2KPAR par;
    par.width = l.large && l.sideBySide ? frame.imageWidth / 4 : frame.imageWidth / 2;
    par.height = l.large && !l.sideBySide ? frame.imageHeight / 4 : frame.imageHeight / 2;
    par.levels = l.levels;
    par.layers = l.layers;
    par.order_flag = l.poc ? 0 : 1;
    if (!D3UZIR::setup_env(&env, &par)) {
        return false;
    }
    const bool quirkFrame = frame.imageWidth == 4480 && frame.imageHeight == 1876;
    u64 src = kCompactBytes;
    u64 dst = l.mainHeader;
    for (u32 t = 0; t < l.tileParts; ++t) {
        // Tile-parts 4 to 7 belong to the second tile, so the environment is set up again with
        // that tile's offset. Side-by-side frames of 4480 x 1876 keep an x offset of 0.
        if (t == 4) {
            D3UZIR::teardown_env(&env);
            if (l.sideBySide) {
                par.x_offset = quirkFrame ? 0 : par.width;
            } else {
                par.y_offset = par.height;
            }
            if (!D3UZIR::setup_env(&env, &par)) {
                return false;
            }
        }
        const u64 partStart = src;
        const u64 partEnd = partStart + l.size[t];
        if (l.size[t] < l.hdr[t] || partEnd > source.size() || u64{l.hdr[t]} > output.size() - dst) {
            return false;
        }
        src += l.hdr[t];
        dst += l.hdr[t];
        u64 written = 0;
        // The loops must follow the packet order the main header declares: layer before resolution
        // with POC, resolution before layer under the COD progression without it.
        const u32 outer = l.poc ? l.layers : l.levels + 1;
        const u32 inner = l.poc ? l.levels + 1 : l.layers;
        for (u32 i = 0; i < outer; ++i) {
            for (u32 j = 0; j < inner; ++j) {
                const u32 resolution = l.poc ? j : i;
                const u32 layer = l.poc ? i : j;
                u32 consumed = 0;
                u32 headerOut = 0;
                u32 body = 0;
                if (!D3UZIR::epk_decode_layer_packet(env.Precinct(resolution), &consumed, &headerOut,
                                                     source.subspan(src, partEnd - src), output.subspan(dst), layer,
                                                     &body)) {
                    return false;
                }
                // Packet bodies are copied unchanged; only the header in front of them changes
                // length. If 6 header bytes become 8, everything after them lands 2 bytes further
                // on in the output.
                std::memcpy(output.data() + dst + headerOut, source.data() + src + consumed, body);
                src += u64{consumed} + body;
                dst += u64{headerOut} + body;
                written += u64{headerOut} + body;
            }
        }
        const u64 newSize = l.hdr[t] + written;
        if (newSize > 0xFFFFFFFFu) {
            return false;
        }
        l.size[t] = static_cast<u32>(newSize);
        // The next tile-part begins at the stored end, even if the packets used fewer bytes.
        src = partEnd;
    }
    return true;
}

}  // namespace

bool RebuildV4Frame(DozFileVideoFrame& frame, bool board, FrameOutput& output) {
    Buffer& in = *frame.payload;
    const u8* data = in.GetDataPointer();
    const u64 length = in.GetBufferSize();
    V4Layout layout;
    if (data == nullptr || !ReadLayout(data, length, frame, layout)) {
        return false;
    }
    if (board && (layout.levels > D3UZIR::kMaxLevels || layout.compact[kCodeBlockSize] != kBoardCodeBlockSize)) {
        return false;
    }
    for (u32 t = 0; t < layout.tileParts; ++t) {
        // The reserved room must hold SOT and SOD, and anything beyond them a COM segment.
        if (layout.hdr[t] < kSotSodBytes || (layout.hdr[t] > kSotSodBytes && layout.hdr[t] <= kComMinimumRoom)) {
            return false;
        }
    }
    Buffer* out = output.OutputFor(&frame, length + kOutputSlack);
    if (out == nullptr) {
        return false;
    }
    const std::span<u8> target(out->GetDataPointer(), out->GetBufferSize());
    const std::span<const u8> source(data, length);

    if (board) {
        if (!RecodeTileParts(source, target, frame, layout)) {
            return false;
        }
    } else {
        // Copies the compact header too, placed so that the first tile-part lands right behind the
        // main header: for a 245-byte main header the input starts at 56. WriteMainHeader then
        // overwrites the stray compact header, whose values are already in the layout. memmove
        // keeps this correct if the two buffers overlap.
        std::memmove(target.data() + (layout.mainHeader - kCompactBytes), data, length);
    }

    output.MapFrameMetadata(&frame, LoadBE16(layout.compact.data() + kBlackLevel));

    Writer header(target, 0);
    WriteMainHeader(header, layout, frame, board);
    if (header.Failed() || header.At() != layout.mainHeader) {
        return false;
    }
    u64 start = layout.mainHeader;
    u64 stored = kCompactBytes;
    for (u32 t = 0; t < layout.tileParts; ++t) {
        // Each tile-part holds its header room, and the copied ones must really be there.
        if (layout.size[t] < layout.hdr[t] || (!board && (stored += layout.size[t]) > length)) {
            return false;
        }
        Writer part(target, start);
        WriteTilePartHeader(part, t, layout.size[t], layout.hdr[t]);
        if (part.Failed()) {
            return false;
        }
        start += layout.size[t];
    }
    Writer end(target, start);
    end.U16(0xFFD9);
    if (end.Failed()) {
        return false;
    }
    frame.outputLength = static_cast<u32>(end.At());
    return true;
}

}  // namespace DUROVAV
