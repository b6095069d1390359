#pragma once
// The version-3 tone chain: roll-off, gamma, contrast, luma curve, channel curve, lift/gamma/gain,
// built as FLUTs from a parameter block.

#include <cstdint>

#include "color/ImageProcessingSettingsInt.h"

namespace DUROVAV {

// Exception kinds asked of FLUTExceptionList, keyed by the block's gamma code.
enum FLUTExceptionKind : int32_t {
    FLUTExceptionExposureAlias = 0,  // same as FLUTExceptionExposure
    FLUTExceptionGammaBeforeRollOff = 1,
    FLUTExceptionRollOffFraction = 3,
    FLUTExceptionRollOffWhite = 4,
    FLUTExceptionWhiteFromGamma = 5,
    FLUTExceptionExposure = 6,
    FLUTExceptionKneeFraction = 7,
};

// 1 when the exception applies (and *value, when given, is adjusted), else 0.
int32_t FLUTExceptionList(const DOZIPARAMS& params, int32_t kind, float* value);

// Roll-off settings in one call: *white = 1, then the roll-off fraction, roll-off white and exposure
// exceptions, and the gamma stage's white where that exception applies.
void RollOffGammaSelector(const DOZIPARAMS& params, float* rolloff, float* white, float* stops, float gammaWhite);

// The gamma stage by internal gamma code; returns the stage's white (1 unless the custom log film
// takes it from its FLUT). *ok (when given) is false when scratch memory ran out.
float MakeGammaFLUT(const DOZIPARAMS& params, float* flut, bool* ok = nullptr);

// HalfToFloat of the first finite code, in ascending order, whose value exceeds 1; else 1.
float TzFLUTRolloffFromFLUT(const float* flut);

// Chains the stage FLUTs per channel into out0 (red), out1 (green), out2 (blue).
void MakeFLUTCombine(float* out0, float* out1, float* out2, const float* rolloff, const float* gamma,
                     const float* contrast, const float* luma, const float* red, const float* green, const float* blue,
                     int32_t lumaSkip, int32_t redSkip, int32_t greenSkip, int32_t blueSkip, const DOZIPARAMS& params);

// The three tone FLUTs of a look; stops is the highlight headroom in stops. False when scratch
// memory ran out; the outputs are then identity FLUTs.
bool MakeFLUTLGG(float* outR, float* outG, float* outB, const DOZIPARAMS& params, float stops);

}  // namespace DUROVAV
