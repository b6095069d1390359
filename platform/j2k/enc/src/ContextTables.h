// Context modelling tables of the code-block coder (ISO/IEC 15444-1 Annex D).
#pragma once

#include <cstdint>

namespace j2k::enc::detail {

// Per-sample state bits. Bits 0-7: significance of the eight neighbours; bits 8-11: signs of the four direct
// neighbours (1 = negative); then the sample's own state.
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

// Context numbers.
enum : uint8_t {
  kCtxZeroFirst = 0,    // 0-8 zero coding
  kCtxSignFirst = 9,    // 9-13 sign coding
  kCtxRefineFirst = 14, // 14 first refinement without significant neighbours, 15 with, 16 later refinements
  kCtxRunLength = 17,
  kCtxUniform = 18,
  kContextCount = 19,
};

struct ContextTables {
  uint8_t zeroCoding[3][256];  // [LL and LH, HL, HH][neighbour significance bits 0-7]
  uint8_t signCoding[256];     // [significance N S W E | signs N S W E << 4]: context | xor bit << 7
};

const ContextTables& CodingTables();

// Zero-coding table index for a band orientation (0 LL, 1 HL, 2 LH, 3 HH).
constexpr unsigned ZeroCodingTable(unsigned orientation) {
  return orientation == 1 ? 1u : orientation == 3 ? 2u : 0u;
}

}  // namespace j2k::enc::detail
