#pragma once
// Output tables sampled from FLUTs, half-float gain tables and their inverses.

#include <cstdint>

namespace DUROVAV {

// Samples n output entries for inputs i/(n - 1): the FLUT looked up after FLUTGain(gain, pivot,
// offset), clamped to 0..1, optionally mapped to video range (16/255..235/255). The float form
// stores the value, the integer form trunc(value * 65535 + 0.5). n < 1 writes nothing.
void MakeViewLUTForIntegerPipe(float* out, int32_t n, const float* flut, float gain, float pivot, float offset,
                               bool videoRange);
void MakeViewLUTForIntegerPipe(uint32_t* out, int32_t n, const float* flut, float gain, float pivot, float offset,
                               bool videoRange);

// out[i] = the half-float code of the linear value i/(n - 1) after gain about the pivot (slope 1
// below it). The u32 form is the wide one (one code per 32-bit entry). n < 1 writes nothing.
void FLUTGenerateHalfFloatGain(uint16_t* out, int32_t n, float gain, float pivot);
void FLUTGenerateHalfFloatGain(uint32_t* out, int32_t n, float gain, float pivot);

// For every half code, the 16-bit input code that the gain table maps to it.
void FLUTGenerateHalfFloatInverse(uint16_t* out, float gain, float pivot);

// out[c] = HalfToFloat(c) * 65535, clamped to 0..65535 and truncated.
void FLUTInitializeShort(uint16_t* out);

// For every finite code, FloatToHalf of the table entry at the 16-bit index of its linear value;
// the infinity and NaN codes map to themselves.
void FLUTGenerateHalfFloatToMetadataLUT(uint16_t* outR, uint16_t* outG, uint16_t* outB, const float* lutR,
                                        const float* lutG, const float* lutB, float gain, float pivot);

// Makes inverse the inverse of flut on half codes, filling the codes between two reached codes
// linearly; entries never reached keep what the caller put there. False (inverse untouched) when
// scratch memory ran out.
bool inverseFLUT(const float* flut, float* inverse);

}  // namespace DUROVAV
