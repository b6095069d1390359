/*
 * Converts the compact header between its fields and its 189 plain bytes, and scrambles or
 * descrambles those bytes. Pack and Unpack share the position tables below, so a moved field has
 * to change in one place for those and in both methods for the positions written as plain numbers.
 * Scrambling is a separate step on the packed bytes: Pack then ScrambleV4Header to write,
 * DescrambleV4Header then Unpack to read.
 */
#include "gen/V4CompactHeader.h"

#include <algorithm>

#include "core/V4ScrambleKey.h"

namespace v3atest::gen {

namespace {

// Positions of hdr[t] and of the three QCC bodies.
constexpr size_t kHdrAt[8] = {136, 82, 188, 100, 135, 48, 91, 38};
constexpr size_t kQuantisationAt[4] = {0, 49, 101, 145};
constexpr size_t kSizeHighAt = 40, kSizeMidAt = 83, kSizeLowAt = 178;

// The top bit comes back at the bottom: 0x81 becomes 0x03. After eight turns the key repeats.
uint8_t RotateLeft(uint8_t k) { return uint8_t((k << 1) | (k >> 7)); }

}  // namespace

uint8_t V4ScrambleKeyStart() { return DUROVAV::kV4ScrambleKeyStart; }

V4HeaderBytes V4CompactHeader::Pack() const {
    V4HeaderBytes out{};
    for (size_t c = 0; c < 4; ++c)
        std::copy(quantisation[c].begin(), quantisation[c].end(), out.begin() + kQuantisationAt[c]);
    // Each count has four bits; 5 levels and 1 layer give 0x51.
    out[33] = uint8_t((levels << 4) | (layers & 0x0F));
    out[39] = flags;
    for (size_t t = 0; t < 8; ++t) {
        // Only the low 24 bits of a size are stored, so lengths above 16777215 do not survive
        // packing.
        out[kSizeHighAt + t] = uint8_t(size[t] >> 16);
        out[kSizeMidAt + t] = uint8_t(size[t] >> 8);
        out[kSizeLowAt + t] = uint8_t(size[t]);
        out[kHdrAt[t]] = hdr[t];
    }
    out[134] = codeBlock;
    out[186] = uint8_t(blackLevel >> 8);
    out[187] = uint8_t(blackLevel);
    return out;
}

V4CompactHeader V4CompactHeader::Unpack(const V4HeaderBytes& in) {
    V4CompactHeader h;
    for (size_t c = 0; c < 4; ++c)
        std::copy(in.begin() + kQuantisationAt[c], in.begin() + kQuantisationAt[c] + 33, h.quantisation[c].begin());
    h.levels = uint8_t(in[33] >> 4);
    h.layers = uint8_t(in[33] & 0x0F);
    h.flags = in[39];
    for (size_t t = 0; t < 8; ++t) {
        h.size[t] = (uint32_t(in[kSizeHighAt + t]) << 16) | (uint32_t(in[kSizeMidAt + t]) << 8) | in[kSizeLowAt + t];
        h.hdr[t] = in[kHdrAt[t]];
    }
    h.codeBlock = in[134];
    h.blackLevel = uint16_t((in[186] << 8) | in[187]);
    return h;
}

uint8_t V4FlagsByte(uint8_t kernel, uint8_t tiles, bool poc) {
    // Kernel 1, tiles 2 and no POC give 0x01 | 0x02 | 0x10 | 0x40 = 0x53.
    return uint8_t(kV4FlagRequired | ((kernel & 3) << 1) | ((tiles & 3) << 3) | ((poc ? 1 : 2) << 5));
}

V4HeaderBytes ScrambleV4Header(const V4HeaderBytes& plain) {
    V4HeaderBytes out{};
    out[0] = plain[0];
    uint8_t k = V4ScrambleKeyStart();
    for (size_t i = 1; i < out.size(); ++i) {
        // Chains on the scrambled byte before it, so the loop has to run upwards.
        out[i] = uint8_t(plain[i] ^ out[i - 1] ^ k);
        k = RotateLeft(k);
    }
    return out;
}

V4HeaderBytes DescrambleV4Header(const V4HeaderBytes& scrambled) {
    V4HeaderBytes out{};
    out[0] = scrambled[0];
    uint8_t k = V4ScrambleKeyStart();
    for (size_t i = 1; i < out.size(); ++i) {
        // Both neighbours come from the scrambled input, not from the output; this undoes the
        // chaining as long as the key steps in the same rhythm.
        out[i] = uint8_t(scrambled[i - 1] ^ scrambled[i] ^ k);
        k = RotateLeft(k);
    }
    return out;
}

}  // namespace v3atest::gen
