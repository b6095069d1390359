// Quantisation steps, exponents and bit-plane counts of subbands.
#pragma once

#include <cstdint>
#include <vector>

#include "j2kenc/Params.h"

namespace j2k::enc::detail {

// log2 of the nominal gain of a subband: 0 LL, 1 HL and LH, 2 HH.
constexpr unsigned GainBits(unsigned orientation) { return orientation == 0 ? 0u : orientation == 3 ? 2u : 1u; }

// Index of a subband in codestream order: LL, then HL, LH, HH from the coarsest level (levels) to level 1.
constexpr unsigned SubbandIndex(unsigned orientation, unsigned level, unsigned levels) {
    return orientation == 0 ? 0u : 1u + 3u * (levels - level) + (orientation - 1u);
}

struct SubbandQuant {
    uint8_t exponent = 0;
    uint16_t mantissa = 0;
    float step = 1.0f;       // sample units; 1 for the reversible transform
    unsigned bitplanes = 0;  // Mb = guard bits + exponent - 1
};

// Checks and completes a component's quantisation for a transform (throws EncodeError). Reversible: style None
// with exponents bitDepth + gain. Irreversible: derived or expounded; with no values given, a default table.
Quantization ResolveQuantization(const Quantization& requested, Transform transform, unsigned levels,
                                 unsigned bitDepth);

// The quantisation of one subband under a resolved component quantisation.
SubbandQuant SubbandQuantization(const Quantization& q, unsigned orientation, unsigned level, unsigned levels,
                                 unsigned bitDepth);

// SPqcd value of the step nearest to `step` (sample units) for a subband of nominal range `range` bits.
uint16_t StepValueFor(float step, unsigned range);

}  // namespace j2k::enc::detail
