/*
 * Builds lookup tables by sampling FLUTs at evenly spaced inputs, and makes the gain table between
 * 16-bit inputs and half codes together with its inverse. HalfGainValue and SixteenBitIndex are a
 * matched pair: a change to the pivot or gain rule in one must be made in the other. The inverse
 * of a general FLUT is built by recording the reached codes and then interpolating between them.
 */
#include "color/FLUTTables.h"

#include "color/HalfFloat.h"
#include "color/NumericConvert.h"
#include "color/ScratchTable.h"
#include "color/TransferFunctions.h"

namespace DUROVAV {

namespace {

constexpr float kVideoScale = 0.8588236f;   // (235 - 16)/255
constexpr float kVideoOffset = 0.0627451f;  // 16/255

// One output sample y in 0..1 (video range applied when asked). The FLUT after the gain is formed
// per looked-up code: for a finite code it is flut at FLUTGain of the code's value, for the other
// codes the identity.
float SampleViewLUT(int32_t i, int32_t n, const float* flut, float gain, float pivot, float offset, bool videoRange) {
    const float x = static_cast<float>(i) * (1.0f / static_cast<float>(n - 1));
    const uint16_t code = FloatToHalf(x);
    float y = HalfToFloat(code);
    if (IsFiniteHalf(code)) y = FLUTLookup(flut, FLUTGain(y, gain, pivot, offset));
    // Written as a negated test so that NaN also becomes 0.
    if (!(y >= 0.0f)) {
        y = 0.0f;
    } else if (y > 1.0f) {
        y = 1.0f;
    }
    // For example y = 1 gives 0.9215687, which is 235/255.
    if (videoRange) y = y * kVideoScale + kVideoOffset;
    return y;
}

// Adding 0.5 before truncation rounds to nearest: y = 0.5 gives 32768.
uint32_t ToOutputCode(float y) { return TruncClamp<uint32_t>(y * 65535.0f + 0.5f, 0u, 65535u); }

// With gain 2 and pivot 0.1, the last entry is (1 - 0.1) * 2 = 1.8 and the first is -0.1.
float HalfGainValue(int32_t i, int32_t n, float gain, float pivot) {
    const float x = static_cast<float>(i) / static_cast<float>(n - 1);
    return x < pivot ? x - pivot : (x - pivot) * gain;
}

// Undoes HalfGainValue: with gain 2 and pivot 0.1, 1.8 becomes 0.9 + 0.1 = 1, index 65535. Values
// at or below 0 were not scaled, so they are not divided.
uint16_t SixteenBitIndex(float v, float gain, float pivot) {
    if (v > 0.0f) v = v / gain;
    return TruncToU16((v + pivot) * 65535.0f);
}

}  // namespace

void MakeViewLUTForIntegerPipe(float* out, int32_t n, const float* flut, float gain, float pivot, float offset,
                               bool videoRange) {
    for (int32_t i = 0; i < n; ++i) out[i] = SampleViewLUT(i, n, flut, gain, pivot, offset, videoRange);
}

void MakeViewLUTForIntegerPipe(uint32_t* out, int32_t n, const float* flut, float gain, float pivot, float offset,
                               bool videoRange) {
    for (int32_t i = 0; i < n; ++i) out[i] = ToOutputCode(SampleViewLUT(i, n, flut, gain, pivot, offset, videoRange));
}

void FLUTGenerateHalfFloatGain(uint16_t* out, int32_t n, float gain, float pivot) {
    for (int32_t i = 0; i < n; ++i) out[i] = FloatToHalf(HalfGainValue(i, n, gain, pivot));
}

void FLUTGenerateHalfFloatGain(uint32_t* out, int32_t n, float gain, float pivot) {
    for (int32_t i = 0; i < n; ++i) out[i] = FloatToHalf(HalfGainValue(i, n, gain, pivot));
}

void FLUTGenerateHalfFloatInverse(uint16_t* out, float gain, float pivot) {
    for (int32_t c = 0; c < kFLUTEntries; ++c) {
        out[c] = SixteenBitIndex(HalfToFloat(static_cast<uint16_t>(c)), gain, pivot);
    }
}

void FLUTInitializeShort(uint16_t* out) {
    for (int32_t c = 0; c < kFLUTEntries; ++c) out[c] = TruncToU16(HalfToFloat(static_cast<uint16_t>(c)) * 65535.0f);
}

void FLUTGenerateHalfFloatToMetadataLUT(uint16_t* outR, uint16_t* outG, uint16_t* outB, const float* lutR,
                                        const float* lutG, const float* lutB, float gain, float pivot) {
    // The finite codes are overwritten below, so this fill decides only the infinities and NaNs.
    FLUTInitializeHalf(outR);
    FLUTInitializeHalf(outG);
    FLUTInitializeHalf(outB);
    ForEachFiniteCodeAscending([&](uint16_t c, float x) {
        // The index can be any 16-bit value, so each input table needs 65,536 entries.
        const uint16_t j = SixteenBitIndex(x, gain, pivot);
        outR[c] = FloatToHalf(lutR[j]);
        outG[c] = FloatToHalf(lutG[j]);
        outB[c] = FloatToHalf(lutB[j]);
    });
}

bool inverseFLUT(const float* flut, float* inverse) {
    ScratchTable<uint16_t> hits(kFLUTFiniteCodes);
    if (!hits.ok()) return false;
    int32_t hitCount = 0;
    int32_t previous = -1;
    ForEachFiniteCodeAscending([&](uint16_t c, float x) {
        const uint16_t k = FloatToHalf(flut[c]);
        // Where several inputs reach the same code, the last and therefore largest one stays.
        inverse[k] = x;
        // Only a change of code is recorded, so hits never outgrows the finite code count.
        if (k != previous) hits[hitCount++] = k;
        previous = k;
    });
    for (int32_t h = 0; h + 1 < hitCount; ++h) {
        const int32_t k1 = hits[h];
        const int32_t k2 = hits[h + 1];
        // Falling or equal code pairs have no upward gap to fill.
        if (!(k1 < k2)) continue;
        const int32_t span = k2 - k1;
        for (int32_t j = 0; j < span; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(span);
            // Codes 100 and 104 holding 1.0 and 2.0 give code 101 the value 1.25; j = 0 rewrites
            // k1 with its own value.
            inverse[k1 + j] = inverse[k2] * t + inverse[k1] * (1.0f - t);
        }
    }
    return true;
}

}  // namespace DUROVAV
