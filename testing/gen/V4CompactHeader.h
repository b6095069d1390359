#pragma once
// The 189-byte compact header that opens the compressed data of a version-4 frame, and its scrambling.
//
// Plain layout (multi-byte fields big-endian):
//   0..32 QCD body (Sqcd + 16 SPqcd)   33 levels << 4 | layers      38 hdr[7]   39 flags
//   40..47 size[t] bits 16-23           48 hdr[5]   49..81 QCC body of component 1   82 hdr[1]
//   83..90 size[t] bits 8-15            91 hdr[6]   100 hdr[3]   101..133 QCC body of component 2
//   134 code-block size (low nibble: width field, high nibble: height field)   135 hdr[4]   136 hdr[0]
//   145..177 QCC body of component 3    178..185 size[t] bits 0-7   186..187 black level   188 hdr[2]
// (34..37, 92..99 and 137..144 are not used and left 0.)
//
// Scrambling: in[0] = out[0]; in[i] = out[i] ^ in[i - 1] ^ k for i = 1..188, where k starts at the shared key
// start value and is rotated left by one bit after each byte.

#include <array>
#include <cstddef>
#include <cstdint>

namespace v3atest::gen {

inline constexpr size_t kV4CompactHeaderBytes = 189;
using V4HeaderBytes = std::array<uint8_t, kV4CompactHeaderBytes>;

// Flags byte fields.
inline constexpr uint8_t kV4FlagRequired = 0x01;
inline constexpr uint8_t kV4FlagsR = 0x52;  // also accepted: no POC, stacked, 9/7

struct V4CompactHeader {
    std::array<std::array<uint8_t, 33>, 4> quantisation{};  // component 0 (QCD), 1 to 3 (QCC)
    uint8_t levels = 5;
    uint8_t layers = 1;
    uint8_t flags = 0;
    std::array<uint32_t, 8> size{};  // tile-part lengths, 24 bits each
    std::array<uint8_t, 8> hdr{};    // header room of each tile-part
    uint8_t codeBlock = 0x35;        // 128 x 32
    uint16_t blackLevel = 0;

    V4HeaderBytes Pack() const;
    static V4CompactHeader Unpack(const V4HeaderBytes& plain);
};

// flags = required bit | kernel << 1 | tiles << 3 | (poc ? 1 : 2) << 5, with kernel 1 (9/7) or 2 (ATK) and
// tiles 2 (stacked) or 3 (side by side).
uint8_t V4FlagsByte(uint8_t kernel, uint8_t tiles, bool poc);

V4HeaderBytes ScrambleV4Header(const V4HeaderBytes& plain);
V4HeaderBytes DescrambleV4Header(const V4HeaderBytes& scrambled);
// The start value of the key (the one the readers use).
uint8_t V4ScrambleKeyStart();

}  // namespace v3atest::gen
