// Packet-header arithmetic that the decoder reads and the encoder writes (ISO/IEC 15444-1 B.10).
#pragma once

#include <bit>
#include <cstdint>

namespace j2k::packet {

// floor(log2 v); 0 for v = 0.
constexpr unsigned FloorLog2(std::uint32_t v) { return v ? static_cast<unsigned>(std::bit_width(v)) - 1u : 0u; }

// Bits of the length field of a code-block's segment of `passes` new coding passes (B.10.7.1).
constexpr unsigned LengthBits(unsigned lblock, std::uint32_t passes) { return lblock + FloorLog2(passes); }

}  // namespace j2k::packet
