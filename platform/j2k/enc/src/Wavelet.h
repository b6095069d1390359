// Forward wavelet transforms (analysis) and the energy gains of the synthesis basis functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "j2kenc/Params.h"

namespace j2k::enc::detail {

// A lifting kernel in analysis order: each step adds coefficient * (left + right neighbour) to the samples of one
// parity; then low (even) samples are scaled by lowScale and high (odd) samples by highScale.
struct LiftingStep {
    float coefficient;
    bool updatesEven;
};
struct LiftingKernel {
    std::vector<LiftingStep> steps;
    float lowScale;
    float highScale;
};

// The 9/7 kernel, and the 5/3 kernel in floating point (the ATK kernel; also the reversible one's norms).
const LiftingKernel& Kernel97();
const LiftingKernel& Kernel53();

// A rectangle of the reference grid on which a tile-component lies; the transform needs its origin for the
// parity of each 1D signal.
struct Region {
    int64_t x0, y0, x1, y1;
};

// In-place multi-level 2D analysis of a tile-component held row after row (stride in samples). Afterwards the
// buffer holds the subbands in the usual nested layout: at each level the low-pass rectangle in the top left
// corner, HL to its right, LH below, HH diagonally.
void ForwardReversible53(int32_t* data, std::size_t stride, const Region& region, unsigned levels);
void ForwardIrreversible(float* data, std::size_t stride, const Region& region, unsigned levels,
                         const LiftingKernel& kernel);

// Energy (sum of squares) of the 2D synthesis basis function of a subband: orientation 0 LL, 1 HL, 2 LH, 3 HH;
// level 1 is the finest decomposition.
double SynthesisEnergy(Transform transform, unsigned orientation, unsigned level);

}  // namespace j2k::enc::detail
