// JPEG 2000 encoder for test clips, tests and benchmarks.
//
// Typical use:
//
//   j2k::enc::Image image{width, height, 12, {{plane0, stride}, {plane1, stride}, ...}};
//   j2k::enc::Params params;             // see Params.h
//   params.transform = j2k::enc::Transform::Irreversible97;
//   params.targetBytes = rawBytes / 12;  // about 12:1
//   j2k::enc::Encoded encoded = j2k::enc::Encode(image, params);
//   std::vector<uint8_t> codestream = encoded.Codestream();
//
// Frame layouts that store packet data without a main header (one tile-component per tile-part, with room for
// the tile-part header in front) take Encoded::TileComponentData() and build their own headers from
// Encoded::QuantizationBody(), Encoded::PacketBytes() and the parameters.
//
// Recipes for the V3A frame layouts:
// - version 3: any codestream, e.g. 4 components of 12 bits, Encoded::Codestream().
// - version 4: transform Irreversible97 or AtkFloat53, 5 levels (the compact header holds 33-byte QCD and QCC
//   bodies: Sqcd and 16 step values), 128 x 32 code-blocks (7 / 5), code-block style 0, no precincts,
//   CPRL (or LRCP with one ProgressionChange per component {0, c, layers + 1, levels + 1, c + 1, LRCP}),
//   PacketHeaders::Legacy, expounded quantisation per component (QuantizationBody() gives the QCD/QCC bodies),
//   one tile, or two (stacked: tileHeight = half the component height; side by side: tileWidth = half the
//   component width);
//   TileComponentData(tile, c, hdr) gives each tile-part with hdr bytes reserved in front, so
//   size[t] = hdr + PacketBytes(tile, c).
// - version 5: one Encode per stripe (its coded columns, margins included); AtkFloat53, 64 x 16 code-blocks
//   (6 / 4), style CodeBlockStyle::All, precincts {0x88, 0x99}, RPCL with one ProgressionChange per component
//   {0, c, layers + 1, levels + 1, c + 1, RPCL}, expounded steps from the frame's table (the first 3 * levels + 1
//   of its 88 values) with 1 or 2 guard bits. MainHeader() then holds the same SIZ (Rsiz 0x8040), ATK, COD, QCD
//   and POC segments as the frame's rebuilt header. TileComponentData(0, c, 14) gives each component's data with
//   the 14 bytes of SOT and SOD reserved; the frame layout keeps 2 more bytes after each component's data (the
//   rebuild drops them for components 0 to 2), so word 0 = its size + 2. PacketBytes(0, c, levels) is the size
//   of the highest resolution's packets, at the end of the component's data (word 6: what the half-size form
//   leaves out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "j2kenc/Params.h"

namespace j2k::enc {

// One component's samples: unsigned values of Image::bitDepth bits, row after row. Values above the range are
// clamped.
struct Plane {
    const uint16_t* samples = nullptr;
    std::ptrdiff_t stride = 0;  // in samples, between the starts of two rows
};

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 12;          // 1 to 16, every component
    std::vector<Plane> components;  // 1 to 16384
};

// Thrown by Encode for parameters or images it cannot encode; the message says what is wrong.
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One packet as written, within its tile's packet data.
struct PacketInfo {
    uint16_t layer = 0;
    uint8_t resolution = 0;
    uint16_t component = 0;
    uint32_t precinct = 0;  // index within its resolution, raster order
    uint64_t offset = 0;    // from the start of the tile's packet data
    uint32_t headerBytes = 0;
    uint64_t bodyBytes = 0;
};

// The encoded image: main header, and per tile its packets in codestream order.
class Encoded {
public:
    // The complete codestream: SOC, main header (with TLM when asked), the tiles' tile-parts, EOC.
    std::vector<uint8_t> Codestream() const;

    // The main header from SOC up to its last segment, without TLM (which depends on the tile-part cut).
    std::span<const uint8_t> MainHeader() const { return mainHeader_; }

    // reservedBytes zero bytes followed by the packets of one component of one tile, in codestream order.
    std::vector<uint8_t> TileComponentData(uint32_t tile, uint16_t component, std::size_t reservedBytes) const;

    // Bytes of every packet (headers and bodies) of one component of one tile: all resolutions, or one.
    uint64_t PacketBytes(uint32_t tile, uint16_t component) const;
    uint64_t PacketBytes(uint32_t tile, uint16_t component, uint8_t resolution) const;

    // The body of the component's QCD or QCC segment: Sqcd followed by the SPqcd values (big-endian).
    std::vector<uint8_t> QuantizationBody(uint16_t component) const;
    // The quantisation written for a component (style, guard bits actually used, SPqcd values per subband).
    const Quantization& ComponentQuantization(uint16_t component) const { return quantization_.at(component); }

    uint32_t TileCount() const { return static_cast<uint32_t>(tiles_.size()); }
    std::span<const uint8_t> TileData(uint32_t tile) const { return tiles_.at(tile).data; }
    std::span<const PacketInfo> Packets(uint32_t tile) const { return tiles_.at(tile).packets; }

    // Irreversible transforms: magnitudes that did not fit the subband's bit-plane count and were clamped.
    uint64_t ClampedCoefficients() const { return clamped_; }

private:
    friend class EncoderCore;
    struct Tile {
        std::vector<uint8_t> data;
        std::vector<PacketInfo> packets;
    };
    std::vector<uint8_t> mainHeader_;
    std::vector<Tile> tiles_;
    std::vector<Quantization> quantization_;
    uint16_t components_ = 0;
    TileParts tileParts_ = TileParts::OnePerTile;
    bool tlm_ = false;
    uint64_t clamped_ = 0;
};

// Encodes the image. Throws EncodeError for parameters it cannot honour (described in the message).
Encoded Encode(const Image& image, const Params& params);

// An expounded step table (codestream order, 3 * levels + 1 values) whose steps are baseStep / sqrt(energy gain
// of the subband's synthesis basis), so that every subband adds about the same error for a given step; baseStep
// is in sample units (1.0 is about the rounding of the samples themselves).
std::vector<uint16_t> ExpoundedSteps(Transform transform, uint8_t levels, uint8_t bitDepth, float baseStep);

// The step in sample units that an SPqcd value gives for a subband of the given orientation (0 LL, 1 HL, 2 LH,
// 3 HH) and bit depth.
float StepSize(uint16_t stepValue, uint8_t bitDepth, unsigned orientation);

}  // namespace j2k::enc
