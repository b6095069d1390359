/*
 * Turns a frame's component planes into the coded payload of each file version: one whole JPEG
 * 2000 codestream for version 3, a scrambled compact header followed by tile-parts for version 4,
 * and overlapping stripes with a table of offsets and sizes for version 5. All three derive their
 * byte target from the compression ratio and hand the encoder an image that points into plane
 * samples. Versions 4 and 5 pull the coded data out component by component, so whatever the
 * encoder was told must also be recorded in their own headers. Settings outside a version's limits
 * throw std::invalid_argument.
 */
#include "gen/FrameEncoding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "gen/V4CompactHeader.h"
#include "j2kenc/Encoder.h"

namespace v3atest::gen {

namespace {

using j2k::enc::Encoded;
using j2k::enc::Params;
using j2k::enc::Progression;
using j2k::enc::ProgressionChange;
using j2k::enc::QuantizationStyle;
using j2k::enc::Transform;

constexpr uint8_t kBitDepth = 12;
// Coded bytes are never aimed below this (tiny frames keep their main header and a few passes).
constexpr uint64_t kMinimumTarget = 512;

void Require(bool ok, const std::string& what) {
    if (!ok) throw std::invalid_argument("frame encoding: " + what);
}

// Bytes of 12-bit samples over a ratio; 0 keeps every pass.
uint64_t TargetBytes(uint64_t samples, double ratio) {
    // Written as a negated comparison so that a NaN ratio, like zero or a negative one, also means
    // no byte limit.
    if (!(ratio > 0.0)) return 0;
    // Twelve bits are 1.5 bytes per sample. For 147,456 samples at 10:1 that is 221,184 / 10, cut
    // to 22,118 bytes; 1,000 samples would give 150 and are raised to 512.
    return std::max<uint64_t>(kMinimumTarget, uint64_t(double(samples) * 1.5 / ratio));
}

// Copies of the planes' columns [x0, x0 + width), with `above` copies of the first row in front and `below`
// copies of the last row after them.
struct Window {
    std::array<Plane, kComponents> planes;
    // Refers to the samples held in `planes` rather than owning any, so the Window has to stay
    // alive until the encode is done. A copied Window would still point at the samples of the one
    // it was copied from.
    j2k::enc::Image image;
};

Window MakeWindow(const ComponentPlanes& source, int32_t x0, int32_t width, int32_t above, int32_t below) {
    Require(x0 >= 0 && width > 0 && x0 + width <= source.Width(), "window outside the planes");
    Window w;
    const int32_t height = source.Height() + above + below;
    w.image.width = uint32_t(width);
    w.image.height = uint32_t(height);
    w.image.bitDepth = kBitDepth;
    for (int c = 0; c < kComponents; ++c) {
        Plane& p = w.planes[size_t(c)];
        p = Plane(width, height);
        const Plane& s = source.planes[size_t(c)];
        for (int32_t y = 0; y < height; ++y) {
            // The clamp makes the padding rows. With 144 source rows and 2 rows above and below,
            // the window has 148 rows: rows 0 to 2 all read source row 0, and rows 145 to 147 all
            // read row 143.
            const int32_t sy = std::clamp(y - above, 0, source.Height() - 1);
            std::copy(s.Row(sy) + x0, s.Row(sy) + x0 + width, p.Row(y));
        }
        w.image.components.push_back({p.samples.data(), p.stride});
    }
    return w;
}

j2k::enc::Image WholeImage(const ComponentPlanes& planes) {
    j2k::enc::Image image;
    image.width = uint32_t(planes.Width());
    image.height = uint32_t(planes.Height());
    image.bitDepth = kBitDepth;
    for (int c = 0; c < kComponents; ++c)
        image.components.push_back({planes.planes[size_t(c)].samples.data(), planes.planes[size_t(c)].stride});
    return image;
}

void RequirePlanes(const ComponentPlanes& planes, uint32_t width, uint32_t height) {
    Require(width % 2 == 0 && height % 2 == 0 && width > 0 && height > 0, "versions 4 and 5 need even sizes");
    Require(uint32_t(planes.Width()) == width / 2 && uint32_t(planes.Height()) == height / 2,
            "planes are not half the frame size");
}

// Builds one progression change per component, each covering all levels + 1 resolutions of that
// component alone. The component end is exclusive, so c = 2 runs from 2 to 3. This keeps a
// component's packets together, whatever the order inside it, which suits callers that store the
// data per component.
std::vector<ProgressionChange> PerComponent(uint8_t levels, uint16_t layers, Progression order) {
    std::vector<ProgressionChange> changes;
    for (uint16_t c = 0; c < kComponents; ++c)
        changes.push_back({0, c, uint16_t(layers + 1), uint8_t(levels + 1), uint16_t(c + 1), order});
    return changes;
}

Bytes Append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// A frame counts as small only when both sides are below their limits, so either one alone makes
// it large: 4096 x 2160 and 2048 x 1876 are large, 512 x 288 is not. Version 4 splits large frames
// into two tiles.
bool V4LargeFrame(uint32_t width, uint32_t height) { return !(width < 3840 && height < 1876); }

// ---- version 3 ----

Bytes EncodeV3Codestream(const ComponentPlanes& planes, const FrameCoding& coding) {
    const V3Coding& v3 = coding.v3;
    Params p;
    p.levels = v3.levels;
    p.transform = v3.transform;
    p.layers = v3.layers;
    p.codeBlockWidthExp = v3.codeBlockWidthExp;
    p.codeBlockHeightExp = v3.codeBlockHeightExp;
    p.progression = v3.progression;
    p.precincts = v3.precincts;
    p.tlm = v3.tlm;
    // The reversible transform keeps the default quantisation; the others need a step for each
    // subband, derived from the base step.
    if (v3.transform != Transform::Reversible53) {
        p.quantization.style = QuantizationStyle::ScalarExpounded;
        p.quantization.guardBits = 2;
        p.quantization.steps = j2k::enc::ExpoundedSteps(v3.transform, v3.levels, kBitDepth, coding.baseStep);
    }
    p.targetBytes =
        TargetBytes(uint64_t(planes.Width()) * uint64_t(planes.Height()) * kComponents, coding.compressionRatio);
    p.threads = coding.threads;
    Bytes codestream = j2k::enc::Encode(WholeImage(planes), p).Codestream();
    Require(codestream.size() >= 165, "codestream too short for a frame");
    return codestream;
}

Bytes EncodeV3Boxes(const ComponentPlanes& planes, const FrameCoding& coding, const MetadataItems& metadata) {
    return Append(MetadataBox(metadata), Box(Code("jp2c"), EncodeV3Codestream(planes, coding)));
}

// ---- version 4 ----

Bytes EncodeV4Compressed(const ComponentPlanes& planes, const FrameCoding& coding, uint32_t width, uint32_t height,
                         uint16_t blackLevel) {
    // Encodes the frame as one or two tiles, then stores a tile-part for each component of each
    // tile behind the compact header. The checks come first because the header has fixed room for
    // levels, layers and tile-parts.
    const V4Coding& v4 = coding.v4;
    RequirePlanes(planes, width, height);
    Require(v4.levels >= 1 && v4.levels <= 5, "version 4 needs 1 to 5 levels");
    Require(v4.layers >= 1 && v4.layers <= 15, "version 4 needs 1 to 15 layers");
    const bool large = V4LargeFrame(width, height);
    const bool sideBySide = v4.tiles == V4Tiles::SideBySide;
    if (large) Require(sideBySide ? width % 4 == 0 : height % 4 == 0, "a large frame's two tiles need equal halves");
    // Four components per tile. Part t belongs to tile t / 4 and component t % 4, so part 6 is
    // component 2 of the second tile; sizes, header room and data all follow this order.
    const size_t tileParts = large ? 8 : 4;
    for (size_t t = 0; t < tileParts; ++t)
        Require(v4.reserved[t] == 14 || v4.reserved[t] >= 19, "tile-part header room must be 14 or 19 to 255");

    Params p;
    p.transform = v4.kernel == V4Kernel::Atk ? Transform::AtkFloat53 : Transform::Irreversible97;
    p.levels = v4.levels;
    p.layers = v4.layers;
    p.codeBlockWidthExp = 7;
    p.codeBlockHeightExp = 5;
    p.progression = Progression::CPRL;
    // Without progression changes CPRL already puts the component first. With them each component
    // gets its own LRCP run, so in both cases a component's packets stay together.
    if (v4.poc) p.progressionChanges = PerComponent(v4.levels, v4.layers, Progression::LRCP);
    p.packetHeaders = j2k::enc::PacketHeaders::Legacy;
    // Tile sizes count plane samples, and the planes are half the frame size. A 4096-pixel frame
    // has planes 2048 wide, so each of its two tiles is 4096 / 4 = 1024 wide.
    if (large && sideBySide) p.tileWidth = width / 4;
    if (large && !sideBySide) p.tileHeight = height / 4;
    // Greens at the base step, the colour differences a little coarser.
    for (int c = 0; c < kComponents; ++c) {
        j2k::enc::Quantization q;
        q.style = QuantizationStyle::ScalarExpounded;
        q.guardBits = 2;
        const float step = coding.baseStep * (c == kFirstGreen || c == kSecondGreen ? 1.0f : 1.5f);
        q.steps = j2k::enc::ExpoundedSteps(p.transform, v4.levels, kBitDepth, step);
        p.componentQuantization.push_back(q);
    }
    p.quantization = p.componentQuantization[0];
    p.targetBytes = TargetBytes(uint64_t(width / 2) * (height / 2) * kComponents, coding.compressionRatio);
    p.threads = coding.threads;
    const Encoded encoded = j2k::enc::Encode(WholeImage(planes), p);
    // The loop below asks for the parts of exactly this many tiles.
    Require(encoded.TileCount() == (large ? 2u : 1u), "unexpected tile count");

    V4CompactHeader header;
    for (uint16_t c = 0; c < kComponents; ++c) {
        std::vector<uint8_t> body = encoded.QuantizationBody(c);
        // One style byte plus two bytes for each of the 3 x levels + 1 steps: 1 level gives 9
        // bytes, and 5 levels give 33, which fills the header's space exactly.
        Require(body.size() >= 3 && body.size() <= 33, "quantisation body does not fit the compact header");
        // Fewer than 5 levels: the last step repeats up to the 16 values the header holds.
        while (body.size() < 33) body.insert(body.end(), body.end() - 2, body.end());
        std::copy(body.begin(), body.end(), header.quantisation[c].begin());
    }
    header.levels = v4.levels;
    header.layers = v4.layers;
    // The special flags value is used only when the other settings fit it: no progression changes,
    // tiles not side by side, and the irreversible 9/7 kernel. Otherwise the request is dropped
    // without an error and the byte is composed from the settings.
    const bool r = v4.flagsR && !v4.poc && !sideBySide && v4.kernel == V4Kernel::Irreversible97;
    header.flags = r ? kV4FlagsR : V4FlagsByte(uint8_t(v4.kernel), uint8_t(v4.tiles), v4.poc);
    header.codeBlock = 0x35;
    header.blackLevel = blackLevel;

    Bytes parts;
    for (size_t t = 0; t < tileParts; ++t) {
        const std::vector<uint8_t> part = encoded.TileComponentData(uint32_t(t / 4), uint16_t(t % 4), v4.reserved[t]);
        Require(part.size() < (1u << 24), "tile-part longer than 24 bits");
        header.size[t] = uint32_t(part.size());
        header.hdr[t] = v4.reserved[t];
        parts.insert(parts.end(), part.begin(), part.end());
    }
    // Packing has to wait until the loop has filled in every part's size, and scrambling works on
    // the packed bytes. Only the header is scrambled; the parts follow as they are.
    const V4HeaderBytes scrambled = ScrambleV4Header(header.Pack());
    Bytes out(scrambled.begin(), scrambled.end());
    return Append(std::move(out), parts);
}

// ---- version 5 ----

std::vector<V5Stripe> V5Stripes(uint32_t width, const V5Coding& coding) {
    const uint32_t n = coding.stripes;
    Require(n >= 1 && n <= 4, "1 to 4 stripes");
    Require(width % 2 == 0 && width <= 0xFFFF, "stripe width");
    Require(coding.margin % 2 == 0, "stripe margins must be even");
    // A single stripe has no neighbour to overlap, so its margin is dropped.
    const uint32_t m = n > 1 ? coding.margin : 0;
    std::vector<uint32_t> edge(n + 1);
    // Inner edges are rounded down to a multiple of 4 and the last edge is the exact width. For
    // width 512 and 3 stripes the edges are 0, 168, 340 and 512; a margin of 16 then gives
    // positions 0, 152, 324 and widths 184, 204, 188. Even margins keep the positions even, so
    // they can be halved for the planes.
    for (uint32_t i = 0; i <= n; ++i) edge[i] = i == n ? width : uint32_t(uint64_t(width) * i / n) / 4 * 4;
    std::vector<V5Stripe> stripes;
    for (uint32_t i = 0; i < n; ++i) {
        // A stripe at least as wide as the margin keeps its neighbour's overlap inside it, so no
        // position falls below zero and no stripe reaches past the frame.
        Require(edge[i + 1] > edge[i] && edge[i + 1] - edge[i] >= m, "stripes narrower than their margins");
        V5Stripe s;
        s.left = uint8_t(i > 0 ? m : 0);
        s.right = uint8_t(i + 1 < n ? m : 0);
        s.position = edge[i] - s.left;
        s.width = edge[i + 1] - edge[i] + s.left + s.right;
        Require(s.width >= 2 && s.width <= 0xFFFF, "stripe width");
        stripes.push_back(s);
    }
    return stripes;
}

std::array<uint16_t, 88> V5QuantisationTable(const FrameCoding& coding) {
    const std::vector<uint16_t> steps =
        j2k::enc::ExpoundedSteps(Transform::AtkFloat53, coding.v5.levels, kBitDepth, coding.baseStep);
    Require(steps.size() <= 88, "too many levels for the quantisation table");
    std::array<uint16_t, 88> table{};
    // Up to 7 levels need at most 22 steps, so the same steps are written at entries 0, 22, 44 and
    // 66, with unused entries left zero. From 8 levels on (25 steps) they no longer fit a block
    // and are stored once, running on from entry 0.
    const size_t blocks = steps.size() <= 22 ? 4 : 1;
    for (size_t b = 0; b < blocks; ++b) std::copy(steps.begin(), steps.end(), table.begin() + 22 * b);
    return table;
}

Bytes EncodeV5Compressed(const ComponentPlanes& planes, const FrameCoding& coding, uint32_t width, uint32_t height,
                         uint16_t blackLevel) {
    // Encodes each stripe as an image of its own, then regroups the results by component. The
    // stripe table is filled in two passes: sizes while encoding, offsets once the storage order
    // is laid out.
    const V5Coding& v5 = coding.v5;
    RequirePlanes(planes, width, height);
    Require(v5.headerVersion == 1 || v5.headerVersion == 2, "header version 1 or 2");
    Require(v5.guardBits == 1 || (v5.guardBits == 2 && v5.headerVersion == 2), "guard bits 1, or 2 with header 2");
    Require(v5.levels >= 1 && v5.levels <= 15 && v5.layers >= 1 && v5.layers <= 15, "levels and layers 1 to 15");
    Require(v5.topMargin % 2 == 0 && v5.bottomMargin % 2 == 0, "top and bottom margins must be even");
    Require(width <= 0xFFFF && height <= 0xFFFF, "frame larger than the stripe table holds");

    const std::vector<V5Stripe> stripes = V5Stripes(width, v5);
    const std::array<uint16_t, 88> table = V5QuantisationTable(coding);
    const size_t stepCount = 3 * size_t(v5.levels) + 1;

    CompressedV5 out;
    out.headerVersion = v5.headerVersion;
    out.sqcdNibble = v5.guardBits == 2 ? 1 : 0;
    out.levels = v5.levels;
    out.layers = v5.layers;
    out.blackLevel = blackLevel;
    out.quantisation = table;
    out.littleEndianWords = coding.subVersion == 0;

    // Component data of each stripe, stored component by component: every stripe's component 0 first.
    std::vector<std::array<Bytes, kComponents>> data(stripes.size());
    for (size_t s = 0; s < stripes.size(); ++s) {
        const V5Stripe& stripe = stripes[s];
        // Stripe positions, widths and margins are in sensor pixels and the planes are half size.
        // The earlier checks made all of them even, so halving loses nothing.
        Window window = MakeWindow(planes, int32_t(stripe.position / 2), int32_t(stripe.width / 2), v5.topMargin / 2,
                                   v5.bottomMargin / 2);
        Params p;
        p.transform = Transform::AtkFloat53;
        p.levels = v5.levels;
        p.layers = v5.layers;
        p.codeBlockWidthExp = 6;
        p.codeBlockHeightExp = 4;
        p.codeBlockStyle = j2k::enc::CodeBlockStyle::All;
        p.precincts = {0x88, 0x99};
        p.progression = Progression::RPCL;
        p.progressionChanges = PerComponent(v5.levels, v5.layers, Progression::RPCL);
        p.quantization.style = QuantizationStyle::ScalarExpounded;
        p.quantization.guardBits = v5.guardBits;
        // Taken from the table that goes into the header, so the steps used for coding and the
        // recorded ones cannot drift apart.
        p.quantization.steps.assign(table.begin(), table.begin() + std::ptrdiff_t(stepCount));
        // The target counts the window with its margins, so overlapping stripes together get more
        // bytes than one unsplit frame at the same ratio. The 512-byte minimum also applies to
        // each stripe separately.
        p.targetBytes =
            TargetBytes(uint64_t(window.image.width) * window.image.height * kComponents, coding.compressionRatio);
        p.threads = coding.threads;
        const Encoded encoded = j2k::enc::Encode(window.image, p);

        TileV5 tile;
        tile.position = uint16_t(stripe.position);
        tile.width = uint16_t(stripe.width);
        tile.top = v5.topMargin;
        tile.bottom = v5.bottomMargin;
        tile.left = stripe.left;
        tile.right = stripe.right;
        for (uint16_t c = 0; c < kComponents; ++c) {
            // The guard bits are already recorded in the header for the whole frame, so a stripe
            // coded with another number would contradict it.
            Require(encoded.ComponentQuantization(c).guardBits == v5.guardBits, "encoder changed the guard bits");
            Bytes bytes = encoded.TileComponentData(0, c, 14);
            // Each component's data closes with EOC; the converter keeps only the last component's.
            bytes.push_back(0xFF);
            bytes.push_back(0xD9);
            TileComponentV5& record = tile.components[c];
            // Counts the two EOC bytes but not the zero padding added later.
            record.words[0] = uint32_t(bytes.size());
            // What the half size leaves out: the highest resolution's packets (and the closing EOC of the
            // last component, so that each half-size codestream ends with its last packet).
            record.words[6] = uint32_t(encoded.PacketBytes(0, c, v5.levels)) + (c == kComponents - 1 ? 2 : 0);
            data[s][c] = std::move(bytes);
        }
        out.tiles.push_back(tile);
    }
    // Component is the outer loop, which gives the stored order. Each offset is taken before its
    // bytes are appended, and the stripe index matches because the tiles were added in stripe
    // order.
    for (int c = 0; c < kComponents; ++c) {
        for (size_t s = 0; s < stripes.size(); ++s) {
            out.tiles[s].components[size_t(c)].offset = uint32_t(out.data.size());
            const Bytes& bytes = data[s][size_t(c)];
            out.data.insert(out.data.end(), bytes.begin(), bytes.end());
            // Zero padding starts every block at a multiple of 32 within the data: 1,000 bytes at
            // offset 0 are padded to 1,024, which becomes the next block's offset.
            out.data.resize(size_t(RoundUp(out.data.size(), 32)), 0);
        }
    }
    return out.Serialise();
}

}  // namespace v3atest::gen
