/*
 * Builds 256-entry tables that turn a sample's neighbour flags into context numbers, for zero
 * coding by band type and for sign coding. CodingTables returns one shared instance, filled by
 * Build on the first call; C++ makes that initialisation thread-safe.
 */
#include "ContextTables.h"

namespace j2k::enc::detail {
namespace {

// h, v: significant horizontal and vertical neighbours (0-2); d: diagonal ones (0-4). For the LL and LH bands;
// HL swaps h and v.
uint8_t ZeroContextLowHigh(unsigned h, unsigned v, unsigned d) {
  if (h == 2) return 8;
  if (h == 1) return v >= 1 ? 7 : d >= 1 ? 6 : 5;
  if (v == 2) return 4;
  if (v == 1) return 3;
  return d >= 2 ? 2 : d == 1 ? 1 : 0;
}

uint8_t ZeroContextHighHigh(unsigned hv, unsigned d) {
  if (d >= 3) return 8;
  if (d == 2) return hv >= 1 ? 7 : 6;
  if (d == 1) return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
  return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
}

int Contribution(unsigned significant, unsigned negative) {
  return significant ? (negative ? -1 : 1) : 0;
}

ContextTables Build() {
  ContextTables t{};
  // The index is read in two ways: bits 4 to 7 are diagonal neighbours for zero coding, but signs
  // of the vertical and horizontal neighbours for sign coding.
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned h = ((i >> 2) & 1) + ((i >> 3) & 1);
    const unsigned v = (i & 1) + ((i >> 1) & 1);
    const unsigned d = ((i >> 4) & 1) + ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1);
    t.zeroCoding[0][i] = ZeroContextLowHigh(h, v, d);
    t.zeroCoding[1][i] = ZeroContextLowHigh(v, h, d);
    t.zeroCoding[2][i] = ZeroContextHighHigh(h + v, d);

    int hc = Contribution((i >> 2) & 1, (i >> 6) & 1) + Contribution((i >> 3) & 1, (i >> 7) & 1);
    int vc = Contribution(i & 1, (i >> 4) & 1) + Contribution((i >> 1) & 1, (i >> 5) & 1);
    hc = hc > 1 ? 1 : hc < -1 ? -1 : hc;
    vc = vc > 1 ? 1 : vc < -1 ? -1 : vc;
    unsigned flip = 0;
    // Opposite patterns share a context, and bit 7 of the entry records the inversion: i = 0x44
    // gives hc = -1, then context 12 and entry 0x8C.
    if (hc < 0 || (hc == 0 && vc < 0)) {
      flip = 1;
      hc = -hc;
      vc = -vc;
    }
    // hc is now 0 or 1: (1, 1) 13, (1, 0) 12, (1, -1) 11, (0, 1) 10, (0, 0) 9.
    const unsigned ctx = hc == 1 ? 12 + vc : 9 + (vc != 0 ? 1 : 0);
    t.signCoding[i] = static_cast<uint8_t>(ctx | (flip << 7));
  }
  return t;
}

}  // namespace

const ContextTables& CodingTables() {
  static const ContextTables tables = Build();
  return tables;
}

}  // namespace j2k::enc::detail
