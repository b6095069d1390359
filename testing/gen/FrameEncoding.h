#pragma once
// Encoding of the four component planes into the compressed data of the three frame layouts.
//
// - Version 3: a sequence of boxes: "uuid" metadata boxes, then a "jp2c" box holding a complete codestream
//   (4 components of 12 bits, any coding the decoder reads).
// - Version 4: the scrambled 189-byte compact header, then one tile-part per component and tile (4, or 8 for
//   large frames: two tiles stacked or side by side), each with room reserved for its tile-part header; 9/7 or
//   the ATK kernel, CPRL or per-component LRCP (POC), 128 x 32 code-blocks, legacy packet headers.
// - Version 5: a header, one record per stripe (1 to 4 overlapping stripes with margins), the 88-value
//   quantisation table, then the component data (with the 14 bytes of SOT and SOD reserved and a closing
//   EOC); ATK kernel, 64 x 16 code-blocks, RPCL per component, expounded steps with 1 or 2 guard bits.
//
// Frame sizes are in sensor pixels; the planes are half that on each side. Versions 4 and 5 need even sizes.

#include <array>
#include <cstdint>
#include <vector>

#include "ByteWriter.h"
#include "V3AItems.h"
#include "gen/Sensor.h"
#include "j2kenc/Params.h"

namespace v3atest::gen {

enum class FrameVersion : uint8_t { V3 = 3, V4 = 4, V5 = 5 };

struct V3Coding {
    j2k::enc::Transform transform = j2k::enc::Transform::Irreversible97;
    uint8_t levels = 5;
    uint16_t layers = 1;
    uint8_t codeBlockWidthExp = 6;
    uint8_t codeBlockHeightExp = 6;
    j2k::enc::Progression progression = j2k::enc::Progression::RPCL;
    std::vector<uint8_t> precincts;  // empty: one precinct per resolution
    bool tlm = false;
};

enum class V4Kernel : uint8_t { Irreversible97 = 1, Atk = 2 };
enum class V4Tiles : uint8_t { Stacked = 2, SideBySide = 3 };

struct V4Coding {
    V4Kernel kernel = V4Kernel::Irreversible97;
    V4Tiles tiles = V4Tiles::Stacked;  // how the two tiles of a large frame lie
    bool poc = false;                  // per-component LRCP through a POC segment instead of CPRL
    uint8_t levels = 5;                // 1 to 5
    uint8_t layers = 1;                // 1 to 15
    // Header room reserved in front of each tile-part: 14 (SOT and SOD) or 19 to 255 (a COM segment fills it).
    std::array<uint8_t, 8> reserved{14, 32, 14, 32, 14, 32, 14, 32};
    // Write the flags byte as 0x52 ("R") when it means the same: no POC, stacked tiles, 9/7.
    bool flagsR = false;
};

struct V5Coding {
    uint8_t headerVersion = 1;  // 1 or 2
    uint8_t guardBits = 1;      // 1, or 2 (header version 2 only)
    uint8_t stripes = 1;        // 1 to 4
    uint8_t margin = 16;        // sensor columns coded past each inner stripe edge (even)
    uint8_t topMargin = 0;      // sensor rows coded above and below the picture (even)
    uint8_t bottomMargin = 0;
    uint8_t levels = 5;  // 1 to 15 (4 or 5 in camera files)
    uint8_t layers = 1;  // 1 to 15
};

struct FrameCoding {
    FrameVersion version = FrameVersion::V5;
    uint8_t subVersion = 1;
    // Raw 12-bit sensor bytes over coded bytes; 0 keeps every coding pass.
    double compressionRatio = 10.0;
    // Quantisation step in sample units of the irreversible kernels (expounded steps follow from it).
    float baseStep = 1.0f;
    V3Coding v3;
    V4Coding v4;
    V5Coding v5;
    unsigned threads = 0;  // encoder threads; 0: one per processor
};

// Whether a version-4 frame of this size is large: two tiles, 8 tile-parts.
bool V4LargeFrame(uint32_t width, uint32_t height);

// The boxes of a version-3 frame: one metadata box, then the codestream.
Bytes EncodeV3Boxes(const ComponentPlanes& planes, const FrameCoding& coding, const MetadataItems& metadata);
// The codestream alone, as the "jp2c" box holds it.
Bytes EncodeV3Codestream(const ComponentPlanes& planes, const FrameCoding& coding);

// The compressed data of a version-4 frame (from the compact header on).
Bytes EncodeV4Compressed(const ComponentPlanes& planes, const FrameCoding& coding, uint32_t width, uint32_t height,
                         uint16_t blackLevel);

// The compressed data of a version-5 frame (from its header on).
Bytes EncodeV5Compressed(const ComponentPlanes& planes, const FrameCoding& coding, uint32_t width, uint32_t height,
                         uint16_t blackLevel);

// Stripe geometry of a version-5 frame, in sensor pixels.
struct V5Stripe {
    uint32_t position = 0;  // first coded column, from the first coded column of stripe 0
    uint32_t width = 0;     // coded width
    uint8_t left = 0, right = 0;
};
std::vector<V5Stripe> V5Stripes(uint32_t width, const V5Coding& coding);

// The 88-value quantisation table of a version-5 frame (4 blocks of 22, each starting with the 3L + 1 steps).
std::array<uint16_t, 88> V5QuantisationTable(const FrameCoding& coding);

}  // namespace v3atest::gen
