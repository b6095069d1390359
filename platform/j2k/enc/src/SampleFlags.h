// Per-sample state of the code-block coder. The neighbour bits are laid out as the shared tier-1 tables index
// them (common/T1Tables.h): significance in bits 0-7, the signs of the four direct neighbours in bits 8-11 (which
// become bits 4-7 of the sign-coding index).
#pragma once

#include <cstdint>

#include "common/T1Tables.h"

namespace j2k::enc::detail {

enum SampleFlag : uint16_t {
    kSigN = 1u << 0,
    kSigS = 1u << 1,
    kSigW = 1u << 2,
    kSigE = 1u << 3,
    kSigNW = 1u << 4,
    kSigNE = 1u << 5,
    kSigSW = 1u << 6,
    kSigSE = 1u << 7,
    kSignN = 1u << 8,
    kSignS = 1u << 9,
    kSignW = 1u << 10,
    kSignE = 1u << 11,
    kSignificant = 1u << 12,
    kVisited = 1u << 13,  // coded in the current bit-plane's significance propagation pass
    kRefined = 1u << 14,  // has had its first magnitude refinement
};
constexpr uint16_t kNeighbourMask = 0x00FF;
// What the vertically causal mode hides from the last row of a stripe: the row below.
constexpr uint16_t kBelowMask = kSigS | kSigSW | kSigSE | kSignS;

// Sign-coding table index from a sample's flags.
constexpr unsigned SignIndex(uint16_t flags) { return (flags & 0x0Fu) | ((flags >> 4) & 0xF0u); }

}  // namespace j2k::enc::detail
