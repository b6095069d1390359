#pragma once
// Helpers of the generator's tests: decoding codestreams back into 12-bit planes with the project's decoder,
// comparing planes, and turning the compressed data of version-4 and version-5 frames into codestreams the way
// a reader does (written here from the frame layouts, independently of the generator).

#include <cstdint>
#include <vector>

#include "ByteWriter.h"
#include "gen/Image.h"
#include "gen/Sensor.h"

namespace gentest {

using v3atest::Bytes;
using v3atest::gen::ComponentPlanes;
using v3atest::gen::Plane;

// Every component of a codestream at `discard` discarded levels, as 12-bit unsigned codes (rounded, clamped).
ComponentPlanes Decode(const Bytes& codestream, uint32_t discard = 0);

struct PlaneError {
    double maxAbs = 0.0;
    double rms = 0.0;
};
// Columns x0..x1-1 and rows y0..y1-1 of a decoded plane.
struct Region {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// decoded(x, y) against expected(x + dx, y + dy) over the region.
PlaneError Compare(const Plane& decoded, const Plane& expected, Region region, int32_t dx = 0, int32_t dy = 0);
// Two planes of one size, whole.
PlaneError Compare(const Plane& decoded, const Plane& expected);
// The worst of the four components.
PlaneError CompareAll(const ComponentPlanes& decoded, const ComponentPlanes& expected);

// Payload offset of the compressed data of a version-4 or version-5 frame item (its 8-byte header included).
size_t CompressedOffset(const Bytes& item);
// The "jp2c" box payload of a version-3 frame item.
Bytes V3Codestream(const Bytes& item);

// One stripe of a version-5 frame, as the stripe table describes it (sensor units), with its codestream.
struct Stripe {
    uint32_t position = 0;
    uint32_t width = 0;
    uint32_t top = 0, bottom = 0, left = 0, right = 0;
    uint32_t levels = 0;
    Bytes codestream;
};
// Full size, or half size (geometry halved, one level fewer, word 6 left out).
std::vector<Stripe> RebuildV5(const Bytes& compressed, uint32_t frameHeight, bool littleEndianWords, bool half);

// The complete codestream of a version-4 frame with its stored (legacy) packet headers.
Bytes RebuildV4(const Bytes& compressed, uint32_t width, uint32_t height);

}  // namespace gentest
